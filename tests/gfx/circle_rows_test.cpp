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
