// Solid horizontal and vertical lines and the sides of outlines at one byte per pixel: the pixels
// and the window moves must be those of the pixel-by-pixel walk, in the walk's order, also where
// the walk crosses a 64 KB block end, runs backwards or is clipped.  The expectation is a model of
// the walk (each drawn pixel brings its block into view), not the library's code.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <utility>
#include <vector>

#include "gfx/lines.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

using gfx_test::Screen;

struct Walk {
    std::vector<std::pair<int, int>> pixels; // in the order they are written
};

// The solid line from (x1, y1) towards (x2, y2) for lines that are horizontal or vertical.
void Straight(Walk& walk, int x1, int y1, int x2, int y2) {
    const int sx = x2 > x1 ? 1 : x2 < x1 ? -1 : 0, sy = y2 > y1 ? 1 : y2 < y1 ? -1 : 0;
    for (int x = x1, y = y1;; x += sx, y += sy) {
        walk.pixels.push_back({x, y});
        if (x == x2 && y == y2) break;
    }
}

// DrawBox: the top row left to right, then each row's left and right pixel, then the bottom row.
void Outline(Walk& walk, int left, int top, int right, int bottom) {
    Straight(walk, left, top, right, top);
    for (int y = top + 1; y <= bottom - 1; ++y) {
        walk.pixels.push_back({left, y});
        if (right != left) walk.pixels.push_back({right, y});
    }
    if (bottom != top) Straight(walk, left, bottom, right, bottom);
}

// Window moves of the walk on a 640-wide screen that starts with block `block` in view.
int Moves(const Walk& walk, int block) {
    int moves = 0;
    for (auto [x, y] : walk.pixels) {
        if (x < 0 || x >= 640 || y < 0 || y >= 480) continue;
        const int b = (y * 640 + x) >> 16;
        if (b != block) ++moves, block = b;
    }
    return moves;
}

struct Case {
    const char* name;
    bool box;
    int x1, y1, x2, y2;
};

// Row 102 spans bytes 65280..65919: column 256 is the first byte of block 1.  Row 103 starts in
// block 1 at every column.
const Case CASES[] = {
    {"vertical, down across the block end", false, 10, 99, 10, 106},
    {"vertical, up across the block end", false, 10, 106, 10, 99},
    {"horizontal, right across the block end", false, 200, 102, 300, 102},
    {"horizontal, left across the block end", false, 300, 102, 200, 102},
    {"vertical, clipped at the top and bottom", false, 639, -20, 639, 500},
    {"horizontal, clipped at both sides", false, 700, 102, -40, 102},
    {"vertical, wholly off the screen", false, 640, 0, 640, 200},
    {"outline whose side pair straddles the block end", true, 10, 95, 630, 110},
    {"outline of one column", true, 300, 98, 300, 108},
    {"outline clipped at the left edge", true, -5, 90, 400, 120},
    // Byte 16384 (row 25, column 384) starts the second 16 KB page of block 0: row 25 has its
    // left side in one page and its right side in the next.
    {"outline whose sides cross a page end in different rows", true, 10, 20, 630, 31},
    {"horizontal, left across a page end", false, 630, 25, 5, 25},
    // Inside one block: down and up across the page end between rows 24 and 25 at column 400, a
    // short row inside one page, the last column, and a notch of two pixels.
    {"vertical, down across a page end inside the block", false, 400, 20, 400, 30},
    {"vertical, up across a page end inside the block", false, 400, 30, 400, 20},
    {"horizontal, inside one page", false, 10, 40, 17, 40},
    {"vertical, the last column", false, 639, 50, 639, 67},
    {"vertical notch of two pixels", false, 68, 47, 68, 48},
    {"one pixel", false, 300, 300, 300, 300},
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class StraightRuns : public ::testing::TestWithParam<Case> {};

TEST_P(StraightRuns, PixelsAndWindowMovesOfThePixelWalk) {
    const Case& c = GetParam();
    Screen screen;
    screen.SetMode(640, 480, 8);
    gfx::SelectBank(0);
    const uint64_t before = screen.WindowRequests();
    if (c.box)
        gfx::DrawBox(int16_t(c.x1), int16_t(c.y1), int16_t(c.x2), int16_t(c.y2), 0x5C);
    else
        gfx::DrawLine(int16_t(c.x1), int16_t(c.y1), int16_t(c.x2), int16_t(c.y2), 0x5C, gfx::SOLID_LINE);

    Walk walk;
    if (c.box)
        Outline(walk, std::min(c.x1, c.x2), std::min(c.y1, c.y2), std::max(c.x1, c.x2), std::max(c.y1, c.y2));
    else
        Straight(walk, c.x1, c.y1, c.x2, c.y2);
    std::set<std::pair<int, int>> expected;
    for (auto [x, y] : walk.pixels)
        if (x >= 0 && x < 640 && y >= 0 && y < 480) expected.insert({x, y});

    EXPECT_EQ(screen.Drawn(0, 0, 639, 479), expected) << c.name;
    for (auto [x, y] : expected) ASSERT_EQ(screen.Pixel(x, y), 0x5Cu) << c.name << " at " << x << "," << y;
    // Each move asks 4F05h twice, for windows A and B.
    EXPECT_EQ(screen.WindowRequests() - before, uint64_t(2 * Moves(walk, 0))) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, StraightRuns, ::testing::ValuesIn(CASES));

} // namespace
