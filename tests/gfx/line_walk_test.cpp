// Lines and outline sides at every depth, on the screen (both window granularities, a draw page
// below the first) and on an EmsScreen: every byte of the target and every window move or EMS map
// must be those of the pixel-by-pixel rule, in its order.  The expectation is a model: the
// Bresenham walk of the rule, each drawn pixel's bytes bringing their 64 KB block into view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "gfx/conversions.h"
#include "gfx/lines.h"
#include "gfx/queries.h"
#include "gfx/state.h"
#include "gfx/vesa.h"
#include "images/ems_screen.h"
#include "platform/platform.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

using gfx::lib;
using gfx_test::Screen;
using Pixels = std::vector<std::pair<int, int>>;

struct Clip {
    int left, top, right, bottom; // right and bottom exclusive
};

// The rule's walk: `pattern` rotated left once per pixel, a pixel drawn where the bit that left
// bit 15 is set and the clip rectangle holds it.  Plain ints: the cases stay far from 16-bit wraps.
Pixels LineModel(int x1, int y1, int x2, int y2, uint16_t pattern, const Clip& clip) {
    const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    const bool xMajor = dy < dx;
    const int minor = xMajor ? dy : dx, major = xMajor ? dx : dy;
    const int sx = x1 > x2 ? -1 : 1, sy = y1 > y2 ? -1 : 1;
    int error = 2 * minor - major, x = x1, y = y1;
    Pixels out;
    for (int i = 0; i <= major; ++i) {
        pattern = uint16_t(pattern << 1 | pattern >> 15);
        if ((pattern & 1) && x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom)
            out.push_back({x, y});
        if (error < 0) {
            error += 2 * minor;
            (xMajor ? x : y) += xMajor ? sx : sy;
        } else {
            error += 2 * (minor - major);
            x += sx;
            y += sy;
        }
    }
    return out;
}

// DrawBox's pixels in order: the top row, each row's left and right side pixel, the bottom row.
Pixels BoxModel(int x1, int y1, int x2, int y2, const Clip& clip) {
    const int left = std::min(x1, x2), right = std::max(x1, x2);
    const int top = std::min(y1, y2), bottom = std::max(y1, y2);
    Pixels all;
    for (int x = left; x <= right; ++x) all.push_back({x, top});
    for (int y = top + 1; y < bottom; ++y) {
        all.push_back({left, y});
        if (right != left) all.push_back({right, y});
    }
    if (bottom != top)
        for (int x = left; x <= right; ++x) all.push_back({x, bottom});
    Pixels out;
    for (auto [x, y] : all)
        if (x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom) out.push_back({x, y});
    return out;
}

// Where the pixels land: a copy of the target's bytes, the drawn pixels written into it, and the
// blocks their bytes bring into view.
struct Model {
    std::vector<uint8_t> bytes;
    int bytesPerPixel = 1, bytesPerLine = 0, originX = 0, originY = 0;
    int blockInView = -1;
    uint64_t moves = 0;

    void Draw(const Pixels& pixels, uint32_t value) {
        for (auto [x, y] : pixels) {
            const size_t at = size_t(y + originY) * bytesPerLine + size_t(x + originX) * bytesPerPixel;
            for (int i = 0; i < bytesPerPixel; ++i) {
                bytes.at(at + i) = uint8_t(value >> (8 * i));
                const int block = int((at + i) >> 16);
                if (block != blockInView) ++moves, blockInView = block;
            }
        }
    }
};

// FillBox's rows as spans: a span whose last byte lies before the block's last byte is one pass
// after its first byte's block is in view; any other goes pixel by pixel, each byte's block
// brought into view, and the block after the last pixel too when the span ends at a block end.
void BoxFillModel(Model& m, int x1, int y1, int x2, int y2, const Clip& clip, uint32_t value) {
    const int left = std::max(std::min(x1, x2), clip.left),
              right = std::min(std::max(x1, x2), clip.right - 1);
    const int top = std::max(std::min(y1, y2), clip.top),
              bottom = std::min(std::max(y1, y2), clip.bottom - 1);
    if (left > right) return;
    for (int y = top; y <= bottom; ++y) {
        const size_t at = size_t(y + m.originY) * m.bytesPerLine + size_t(left + m.originX) * m.bytesPerPixel;
        const size_t bytes = size_t(right - left + 1) * m.bytesPerPixel;
        for (size_t i = 0; i < bytes; ++i) m.bytes.at(at + i) = uint8_t(value >> (8 * (i % m.bytesPerPixel)));
        auto show = [&](size_t address) {
            const int block = int(address >> 16);
            if (block != m.blockInView) ++m.moves, m.blockInView = block;
        };
        show(at);
        if ((at & 0xFFFF) + bytes <= 0xFFFF) continue;
        for (size_t i = 0; i < bytes; ++i) show(at + i);
        if (((at + bytes) & 0xFFFF) == 0) show(at + bytes);
    }
}

enum class Target { screen, drawPage, shiftedOrigin, granularity4k, emsScreen };

struct Config {
    const char* name;
    int bits;
    Target target;
};

void PrintTo(const Config& c, std::ostream* os) {
    *os << c.name;
}

const Config CONFIGS[] = {
    {"8 bits", 8, Target::screen},
    {"15 bits", 15, Target::screen},
    {"16 bits", 16, Target::screen},
    {"24 bits", 24, Target::screen},
    {"32 bits", 32, Target::screen},
    {"16 bits, draw page 1", 16, Target::drawPage},
    {"24 bits, draw page 1", 24, Target::drawPage},
    {"32 bits, origin 3 columns in", 32, Target::shiftedOrigin},
    {"24 bits, origin 3 columns in", 24, Target::shiftedOrigin},
    {"24 bits, 4 KB window steps", 24, Target::granularity4k},
    {"32 bits, 4 KB window steps", 32, Target::granularity4k},
    {"8 bits, EmsScreen", 8, Target::emsScreen},
    {"16 bits, EmsScreen", 16, Target::emsScreen},
    {"24 bits, EmsScreen", 24, Target::emsScreen},
    {"32 bits, EmsScreen", 32, Target::emsScreen},
};

constexpr int EMS_WIDTH = 400, EMS_HEIGHT = 300;

// One configuration set up: the target, its bytes as the model starts from them, and the count
// of requests that move a block into view.
struct Rig {
    Screen screen;
    Config config;
    int width = 640, height = 480;
    int16_t handle = -1;
    int ownPages = 0;

    explicit Rig(const Config& c)
        : screen(c.target == Target::granularity4k ? Screen("granularity-4k") : Screen()), config(c) {
        images::ResetEmsTables();
        screen.SetMode(640, 480, c.bits);
        if (c.target == Target::drawPage) gfx::SelectScreenPage(1);
        if (c.target == Target::shiftedOrigin) lib.originX = 3;
        if (c.target == Target::emsScreen) {
            width = EMS_WIDTH, height = EMS_HEIGHT;
            const uint32_t bytes = uint32_t(width) * height * screen.bytesPerPixel;
            ownPages = int((bytes + 16383) / 16384);
            platform::RegisterRecord r;
            r.ax = 0x4300;
            r.bx = uint16_t(ownPages);
            platform::CallInterrupt(0x67, r, r);
            EXPECT_EQ(r.ax >> 8, 0);
            handle = int16_t(r.dx);
            images::RegisterEmsScreen(handle, int16_t(width - 1), int16_t(height - 1), 0);
        }
    }

    int BytesPerLine() const {
        return config.target == Target::emsScreen ? width * screen.bytesPerPixel : screen.bytesPerLine;
    }

    // The requests one move of the block in view makes.
    uint64_t Requests() {
        return config.target == Target::emsScreen ? screen.statistics().emsMaps / 4
                                                  : screen.WindowRequests() / 2;
    }
    int BlockInView() const {
        return config.target == Target::emsScreen ? lib.mappedEmsBlock
                                                  : lib.windowPosition >> lib.granularityShift;
    }

    // The target's bytes: video memory, or the EmsScreen's pages read through physical page 3
    // (the library's mapping is forgotten afterwards).
    std::vector<uint8_t> Bytes() {
        if (config.target != Target::emsScreen) {
            // Two pages of the screen and a little more: room for stray bytes of page 1.
            const auto vram = screen.Vram();
            return {vram.begin(), vram.begin() + (2 * 480 + 8) * screen.bytesPerLine};
        }
        std::vector<uint8_t> bytes(size_t(ownPages) * 16384);
        for (int page = 0; page < ownPages; ++page) {
            platform::RegisterRecord r;
            r.ax = 0x4403;
            r.bx = uint16_t(page);
            r.dx = uint16_t(handle);
            platform::CallInterrupt(0x67, r, r);
            platform::ReadFar(0xE000, 0xC000, bytes.data() + size_t(page) * 16384, 16384);
        }
        lib.mappedEmsBlock = -1;
        return bytes;
    }

    Model Start() {
        Model m;
        m.bytes = Bytes();
        m.bytesPerPixel = screen.bytesPerPixel;
        m.bytesPerLine = BytesPerLine();
        m.originX = lib.originX;
        m.originY = lib.originY;
        return m;
    }
};

// A raw pixel value of the depth whose bytes all differ from 0 and from each other.
uint32_t Raw(int bits, int n) {
    const uint32_t v = 0x00A5C3E1u + uint32_t(n) * 0x00010203u;
    return bits == 8    ? (v & 0xFF) | 1
           : bits == 15 ? (v & 0x7FFF) | 0x0101
           : bits == 16 ? (v & 0xFFFF) | 0x0101
           : bits == 24 ? v & 0xFFFFFF
                        : v | 0x01000000;
}

struct Shape {
    const char* name;
    bool box;
    int x1, y1, x2, y2;
    uint16_t pattern;
};

// Lines in all eight octants from points next to block and page ends (for 640-wide rows of 1 to
// 4 bytes: 64 KB ends at rows 102, 51, 34 and 25; the pages in between every 6 to 25 rows),
// clipped and not, solid and patterned, and outlines of every kind.
std::vector<Shape> Shapes(int width, int height) {
    std::vector<Shape> out;
    const int centres[][2] = {{255, 102}, {384, 25}, {512, 51}, {100, 34}, {width / 2, height / 2}};
    const int ends[][2] = {{90, 7},  {-90, 7},  {90, -7}, {-90, -7}, {7, 90}, {-7, 90}, {7, -90}, {-7, -90},
                           {60, 60}, {-60, 60}, {0, 70},  {0, -70},  {70, 0}, {-70, 0}, {0, 0},   {33, 1}};
    for (const auto& c : centres)
        for (const auto& e : ends) {
            out.push_back({"line", false, c[0], c[1], c[0] + e[0], c[1] + e[1], gfx::SOLID_LINE});
            out.push_back({"patterned line", false, c[0] + e[0], c[1] + e[1], c[0], c[1], 0xF0F3});
        }
    // The fan of the benchmark: from the centre to the edges.
    for (int i = 0; i < 16; i += 3) {
        out.push_back({"to the top edge", false, width / 2, height / 2, i * width / 16, 0, gfx::SOLID_LINE});
        out.push_back(
            {"to the right edge", false, width / 2, height / 2, width - 1, i * height / 16, 0xC0FF});
    }
    // Partly or wholly outside the clip rectangle.
    out.push_back({"clipped at the left", false, -30, 40, 60, 80, gfx::SOLID_LINE});
    out.push_back({"clipped at the bottom", false, 200, height - 20, 240, height + 30, gfx::SOLID_LINE});
    out.push_back({"clipped at both ends", false, -50, -40, width + 50, height + 20, 0x1234});
    out.push_back({"outside", false, width + 1, 10, width + 40, 50, gfx::SOLID_LINE});
    out.push_back({"box", true, 20, 15, width - 21, height - 16, 0});
    out.push_back({"box given by other corners", true, width - 30, 90, 30, 20, 0});
    out.push_back({"box one column wide", true, 300, 10, 300, 120, 0});
    out.push_back({"box one row high", true, 10, 40, 200, 40, 0});
    out.push_back({"box of two rows", true, 10, 101, 300, 102, 0});
    out.push_back({"box clipped at the left", true, -5, 20, 250, 110, 0});
    out.push_back({"box clipped at the right and bottom", true, 100, 200, width + 10, height + 10, 0});
    out.push_back({"box clipped above", true, 60, -30, 70, 60, 0});
    out.push_back({"box of one pixel", true, 17, 17, 17, 17, 0});
    return out;
}

class LineWalk : public ::testing::TestWithParam<Config> {};

TEST_P(LineWalk, BytesAndBlockMovesOfTheRule) {
    const Config& c = GetParam();
    Rig rig(c);
    const Clip full{0, 0, rig.width, rig.height};
    const Clip inner{30, 20, rig.width - 50, rig.height - 40};
    Model model = rig.Start();
    int n = 0;
    for (const Clip& clip : {full, inner}) {
        gfx::SetClipRect(int16_t(clip.left), int16_t(clip.top), int16_t(clip.right), int16_t(clip.bottom));
        for (const Shape& s : Shapes(rig.width, rig.height)) {
            const uint32_t value = Raw(c.bits, ++n);
            // At 32 bits the colour argument is the pixel, its top byte too.
            const int32_t colour = c.bits == 32 ? int32_t(value) : gfx::PixelToColour(value);
            model.blockInView = rig.BlockInView();
            model.moves = 0;
            const uint64_t before = rig.Requests();
            if (s.box) {
                gfx::DrawBox(int16_t(s.x1), int16_t(s.y1), int16_t(s.x2), int16_t(s.y2), colour);
                model.Draw(BoxModel(s.x1, s.y1, s.x2, s.y2, clip), value);
            } else {
                gfx::DrawLine(int16_t(s.x1), int16_t(s.y1), int16_t(s.x2), int16_t(s.y2), colour, s.pattern);
                model.Draw(LineModel(s.x1, s.y1, s.x2, s.y2, s.pattern, clip), value);
            }
            const std::string what = std::string(s.name) + " (" + std::to_string(s.x1) + "," +
                                     std::to_string(s.y1) + ")-(" + std::to_string(s.x2) + "," +
                                     std::to_string(s.y2) + ") clip " + std::to_string(clip.left);
            ASSERT_EQ(rig.Requests() - before, model.moves) << what;
            ASSERT_EQ(rig.BlockInView(), model.blockInView) << what;
            if (c.target != Target::emsScreen) {
                // Video memory is compared after every shape; an EmsScreen once at the end, as
                // reading it back maps its pages.
                const std::vector<uint8_t> bytes = rig.Bytes();
                const auto diff = std::mismatch(bytes.begin(), bytes.end(), model.bytes.begin());
                ASSERT_TRUE(diff.first == bytes.end()) << what << ": byte " << (diff.first - bytes.begin());
            }
        }
    }
    const std::vector<uint8_t> bytes = rig.Bytes();
    const auto diff = std::mismatch(bytes.begin(), bytes.end(), model.bytes.begin());
    EXPECT_TRUE(diff.first == bytes.end()) << "byte " << (diff.first - bytes.begin());
}

// Filled boxes, among them boxes whose last row ends on the last byte of a block.
TEST_P(LineWalk, FilledBoxesRowByRowAsSpans) {
    const Config& c = GetParam();
    Rig rig(c);
    Model model = rig.Start();
    struct Box {
        int x1, y1, x2, y2;
    };
    std::vector<Box> boxes = {{20, 15, rig.width - 21, rig.height - 16},
                              {rig.width - 1, rig.height - 1, 0, 0},
                              {-10, 95, 300, 110},
                              {5, 5, 5, 300},
                              {200, 20, 700, 60},
                              {0, 30, rig.width - 1, 40}};
    // Rows that end on a block's last byte, as the bottom row, the top row and a middle row.
    const int bytes = rig.screen.bytesPerPixel, line = rig.BytesPerLine();
    for (int y = 1, found = 0; y < rig.height && found < 4; ++y)
        for (int x = 40; x < rig.width; ++x)
            if ((size_t(y + model.originY) * line + size_t(x + 1 + model.originX) * bytes) % 65536 == 0) {
                boxes.push_back({x - 40, y - 1, x, y});
                boxes.push_back({x - 3, y, x, std::min(y + 5, rig.height - 1)});
                boxes.push_back({x, y - 1, x - 7, std::min(y + 1, rig.height - 1)});
                boxes.push_back({x - 20, y, x + 1, y});
                ++found;
                break;
            }
    int n = 0;
    for (const Box& b : boxes) {
        const uint32_t value = Raw(c.bits, ++n);
        const int32_t colour = c.bits == 32 ? int32_t(value) : gfx::PixelToColour(value);
        model.blockInView = rig.BlockInView();
        model.moves = 0;
        const uint64_t before = rig.Requests();
        gfx::FillBox(int16_t(b.x1), int16_t(b.y1), int16_t(b.x2), int16_t(b.y2), colour);
        BoxFillModel(model, b.x1, b.y1, b.x2, b.y2, {0, 0, rig.width, rig.height}, value);
        const std::string what = "box (" + std::to_string(b.x1) + "," + std::to_string(b.y1) + ")-(" +
                                 std::to_string(b.x2) + "," + std::to_string(b.y2) + ")";
        ASSERT_EQ(rig.Requests() - before, model.moves) << what;
        ASSERT_EQ(rig.BlockInView(), model.blockInView) << what;
    }
    const std::vector<uint8_t> after = rig.Bytes();
    const auto diff = std::mismatch(after.begin(), after.end(), model.bytes.begin());
    EXPECT_TRUE(diff.first == after.end()) << "byte " << (diff.first - after.begin());

    // Reading the boxes back: every pixel of rows that hold page and block ends, left to right
    // and right to left, each pixel's bytes bringing their block into view.
    for (int y : {0, 25, 34, 51, 102, 103, rig.height - 1})
        for (int direction : {1, -1}) {
            model.blockInView = rig.BlockInView();
            model.moves = 0;
            const uint64_t before = rig.Requests();
            for (int i = 0; i < rig.width; ++i) {
                const int x = direction > 0 ? i : rig.width - 1 - i;
                const size_t at = size_t(y + model.originY) * line + size_t(x + model.originX) * bytes;
                uint32_t raw = 0;
                for (int b = 0; b < bytes; ++b) {
                    raw |= uint32_t(model.bytes.at(at + b)) << (8 * b);
                    if (int((at + b) >> 16) != model.blockInView)
                        ++model.moves, model.blockInView = int((at + b) >> 16);
                }
                const int32_t expected =
                    c.bits == 15 || c.bits == 16 ? gfx::PixelToColour(raw) : int32_t(raw);
                ASSERT_EQ(gfx::GetPixel(int16_t(x), int16_t(y)), expected) << x << "," << y;
            }
            ASSERT_EQ(rig.Requests() - before, model.moves) << "row " << y << " direction " << direction;
        }
}

INSTANTIATE_TEST_SUITE_P(Table, LineWalk, ::testing::ValuesIn(CONFIGS));

} // namespace
