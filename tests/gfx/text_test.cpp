#include <gtest/gtest.h>

#include <string>

#include "gfx/lines.h"
#include "gfx/text.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

using gfx::lib;
using gfx_test::FarBuffer;
using gfx_test::Screen;

struct TextTest : ::testing::Test {
    Screen screen;
    FarBuffer text{256};

    void SetUp() override {
        screen.SetMode(640, 480, 8);
        gfx::SelectFont(gfx::FONT_8X16);
    }
    platform::FarAddress Text(const std::string& s) {
        std::vector<uint8_t> bytes(s.begin(), s.end());
        bytes.push_back(0);
        text.Write(bytes);
        return {0, text.segment};
    }
    // Glyph row bit of the adapter's own font table, bit 7 leftmost.
    bool GlyphBit(int height, uint8_t code, int row, int column) {
        return (screen.pc().video().font(height)[code * height + row] >> (7 - column)) & 1;
    }
};

TEST_F(TextTest, SelectFontAsksTheBiosForEachFont) {
    struct Case {
        int16_t n;
        uint16_t height;
    } cases[] = {{gfx::FONT_8X8, 8}, {gfx::FONT_8X14, 14}, {gfx::FONT_8X16, 16}};
    for (const auto& c : cases) {
        gfx::SelectFont(c.n);
        EXPECT_EQ(lib.charWidth, 8);
        EXPECT_EQ(lib.charHeight, c.height);
        // The pointer reaches the ROM table itself: glyph 'A' matches the adapter's font.
        for (int i = 0; i < c.height; ++i)
            EXPECT_EQ(platform::PeekByte(lib.fontPointer.segment,
                                         uint16_t(lib.fontPointer.offset + 'A' * c.height + i)),
                      screen.pc().video().font(c.height)['A' * c.height + i])
                << c.n;
    }
    platform::FarAddress before = lib.fontPointer;
    uint64_t requests = screen.statistics().int10[0x11];
    gfx::SelectFont(3);
    gfx::SelectFont(-1);
    EXPECT_EQ(screen.statistics().int10[0x11], requests);
    EXPECT_EQ(lib.fontPointer.offset, before.offset);
    EXPECT_EQ(lib.charHeight, 16);
}

TEST_F(TextTest, TwoCharactersCoverTheirCellsExactly) {
    gfx::FillBox(0, 0, 60, 60, 3);
    gfx::DrawText(10, 20, Text("AB"), 15, 1);
    for (int y = 0; y <= 60; ++y)
        for (int x = 0; x <= 60; ++x) {
            uint32_t expected = 3;
            if (x >= 10 && x <= 25 && y >= 20 && y <= 35) {
                uint8_t code = x < 18 ? 'A' : 'B';
                expected = GlyphBit(16, code, y - 20, (x - 10) % 8) ? 15 : 1;
            }
            ASSERT_EQ(screen.Pixel(x, y), expected) << x << "," << y;
        }
}

TEST_F(TextTest, TransparentColoursAndClipping) {
    struct Case {
        int16_t x;
        int32_t foreground, background;
        int16_t clipLeft;
    } cases[] = {
        {10, 15, -1, 0}, // only the set bits
        {10, -1, 1, 0},  // only the clear bits: inverse text on what was there
        {10, -7, 1, 0},  // every negative colour is transparent at 8 bits
        {-4, 15, 1, 0},  // four columns of the first character clipped
        {10, 15, 1, 13}, {10, -1, -1, 0},
    };
    for (const auto& c : cases) {
        gfx::FillBox(0, 0, 60, 40, 3);
        lib.clipLeft = c.clipLeft;
        gfx::DrawText(c.x, 4, Text("Hi"), c.foreground, c.background);
        lib.clipLeft = 0;
        for (int y = 0; y <= 40; ++y)
            for (int x = 0; x <= 60; ++x) {
                uint32_t expected = 3;
                int column = x - c.x;
                if (x >= c.clipLeft && column >= 0 && column < 16 && y >= 4 && y < 20) {
                    bool set = GlyphBit(16, column < 8 ? 'H' : 'i', y - 4, column % 8);
                    int32_t colour = set ? c.foreground : c.background;
                    if (colour >= 0) expected = uint32_t(colour);
                }
                ASSERT_EQ(screen.Pixel(x, y), expected)
                    << "case x=" << c.x << " fg=" << c.foreground << " at " << x << "," << y;
            }
    }
}

// Texts across the clip rectangle's edges, a 64 KB block end and a 16 KB page end, on the screen
// with 64 KB and 4 KB window granularity, at 8, 16 and 32 bits (rows stored whole where their
// drawn pixels fit one block and page, pixel by pixel where not): every pixel against the font,
// and the window moves
// against a walk that brings each drawn pixel's block into view, cells left to right, rows top
// to bottom, pixels left to right.
TEST(Text, PlacementsAgainstAPixelWalk) {
    struct Case {
        const char* profile;
        int bits;
        int16_t x, y;
        int32_t foreground, background;
        int16_t clipLeft, clipTop, clipRight, clipBottom;
    };
    const Case cases[] = {
        {"svga", 8, 250, 95, 15, 1, 0, 0, 640, 480},  // rows cross the block end at row 102
        {"svga", 8, 380, 17, 15, -1, 0, 0, 640, 480}, // cells across the page end at row 25
        {"svga", 8, 370, 20, -1, 4, 0, 0, 640, 480},  // inverse text over the page end
        {"svga", 8, 600, 10, 15, 1, 0, 0, 620, 480},  // cut by the right edge inside a cell
        {"svga", 8, 40, 30, 15, 1, 45, 36, 640, 41},  // five rows and part of a cell left
        {"svga", 8, 40, -7, 15, 1, 0, 0, 640, 480},   // above the screen
        {"svga", 8, 40, 470, 15, 1, 0, 0, 640, 480},  // below it
        // Rows from 101 cross the block end (row 102, x 256), but the glyphs' two top rows are
        // empty: every drawn pixel lies in block 1.  From 88, their two bottom rows fall on rows
        // 102 and 103: every drawn pixel lies in block 0.
        {"svga", 8, 250, 101, 15, -1, 0, 0, 640, 480},
        {"svga", 8, 250, 88, 15, -1, 0, 0, 640, 480},
        {"svga", 8, 250, 88, -1, 4, 0, 0, 640, 480},   // inverse: its clear rows are drawn
        {"svga", 8, -4, 200, 15, -1, 0, 0, 640, 480},  // the first cell half off the screen
        {"svga", 8, 40, 200, 15, 1, 42, 0, 46, 480},   // one cell, cut on both sides
        {"svga", 8, 45, 300, 15, -1, 50, 0, 117, 480}, // cut inside the first and last cell
        {"svga", 8, 100, 300, -1, 4, 0, 0, 640, 480},  // inverse text inside one block and page
        {"svga", 8, 637, 300, 15, 1, 0, 0, 640, 480},  // at the right edge: one cell, cut
        // Seven whole cells between two cut ones (whole cells go two at a time).
        {"svga", 8, 45, 300, 15, -1, 50, 0, 109, 480},
        {"svga", 8, 45, 320, 15, 1, 50, 0, 109, 480},
        {"svga", 8, 45, 340, -1, 4, 50, 0, 109, 480},
        // Rows cut by the clip rectangle's top or bottom around the block end at row 102: the
        // first and last drawn rows, and so the block shown, are those of the rows left.
        {"svga", 8, 250, 90, 15, -1, 0, 100, 640, 480},
        {"svga", 8, 250, 97, 15, -1, 0, 0, 640, 103},
        {"svga", 8, 250, 97, -1, 4, 0, 98, 640, 102},
        {"granularity-4k", 8, 250, 95, 15, 1, 0, 0, 640, 480},
        {"granularity-4k", 8, 500, 200, 15, -1, 0, 0, 640, 480},
        {"svga", 16, 124, 40, 15, 1, 0, 0, 640, 480}, // a cell row across the block end (row 51, x 128)
        {"svga", 16, 600, 10, -1, 4, 0, 0, 620, 480}, // inverse, cut by the right edge
        {"svga", 16, -5, 44, 15, 1, 0, 0, 640, 480},  // starting left of the screen
        {"svga", 32, 370, 15, 15, 1, 0, 0, 640, 480}, // a cell row across the block end (row 25, x 384)
        // Two rows, the lower across the block end: each cell from x 378 on moves the window
        // there and back.
        {"svga", 32, 370, 15, 15, 1, 0, 24, 640, 26},
        {"svga", 32, 250, 0, 15, -1, 0, 0, 640, 480}, // cells across the page end at row 6, x 256
        {"svga", 32, 40, 30, 15, 1, 45, 36, 640, 41}, // five rows and part of a cell left
        {"granularity-4k", 16, 100, 100, 15, 1, 0, 0, 640, 480},
        {"granularity-4k", 32, 200, 60, -1, 4, 0, 0, 640, 480},
    };
    const std::string text = "Mix of 8x16 cells!";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.profile << " " << c.bits << " bits at " << c.x << "," << c.y);
        Screen screen(c.profile);
        screen.SetMode(640, 480, c.bits);
        gfx::SelectFont(gfx::FONT_8X16);
        gfx::FillBox(0, 0, 639, 479, 3);
        FarBuffer far(64);
        std::vector<uint8_t> bytes(text.begin(), text.end());
        bytes.push_back(0);
        far.Write(bytes);
        const std::span<const uint8_t> font = screen.pc().video().font(16);
        auto colourAt = [&](int x, int y) -> int32_t {
            const int column = x - c.x, row = y - c.y;
            if (column < 0 || row < 0 || row >= 16 || column >= int(8 * text.size())) return -1;
            if (x < c.clipLeft || x >= c.clipRight || y < c.clipTop || y >= c.clipBottom) return -1;
            const bool set =
                (font[size_t(uint8_t(text[size_t(column / 8)])) * 16 + size_t(row)] >> (7 - column % 8)) & 1;
            return set ? c.foreground : c.background;
        };
        // The blocks of the drawn pixels in the order the walk visits them.
        uint32_t position = lib.windowPosition;
        uint64_t expectedRequests = 0;
        for (size_t cell = 0; cell < text.size(); ++cell)
            for (int row = 0; row < 16; ++row)
                for (int column = 0; column < 8; ++column) {
                    const int x = c.x + int(8 * cell) + column, y = c.y + row;
                    if (colourAt(x, y) < 0) continue;
                    const uint32_t address = uint32_t(y) * uint32_t(screen.bytesPerLine) +
                                             uint32_t(x) * uint32_t(screen.bytesPerPixel);
                    const uint32_t wanted = uint16_t((address >> 16) << lib.granularityShift);
                    if (wanted != position) expectedRequests += 2, position = wanted;
                }
        const uint64_t before = screen.WindowRequests();
        lib.clipLeft = c.clipLeft, lib.clipTop = c.clipTop, lib.clipRight = c.clipRight,
        lib.clipBottom = c.clipBottom;
        gfx::DrawText(c.x, c.y, {0, far.segment}, c.foreground, c.background);
        lib.clipLeft = 0, lib.clipTop = 0, lib.clipRight = 640, lib.clipBottom = 480;
        EXPECT_EQ(screen.WindowRequests() - before, expectedRequests);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                const int32_t colour = colourAt(x, y);
                ASSERT_EQ(screen.Pixel(x, y), colour < 0 ? 3u : uint32_t(colour)) << x << "," << y;
            }
    }
}

TEST_F(TextTest, EmptyStringDrawsNothing) {
    gfx::DrawText(0, 0, Text(""), 15, 1);
    EXPECT_TRUE(screen.Drawn(0, 0, 40, 40).empty());
}

TEST_F(TextTest, EightByEightFontIsReadOnlyForItsLowerHalf) {
    gfx::SelectFont(gfx::FONT_8X8);
    gfx::FillBox(0, 0, 40, 20, 3);
    gfx::DrawText(0, 0, Text("\x80Z"), 15, 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(screen.Pixel(x, y), x < 8                        ? 1u
                                          : GlyphBit(8, 'Z', y, x - 8) ? 15u
                                                                       : 1u)
                << x << "," << y;
    EXPECT_EQ(screen.Pixel(0, 8), 3u);
}

TEST(Text, SixteenBitBackgroundMinusTwoIsDrawn) {
    Screen screen;
    screen.SetMode(640, 480, 16);
    gfx::SelectFont(gfx::FONT_8X8);
    FarBuffer text(4);
    text.Write({' ', 0});
    gfx::DrawText(0, 0, {0, text.segment}, -1, -2);
    // A space is all background: -2 packs to FFFEh and is not transparent.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(screen.Pixel(x, y), 0xFFFEu) << x << "," << y;
    EXPECT_EQ(screen.Pixel(8, 0), 0u);
    gfx::DrawText(0, 10, {0, text.segment}, -1, -1);
    EXPECT_EQ(screen.Pixel(0, 10), 0u);
}

TEST(Text, TwentyFourBitTextAcrossABlockEnd) {
    Screen screen;
    screen.SetMode(640, 480, 24);
    gfx::SelectFont(gfx::FONT_8X16);
    FarBuffer text(4);
    text.Write({0xDB, 0}); // the full block: every bit set
    // Row 34 starts at 65280; column 82 is at FFF6h, so the cell's columns 85 and on cross.
    gfx::DrawText(82, 34, {0, text.segment}, 0x00102030, -1);
    const uint8_t* glyph = &screen.pc().video().font(16)[0xDB * 16];
    ASSERT_EQ(glyph[0], 0xFF);
    for (int x = 82; x < 90; ++x) EXPECT_EQ(screen.Pixel(x, 34), 0x102030u) << x;
    EXPECT_EQ(screen.Pixel(81, 34), 0u);
    EXPECT_EQ(screen.Pixel(90, 34), 0u);
}

} // namespace

// Whole cells at 15, 16 and 32 bits in each font and colour mode: the 8x8 font's upper codes
// empty, the 8x14 font, and a font in memory whose table crosses a page end inside a glyph.
// Every pixel against the font, the window requests and the window left in view against a walk
// of the drawn pixels in order.
TEST(Text, FontsAndColourModesOfWholeCells) {
    enum class Font { Rom8x8, Rom8x14, Rom8x16, Memory };
    struct Case {
        const char* profile;
        int bits;
        Font font;
        int16_t x, y;
        int32_t foreground, background;
    };
    const Case cases[] = {
        {"svga", 16, Font::Rom8x8, 100, 60, 0x123456, 0x0A0B0C},      // opaque
        {"svga", 32, Font::Rom8x8, 370, 20, 0x123456, -1},            // ink only, across the block end
        {"svga", 15, Font::Rom8x14, 120, 42, -1, 0x0A0B0C},           // paper only, across the block end
        {"svga", 32, Font::Rom8x14, 250, 0, 0x123456, 0x0A0B0C},      // across the page end at row 6
        {"svga", 16, Font::Memory, 124, 40, 0x123456, 0x0A0B0C},      // across the block end at row 51
        {"granularity-4k", 32, Font::Memory, 200, 60, -1, 0x0A0B0C},  // paper only
        {"granularity-4k", 16, Font::Rom8x16, 300, 95, 0x123456, -1}, // ink only
        {"granularity-4k", 32, Font::Rom8x16, 376, 17, 0x123456, 0x0A0B0C},
    };
    const std::string text = "Mix\x80\xC8\xFFof cells!";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.profile << " " << c.bits << " bits, font " << int(c.font)
                                        << " at " << c.x << "," << c.y);
        Screen screen(c.profile);
        screen.SetMode(640, 480, c.bits);
        gfx::FillBox(0, 0, 639, 479, 3);
        FarBuffer far(64);
        std::vector<uint8_t> bytes(text.begin(), text.end());
        bytes.push_back(0);
        far.Write(bytes);
        FarBuffer memoryFont(0x8000);
        uint16_t height = 16;
        std::vector<uint8_t> glyphs;
        if (c.font == Font::Memory) {
            // The page end falls 5 bytes into the glyph of 'i'.
            const uint32_t base = platform::LinearAddress(memoryFont.segment, 0);
            const uint32_t pageEnd = platform::PAGE_SIZE - (base & 0x3FFF), into = 'i' * 16 + 5;
            const uint16_t offset = uint16_t(pageEnd + (pageEnd < into ? platform::PAGE_SIZE : 0) - into);
            uint32_t seed = 7;
            glyphs.resize(256 * 16);
            for (uint8_t& g : glyphs) g = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
            memoryFont.Write(glyphs, offset);
            gfx::SelectFont(gfx::FONT_8X16);
            lib.fontPointer = {offset, memoryFont.segment};
            ASSERT_EQ((platform::LinearAddress(memoryFont.segment, uint16_t(offset + 'i' * 16 + 5)) & 0x3FFF),
                      0u);
        } else {
            height = c.font == Font::Rom8x8 ? 8 : c.font == Font::Rom8x14 ? 14 : 16;
            gfx::SelectFont(c.font == Font::Rom8x8    ? gfx::FONT_8X8
                            : c.font == Font::Rom8x14 ? gfx::FONT_8X14
                                                      : gfx::FONT_8X16);
            const std::span<const uint8_t> rom = screen.pc().video().font(height);
            glyphs.assign(rom.begin(), rom.end());
            if (height == 8) std::fill(glyphs.begin() + 128 * 8, glyphs.end(), uint8_t(0));
        }
        const uint32_t foreground = gfx::ColourToPixel(c.foreground),
                       background = gfx::ColourToPixel(c.background);
        const uint32_t pixelMask = c.bits == 32 ? 0xFFFFFFFFu : 0xFFFFu;
        // The pixel value drawn at (x, y), or -1 where the text leaves it.
        auto drawnAt = [&](int x, int y) -> int64_t {
            const int column = x - c.x, row = y - c.y;
            if (column < 0 || row < 0 || row >= height || column >= int(8 * text.size())) return -1;
            const bool set = (glyphs[size_t(uint8_t(text[size_t(column / 8)])) * height + size_t(row)] >>
                              (7 - column % 8)) &
                             1;
            const int32_t colour = set ? c.foreground : c.background;
            if (colour < 0) return -1;
            return (set ? foreground : background) & pixelMask;
        };
        uint32_t position = lib.windowPosition;
        uint64_t expectedRequests = 0;
        for (size_t cell = 0; cell < text.size(); ++cell)
            for (int row = 0; row < height; ++row)
                for (int column = 0; column < 8; ++column) {
                    const int x = c.x + int(8 * cell) + column, y = c.y + row;
                    if (drawnAt(x, y) < 0) continue;
                    const uint32_t address = uint32_t(y) * uint32_t(screen.bytesPerLine) +
                                             uint32_t(x) * uint32_t(screen.bytesPerPixel);
                    const uint32_t wanted = uint16_t((address >> 16) << lib.granularityShift);
                    if (wanted != position) expectedRequests += 2, position = wanted;
                }
        const uint64_t before = screen.WindowRequests();
        gfx::DrawText(c.x, c.y, {0, far.segment}, c.foreground, c.background);
        EXPECT_EQ(screen.WindowRequests() - before, expectedRequests);
        EXPECT_EQ(lib.windowPosition, position);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                const int64_t value = drawnAt(x, y);
                ASSERT_EQ(screen.Pixel(x, y), value < 0 ? 3u : uint32_t(value)) << x << "," << y;
            }
    }
}
