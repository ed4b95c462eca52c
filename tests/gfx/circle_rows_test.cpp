// FillCircle's rows against FillSpan: each row a filled circle draws must be one run, and the same
// runs drawn with FillSpan on the same background must give the same screen byte for byte, at every
// depth, both window granularities, with rows across page and block ends, at both 2-byte
// alignments and cut by the screen and by a clip rectangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "gfx/circles.h"
#include "gfx/lines.h"
#include "gfx/target.h"
#include "gfx/vesa.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

using gfx::lib;
using gfx_test::Screen;

struct Circle {
    int16_t xc, yc, r;
    int16_t clipLeft, clipTop, clipRight, clipBottom;
};

const Circle CIRCLES[] = {
    {320, 240, 200, 0, 0, 640, 480}, // rows across every block end of the screen
    {101, 103, 60, 0, 0, 640, 480},     {0, 479, 150, 0, 0, 640, 480}, // cut by the left and bottom edges
    {639, 0, 90, 0, 0, 640, 480},                                      // by the right and top
    {320, 240, 45, 301, 222, 341, 263},
};

uint32_t Background(int x, int y, uint32_t mask, uint32_t pixel) {
    uint32_t n = uint32_t(y * 640 + x) * 0x9E3779B1u;
    n = (n ^ (n >> 16)) & mask;
    return n == pixel ? n ^ 1 : n;
}

std::vector<uint8_t> Draw(const char* profile, int bits, const Circle& c, int32_t colour, bool withSpans,
                          std::vector<std::pair<int, int>>& runs) {
    Screen screen(profile);
    screen.SetMode(640, 480, bits);
    const int bpp = screen.bytesPerPixel;
    const uint32_t mask = bpp == 4 ? 0xFFFFFFFFu : (1u << (8 * bpp)) - 1;
    const uint32_t pixel = gfx::ColourToPixel(colour) & mask;
    const uint8_t saved = uint8_t(lib.bitsPerPixel);
    lib.bitsPerPixel = bpp == 3 ? 24 : 32;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            gfx::SetPixel(int16_t(x), int16_t(y), int32_t(Background(x, y, mask, pixel)));
    lib.bitsPerPixel = saved;
    gfx::SetClipRect(c.clipLeft, c.clipTop, c.clipRight, c.clipBottom);

    if (!withSpans) {
        gfx::FillCircle(c.xc, c.yc, c.r, colour);
        runs.assign(480, {-1, -1});
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                if (screen.Pixel(x, y) == Background(x, y, mask, pixel)) continue;
                EXPECT_EQ(screen.Pixel(x, y), pixel) << x << ", " << y;
                auto& run = runs[size_t(y)];
                if (run.first < 0) run.first = x;
                EXPECT_TRUE(run.second < 0 || run.second == x - 1)
                    << "row " << y << " is not one run at " << x;
                run.second = x;
            }
    } else {
        for (int y = 0; y < 480; ++y)
            if (runs[size_t(y)].first >= 0)
                gfx::FillSpan(int16_t(y), int16_t(runs[size_t(y)].first), int16_t(runs[size_t(y)].second),
                              colour);
    }
    return {screen.Vram().begin(), screen.Vram().begin() + 480 * screen.bytesPerLine};
}

class CircleRows : public ::testing::TestWithParam<std::tuple<const char*, int>> {};

TEST_P(CircleRows, FilledRowsAreTheSpansOfTheGeneralPath) {
    const auto [profile, bits] = GetParam();
    for (const Circle& c : CIRCLES) {
        SCOPED_TRACE(testing::Message() << "circle (" << c.xc << ", " << c.yc << ") r " << c.r);
        std::vector<std::pair<int, int>> runs;
        const std::vector<uint8_t> circle = Draw(profile, bits, c, 0x4A2B15, false, runs);
        int rows = 0;
        for (size_t y = 0; y < runs.size(); ++y) {
            const auto [left, right] = runs[y];
            if (left < 0) continue;
            ++rows;
            // A row that no edge cuts runs from xc - b to xc + b.
            if (left > c.clipLeft && right < c.clipRight - 1) {
                EXPECT_EQ(left + right, 2 * c.xc) << "row " << y;
            }
        }
        EXPECT_GT(rows, 0);
        const std::vector<uint8_t> spans = Draw(profile, bits, c, 0x4A2B15, true, runs);
        ASSERT_TRUE(circle == spans) << "the circle differs from its rows drawn as spans";
    }
}

INSTANTIATE_TEST_SUITE_P(DepthsAndGranularities, CircleRows,
                         ::testing::Combine(::testing::Values("svga", "granularity-4k"),
                                            ::testing::Values(8, 15, 16, 24, 32)));

} // namespace

namespace {

// Drawn inside the clip rectangle and again with one edge of the rectangle cutting off the
// circle's outermost row or column, both operations must give the same screen everywhere but that
// line: the first takes the path without a test per point, the second the clipped one.
struct Cut {
    int16_t left, top, right, bottom; // added to the circle's own bounds
};

const Cut CUTS[] = {{1, 0, 1, 1}, {0, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 1, 0}};

const Circle UNCLIPPED[] = {
    {320, 240, 200, 0, 0, 640, 480}, {1, 1, 1, 0, 0, 640, 480},     {205, 102, 3, 0, 0, 640, 480},
    {400, 410, 69, 0, 0, 640, 480},  {97, 300, 96, 0, 0, 640, 480},
};

std::vector<uint8_t> DrawCut(const char* profile, int bits, const Circle& c, const Cut& cut, bool fill) {
    Screen screen(profile);
    screen.SetMode(640, 480, bits);
    gfx::SetClipRect(int16_t(c.xc - c.r + cut.left), int16_t(c.yc - c.r + cut.top),
                     int16_t(c.xc + c.r + cut.right), int16_t(c.yc + c.r + cut.bottom));
    if (fill) {
        gfx::FillCircle(c.xc, c.yc, c.r, 0x4A2B15);
    } else {
        gfx::DrawCircle(c.xc, c.yc, c.r, 0x4A2B15);
    }
    std::vector<uint8_t> picture(screen.Vram().begin(), screen.Vram().begin() + 480 * screen.bytesPerLine);
    // Blank the line that the cut takes away in either picture.
    const int bpp = screen.bytesPerPixel;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const bool cutLine = (cut.left && x == c.xc - c.r) || (cut.top && y == c.yc - c.r) ||
                                 (!cut.right && x == c.xc + c.r) || (!cut.bottom && y == c.yc + c.r);
            if (cutLine) std::fill_n(picture.begin() + y * screen.bytesPerLine + x * bpp, bpp, uint8_t(0));
        }
    return picture;
}

class CircleInsideClip : public ::testing::TestWithParam<std::tuple<const char*, int, bool>> {};

TEST_P(CircleInsideClip, DrawsAsTheClippedPath) {
    const auto [profile, bits, fill] = GetParam();
    for (const Circle& c : UNCLIPPED) {
        SCOPED_TRACE(testing::Message() << "circle (" << c.xc << ", " << c.yc << ") r " << c.r);
        const std::vector<uint8_t> inside = DrawCut(profile, bits, c, {0, 0, 1, 1}, fill);
        EXPECT_TRUE(std::any_of(inside.begin(), inside.end(), [](uint8_t b) { return b != 0; }));
        for (const Cut& cut : CUTS) {
            SCOPED_TRACE(testing::Message() << "cut " << cut.left << cut.top << cut.right << cut.bottom);
            const std::vector<uint8_t> picture = DrawCut(profile, bits, c, cut, fill);
            // Compare with the unclipped picture, the cut line blanked there too.
            std::vector<uint8_t> expected = inside;
            Screen screen(profile);
            screen.SetMode(640, 480, bits);
            const int bpp = screen.bytesPerPixel;
            for (int y = 0; y < 480; ++y)
                for (int x = 0; x < 640; ++x) {
                    const bool cutLine = (cut.left && x == c.xc - c.r) || (cut.top && y == c.yc - c.r) ||
                                         (!cut.right && x == c.xc + c.r) || (!cut.bottom && y == c.yc + c.r);
                    if (cutLine)
                        std::fill_n(expected.begin() + y * screen.bytesPerLine + x * bpp, bpp, uint8_t(0));
                }
            ASSERT_TRUE(picture == expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DepthsAndGranularities, CircleInsideClip,
                         ::testing::Combine(::testing::Values("svga", "granularity-4k"),
                                            ::testing::Values(8, 15, 16, 24, 32), ::testing::Bool()));

} // namespace

namespace {

// FillCircle against a model of its rule, in order: the four parts of the walk (top cap, upper
// half, lower half, bottom cap), each row clipped and filled as FillSpan fills it.  Every byte of
// two screen pages and the number of window moves must agree, with rows across block ends (mid-row
// too), on a draw page below the first, with the origin moved, at both window granularities.
struct Row {
    int y, x1, x2;
};

// The rule's walk and its four loops, 16-bit as the library's.
std::vector<Row> CircleModel(int16_t xc, int16_t yc, int16_t r) {
    struct Walk {
        int16_t e, a, b;
        void Step() {
            a = int16_t(a + 1);
            if (e < 0) {
                e = int16_t(e + 4 * a);
            } else {
                e = int16_t(e + 4 * (a - b));
                b = int16_t(b - 1);
            }
        }
    };
    const auto start = [r] { return Walk{int16_t(-2 * r), 0, r}; };
    std::vector<Row> rows;
    Walk w = start();
    Row cap{};
    bool pending = false;
    do {
        if (w.e >= 0 && pending) rows.push_back(cap);
        w.Step();
        cap = {yc - w.b, xc - w.a, xc + w.a};
        pending = true;
    } while (w.a < w.b);
    rows.push_back({yc, xc - r, xc + r});
    w = start();
    do {
        w.Step();
        rows.push_back({yc - w.a, xc - w.b, xc + w.b});
        if (yc - w.a <= cap.y) break;
    } while (w.a <= w.b);
    w = start();
    int lastX, lastY;
    do {
        w.Step();
        lastX = xc + w.b, lastY = yc + w.a;
        rows.push_back({lastY, xc - w.b, lastX});
    } while (w.a < w.b);
    w = start();
    pending = false;
    do {
        if (w.e >= 0 && pending) rows.push_back(cap);
        w.Step();
        cap = {yc + w.b, xc - w.a, xc + w.a};
        pending = true;
        if (xc + w.a == lastX && yc + w.b == lastY) break;
    } while (w.a < w.b);
    return rows;
}

enum class Where { page0, page1, shiftedOrigin };

struct Rig {
    const char* profile;
    int bits;
    Where where;
};

struct Clip {
    int16_t left, top, right, bottom;
};

struct Case {
    int16_t xc, yc, r;
    Clip clip;
};

// The rows written into `bytes` as FillSpan writes them, clipped: a row whose last byte lies
// before its block's last byte after its first byte's block is in view, any other byte by byte,
// each byte's block brought into view, and the block after the last pixel when the row ends at a
// block end.  Returns the number of window moves.
uint64_t FillModel(std::vector<uint8_t>& bytes, const std::vector<Row>& rows, const Clip& clip, int bpp,
                   int line, uint32_t pixel, int& blockInView) {
    uint64_t moves = 0;
    const auto show = [&](size_t address) {
        if (int(address >> 16) != blockInView) ++moves, blockInView = int(address >> 16);
    };
    for (Row row : rows) {
        row.x1 = std::max<int>(row.x1, clip.left);
        row.x2 = std::min<int>(row.x2, clip.right - 1);
        if (row.x1 > row.x2 || row.y < clip.top || row.y >= clip.bottom) continue;
        const size_t at = size_t(row.y + lib.originY) * line + size_t(row.x1 + lib.originX) * bpp;
        const size_t count = size_t(row.x2 - row.x1 + 1) * bpp;
        for (size_t i = 0; i < count; ++i) bytes.at(at + i) = uint8_t(pixel >> (8 * (i % bpp)));
        show(at);
        if ((at & 0xFFFF) + count <= 0xFFFF) continue;
        for (size_t i = 0; i < count; ++i) show(at + i);
        if (((at + count) & 0xFFFF) == 0) show(at + count);
    }
    return moves;
}

// Block ends: 8 bits at row 102 column 256, 16 bits at row 51 column 128, 24 bits at row 34
// column 85 (a pixel across it) and row 68, 32 bits at row 25 column 384.
const Case CASES[] = {
    {320, 240, 200, {0, 0, 640, 480}},
    {320, 240, 239, {0, 0, 640, 480}},
    {256, 102, 60, {0, 0, 640, 480}},
    {256, 110, 9, {0, 0, 640, 480}},
    {128, 51, 40, {0, 0, 640, 480}},
    {85, 34, 30, {0, 0, 640, 480}},
    {384, 25, 20, {0, 0, 640, 480}},
    {384, 60, 35, {0, 0, 640, 480}},
    {300, 300, 1, {0, 0, 640, 480}},
    {300, 300, 2, {0, 0, 640, 480}},
    {301, 77, 3, {0, 0, 640, 480}},
    {150, 350, 129, {0, 0, 640, 480}},
    // The clip rectangle just holding the circle, and cutting it on each side and across.
    {200, 150, 50, {150, 100, 251, 201}},
    {200, 150, 50, {151, 100, 251, 201}},
    {200, 150, 50, {150, 101, 251, 201}},
    {200, 150, 50, {150, 100, 250, 201}},
    {200, 150, 50, {150, 100, 251, 200}},
    {256, 102, 80, {200, 90, 300, 130}},
    {0, 479, 150, {0, 0, 640, 480}},
    {639, 0, 90, {0, 0, 640, 480}},
};

class CircleRequests : public ::testing::TestWithParam<std::tuple<const char*, int, Where>> {};

TEST_P(CircleRequests, BytesAndWindowMovesAreThoseOfTheRule) {
    const auto [profile, bits, where] = GetParam();
    for (const Case& c : CASES) {
        SCOPED_TRACE(testing::Message()
                     << "circle (" << c.xc << ", " << c.yc << ") r " << c.r << " clip " << c.clip.left << " "
                     << c.clip.top << " " << c.clip.right << " " << c.clip.bottom);
        Screen screen(profile);
        screen.SetMode(640, 480, bits);
        if (where == Where::page1) gfx::SelectScreenPage(1);
        if (where == Where::shiftedOrigin) lib.originX = 3;
        gfx::SetClipRect(c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
        const int bpp = screen.bytesPerPixel, line = screen.bytesPerLine;
        const size_t size = size_t(2 * 480 + 8) * line;
        std::vector<uint8_t> expected(screen.Vram().begin(), screen.Vram().begin() + size);
        const int32_t colour = 0x4A2B15;
        const uint32_t pixel = gfx::ColourToPixel(colour);
        int blockInView = lib.windowPosition >> lib.granularityShift;
        const uint64_t moves =
            FillModel(expected, CircleModel(c.xc, c.yc, c.r), c.clip, bpp, line, pixel, blockInView);
        const uint64_t before = screen.WindowRequests();
        gfx::FillCircle(c.xc, c.yc, c.r, colour);
        EXPECT_EQ((screen.WindowRequests() - before) / 2, moves);
        EXPECT_EQ(lib.windowPosition >> lib.granularityShift, blockInView);
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), screen.Vram().begin()));
    }
}

// Every radius up to a screen's height, centred, the circle inside the clip rectangle: the rows
// come from one walk laid out in tables, which must give the rule's rows in its order.
TEST(CircleRequests, EveryRadiusFillsTheRuleRowsInOrder) {
    for (int bits : {8, 32}) {
        Screen screen("svga");
        screen.SetMode(640, 480, bits);
        const int bpp = screen.bytesPerPixel, line = screen.bytesPerLine;
        for (int16_t r = 1; r < 240; ++r) {
            SCOPED_TRACE(testing::Message() << bits << " bits, r " << r);
            std::vector<uint8_t> expected(screen.Vram().begin(), screen.Vram().begin() + 480 * line);
            const uint32_t pixel = gfx::ColourToPixel(r * 0x010305);
            int blockInView = lib.windowPosition >> lib.granularityShift;
            const uint64_t moves = FillModel(expected, CircleModel(320, 240, r), {0, 0, 640, 480}, bpp, line,
                                             pixel, blockInView);
            const uint64_t before = screen.WindowRequests();
            gfx::FillCircle(320, 240, r, r * 0x010305);
            ASSERT_EQ((screen.WindowRequests() - before) / 2, moves);
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), screen.Vram().begin()));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    DepthsTargetsAndGranularities, CircleRequests,
    ::testing::Combine(::testing::Values("svga", "granularity-4k"), ::testing::Values(8, 16, 24, 32),
                       ::testing::Values(Where::page0, Where::page1, Where::shiftedOrigin)));

} // namespace
