// Textured triangles: which screen pixels get which texels, checked pixel by pixel in video memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "images/image_blocks.h"
#include "images/triangles.h"
#include "platform/attach.h"
#include "tests/images/texture_fixture.h"

namespace {

using texture_test::Texel;
using texture_test::TextureTest;

class Triangles : public TextureTest {};

struct CornerArgs {
    int16_t x, y, s, t;
};

void Put(const CornerArgs& a, const CornerArgs& b, const CornerArgs& c, int16_t handle) {
    images::EmsTrianglePut(a.x, a.y, b.x, b.y, c.x, c.y, a.s, a.t, b.s, b.t, c.s, c.t, handle);
}

// All three corners on one row: the row from x1 to x2 with s and t running from corner 1 to
// corner 2; the third corner's x plays no part.
TEST_F(Triangles, FlatTriangleDrawsOneRowFromCorner1ToCorner2) {
    struct Case {
        CornerArgs c1, c2, c3;
    };
    const Case cases[] = {
        {{10, 5, 0, 3}, {20, 5, 10, 3}, {15, 5, 63, 63}},
        {{20, 5, 0, 3}, {10, 5, 10, 3}, {400, 5, 1, 1}}, // right to left: x = 20 takes s = 0
        {{10, 5, 5, 0}, {20, 5, 5, 10}, {0, 5, 0, 0}},   // t runs, s stays
    };
    for (const Case& c : cases) {
        Mode(8);
        const int16_t handle = MakeTexture(63, 63);
        Put(c.c1, c.c2, c.c3, handle);
        const int dx = c.c2.x - c.c1.x, n = std::abs(dx);
        EXPECT_EQ(Mismatches([&](int x, int y) {
                      if (y != 5 || x < std::min(c.c1.x, c.c2.x) || x > std::max(c.c1.x, c.c2.x))
                          return Sentinel();
                      int k = std::abs(x - c.c1.x); // steps from corner 1
                      int s = c.c1.s + (c.c2.s - c.c1.s) * k / n, t = c.c1.t + (c.c2.t - c.c1.t) * k / n;
                      return Texel(8, s, t);
                  }),
                  0)
            << "corner 1 at x " << c.c1.x << ", corner 2 at x " << c.c2.x;
    }
}

// The half-texture triangle copies every texel with s + t <= 63 to the same place (shifted by the
// offset), the diagonal included, at each depth that textures have, clipped at the screen's edges;
// rows cross 64 KB blocks of the screen mid-row.
TEST_F(Triangles, HalfTextureTriangleCopiesEveryTexelOnItsSide) {
    const std::array<std::pair<int, int>, 5> offsets = {{{0, 0}, {300, 95}, {-10, -5}, {600, 440}, {613, 0}}};
    for (int bits : {8, 15, 16, 32}) {
        for (auto [ox, oy] : offsets) {
            Mode(bits);
            const int16_t handle = MakeTexture(63, 63);
            Put({int16_t(ox), int16_t(oy), 0, 0}, {int16_t(ox + 63), int16_t(oy), 63, 0},
                {int16_t(ox), int16_t(oy + 63), 0, 63}, handle);
            EXPECT_EQ(Mismatches([&](int x, int y) {
                          int s = x - ox, t = y - oy;
                          bool inside = s >= 0 && t >= 0 && s + t <= 63;
                          return inside ? Texel(bits, s, t) : Sentinel();
                      }),
                      0)
                << bits << " bits, offset " << ox << "," << oy;
        }
    }
}

// A 256 x 256 texture at 32 bits is four 64 KB blocks: each row maps its first block afresh and
// maps again only where its texels move into another block.
TEST_F(Triangles, LargeTextureMapsBlocksAsTheTexelsNeedThem) {
    Mode(32);
    const int16_t handle = MakeTexture(255, 255);
    auto& stats = Pc().statistics();
    const uint64_t mapsBefore = stats.emsMaps;
    Put({0, 0, 0, 0}, {255, 0, 255, 0}, {0, 255, 0, 255}, handle);
    EXPECT_EQ(
        Mismatches([&](int x, int y) { return (y < 256 && x + y <= 255) ? Texel(32, x, y) : Sentinel(); }),
        0);
    // Texel row t lies in block t / 64; each of the 256 rows stays in one block: 4 maps a row.
    EXPECT_EQ(stats.emsMaps - mapsBefore, 256u * 4);
}

// Any order gives the same pixels.  One exception the fixed-point edges make: when two corners
// share the bottom row, that row runs from the exact second corner to the accumulated 1->3 edge,
// so its texels may be one step apart between orders and its ends one pixel apart.
TEST_F(Triangles, CornerOrderDoesNotMatter) {
    struct Case {
        std::array<CornerArgs, 3> corners;
        int sharedBottomRow; // -1: none
    };
    const Case cases[] = {
        {{{{10, 10, 0, 0}, {50, 30, 40, 5}, {20, 70, 8, 60}}}, -1},
        {{{{5, 5, 0, 0}, {68, 5, 63, 0}, {5, 68, 0, 63}}}, -1},        // two corners on the top row
        {{{{100, 9, 3, 3}, {60, 40, 60, 10}, {140, 40, 10, 60}}}, 40}, // two corners on the bottom row
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> first;
        std::array<int, 3> order = {0, 1, 2};
        do {
            Mode(16);
            const int16_t handle = MakeTexture(63, 63);
            Put(c.corners[order[0]], c.corners[order[1]], c.corners[order[2]], handle);
            std::vector<uint8_t> screen = Screen();
            if (first.empty()) {
                first = screen;
                EXPECT_NE(first, std::vector<uint8_t>(first.size(), texture_test::SENTINEL))
                    << "drew nothing";
                continue;
            }
            int differing = 0;
            std::array<std::pair<int, int>, 2> ends = {{{9999, -1}, {9999, -1}}}; // of the shared row
            for (size_t i = 0; i < screen.size(); i += 2) {
                const int row = int(i / size_t(bytesPerLine_)), column = int(i % size_t(bytesPerLine_)) / 2;
                if (row != c.sharedBottomRow) {
                    differing += screen[i] != first[i] || screen[i + 1] != first[i + 1];
                    continue;
                }
                for (int k = 0; k < 2; ++k)
                    if ((k ? first : screen)[i] != texture_test::SENTINEL)
                        ends[k] = {std::min(ends[k].first, column), std::max(ends[k].second, column)};
            }
            if (c.sharedBottomRow >= 0) {
                EXPECT_LE(std::abs(ends[0].first - ends[1].first), 1);
                EXPECT_LE(std::abs(ends[0].second - ends[1].second), 1);
                EXPECT_GT(ends[0].second - ends[0].first, 70) << "the shared row is drawn";
            }
            EXPECT_EQ(differing, 0) << "corners " << c.corners[0].x << "," << c.corners[0].y
                                    << " ... in order " << order[0] << order[1] << order[2];
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

// Texture coordinates that go negative or past maxX / maxY leave those pixels as they were.
TEST_F(Triangles, CoordinatesOutsideTheTextureLeavePixelsUnchanged) {
    for (int bits : {8, 32}) {
        Mode(bits);
        const int16_t handle = MakeTexture(63, 63);
        // s = x - 8 and t = y - 8 over the triangle (0, 0), (79, 0), (0, 79).
        Put({0, 0, -8, -8}, {79, 0, 71, -8}, {0, 79, -8, 71}, handle);
        EXPECT_EQ(Mismatches([&](int x, int y) {
                      int s = x - 8, t = y - 8;
                      bool inTriangle = x + y <= 79;
                      bool inTexture = s >= 0 && s <= 63 && t >= 0 && t <= 63;
                      return inTriangle && inTexture ? Texel(bits, s, t) : Sentinel();
                  }),
                  0)
            << bits << " bits";
    }
}

TEST_F(Triangles, TransparentTexelsShowTheScreenThrough) {
    for (int bits : {8, 16, 32}) {
        Mode(bits);
        // Every third column of the texture is 0.
        const int16_t handle =
            MakeTexture(63, 63, [&](int s, int t) { return s % 3 == 0 ? 0 : Texel(bits, s, t); });
        images::SetTransparentColour(0);
        Put({0, 0, 0, 0}, {63, 0, 63, 0}, {0, 63, 0, 63}, handle);
        EXPECT_EQ(Mismatches([&](int x, int y) {
                      bool drawn = x + y <= 63 && y < 64 && x % 3 != 0;
                      return drawn ? Texel(bits, x, y) : Sentinel();
                  }),
                  0)
            << bits << " bits, transparent 0";
        // With transparency off the zeros are drawn.
        images::SetTransparentColour(-1);
        Put({0, 0, 0, 0}, {63, 0, 63, 0}, {0, 63, 0, 63}, handle);
        EXPECT_EQ(Pixel(3, 0), 0u);
    }
}

TEST_F(Triangles, NothingIsDrawnAt24Bits) {
    Mode(24);
    const int16_t handle = MakeTexture(63, 63);
    const uint64_t mapsBefore = Pc().statistics().emsMaps;
    Put({0, 0, 0, 0}, {63, 0, 63, 0}, {0, 63, 0, 63}, handle);
    EXPECT_EQ(Screen(), std::vector<uint8_t>(size_t(bytesPerLine_) * 480, texture_test::SENTINEL));
    EXPECT_EQ(Pc().statistics().emsMaps, mapsBefore) << "3-byte texels are not addressed";
}

// Textures whose sides are not powers of two: texel (s, t) is read at index
// ((t AND maxY) << k) OR (s AND maxX), k = the 1-bits of maxX.
TEST_F(Triangles, OtherTextureSizesUseTheMaskedIndex) {
    Mode(8);
    const int16_t maxX = 5, maxY = 2; // 6 x 3 texels, k = 2
    const int16_t handle = MakeTexture(maxX, maxY, [](int s, int t) { return uint32_t(1 + s + 6 * t); });
    for (int16_t t = 0; t <= maxY; ++t)
        Put({10, int16_t(20 + t), 0, t}, {15, int16_t(20 + t), 5, t}, {12, int16_t(20 + t), 0, t}, handle);
    EXPECT_EQ(Mismatches([&](int x, int y) {
                  if (y < 20 || y > 22 || x < 10 || x > 15) return Sentinel();
                  int s = x - 10, t = y - 20;
                  int index = ((t & maxY) << 2) | (s & maxX);
                  return uint32_t(1 + index); // the byte at that index (value 1 + s' + 6 t' there)
              }),
              0);
}

// The clip rectangle cuts rows on all four sides; texels to the left of clipLeft are skipped,
// not shifted.
TEST_F(Triangles, ClipRectangleCutsRowsAndSkipsTexels) {
    Mode(8);
    const int16_t handle = MakeTexture(63, 63);
    gfx::lib.clipLeft = 20;
    gfx::lib.clipTop = 10;
    gfx::lib.clipRight = 40;
    gfx::lib.clipBottom = 30;
    Put({0, 0, 0, 0}, {63, 0, 63, 0}, {0, 63, 0, 63}, handle);
    EXPECT_EQ(Mismatches([&](int x, int y) {
                  bool drawn = x + y <= 63 && x >= 20 && x < 40 && y >= 10 && y < 30;
                  return drawn ? Texel(8, x, y) : Sentinel();
              }),
              0);
}

// Corners far outside the 16-bit range of rows end and draw only what is on the screen.
TEST_F(Triangles, TrianglesReachingTheEndsOfTheCoordinateRangeEnd) {
    Mode(8);
    const int16_t handle = MakeTexture(63, 63);
    Put({0, 32767, 0, 0}, {10, 32767, 10, 0}, {0, 32760, 0, 10}, handle);
    Put({-32768, -32768, 0, 0}, {32767, 32767, 63, 63}, {-32768, 32767, 0, 63}, handle);
    SUCCEED() << "both calls returned";
    EXPECT_EQ(Pixel(639, 0), Sentinel());
}

// Rows would be written in the page frame, over the texture's own pages, if an EmsScreen were the
// target; nothing is drawn then, and the texture and the EmsScreen keep their bytes.
// A texel address in block FFFFh compares equal to the -1 that stands for "no block mapped", so
// it maps nothing and reads the page frame as it stands, here a page of known bytes in physical
// page 0 (a 32768 x 32768 texture at 32 bits: t = 7FFFh, s from 4000h lie in that block).
TEST_F(Triangles, TexelsOfBlockFFFFhAreReadFromTheFrameAsItStands) {
    Mode(32);
    const int16_t handle = MakeTexture(0, 0);
    images::EmsImageTable[handle] = {0x7FFF, 0x7FFF};
    const int16_t other = MakeTexture(63, 63);
    platform::RegisterRecord r;
    r.ax = 0x4400, r.bx = 0, r.dx = uint16_t(other);
    platform::CallInterrupt(0x67, r, r);
    ASSERT_EQ(r.ax >> 8, 0);
    std::vector<uint8_t> known(64);
    for (size_t i = 0; i < known.size(); ++i) known[i] = uint8_t(0x40 + i);
    platform::WriteFar(0xE000, 0, known.data(), uint16_t(known.size()));
    images::InvalidateEmsMapping();
    const uint64_t mapsBefore = Pc().statistics().emsMaps;
    images::SetTransparentColour(0x01020304); // no texel has it
    images::EmsTriangleSpan(10, 0, 15, 0x4000, 0x400F, 0x7FFF, 0x7FFF, handle);
    EXPECT_EQ(Pc().statistics().emsMaps, mapsBefore);
    EXPECT_EQ(Mismatches([&](int x, int y) {
                  if (y != 10 || x > 15) return Sentinel();
                  uint32_t v = 0;
                  std::memcpy(&v, &known[size_t(x) * 4], 4);
                  return v;
              }),
              0);
}

TEST_F(Triangles, AnEmsScreenTargetDrawsNothing) {
    Mode(8);
    const int16_t texture = MakeTexture(63, 63);
    const int16_t canvas = MakeTexture(63, 63, [](int, int) { return 0x77u; });
    images::RegisterEmsScreen(canvas, 63, 63, 1);
    Put({0, 0, 0, 0}, {63, 0, 63, 0}, {0, 63, 0, 63}, texture);
    gfx::SelectScreenPage(0);
    EXPECT_EQ(Screen(), std::vector<uint8_t>(size_t(bytesPerLine_) * 480, texture_test::SENTINEL));
    ShowFromHandle(canvas);
    EXPECT_EQ(Mismatches([&](int x, int y) { return x < 64 && y < 64 ? 0x77u : Sentinel(); }), 0);
    ShowFromHandle(texture);
    EXPECT_EQ(Mismatches([&](int x, int y) { return x < 64 && y < 64 ? Texel(8, x, y) : Sentinel(); }), 0);
}

// The requests of a pixel-by-pixel walk of the rows, in order, as "67 4100" (the page frame),
// "10 4F05 window position" (the window moved) and "67 44pp page handle" (a map): each row asks
// for the page frame until it has it; a row with a pixel inside the clip rectangle moves the
// window to its first pixel, maps the four pages of its first texel's block inside the texture
// afresh and again wherever a texel lies in another block, and moves the window at every block end
// it passes (after its last pixel too).  A texel block of FFFFh reads as the "none mapped" and maps
// nothing.  Filled by ModelTriangle from the library state as the call starts.
struct WalkRequests {
    std::vector<std::string> log;
    bool frameKnown = gfx::lib.pageFrameSegment != 0;
    bool frameAnswered = true; // false: no EMS driver answers, and every row asks again
    uint16_t position = gfx::lib.windowPosition;
    int granularityShift = gfx::lib.granularityShift;
    int bytesPerLine = gfx::lib.bytesPerLine, bytesPerPixel = gfx::lib.bytesPerPixel;
    int handle = 0;

    void Add(const char* format, int a, int b = 0, int c = 0) {
        char line[48];
        std::snprintf(line, sizeof line, format, a, b, c);
        log.push_back(line);
    }
    void Window(uint32_t block) {
        const uint16_t wanted = uint16_t(block << granularityShift);
        if (wanted == position) return;
        position = wanted;
        Add("10 4F05 %d %X", 0, wanted);
        Add("10 4F05 %d %X", 1, wanted);
    }
};

// The requests the library makes while `draw` runs, in WalkRequests' form (others by number and AX).
std::vector<std::string>* recorded = nullptr;
void Record(uint8_t number, const platform::RegisterRecord& in) {
    char line[48];
    if (number == 0x67 && in.ax == 0x4100)
        std::snprintf(line, sizeof line, "67 4100");
    else if (number == 0x67 && (in.ax >> 8) == 0x44)
        std::snprintf(line, sizeof line, "67 %04X %X %X", in.ax, in.bx, in.dx);
    else if (number == 0x10 && in.ax == 0x4F05)
        std::snprintf(line, sizeof line, "10 4F05 %d %X", in.bx, in.dx);
    else
        std::snprintf(line, sizeof line, "%02X %04X", number, in.ax);
    recorded->push_back(line);
}
template <typename Draw>
std::vector<std::string> RequestsOf(Draw&& draw) {
    std::vector<std::string> log;
    recorded = &log;
    const platform::RequestWatcher previous = platform::WatchRequests(Record);
    draw();
    platform::WatchRequests(previous);
    recorded = nullptr;
    return log;
}

// The first request where two logs part, for a readable failure.
std::string FirstDifference(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    for (size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
        const std::string a = i < got.size() ? got[i] : "(none)", b = i < want.size() ? want[i] : "(none)";
        if (a != b) return "request " + std::to_string(i) + ": " + a + ", the walk's " + b;
    }
    return "";
}

// An independent model of the fixed-point walk: which texel (s, t) each screen pixel takes,
// following the documented steps (16.16 edges with truncating divisions, integer parts by
// arithmetic shift, per-row steps from the unclipped ends, texels as unsigned 16-bit numbers).
// `maps` counts the EMS map requests of a maxX x maxY texture at `shift` (0, 1, 2): every row
// maps afresh the four pages of the 64 KB block of its first texel inside the texture, and again
// wherever a texel lies in another block.
std::map<std::pair<int, int>, std::pair<int, int>> ModelTriangle(std::array<CornerArgs, 3> c, int clipLeft,
                                                                 int clipTop, int clipRight, int clipBottom,
                                                                 uint64_t* maps = nullptr, int maxX = 0,
                                                                 int maxY = 0, int shift = 0,
                                                                 WalkRequests* requests = nullptr) {
    std::map<std::pair<int, int>, std::pair<int, int>> texels;
    const int k = std::popcount(unsigned(maxX));
    auto fixedDiv = [](int difference, int by) {
        return by == 0 ? 0 : int32_t(int64_t(difference) * 65536 / by);
    };
    if (c[0].y > c[1].y) std::swap(c[0], c[1]);
    if (c[0].y > c[2].y) std::swap(c[0], c[2]);
    if (c[1].y > c[2].y) std::swap(c[1], c[2]);
    auto steps = [&](const CornerArgs& p, const CornerArgs& q) {
        int h = q.y - p.y;
        return std::array<int32_t, 3>{fixedDiv(q.x - p.x, h), fixedDiv(q.s - p.s, h), fixedDiv(q.t - p.t, h)};
    };
    auto span = [&](int y, int xa, int xb, int sa, int sb, int ta, int tb) {
        if (xa >= xb) std::swap(xa, xb), std::swap(sa, sb), std::swap(ta, tb);
        int32_t ds = fixedDiv(sb - sa, xb - xa), dt = fixedDiv(tb - ta, xb - xa);
        if (requests && !requests->frameKnown) {
            requests->Add("67 4100", 0);
            requests->frameKnown = requests->frameAnswered;
        }
        if (y < clipTop || y >= clipBottom) return;
        const int first = std::max(xa, clipLeft), last = std::min(xb, clipRight - 1);
        uint32_t address = uint32_t(y * (requests ? requests->bytesPerLine : 0) +
                                    first * (requests ? requests->bytesPerPixel : 0));
        if (requests && first <= last) requests->Window(address >> 16);
        int mapped = -1, walkMapped = -1;
        for (int x = xa; x <= xb; ++x) {
            int32_t s = sa * 65536 + (x - xa) * ds, t = ta * 65536 + (x - xa) * dt;
            if (x >= clipLeft && x < clipRight) {
                const uint16_t si = uint16_t(uint32_t(s) >> 16), ti = uint16_t(uint32_t(t) >> 16);
                texels[{x, y}] = {si, ti};
                if ((maps || requests) && si <= maxX && ti <= maxY) {
                    const int block = int(((uint32_t(ti & maxY) << k | (si & maxX)) << shift) >> 16);
                    if (maps && block != mapped) *maps += 4, mapped = block;
                    if (requests && int16_t(block) != walkMapped) {
                        for (int p = 0; p < 4; ++p)
                            requests->Add("67 %04X %X %X", 0x4400 | p, 4 * block + p, requests->handle);
                        walkMapped = int16_t(block);
                    }
                }
                if (requests) {
                    const uint32_t next = address + uint32_t(requests->bytesPerPixel);
                    if (next >> 16 != address >> 16) requests->Window(next >> 16);
                    address = next;
                }
            }
        }
    };
    std::array<int32_t, 3> a = {c[0].x * 65536, c[0].s * 65536, c[0].t * 65536}, b = a;
    auto da = steps(c[0], c[1]), db = steps(c[0], c[2]);
    int y = c[0].y;
    for (; y < c[1].y; ++y) {
        span(y, a[0] >> 16, b[0] >> 16, a[1] >> 16, b[1] >> 16, a[2] >> 16, b[2] >> 16);
        for (int i = 0; i < 3; ++i) a[i] += da[i], b[i] += db[i];
    }
    a = {c[1].x * 65536, c[1].s * 65536, c[1].t * 65536};
    da = steps(c[1], c[2]);
    for (y = c[1].y; y <= c[2].y; ++y) {
        span(y, a[0] >> 16, b[0] >> 16, a[1] >> 16, b[1] >> 16, a[2] >> 16, b[2] >> 16);
        for (int i = 0; i < 3; ++i) a[i] += da[i], b[i] += db[i];
    }
    return texels;
}

// Seeded triangles of every shape, with texture coordinates inside and outside a 128 x 128
// texture, or a 256 x 256 one whose 16- and 32-bit versions span two and four 64 KB blocks, with
// and without a transparent texel, clipped: every pixel and the number of EMS maps agree with the
// model.
TEST_F(Triangles, ArbitraryTrianglesMatchTheFixedPointModel) {
    std::mt19937 random(20261222);
    auto coordinate = [&](int low, int high) {
        return int16_t(std::uniform_int_distribution<int>(low, high)(random));
    };
    for (int bits : {8, 16, 32}) {
        for (int round = 0; round < 12; ++round) {
            Mode(bits);
            const bool transparency = round % 3 == 2;
            const int16_t side = round % 4 == 3 ? 255 : 127; // maxX and maxY
            const int16_t handle = MakeTexture(side, side, [&](int s, int t) {
                return transparency && (s + t) % 5 == 0 ? 0u : Texel(bits, s, t);
            });
            images::SetTransparentColour(transparency ? 0 : -1);
            const bool clipped = round % 2 == 1;
            if (clipped) {
                gfx::lib.clipLeft = 40;
                gfx::lib.clipTop = 30;
                gfx::lib.clipRight = 500;
                gfx::lib.clipBottom = 300;
            }
            std::array<CornerArgs, 3> corners;
            for (auto& corner : corners)
                corner = {coordinate(-60, 660), coordinate(-40, 420), coordinate(-30, side + 33),
                          coordinate(-30, side + 33)};
            if (round == 0)
                corners = {{{10, 10, 0, 0}, {10, 200, 0, 127}, {300, 200, 127, 127}}}; // ds = dt... skew
            const uint64_t mapsBefore = Pc().statistics().emsMaps;
            Put(corners[0], corners[1], corners[2], handle);
            const uint64_t maps = Pc().statistics().emsMaps - mapsBefore;
            uint64_t modelMaps = 0;
            const auto model =
                ModelTriangle(corners, gfx::lib.clipLeft, gfx::lib.clipTop, gfx::lib.clipRight,
                              gfx::lib.clipBottom, &modelMaps, side, side, gfx::lib.pixelShift);
            EXPECT_EQ(maps, modelMaps) << bits << " bits, round " << round;
            EXPECT_EQ(Mismatches([&](int x, int y) {
                          auto found = model.find({x, y});
                          if (found == model.end()) return Sentinel();
                          auto [s, t] = found->second;
                          if (s > side || t > side) return Sentinel();
                          if (transparency && (s + t) % 5 == 0) return Sentinel();
                          return Texel(bits, s, t);
                      }),
                      0)
                << bits << " bits, round " << round << ": " << corners[0].x << "," << corners[0].y << " "
                << corners[1].x << "," << corners[1].y << " " << corners[2].x << "," << corners[2].y;
        }
    }
}

// Pairs of triangles of a turned and scaled rectangle, as images are drawn turned: rows run
// diagonally through the texture, enter and leave it, cross its 64 KB blocks and the screen's
// host pages at every length from one pixel up.  Turns in every quadrant, scales below and above
// one, textures of one to four blocks, non-square ones and ones whose sides are not powers of two,
// transparency and clipping: every pixel and the number of EMS maps agree with the model, the
// second triangle drawn over the first.
TEST_F(Triangles, TurnedRectanglesMatchTheFixedPointModel) {
    struct Case {
        int angle;
        double scale;
        int16_t maxX, maxY;
        bool transparency, clipped;
    };
    const Case cases[] = {
        {30, 1.5, 255, 255, false, false},
        {120, 0.6, 255, 255, false, true},
        {210, 1.0, 255, 255, true, false},
        {300, 2.3, 127, 127, false, false},
        {-17, 1.2, 511, 63, true, true},
        {45, 0.35, 255, 255, false, false},
        {89, 1.9, 63, 255, false, true},
        {181, 1.7, 255, 255, false, true},
        // Sides that are not powers of two, read through the masked index: in one page, in one
        // block as a whole, and over more blocks than one at the larger depths.
        {30, 1.0, 31, 95, false, false},
        {200, 1.3, 63, 159, true, true},
        {75, 0.8, 639, 31, false, false},
        {10, 1.1, 99, 49, false, true},
        {50, 1.0, 255, 199, false, false},
        {140, 1.4, 511, 99, true, false},
        {-65, 0.9, 383, 127, false, true},
    };
    for (int bits : {8, 16, 32}) {
        for (const Case& c : cases) {
            Mode(bits);
            auto transparent = [&](int s, int t) { return c.transparency && (s * 3 + t) % 7 == 0; };
            const int16_t handle = MakeTexture(
                c.maxX, c.maxY, [&](int s, int t) { return transparent(s, t) ? 0u : Texel(bits, s, t); });
            images::SetTransparentColour(c.transparency ? 0 : -1);
            if (c.clipped) {
                gfx::lib.clipLeft = 101;
                gfx::lib.clipTop = 57;
                gfx::lib.clipRight = 533;
                gfx::lib.clipBottom = 411;
            }
            const double a = c.angle * M_PI / 180, w = (c.maxX + 1) / 2.0, h = (c.maxY + 1) / 2.0;
            CornerArgs q[4];
            const int s[4] = {0, c.maxX + 1, c.maxX + 1, 0}, t[4] = {0, 0, c.maxY + 1, c.maxY + 1};
            for (int i = 0; i < 4; ++i) {
                const double x = (s[i] - w) * c.scale, y = (t[i] - h) * c.scale;
                q[i] = {int16_t(std::lround(320 + x * std::cos(a) - y * std::sin(a))),
                        int16_t(std::lround(240 + x * std::sin(a) + y * std::cos(a))), int16_t(s[i]),
                        int16_t(t[i])};
            }
            const std::array<CornerArgs, 3> triangles[2] = {{q[0], q[3], q[2]}, {q[0], q[1], q[2]}};
            const uint64_t mapsBefore = Pc().statistics().emsMaps;
            WalkRequests walk;
            walk.handle = handle;
            const std::vector<std::string> requests = RequestsOf([&] {
                for (const auto& tri : triangles) Put(tri[0], tri[1], tri[2], handle);
            });
            const uint64_t maps = Pc().statistics().emsMaps - mapsBefore;

            std::map<std::pair<int, int>, uint32_t> expected;
            uint64_t modelMaps = 0;
            for (const auto& tri : triangles)
                for (const auto& [at, texel] : ModelTriangle(
                         tri, gfx::lib.clipLeft, gfx::lib.clipTop, gfx::lib.clipRight, gfx::lib.clipBottom,
                         &modelMaps, c.maxX, c.maxY, gfx::lib.pixelShift, &walk)) {
                    auto [ts, tt] = texel;
                    if (ts > c.maxX || tt > c.maxY) continue;
                    // The texel the masked index names, in the texture stored row by row.
                    const int index = (tt & c.maxY) << std::popcount(unsigned(c.maxX)) | (ts & c.maxX);
                    const int ms = index % (c.maxX + 1), mt = index / (c.maxX + 1);
                    if (transparent(ms, mt)) continue;
                    expected[at] = Texel(bits, ms, mt);
                }
            ASSERT_GT(expected.size(), 1000u) << "turned by " << c.angle;
            EXPECT_EQ(maps, modelMaps) << bits << " bits, turned by " << c.angle;
            EXPECT_EQ(requests, walk.log)
                << bits << " bits, turned by " << c.angle << ", " << FirstDifference(requests, walk.log);
            EXPECT_EQ(Mismatches([&](int x, int y) {
                          auto found = expected.find({x, y});
                          return found == expected.end() ? Sentinel() : found->second;
                      }),
                      0)
                << bits << " bits, turned by " << c.angle << ", scale " << c.scale;
        }
    }
}

// Triangles whose texels run with the screen (s = x + ds, t = y + dt at every corner), so that each
// row takes one texel a pixel along one texture row, the rows the straight copies draw: textures
// of one 16 KB page (three of each row's four maps refused), of one to four 64 KB blocks; rows that enter and
// leave the texture on either side and below it, cross the screen's 64 KB blocks and host pages, clipped on
// every side.  Every pixel and the number of EMS maps agree with the model.
TEST_F(Triangles, RowsOfOneTexelAPixelMatchTheFixedPointModel) {
    struct Case {
        int16_t maxX, maxY;
        int16_t x0, y0, x1, y1; // the triangle (x0, y0), (x0, y1), (x1, y1)
        int16_t ds, dt;         // texel = pixel + (ds, dt)
        bool transparency, clipped;
    };
    const Case cases[] = {
        {31, 31, 0, 0, 31, 31, 0, 0, false, false},           // the benchmark's small texture
        {31, 31, 200, 90, 260, 120, -220, -95, false, false}, // partly outside on the left and below
        {255, 255, 0, 0, 255, 255, 0, 0, false, false},
        {255, 255, 100, 50, 639, 479, -150, -60, true, false}, // screen blocks and pages crossed
        {255, 255, -40, -30, 300, 260, 30, 20, false, true},
        {127, 63, 500, 100, 639, 200, -520, -120, true, true}, // right edge of the screen
        {511, 63, 10, 10, 600, 80, -20, -15, false, false},    // rows of 2 KB at 32 bits
        {63, 255, 600, 0, 639, 479, -605, 0, false, true},     // the whole screen height
    };
    for (int bits : {8, 16, 32}) {
        for (const Case& c : cases) {
            Mode(bits);
            auto transparent = [&](int s, int t) { return c.transparency && (s + 2 * t) % 7 == 0; };
            const int16_t handle = MakeTexture(
                c.maxX, c.maxY, [&](int s, int t) { return transparent(s, t) ? 0u : Texel(bits, s, t); });
            images::SetTransparentColour(c.transparency ? 0 : -1);
            if (c.clipped) {
                gfx::lib.clipLeft = 13;
                gfx::lib.clipTop = 7;
                gfx::lib.clipRight = 617;
                gfx::lib.clipBottom = 401;
            }
            auto corner = [&](int16_t x, int16_t y) {
                return CornerArgs{x, y, int16_t(x + c.ds), int16_t(y + c.dt)};
            };
            const std::array<CornerArgs, 3> triangle = {corner(c.x0, c.y0), corner(c.x0, c.y1),
                                                        corner(c.x1, c.y1)};
            const uint64_t mapsBefore = Pc().statistics().emsMaps;
            WalkRequests walk;
            walk.handle = handle;
            const std::vector<std::string> requests =
                RequestsOf([&] { Put(triangle[0], triangle[1], triangle[2], handle); });
            const uint64_t maps = Pc().statistics().emsMaps - mapsBefore;
            uint64_t modelMaps = 0;
            const auto model =
                ModelTriangle(triangle, gfx::lib.clipLeft, gfx::lib.clipTop, gfx::lib.clipRight,
                              gfx::lib.clipBottom, &modelMaps, c.maxX, c.maxY, gfx::lib.pixelShift, &walk);
            EXPECT_EQ(maps, modelMaps) << bits << " bits, texture " << c.maxX << " x " << c.maxY;
            EXPECT_EQ(requests, walk.log) << bits << " bits, texture " << c.maxX << " x " << c.maxY << ", "
                                          << FirstDifference(requests, walk.log);
            EXPECT_EQ(Mismatches([&](int x, int y) {
                          auto found = model.find({x, y});
                          if (found == model.end()) return Sentinel();
                          auto [s, t] = found->second;
                          if (s > c.maxX || t > c.maxY || transparent(s, t)) return Sentinel();
                          return Texel(bits, s, t);
                      }),
                      0)
                << bits << " bits, texture " << c.maxX << " x " << c.maxY << " at " << c.x0 << "," << c.y0;
        }
    }
}

// Single rows (all three corners on one row) placed at the edges the row kernels stop at: rows
// ending exactly at a screen page end and at the block end (the window moves after the last
// pixel), crossing either, texels ending exactly at a texture page end or crossing one, leaving the
// texture, one pixel long, turned, transparent, and with the page frame not yet known.  Every
// pixel and every request, in order, agree with the pixel-by-pixel walk.
TEST_F(Triangles, RowsAtPageAndBlockEndsMakeTheWalksRequests) {
    struct Case {
        const char* what;
        int bits;
        int16_t maxX, maxY;
        int16_t y, x1, x2;      // the row, from corner 1 to corner 2
        int16_t s1, t1, s2, t2; // their texels
        bool transparency, frameKnown;
    };
    const Case cases[] = {
        {"ends at a screen page end", 8, 255, 255, 25, 300, 383, 0, 5, 83, 5, false, true},
        {"ends at the block end", 8, 255, 255, 102, 200, 255, 10, 7, 65, 7, false, true},
        {"ends at the block end, right to left", 8, 255, 255, 102, 255, 200, 65, 7, 10, 7, false, true},
        {"crosses the block end", 8, 255, 255, 102, 250, 270, 0, 9, 20, 9, false, true},
        {"crosses a screen page end", 8, 255, 255, 25, 380, 390, 0, 9, 10, 9, true, true},
        {"one pixel before the block end", 8, 255, 255, 102, 255, 255, 3, 3, 3, 3, false, true},
        {"texels end at a texture page end", 8, 255, 255, 10, 100, 155, 200, 63, 255, 63, false, true},
        {"texels cross a texture page end", 8, 32767, 0, 11, 100, 200, 16300, 0, 16400, 0, false, true},
        {"texels leave the texture", 8, 63, 63, 12, 10, 40, 50, 3, 80, 3, false, true},
        {"the page frame not yet known", 8, 63, 63, 12, 10, 40, 0, 3, 30, 3, false, false},
        {"turned, ends at the block end", 8, 255, 255, 102, 200, 255, 10, 7, 40, 60, true, true},
        {"turned, the page frame not yet known", 8, 255, 255, 30, 5, 60, 100, 7, 10, 60, false, false},
        {"ends at a screen page end", 16, 255, 255, 12, 512, 639, 0, 5, 127, 5, false, true},
        {"ends at the block end", 16, 255, 255, 51, 128, 191, 0, 5, 63, 5, true, true},
        {"turned, crosses the block end", 16, 255, 255, 51, 180, 200, 0, 5, 40, 90, false, true},
        {"ends at the block end", 32, 255, 255, 25, 560, 639, 0, 5, 79, 5, false, true},
        {"texels cross a texture page end", 32, 8191, 1, 40, 100, 200, 4050, 1, 4150, 1, false, true},
        {"turned, texels in two blocks", 32, 255, 255, 40, 100, 300, 0, 50, 200, 90, false, true},
    };
    for (const Case& c : cases) {
        Mode(c.bits);
        auto transparent = [&](int s, int t) { return c.transparency && (s + t) % 4 == 0; };
        const int16_t handle = MakeTexture(
            c.maxX, c.maxY, [&](int s, int t) { return transparent(s, t) ? 0u : Texel(c.bits, s, t); });
        images::SetTransparentColour(c.transparency ? 0 : -1);
        if (c.frameKnown) {
            platform::RegisterRecord r;
            r.ax = 0x4100;
            platform::CallInterrupt(0x67, r, r);
            gfx::lib.pageFrameSegment = r.bx;
        } else {
            gfx::lib.pageFrameSegment = 0;
        }
        gfx::SelectBank(5); // the window away from the row
        const std::array<CornerArgs, 3> row = {CornerArgs{c.x1, c.y, c.s1, c.t1},
                                               CornerArgs{c.x2, c.y, c.s2, c.t2},
                                               CornerArgs{c.x1, c.y, c.s1, c.t1}};
        WalkRequests walk;
        walk.handle = handle;
        const std::vector<std::string> requests = RequestsOf([&] { Put(row[0], row[1], row[2], handle); });
        uint64_t maps = 0;
        const auto model =
            ModelTriangle(row, 0, 0, 640, 480, &maps, c.maxX, c.maxY, gfx::lib.pixelShift, &walk);
        EXPECT_EQ(requests, walk.log)
            << c.bits << " bits, " << c.what << ": " << FirstDifference(requests, walk.log);
        EXPECT_GT(walk.log.size(), 2u) << c.what;
        EXPECT_EQ(Mismatches([&](int x, int y) {
                      auto found = model.find({x, y});
                      if (found == model.end()) return Sentinel();
                      auto [s, t] = found->second;
                      if (s > c.maxX || t > c.maxY || transparent(s, t)) return Sentinel();
                      const int index = (t & c.maxY) << std::popcount(unsigned(c.maxX)) | (s & c.maxX);
                      return Texel(c.bits, index % (c.maxX + 1), index / (c.maxX + 1));
                  }),
                  0)
            << c.bits << " bits, " << c.what;
    }
}

// Rows above and below the clip rectangle draw nothing, but each asks for the page frame until it
// has it: with no EMS driver to answer, every row of the triangle asks, inside the clip rectangle
// or not, in the walk's order with the rows' window moves and maps.
TEST_F(Triangles, EveryRowAsksForThePageFrameUntilItHasIt) {
    for (int bits : {8, 32}) {
        Mode(bits, 640, 480, "no-ems");
        images::EmsImageTable[3] = {63, 63}; // a texture that no driver holds
        gfx::SetClipRect(0, 10, 640, 20);
        const std::array<CornerArgs, 3> triangle = {CornerArgs{5, 0, 0, 0}, CornerArgs{5, 30, 0, 30},
                                                    CornerArgs{35, 30, 30, 30}};
        WalkRequests walk;
        walk.handle = 3;
        walk.frameAnswered = false;
        const std::vector<std::string> requests =
            RequestsOf([&] { Put(triangle[0], triangle[1], triangle[2], 3); });
        ModelTriangle(triangle, 0, 10, 640, 20, nullptr, 63, 63, gfx::lib.pixelShift, &walk);
        EXPECT_EQ(std::count(requests.begin(), requests.end(), "67 4100"), 31) << bits << " bits";
        EXPECT_EQ(requests, walk.log) << bits << " bits: " << FirstDifference(requests, walk.log);
    }
}

} // namespace
