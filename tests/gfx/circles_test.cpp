// Circle outlines and filled circles, read back from the adapter's video memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <queue>
#include <set>
#include <utility>
#include <vector>

#include "gfx/circles.h"
#include "gfx/lines.h"
#include "gfx/state.h"
#include "gfx/vesa.h"
#include "images/ems_screen.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

using gfx_test::Screen;
using PixelSet = std::set<std::pair<int, int>>;

// Radii up to 200 with a margin of 3 stay on the 640x480 screen around this centre: rows run from
// 37 to 443, so no clipping takes part.
constexpr int CX = 320, CY = 240;

// Clears the screen's page 0 straight through the adapter, not through the library.
void ClearVram(Screen& screen) {
    // The view is read-only, hence the casts. Writing here also ignores the library's clip
    // rectangle, so pixels outside it are cleared as well.
    auto memory = screen.pc().video().memory();
    std::fill(const_cast<uint8_t*>(memory.data()),
              const_cast<uint8_t*>(memory.data()) + size_t(screen.bytesPerLine) * 480, 0);
}

// The drawn pixels of the area that a circle of radius |r| about (xc, yc) can reach, plus a margin
// (the whole screen when it reaches an edge).
PixelSet Around(Screen& screen, int xc, int yc, int r) {
    // The absolute value keeps the area valid for negative radii. For -32768 the reach is 32771,
    // which the clamps below turn into the whole screen. The margin of 3 lets stray pixels beyond
    // the radius be noticed.
    int reach = std::abs(r) + 3;
    return screen.Drawn(std::max(0, xc - reach), std::max(0, yc - reach), std::min(639, xc + reach),
                        std::min(479, yc + reach));
}

// Clears first, so the set holds this circle alone. The default colour is non-zero to stand out
// from the cleared memory.
PixelSet Outline(Screen& screen, int xc, int yc, int r, int32_t colour = 7) {
    ClearVram(screen);
    gfx::DrawCircle(int16_t(xc), int16_t(yc), int16_t(r), colour);
    return Around(screen, xc, yc, r);
}

// Wipes whatever Outline drew before it, so a test that needs both shapes must keep the returned
// sets and not rely on the screen.
PixelSet Filled(Screen& screen, int xc, int yc, int r, int32_t colour = 7) {
    ClearVram(screen);
    gfx::FillCircle(int16_t(xc), int16_t(yc), int16_t(r), colour);
    return Around(screen, xc, yc, r);
}

// Both corners are included: Box(9, 9, 11, 11) has 9 pixels.
PixelSet Box(int x1, int y1, int x2, int y2) {
    PixelSet set;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) set.insert({x, y});
    return set;
}

// Floods outward from one pixel through neighbours, diagonals included, and asks whether the flood
// reached the whole set. An empty set counts as connected.
bool EightConnected(const PixelSet& set) {
    if (set.empty()) return true;
    PixelSet seen{*set.begin()};
    std::queue<std::pair<int, int>> open;
    open.push(*set.begin());
    while (!open.empty()) {
        auto [x, y] = open.front();
        open.pop();
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                std::pair<int, int> next{x + dx, y + dy};
                // The insertion succeeds only the first time a pixel is met, so none is queued
                // twice and the loop ends.
                if (set.count(next) && seen.insert(next).second) open.push(next);
            }
    }
    // Only members of the set enter seen, so equal sizes mean that no pixel was left out.
    return seen.size() == set.size();
}

class Circles : public ::testing::Test {
  protected:
    Screen screen;
    void SetUp() override {
        // Puts the image tables back to their starting state before the mode is set, so entries
        // registered by an earlier test cannot carry over.
        images::ResetEmsTables();
        screen.SetMode(640, 480, 8);
    }
};

TEST_F(Circles, RadiusOneAndNothingForZeroOrNegative) {
    // At radius 1 the outline is the ring of eight around the centre, corners included, and the
    // fill adds the centre itself.
    EXPECT_EQ(Outline(screen, 10, 10, 1),
              (PixelSet{{9, 9}, {10, 9}, {11, 9}, {9, 10}, {11, 10}, {9, 11}, {10, 11}, {11, 11}}));
    EXPECT_EQ(Filled(screen, 10, 10, 1), Box(9, 9, 11, 11));
    // -32768 is the lowest 16-bit value and has no positive counterpart in 16 bits, so negating it
    // cannot be relied on to give a usable radius.
    for (int r : {0, -1, -5, -32768}) {
        EXPECT_TRUE(Outline(screen, 10, 10, r).empty()) << "DrawCircle r=" << r;
        EXPECT_TRUE(Filled(screen, 10, 10, r).empty()) << "FillCircle r=" << r;
    }
}

TEST_F(Circles, OutlinePropertiesOverRadii) {
    // Failing radii are collected and compared at the end, so one run lists all of them instead of
    // stopping at the first.
    std::vector<int> asymmetric, gapped, offCircle;
    for (int r = 1; r <= 200; ++r) {
        PixelSet o = Outline(screen, CX, CY, r);
        bool symmetric = true;
        // Each pixel needs its mirror across both axes of the centre: x = 330 must be matched by
        // 640 - 330 = 310 in the same row.
        for (auto [x, y] : o)
            if (!o.count({2 * CX - x, y}) || !o.count({x, 2 * CY - y})) symmetric = false;
        if (!symmetric) asymmetric.push_back(r);
        if (!EightConnected(o)) gapped.push_back(r);
        for (auto [x, y] : o) {
            // The true distance from the centre may differ from the radius by at most one pixel. A
            // corner at radius 1 is 1.414 away and passes.
            double d = std::hypot(x - CX, y - CY);
            if (std::abs(d - r) > 1.0) {
                offCircle.push_back(r);
                break;
            }
        }
    }
    EXPECT_EQ(asymmetric, std::vector<int>{});
    EXPECT_EQ(gapped, std::vector<int>{});
    EXPECT_EQ(offCircle, std::vector<int>{});
}

TEST_F(Circles, FillCoversTheOutlineInterior) {
    std::vector<int> rowsMissing, columnsMissing, beyond;
    for (int r = 1; r <= 200; ++r) {
        // The outline must be taken into a set before the clear below, because the fill is then
        // drawn alone and judged against it.
        PixelSet o = Outline(screen, CX, CY, r);
        ClearVram(screen);
        gfx::FillCircle(CX, CY, int16_t(r), 7);
        // The filled pixels straight from video memory: one byte per pixel at 8 bits.
        auto vram = screen.Vram();
        auto filled = [&](int x, int y) { return vram[size_t(y) * screen.bytesPerLine + size_t(x)] != 0; };
        std::map<int, std::pair<int, int>> rows, columns;
        for (auto [x, y] : o) {
            // The first pixel of a row starts a span of one, and later ones widen it to the
            // leftmost and rightmost outline pixel. Columns are built the same way.
            auto& row = rows.try_emplace(y, x, x).first->second;
            row = {std::min(row.first, x), std::max(row.second, x)};
            auto& column = columns.try_emplace(x, y, y).first->second;
            column = {std::min(column.first, y), std::max(column.second, y)};
        }
        bool rowOk = true, columnOk = true, inside = true;
        // Checks strictly between the two ends of each span, where a gap would be a hole in the
        // fill.
        for (auto [y, span] : rows)
            for (int x = span.first + 1; x < span.second; ++x) rowOk = rowOk && filled(x, y);
        for (auto [x, span] : columns)
            for (int y = span.first + 1; y < span.second; ++y) columnOk = columnOk && filled(x, y);
        // The opposite check: a filled pixel in a row without outline, or beyond the ends of its
        // row's span, spills out of the circle. The scan goes 3 pixels past the radius to catch
        // this.
        for (int y = CY - r - 3; y <= CY + r + 3; ++y)
            for (int x = CX - r - 3; x <= CX + r + 3; ++x) {
                if (!filled(x, y)) continue;
                auto row = rows.find(y);
                if (row == rows.end() || x < row->second.first || x > row->second.second) inside = false;
            }
        if (!rowOk) rowsMissing.push_back(r);
        if (!columnOk) columnsMissing.push_back(r);
        if (!inside) beyond.push_back(r);
    }
    EXPECT_EQ(rowsMissing, std::vector<int>{});
    EXPECT_EQ(columnsMissing, std::vector<int>{});
    EXPECT_EQ(beyond, std::vector<int>{});
}

// Circles cut by every edge of the screen, at each depth, give exactly the pixels of the whole
// circle that fall on the screen, in the packed colour: nothing wraps into a neighbouring row and
// rows that cross a 64 KB block come out whole.
TEST(CirclesAtDepths, ClippedCirclesKeepTheirShapeAndColour) {
    // The colour is what the caller passes, the pixel what must be in memory. At 15 bits 0x0A1B15
    // has one channel per byte and packs to 0x2B75; at 16 bits green has six bits, so 0x0A2B15
    // packs to 0x5575.
    struct Depth {
        int bits;
        int32_t colour;
        uint32_t pixel;
    };
    const Depth depths[] = {{8, 0x2A, 0x2A},
                            {15, 0x0A1B15, 0x0A << 10 | 0x1B << 5 | 0x15},
                            {16, 0x0A2B15, 0x0A << 11 | 0x2B << 5 | 0x15},
                            {24, 0x123456, 0x123456},
                            {32, int32_t(0x80123456u), 0x80123456u}};
    // With radius 20 the first six centres are cut by an edge or a corner, while the last two lie
    // wholly inside.
    const std::pair<int, int> centres[] = {{3, 240}, {637, 240}, {320, 2},   {320, 477},
                                           {0, 0},   {639, 479}, {100, 102}, {500, 410}};
    const int r = 20;
    for (const Depth& depth : depths) {
        Screen screen;
        images::ResetEmsTables();
        screen.SetMode(640, 480, depth.bits);
        // The reference shapes are drawn in mid-screen, where nothing is clipped, and at the same
        // depth as the circles compared with them.
        const PixelSet outline = Outline(screen, CX, CY, r, depth.colour);
        const PixelSet fill = Filled(screen, CX, CY, r, depth.colour);
        // An empty reference would make every expected set empty, and the comparisons would pass
        // with nothing drawn.
        ASSERT_FALSE(outline.empty());
        for (auto [xc, yc] : centres) {
            for (bool filled : {false, true}) {
                PixelSet expected;
                for (auto [x, y] : filled ? fill : outline) {
                    // Moves the reference to the new centre. For centre (3, 240) the pixel at x =
                    // 300 goes to -17 and is dropped, while x = 340 goes to 23 and is kept.
                    int mx = x - CX + xc, my = y - CY + yc;
                    if (mx >= 0 && mx < 640 && my >= 0 && my < 480) expected.insert({mx, my});
                }
                ClearVram(screen);
                if (filled)
                    gfx::FillCircle(int16_t(xc), int16_t(yc), r, depth.colour);
                else
                    gfx::DrawCircle(int16_t(xc), int16_t(yc), r, depth.colour);
                // Reads the whole screen and not just the circle's surroundings, so a pixel that
                // wrapped to a far row or edge is found.
                PixelSet drawn = screen.Drawn(0, 0, 639, 479);
                EXPECT_EQ(drawn, expected)
                    << depth.bits << " bits, centre " << xc << "," << yc << (filled ? " filled" : " outline");
                for (auto [x, y] : drawn) ASSERT_EQ(screen.Pixel(x, y), depth.pixel) << x << "," << y;
            }
        }
    }
}

// A clip rectangle inside the screen cuts the circle the same way.
TEST_F(Circles, ClipRectangleCutsBothOperations) {
    // Both references must be drawn before the clip rectangle is set, or they would be cut
    // themselves.
    const PixelSet outline = Outline(screen, CX, CY, 30);
    const PixelSet fill = Filled(screen, CX, CY, 30);
    gfx::lib.clipLeft = 300;
    gfx::lib.clipTop = 225;
    // Right and bottom are exclusive: columns 300 to 330 and rows 225 to 261 remain. The circle
    // spans 290 to 350 and 210 to 270, so all four sides cut it.
    gfx::lib.clipRight = 331;
    gfx::lib.clipBottom = 262;
    for (bool filled : {false, true}) {
        PixelSet expected;
        for (auto [x, y] : filled ? fill : outline)
            if (x >= 300 && x < 331 && y >= 225 && y < 262) expected.insert({x, y});
        EXPECT_EQ(filled ? Filled(screen, CX, CY, 30) : Outline(screen, CX, CY, 30), expected);
    }
}

} // namespace
