/*
 * Tests copying rectangles and single pixel rows between the screen and far memory, at pixel sizes
 * from one to four bytes. Reads are checked by painting a computed pattern on the screen, copying
 * it into a buffer prefilled with a marker byte and comparing the whole buffer, so stray writes
 * show up too. Writes are checked by putting known values on a plain background and reading the
 * screen back. The tests share the global `lib` state: a mode has to be set first, since it
 * decides the pixel size, and the clip rectangle and transparent colour then steer each put.
 */
#include <gtest/gtest.h>

#include "gfx/lines.h"
#include "gfx/vesa.h"
#include "images/image_blocks.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

using gfx::lib;
using gfx_test::FarBuffer;
using gfx_test::Screen;

constexpr uint8_t SENTINEL = 0xEE;

// A pixel value for every position, distinct from its neighbours and from 0 and SENTINEL.
uint32_t PatternPixel(int x, int y, int bytesPerPixel) {
    // The low byte stays within 1..200, so it can be neither 0 nor 0xEE (238). At (0, 0) it is 1 %
    // 200 + 1 = 2, and at (1, 0) it is 9.
    uint32_t v = uint32_t(x * 7 + y * 13 + 1) % 200 + 1;
    if (bytesPerPixel == 1) return v;
    // Masking y to seven bits keeps bit 15 clear, so the value also fits a 15-bit pixel.
    if (bytesPerPixel == 2) return v | uint32_t(y & 0x7F) << 8;
    if (bytesPerPixel == 3) return v | uint32_t(x & 0xFF) << 8 | uint32_t(y & 0xFF) << 16;
    // The fixed 0x80 top byte is nonzero, so a copy that drops the fourth byte of a pixel is
    // noticed.
    return v | uint32_t(x & 0xFF) << 8 | uint32_t(y & 0xFF) << 16 | 0x80000000u;
}

void FillPattern(Screen& screen) {
    // The depth is overridden just for the fill and put back at the end, so that the calls under
    // test run with the depth the mode chose.
    int32_t saved = lib.bitsPerPixel;
    lib.bitsPerPixel = 32; // store the raw values: no packing
    if (screen.bytesPerPixel == 3) lib.bitsPerPixel = 24;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            gfx::SetPixel(int16_t(x), int16_t(y), int32_t(PatternPixel(x, y, screen.bytesPerPixel)));
    lib.bitsPerPixel = uint8_t(saved);
}

void AppendPixel(std::vector<uint8_t>& bytes, uint32_t value, int bytesPerPixel) {
    // Low byte first, as pixels and header words lie in memory: 0x1234 in two bytes is appended as
    // 34, 12.
    for (int i = 0; i < bytesPerPixel; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
}

TEST(ImageSize, ByDepth) {
    Screen screen;
    EXPECT_EQ(images::ImageSize(16, 20), 324u); // before any mode: one byte a pixel
    // The size is a four-byte header plus width x height x bytes per pixel: 16 x 20 at 24 bits
    // gives 4 + 960 = 964. A 15-bit pixel takes two bytes, and a zero width leaves just the
    // header. In the last case 14464 x 2 + 4 = 28932.
    struct Case {
        int bits;
        int16_t width, height;
        uint32_t size;
    } cases[] = {
        {8, 16, 20, 324},   {15, 16, 20, 644}, {16, 16, 20, 644},     {24, 16, 20, 964},
        {32, 16, 20, 1284}, {8, 0, 5, 4},      {32, 2, 20000, 28932}, // height x 4 keeps its low 16 bits:
                                                                      // 80000 -> 14464
    };
    for (const auto& c : cases) {
        screen.SetMode(640, 480, c.bits);
        EXPECT_EQ(images::ImageSize(c.width, c.height), c.size)
            << c.bits << ": " << c.width << "x" << c.height;
    }
}

// Opposite corners, both inclusive and in either order. A rectangle wholly left of or above the
// screen writes nothing, while one wholly right of or below it still gets its header, with the
// pixel bytes left alone.
struct GetCase {
    int16_t x1, y1, x2, y2;
    bool header; // false: nothing at all is written
};

// The parameter is the depth in bits per pixel.
class ImageGetClipping : public ::testing::TestWithParam<int> {};

TEST_P(ImageGetClipping, OffSurfaceBytesKeepTheirContents) {
    const GetCase cases[] = {
        {10, 10, 17, 13, true},   {17, 13, 10, 10, true},     {-3, -2, 4, 5, true},   {636, 5, 643, 9, true},
        {5, 476, 9, 483, true},   {636, 477, 645, 481, true}, {-5, -5, -1, 3, false}, {-5, -5, 3, -1, false},
        {640, 10, 650, 12, true}, {10, 480, 12, 490, true},   {-2, 0, 0, 0, true},
    };
    Screen screen;
    screen.SetMode(640, 480, GetParam());
    FillPattern(screen);
    const int bpp = screen.bytesPerPixel;
    for (const auto& c : cases) {
        int left = std::min(c.x1, c.x2), right = std::max(c.x1, c.x2);
        int top = std::min(c.y1, c.y2), bottom = std::max(c.y1, c.y2);
        uint32_t size = 4 + uint32_t((right - left + 1) * (bottom - top + 1) * bpp);
        // The 16 extra bytes catch writes past the end of the image.
        FarBuffer block(size + 16, SENTINEL);
        images::ImageGet(c.x1, c.y1, c.x2, c.y2, 0, block.segment);

        std::vector<uint8_t> expected;
        if (c.header) {
            // The header holds the largest x and y offsets, not the width and height: (10,
            // 10)-(17, 13) stores 7 and 3 for an 8 x 4 image.
            AppendPixel(expected, uint32_t(right - left), 2);
            AppendPixel(expected, uint32_t(bottom - top), 2);
            for (int y = top; y <= bottom; ++y)
                for (int x = left; x <= right; ++x) {
                    // Pixels off the screen keep their place in the block, so the visible ones sit
                    // at the same offsets as in an unclipped image. From (-3, -2), the first
                    // visible pixel of an eight-column image is number 2 x 8 + 3 = 19.
                    bool on = x >= 0 && x < 640 && y >= 0 && y < 480 && left < 640 && top < 480;
                    if (on)
                        AppendPixel(expected, PatternPixel(x, y, bpp), bpp);
                    else
                        expected.insert(expected.end(), bpp, SENTINEL);
                }
        }
        // Without a header the expected bytes are empty up to here, so this makes the whole buffer
        // SENTINEL.
        expected.resize(size + 16, SENTINEL);
        EXPECT_EQ(block.Read(), expected)
            << GetParam() << " bits: (" << c.x1 << "," << c.y1 << ")-(" << c.x2 << "," << c.y2 << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, ImageGetClipping, ::testing::Values(8, 16, 24, 32));

struct ImagePutTest : ::testing::Test {
    // A fresh machine for each depth: the old one is detached before the new one is attached.
    std::unique_ptr<Screen> machine;
    // Declared after the machine so that it is destroyed before it, the same order in which
    // Start() resets the two.
    std::unique_ptr<FarBuffer> block;
    int bpp = 1;

    Screen& screen() { return *machine; }
    uint16_t segment() const { return block->segment; }
    // Builds a 16 x 20 image in far memory by hand, so the put tests do not depend on ImageGet.
    // Calling it again starts over at another depth. The buffer is sized for four-byte pixels, and
    // smaller depths fill just its beginning.
    void Start(int bits) {
        block.reset();
        machine.reset();
        machine = std::make_unique<Screen>();
        block = std::make_unique<FarBuffer>(4 + 16 * 20 * 4);
        screen().SetMode(640, 480, bits);
        // Has to be set before the loop below, because BlockPixel() chooses its value by `bpp`.
        bpp = screen().bytesPerPixel;
        std::vector<uint8_t> bytes;
        AppendPixel(bytes, 15, 2);
        AppendPixel(bytes, 19, 2);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 16; ++x) AppendPixel(bytes, BlockPixel(x, y), bpp);
        block->Write(bytes);
    }
    uint32_t BlockPixel(int x, int y) const {
        // Values run from 1 to 250 and then repeat: (0, 0) and (10, 15) both give 1, since 10 + 16
        // x 15 = 250. Zero never occurs, so a cleared background differs from any drawn pixel.
        uint32_t v = uint32_t(x + 16 * y) % 250 + 1;
        return bpp == 1 ? v : v | 0x5A00u | (bpp >= 3 ? 0x330000u : 0);
    }
    // Checks a region of the screen against the block put at (px, py) inside the clip rectangle,
    // with `background` elsewhere.
    void ExpectPut(int px, int py, uint32_t background, uint32_t transparent = 0xFFFFFFFF) {
        // The region reaches three pixels beyond the block at the left and top and four at the
        // right and bottom, so drawing just outside it is caught. The limits keep the reads on the
        // screen.
        for (int y = std::max(0, py - 3); y < std::min(480, py + 24); ++y)
            for (int x = std::max(0, px - 3); x < std::min(640, px + 20); ++x) {
                uint32_t expected = background;
                // The right and bottom clip edges are exclusive: clipRight = 640 still allows
                // column 639.
                bool inClip =
                    x >= lib.clipLeft && x < lib.clipRight && y >= lib.clipTop && y < lib.clipBottom;
                // The default `transparent` of 0xFFFFFFFF equals no block value, so the whole
                // clipped block is then expected.
                if (inClip && x >= px && x < px + 16 && y >= py && y < py + 20 &&
                    BlockPixel(x - px, y - py) != transparent)
                    expected = BlockPixel(x - px, y - py);
                // A failed assertion leaves just this helper; the calling test carries on with its
                // next case.
                ASSERT_EQ(screen().Pixel(x, y), expected)
                    << "put at " << px << "," << py << ": " << x << "," << y;
            }
    }
};

TEST_F(ImagePutTest, ClippedAtEveryEdge) {
    Start(8);
    // The cases include a single visible row (y = -19), a single visible column (x = -15) and
    // blocks that just miss the screen (x = 640 and x = -16). Two more use a clip rectangle
    // smaller than the screen: at (90, 95) it leaves 10 columns and 5 rows.
    struct Case {
        int16_t x, y;
        int16_t clipLeft, clipTop, clipRight, clipBottom;
    } cases[] = {
        {630, 470, 0, 0, 640, 480}, {-3, -2, 0, 0, 640, 480},   {5, -19, 0, 0, 640, 480},
        {-15, 5, 0, 0, 640, 480},   {640, 0, 0, 0, 640, 480},   {-16, 0, 0, 0, 640, 480},
        {5, 5, 10, 12, 100, 100},   {90, 95, 10, 12, 100, 100}, {300, 200, 0, 0, 640, 480},
    };
    for (const auto& c : cases) {
        // The clip rectangle is opened to the full screen for the background fill and narrowed
        // again for the put alone.
        lib.clipLeft = 0, lib.clipTop = 0, lib.clipRight = 640, lib.clipBottom = 480;
        gfx::FillBox(0, 0, 639, 479, 0xF0);
        lib.clipLeft = c.clipLeft, lib.clipTop = c.clipTop, lib.clipRight = c.clipRight,
        lib.clipBottom = c.clipBottom;
        images::ImagePut(c.x, c.y, 0, segment());
        ExpectPut(c.x, c.y, 0xF0);
    }
    // At (630, 470) exactly the block's top-left 10 x 10 pixels are drawn.
    lib.clipLeft = 0, lib.clipTop = 0, lib.clipRight = 640, lib.clipBottom = 480;
    gfx::FillBox(0, 0, 639, 479, 0xF0);
    images::ImagePut(630, 470, 0, segment());
    // Counting works because none of the 100 visible pixels equals the background: the block's one
    // 0xF0 (240) is at (15, 14), outside this corner.
    int changed = 0;
    for (uint8_t byte : screen().Vram().subspan(0, 640 * 480)) changed += byte != 0xF0;
    EXPECT_EQ(changed, 100);
}

TEST_F(ImagePutTest, TransparentColourAtEveryDepth) {
    for (int bits : {8, 15, 16, 24, 32}) {
        // Start() comes first because the value of BlockPixel(3, 0) depends on the depth: 4 at 8
        // bits, 0x5A04 at 15 and 16.
        Start(bits);
        uint32_t transparent = BlockPixel(3, 0); // one value; it recurs every 250 pixels
        lib.transparentColour = int32_t(transparent);
        gfx::FillBox(0, 0, 100, 100, 0);
        images::ImagePut(2, 2, 0, segment());
        ExpectPut(2, 2, 0, transparent);
        // A negative colour turns transparency off, so the second put must draw the pixels the
        // first one skipped.
        lib.transparentColour = -1;
        images::ImagePut(40, 2, 0, segment());
        ExpectPut(40, 2, 0);
    }
}

// At one byte a pixel, rows of sixteen pixels and rows cut short by the clip rectangle; a
// transparent value above 255 matches no pixel.
TEST_F(ImagePutTest, OneBytePixelsAgainstTransparentValues) {
    Start(8);
    // The three block values are 1, 56 and 70, the first and last of which occur twice in the
    // block. Neither 300 nor 0 occurs, so with those the put must draw all pixels inside the clip
    // rectangle.
    for (uint32_t transparent : {BlockPixel(0, 0), BlockPixel(7, 3), BlockPixel(15, 19), 300u, 0u}) {
        // The block covers columns 195..210, so these limits leave rows of 16, 14 and 2 pixels.
        for (int16_t clipRight : {640, 209, 197}) {
            SCOPED_TRACE(testing::Message() << "transparent " << transparent << ", clip right " << clipRight);
            lib.clipRight = 640;
            gfx::FillBox(0, 0, 300, 100, 0);
            lib.transparentColour = int32_t(transparent);
            lib.clipRight = clipRight;
            images::ImagePut(195, 40, 0, segment());
            ExpectPut(195, 40, 0, transparent);
            lib.transparentColour = -1;
        }
    }
    lib.clipRight = 640;
}

TEST_F(ImagePutTest, SetTransparentColourPacksAtSixteenBits) {
    Start(16);
    // The three components fill their 5, 6 and 5 bits, so the packed value is 0xFFFF. A negative
    // colour must stay negative, as that means no transparency, and at 8 bits the value is kept as
    // it is.
    images::SetTransparentColour(0x1F3F1F);
    EXPECT_EQ(lib.transparentColour, 0xFFFF);
    images::SetTransparentColour(-5);
    EXPECT_LT(lib.transparentColour, 0);
    Start(8);
    images::SetTransparentColour(255);
    EXPECT_EQ(lib.transparentColour, 255);
}

TEST_F(ImagePutTest, NegativeExtentDrawsNothing) {
    Start(8);
    // The header words are signed: read as unsigned, 0xFFFF would be a width of 65536 instead of
    // zero.
    block->Write({0xFF, 0xFF, 3, 0}); // maxX = -1
    images::ImagePut(10, 10, 0, segment());
    block->Write({3, 0, 0xFE, 0xFF}); // maxY = -2
    images::ImagePut(10, 10, 0, segment());
    EXPECT_TRUE(screen().Drawn(0, 0, 60, 60).empty());
}

TEST_F(ImagePutTest, OneWindowMovePerRowBlock) {
    Start(8);
    gfx::SetPixel(0, 0, 1); // window on block 0
    // Rows 50..69 end at byte 69 x 640 + 115 = 44275, still in block 0, so this put may not
    // request the window at all.
    uint64_t before = screen().WindowRequests();
    images::ImagePut(100, 50, 0, segment());
    EXPECT_EQ(screen().WindowRequests(), before);
    // Rows 95..114 at x = 300: row 102 is the first in block 1 (65580 + ...).
    images::ImagePut(300, 95, 0, segment());
    // Thirteen of the rows, 102..114, lie in block 1, so a request for each row would exceed this
    // count.
    EXPECT_EQ(screen().WindowRequests() - before, 2u);
    ExpectPut(300, 95, 0);
}

// Row 102 at 640 bytes a line spans 65280..65919, across the first block end.
TEST(PixelRows, RowAcrossTheBlockEndAtEveryDepth) {
    for (int bits : {8, 15, 16, 24, 32}) {
        Screen screen;
        screen.SetMode(640, 480, bits);
        const int bpp = screen.bytesPerPixel;
        // Picks the row holding byte 65536: 102 at one byte a pixel, 51 at two, 34 at three and 25
        // at four.
        const int16_t y = int16_t(65536 / screen.bytesPerLine);
        FillPattern(screen);

        FarBuffer row(640 * 4 + 8, SENTINEL);
        // The columns are passed right to left, yet the row must be stored left to right. Offset 4
        // leaves marker bytes before the row to show an early write.
        images::GetPixelRow(y, 639, 0, 4, row.segment);
        std::vector<uint8_t> expected(4, SENTINEL);
        for (int x = 0; x < 640; ++x) AppendPixel(expected, PatternPixel(x, y, bpp), bpp);
        expected.resize(640 * 4 + 8, SENTINEL);
        ASSERT_EQ(row.Read(), expected) << bits;

        // Put it back one row lower, then get and put the two rows as a block.
        images::PutPixelRow(int16_t(y + 1), 0, 639, 4, row.segment);
        for (int x = 0; x < 640; ++x)
            ASSERT_EQ(screen.Pixel(x, y + 1), PatternPixel(x, y, bpp)) << bits << ": " << x;

        FarBuffer block(4 + 640 * 2 * 4);
        // Both rows now hold the pattern of row y. Putting them back one row higher, on a cleared
        // screen, fills y - 1 and y and must leave y + 1 empty.
        images::ImageGet(0, y, 639, int16_t(y + 1), 0, block.segment);
        gfx::FillBox(0, 0, 639, 479, 0);
        images::ImagePut(0, int16_t(y - 1), 0, block.segment);
        for (int x = 0; x < 640; ++x) {
            ASSERT_EQ(screen.Pixel(x, y - 1), PatternPixel(x, y, bpp)) << bits << ": " << x;
            ASSERT_EQ(screen.Pixel(x, y), PatternPixel(x, y, bpp)) << bits << ": " << x;
            ASSERT_EQ(screen.Pixel(x, y + 1), 0u);
        }
        // The last pixel of the line above sits directly before the block in memory, so a put that
        // starts too early would change it.
        EXPECT_EQ(screen.Pixel(639, y - 2), 0u);
    }
}

TEST(PixelRows, ClippedRowsAndColumns) {
    Screen screen;
    screen.SetMode(640, 480, 8);
    FillPattern(screen);
    FarBuffer row(32, SENTINEL);
    // The destination still counts the hidden columns, so column 0 lands at byte 3.
    images::GetPixelRow(0, -3, 2, 0, row.segment); // three columns off the left edge
    std::vector<uint8_t> expected(3, SENTINEL);
    for (int x = 0; x <= 2; ++x) expected.push_back(uint8_t(PatternPixel(x, 0, 1)));
    expected.resize(32, SENTINEL);
    EXPECT_EQ(row.Read(), expected);
    FarBuffer untouched(32, SENTINEL);
    // Rows below and above the screen, then columns wholly to its right: the buffer must stay as
    // it was.
    images::GetPixelRow(480, 0, 10, 0, untouched.segment);
    images::GetPixelRow(-1, 0, 10, 0, untouched.segment);
    images::GetPixelRow(5, 640, 650, 0, untouched.segment);
    EXPECT_EQ(untouched.Read(), std::vector<uint8_t>(32, SENTINEL));

    // Put clips to the clip rectangle, skipping the source bytes left of it.
    gfx::FillBox(0, 0, 639, 479, 0);
    row.Write({1, 2, 3, 4, 5, 6, 7, 8});
    // Columns 2..5 remain, and as the source starts at column 0 they receive its values 3..6. The
    // put to row -1 must draw nothing.
    lib.clipLeft = 2, lib.clipRight = 6;
    images::PutPixelRow(7, 0, 7, 0, row.segment);
    images::PutPixelRow(-1, 0, 7, 0, row.segment);
    lib.clipLeft = 0, lib.clipRight = 640;
    EXPECT_EQ(screen.Drawn(0, 0, 20, 20), (std::set<std::pair<int, int>>{{2, 7}, {3, 7}, {4, 7}, {5, 7}}));
    EXPECT_EQ(screen.Pixel(2, 7), 3u);
    EXPECT_EQ(screen.Pixel(5, 7), 6u);
}

TEST(PixelRows, FourBytePixelsComparedWithoutTheirTopByte) {
    Screen screen;
    screen.SetMode(640, 480, 32);
    FarBuffer row(8);
    // Two pixels, low byte first: 0xFF123456 and 0x00000001.
    row.Write({0x56, 0x34, 0x12, 0xFF, 0x01, 0x00, 0x00, 0x00});
    lib.transparentColour = 0x00123456;
    images::PutPixelRow(0, 0, 1, 0, row.segment);
    EXPECT_EQ(screen.Pixel(0, 0), 0u); // FF123456 counts as 123456: skipped
    EXPECT_EQ(screen.Pixel(1, 0), 1u);
    // ImagePut compares all four bytes.
    FarBuffer block(12);
    // A header of two zero words describes a 1 x 1 image.
    block.Write({0, 0, 0, 0, 0x56, 0x34, 0x12, 0xFF});
    images::ImagePut(0, 1, 0, block.segment);
    EXPECT_EQ(screen.Pixel(0, 1), 0xFF123456u);
}

TEST(PixelRows, TwentyFourBitPixelAcrossTheBlockEnd) {
    Screen screen;
    screen.SetMode(640, 480, 24);
    // (85, 34) occupies linear bytes 65535..65537.
    ASSERT_EQ(gfx::PixelAddress(85, 34), 65535u);
    FarBuffer pixels(8);
    pixels.Write({0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
    // Runs once with transparency off and once with a colour that matches neither pixel, 0x332211
    // or 0x665544. Both must give the same bytes on either side of the block end.
    for (int transparency : {0, 1}) {
        lib.transparentColour = transparency ? 0x010203 : -1;
        images::PutPixelRow(34, 85, 86, 0, pixels.segment);
        EXPECT_EQ(screen.Vram()[65535], 0x11);
        EXPECT_EQ(screen.Vram()[65536], 0x22);
        EXPECT_EQ(screen.Vram()[65537], 0x33);
        EXPECT_EQ(screen.Vram()[65538], 0x44);
        FarBuffer back(8, SENTINEL);
        images::GetPixelRow(34, 85, 85, 0, back.segment);
        EXPECT_EQ(back.Read(),
                  (std::vector<uint8_t>{0x11, 0x22, 0x33, SENTINEL, SENTINEL, SENTINEL, SENTINEL, SENTINEL}));
        // Clears the screen so that the second pass cannot succeed on bytes left by the first.
        gfx::FillBox(0, 0, 639, 479, 0);
    }
    // A transparent pixel across the end leaves all three bytes.
    lib.transparentColour = 0x332211;
    gfx::FillBox(0, 0, 639, 479, 0x00999999);
    images::PutPixelRow(34, 85, 86, 0, pixels.segment);
    EXPECT_EQ(screen.Vram()[65535], 0x99);
    EXPECT_EQ(screen.Vram()[65537], 0x99);
    EXPECT_EQ(screen.Vram()[65538], 0x44);
}

TEST(ImageBlocks, GetThenPutRestoresTheTarget) {
    Screen screen;
    screen.SetMode(640, 480, 16);
    FillPattern(screen);
    // Keeps all visible bytes, so the final comparison also catches pixels that run past the right
    // edge into the next line.
    std::vector<uint8_t> before(screen.Vram().begin(), screen.Vram().begin() + 1280 * 480);
    FarBuffer block(4 + 40 * 30 * 2);
    images::ImageGet(620, 40, 659, 69, 0, block.segment); // reaches past the right edge
    images::ImagePut(620, 40, 0, block.segment);
    images::ImageGet(300, 35, 339, 64, 0, block.segment); // rows 51 and 52 cross block 0's end
    // Blanking the rectangle makes the put do the restoring; otherwise one that drew nothing would
    // pass.
    gfx::FillBox(300, 35, 339, 64, 0);
    images::ImagePut(300, 35, 0, block.segment);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), screen.Vram().begin()));
}

TEST(ImageBlocks, PutOntoAnEmsScreenAcrossABlockEnd) {
    Screen screen;
    screen.SetMode(640, 480, 8);
    platform::RegisterRecord r;
    // Function 43h of the EMS interrupt allocates BX pages of 16 KB and returns the handle in DX,
    // with AH zero on success. A 640 x 480 screen at one byte a pixel takes 307200 bytes, which 19
    // pages cover.
    r.ax = 0x4300;
    r.bx = 19;
    platform::CallInterrupt(0x67, r, r);
    ASSERT_EQ(r.ax >> 8, 0);
    lib.targetSegment = 0xE000;
    lib.targetEmsHandle = r.dx;
    // Records that no block is mapped, so the first access has to map one.
    lib.mappedEmsBlock = -1;

    FarBuffer row(640);
    std::vector<uint8_t> bytes(640);
    // The values repeat every 251 bytes rather than every 256, so data misplaced by 256 bytes does
    // not match, and none of them is 0.
    for (int i = 0; i < 640; ++i) bytes[i] = uint8_t(i % 251 + 1);
    row.Write(bytes);
    // Row 102 starts at byte 65280: its first 256 pixels end block 0 and the other 384 begin block
    // 1, which is left mapped.
    images::PutPixelRow(102, 0, 639, 0, row.segment);
    EXPECT_EQ(lib.mappedEmsBlock, 1);
    // Block 1 is in the frame: its first 384 bytes are the row's end.
    for (int i = 256; i < 640; ++i)
        ASSERT_EQ(screen.pc().bus().read8(0xE000, uint16_t(i - 256)), bytes[i]) << i;
    FarBuffer back(640);
    // Reading the row back has to return to block 0 first, as the put left block 1 in the frame.
    images::GetPixelRow(102, 0, 639, 0, back.segment);
    EXPECT_EQ(back.Read(), bytes);
    // Row 102 would lie within these bytes of video memory if the put had gone to the real screen.
    for (uint8_t byte : screen.Vram().subspan(0, 300000))
        if (byte != 0) FAIL() << "the screen was drawn on";
}

} // namespace
