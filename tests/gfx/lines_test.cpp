/*
 * Draws pixels, lines, spans and boxes through the library and compares the result with what the
 * adapter's memory holds. The LinesTest cases share a 640x480 mode at 8 bits set up afresh for
 * each test, while the Spans tests build one Screen per depth or case. Clipping is driven by
 * writing the rectangle in gfx::lib directly, and since FillBox obeys it too, a test must widen it
 * again before erasing. Window traffic is measured as the difference between two readings of the
 * request counter, so the position the window was left in affects the count.
 */
#include <gtest/gtest.h>

#include "gfx/lines.h"
#include "gfx/vesa.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

using gfx::lib;
using gfx_test::Screen;
using Pixels = std::set<std::pair<int, int>>;

struct LinesTest : ::testing::Test {
    Screen screen;
    void SetUp() override { screen.SetMode(640, 480, 8); }
};

TEST_F(LinesTest, SetPixelAtTheClipEdges) {
    // Left and top are inclusive, right and bottom exclusive: columns 10 to 29 and rows 20 to 39
    // can be drawn.
    lib.clipLeft = 10, lib.clipTop = 20, lib.clipRight = 30, lib.clipBottom = 40;
    struct Case {
        int16_t x, y;
        bool drawn;
    } cases[] = {{10, 20, true}, {29, 39, true},  {30, 25, false}, {15, 40, false},
                 {9, 25, false}, {15, 19, false}, {-1, -1, false}};
    for (const auto& c : cases) {
        gfx::SetPixel(c.x, c.y, 9);
        // Pixel() turns its arguments into size_t, so a negative coordinate would index far
        // outside video memory. The (-1, -1) case is covered by the count below.
        if (c.x >= 0 && c.y >= 0) {
            EXPECT_EQ(screen.Pixel(c.x, c.y), c.drawn ? 9u : 0u) << c.x << "," << c.y;
        }
    }
    // Only the two accepted pixels may exist, which also shows that a rejected one did not land
    // elsewhere in this area.
    EXPECT_EQ(screen.Drawn(0, 0, 50, 50).size(), 2u);
}

// A tie steps towards the end point, so a line and its reverse can differ. From (0, 0) to (2, 1)
// the exact y at x = 1 is 0.5 and the pixel is (1, 1); from (2, 1) back to (0, 0) it is (1, 0).
TEST_F(LinesTest, BresenhamPixelsDependOnDirection) {
    struct Case {
        int16_t x1, y1, x2, y2;
        Pixels pixels;
    } cases[] = {
        {0, 0, 2, 1, {{0, 0}, {1, 1}, {2, 1}}},
        {2, 1, 0, 0, {{2, 1}, {1, 0}, {0, 0}}},
        {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        {1, 3, 0, 0, {{1, 3}, {1, 2}, {0, 1}, {0, 0}}},
        {0, 0, 5, 5, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}},
        {5, 0, 0, 5, {{5, 0}, {4, 1}, {3, 2}, {2, 3}, {1, 4}, {0, 5}}},
        {4, 4, 4, 4, {{4, 4}}},
        {3, 0, 3, 3, {{3, 0}, {3, 1}, {3, 2}, {3, 3}}},
        {0, 2, 4, 2, {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}}},
        {0, 2, 5, 0, {{0, 2}, {1, 2}, {2, 1}, {3, 1}, {4, 0}, {5, 0}}},
    };
    for (const auto& c : cases) {
        // Colour 0 erases the previous case, because Drawn() reports only pixels that are not 0.
        gfx::FillBox(0, 0, 20, 20, 0);
        gfx::DrawLine(c.x1, c.y1, c.x2, c.y2, 3, gfx::SOLID_LINE);
        EXPECT_EQ(screen.Drawn(0, 0, 20, 20), c.pixels)
            << "(" << c.x1 << "," << c.y1 << ")-(" << c.x2 << "," << c.y2 << ")";
    }
}

// Bit 15 decides the first pixel and the pattern repeats after 16: 0xF000 over columns 0 to 19
// draws 0 to 3 and again 16 to 19. It follows the drawing direction, so 0xC000 from 7 to 0 draws 7
// and 6.
TEST_F(LinesTest, PatternRotatesOncePerPixelEvenWhenClipped) {
    auto row = [](std::initializer_list<int> xs) {
        Pixels p;
        for (int x : xs) p.insert({x, 0});
        return p;
    };
    struct Case {
        int16_t x1, x2;
        uint16_t pattern;
        int16_t clipLeft;
        Pixels pixels;
    } cases[] = {
        {0, 7, 0xAAAA, 0, row({0, 2, 4, 6})},
        {0, 19, 0xF000, 0, row({0, 1, 2, 3, 16, 17, 18, 19})},
        {0, 19, 0x0000, 0, row({})},
        {0, 0, 0x7FFF, 0, row({})}, // one pixel, bit 15 clear
        {0, 0, 0x8000, 0, row({0})},
        // Three pixels left of the clip edge still use up three bits of the pattern.
        {-3, 7, 0xAAAA, 0, row({1, 3, 5, 7})},
        {0, 7, 0xAAAA, 3, row({4, 6})},
        {7, 0, 0xC000, 0, row({7, 6})},
    };
    for (const auto& c : cases) {
        gfx::FillBox(0, 0, 30, 2, 0);
        // The clip edge is moved only around DrawLine; left in place, it would keep the next
        // FillBox from erasing the columns before it.
        lib.clipLeft = c.clipLeft;
        gfx::DrawLine(c.x1, 0, c.x2, 0, 6, c.pattern);
        lib.clipLeft = 0;
        EXPECT_EQ(screen.Drawn(0, 0, 30, 2), c.pixels)
            << c.x1 << ".." << c.x2 << " pattern " << std::hex << c.pattern;
    }
}

TEST_F(LinesTest, SpansClippedAtEveryEdge) {
    struct Case {
        int16_t y, x1, x2;
        int first, last; // drawn columns; first > last: nothing
    } cases[] = {
        {7, 20, 30, 20, 30},  {7, 30, 20, 20, 30}, {7, -10, 12, 10, 12}, {7, 45, 900, 45, 49},
        {7, -5, 700, 10, 49}, {7, 50, 60, 1, 0},   {7, 0, 9, 1, 0},      {4, 20, 30, 1, 0},
        {15, 20, 30, 1, 0},   {5, 10, 10, 10, 10}, {14, 49, 49, 49, 49}, {7, 49, 50, 49, 49},
    };
    for (const auto& c : cases) {
        // The full clip rectangle is needed for the erase; the narrow one then admits columns 10
        // to 49 and rows 5 to 14.
        lib.clipLeft = 0, lib.clipTop = 0, lib.clipRight = 640, lib.clipBottom = 480;
        gfx::FillBox(0, 0, 100, 20, 0);
        lib.clipLeft = 10, lib.clipTop = 5, lib.clipRight = 50, lib.clipBottom = 15;
        gfx::FillSpan(c.y, c.x1, c.x2, 4);
        Pixels expected;
        // Both ends of a span are drawn, and the pair 1, 0 runs this loop zero times, leaving the
        // expected set empty.
        for (int x = c.first; x <= c.last; ++x) expected.insert({x, c.y});
        EXPECT_EQ(screen.Drawn(0, 0, 100, 20), expected) << c.y << ": " << c.x1 << ".." << c.x2;
    }
}

TEST_F(LinesTest, FillBoxCornersInAnyOrderAndClipped) {
    gfx::FillBox(10, 10, 5, 5, 2);
    Pixels box;
    for (int y = 5; y <= 10; ++y)
        for (int x = 5; x <= 10; ++x) box.insert({x, y});
    EXPECT_EQ(screen.Drawn(0, 0, 20, 20), box);
    // Erasing from the other diagonal must cover the same 36 pixels, or some of the box would
    // remain.
    gfx::FillBox(5, 10, 10, 5, 0);
    EXPECT_TRUE(screen.Drawn(0, 0, 20, 20).empty());

    // Corners past every edge fill exactly the screen's corner pixels.
    gfx::FillBox(-100, -100, 700, 600, 1);
    for (auto [x, y] : {std::pair{0, 0}, {639, 0}, {0, 479}, {639, 479}}) EXPECT_EQ(screen.Pixel(x, y), 1u);
    EXPECT_EQ(screen.Vram()[640 * 480], 0); // nothing below the last row
}

TEST_F(LinesTest, DrawBoxShapes) {
    auto rect = [](int x0, int y0, int x1, int y1) {
        Pixels p;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) p.insert({x, y});
        return p;
    };
    // Five by five pixels less the inner three by three leaves a border of 16. A box two rows
    // high, such as (5, 5) to (9, 6), has no interior and comes out solid.
    Pixels outline = rect(2, 3, 6, 7);
    for (auto p : rect(3, 4, 5, 6)) outline.erase(p);
    struct Case {
        int16_t x1, y1, x2, y2;
        Pixels pixels;
    } cases[] = {
        {5, 5, 5, 9, rect(5, 5, 5, 9)}, {5, 5, 9, 5, rect(5, 5, 9, 5)}, {5, 5, 9, 6, rect(5, 5, 9, 6)},
        {6, 7, 2, 3, outline},          {4, 4, 4, 4, rect(4, 4, 4, 4)},
    };
    for (const auto& c : cases) {
        gfx::FillBox(0, 0, 20, 20, 0);
        gfx::DrawBox(c.x1, c.y1, c.x2, c.y2, 8);
        EXPECT_EQ(screen.Drawn(0, 0, 20, 20), c.pixels) << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
    }
    // A one-row box writes its row once, a one-column box its side pixels once each.
    uint64_t before = screen.WindowRequests();
    gfx::DrawBox(0, 204, 639, 204, 1); // row 204 crosses from block 1 into block 2
    // Row 204 starts at byte 130560, so block 2 (byte 131072) begins at column 512. One pass moves
    // the window to block 1 and then to block 2, two requests each; a second pass would have to go
    // back and add more.
    EXPECT_EQ(screen.WindowRequests() - before, 4u);

    // Side pixels are clipped one by one.
    lib.clipRight = 10;
    gfx::FillBox(0, 0, 20, 20, 0);
    gfx::DrawBox(2, 2, 12, 5, 8);
    // The top and bottom rows stop at column 9, and the right side at column 12 disappears instead
    // of being pulled in to the clip edge.
    EXPECT_EQ(screen.Drawn(0, 0, 20, 20), [&] {
        Pixels p = rect(2, 2, 9, 2);
        for (auto q : rect(2, 5, 9, 5)) p.insert(q);
        p.insert({2, 3});
        p.insert({2, 4});
        return p;
    }());
}

TEST_F(LinesTest, FullScreenFillMovesTheWindowOncePerBlock) {
    uint64_t before = screen.WindowRequests();
    gfx::FillBox(0, 0, 639, 479, 0x5A);
    // 307200 bytes: blocks 0 to 4.  Each move is two requests (windows A and B).
    EXPECT_LE(screen.WindowRequests() - before, 10u);
    for (size_t i = 0; i < 640 * 480; ++i)
        if (screen.Vram()[i] != 0x5A) FAIL() << "byte " << i;
    EXPECT_EQ(screen.Vram()[640 * 480], 0);
    before = screen.WindowRequests();
    gfx::FillBox(0, 0, 639, 101, 1); // rows of block 0 only, the window is on block 4
    // Row 101 ends at byte 65279, still inside block 0, so a single move back from block 4 is
    // enough.
    EXPECT_EQ(screen.WindowRequests() - before, 2u);
}

// Spans at every depth that start or end at the block boundary give the same bytes as pixels
// set one by one.
TEST(Spans, AcrossABlockEndAtEveryDepth) {
    for (int bits : {8, 15, 16, 24, 32}) {
        Screen screen;
        screen.SetMode(640, 480, bits);
        int bpp = screen.bytesPerPixel;
        int y = 65536 / screen.bytesPerLine; // the row in which block 1 starts
        // Each channel has its own byte, with red highest, and stays within its range: at 16 bits
        // 0x1F2A05 is red 31, green 42, blue 5.
        int32_t colour = bits == 8 ? 0xC3 : bits == 15 ? 0x1F0A05 : bits == 16 ? 0x1F2A05 : 0x00A1B2C3;
        gfx::FillSpan(int16_t(y), 0, 639, colour);
        gfx::FillSpan(int16_t(y + 1), 639, 0, colour); // second row, ends reversed
        // The comparison masks this to the bytes a pixel occupies; four bytes are handled apart
        // because shifting a 32-bit 1 by 32 is undefined.
        uint32_t pixel = gfx::ColourToPixel(colour);
        for (int row = y; row <= y + 1; ++row)
            for (int x = 0; x < 640; ++x)
                ASSERT_EQ(screen.Pixel(x, row), pixel & (bpp == 4 ? 0xFFFFFFFFu : (1u << (8 * bpp)) - 1))
                    << bits << " bits, " << x << "," << row;
        // The rows above and below must stay untouched.
        EXPECT_EQ(screen.Pixel(0, y - 1), 0u);
        EXPECT_EQ(screen.Pixel(0, y + 2), 0u);
    }
}

TEST(Spans, TwentyFourBitRunsAtTheBlockEnd) {
    // bytesPerLine 1920: row 34 starts at 65280, so column c is at 65280 + 3c.
    struct Case {
        int16_t left, count;
    } cases[] = {
        {80, 5},  // FFF0h..FFFEh: one pass
        {81, 5},  // FFF3h..10001h: across
        {85, 1},  // FFFFh..10001h: one pixel straddling
        {84, 1},  // FFFCh..FFFEh
        {80, 30}, // runs on well into block 1
    };
    for (const auto& c : cases) {
        Screen screen;
        screen.SetMode(640, 480, 24);
        gfx::FillSpan(34, c.left, int16_t(c.left + c.count - 1), 0x00AABBCC);
        size_t first = 65280 + 3 * size_t(c.left);
        // The range takes in one pixel before and one after the run, so a write past either end is
        // caught.
        for (size_t i = first - 3; i < first + 3 * size_t(c.count) + 3; ++i) {
            bool inside = i >= first && i < first + 3 * size_t(c.count);
            // The low byte of the colour comes first in memory, giving CC, BB, AA for each pixel.
            uint8_t expected = inside ? uint8_t(0xCC - 0x11 * ((i - first) % 3)) : 0;
            ASSERT_EQ(screen.Vram()[i], expected) << c.left << "+" << c.count << " byte " << std::hex << i;
        }
    }
}

} // namespace

namespace {

// A box of whole rows is one run in memory; it must leave exactly what one span per row leaves,
// with the same window requests.
TEST(Spans, WholeRowBoxesMatchRowByRowSpans) {
    for (int bits : {8, 16, 24, 32}) {
        Screen rows;
        rows.SetMode(640, 480, bits);
        // The ends lie beyond both screen edges, so clipping makes each span a whole row. At 32
        // bits rows 20 to 60 cover bytes 51200 to 156159, touching blocks 0, 1 and 2.
        for (int y = 20; y <= 60; ++y) gfx::FillSpan(int16_t(y), -5, 700, 0x00123456);
        // 2560 is the line length at 32 bits, so this covers the whole picture at each depth. It
        // has to be a copy, as the machine is destroyed before the second one is built.
        std::vector<uint8_t> expected(rows.Vram().begin(), rows.Vram().begin() + 2560 * 480);
        uint64_t expectedRequests = rows.WindowRequests();
        uint32_t expectedWindow = rows.pc().video().windowPosition(0);
        rows.machine.reset();

        Screen box;
        box.SetMode(640, 480, bits);
        gfx::FillBox(700, 60, -5, 20, 0x00123456);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), box.Vram().begin())) << bits;
        // Totals can be compared directly because both machines went through the same set-up.
        EXPECT_EQ(box.WindowRequests(), expectedRequests) << bits;
        EXPECT_EQ(box.pc().video().windowPosition(0), expectedWindow) << bits;
    }
}

} // namespace
