// Pixel reads, the clip rectangle and ClearClipArea, checked against the adapter's video memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "gfx/lines.h"
#include "gfx/queries.h"
#include "gfx/state.h"
#include "gfx/vesa.h"
#include "images/ems_screen.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

using gfx_test::Screen;

uint8_t* VramBytes(Screen& screen) {
    return const_cast<uint8_t*>(screen.Vram().data());
}

// Puts a raw pixel value into video memory at (x, y) of page 0, bypassing the library.
void PokePixel(Screen& screen, int x, int y, uint32_t value) {
    uint8_t* at = VramBytes(screen) + size_t(y) * screen.bytesPerLine + size_t(x) * screen.bytesPerPixel;
    for (int i = 0; i < screen.bytesPerPixel; ++i) at[i] = uint8_t(value >> (8 * i));
}

struct PixelCase {
    int bits;
    uint32_t stored; // raw value in video memory
    int32_t colour;  // what GetPixel answers
};

// Raw values are read back as colour arguments; a pixel in block 1 after one in block 0 makes
// the read move the window.
TEST(GetPixel, ReadsRawValuesAsColourArguments) {
    const PixelCase cases[] = {
        {8, 0xA5, 0xA5},
        {15, 0x7FFF, 0x1F1F1F},
        {15, 0x0A << 10 | 0x15 << 5 | 0x03, 0x0A1503},
        {15, 0x8000, 0}, // the unused top bit is dropped
        {16, 0xFFFF, 0x1F3F1F},
        {16, 0x0A << 11 | 0x2B << 5 | 0x15, 0x0A2B15},
        {24, 0x332211, 0x332211},
        {32, 0x44332211, 0x44332211},
    };
    for (const PixelCase& c : cases) {
        Screen screen;
        screen.SetMode(640, 480, c.bits);
        for (auto [x, y] : {std::pair{5, 3}, std::pair{639, 479}, std::pair{17, 300}, std::pair{0, 0}}) {
            PokePixel(screen, x, y, c.stored);
            EXPECT_EQ(gfx::GetPixel(int16_t(x), int16_t(y)), c.colour)
                << c.bits << " bits at " << x << "," << y << " stored " << std::hex << c.stored;
        }
    }
}

// Reads on both sides of a 64 KB block end, including the 24-bit pixel whose bytes straddle it,
// give the stored values, and the window moves only when a pixel's first byte is in another
// block than the window shows (a straddling pixel also moves it on to the next block).
TEST(GetPixel, AcrossABlockEnd) {
    struct Case {
        int bits;
        int x, y;            // the pixel read
        uint64_t moves;      // window moves of the read, from the window at block 0
        uint16_t blockAfter; // where the window is left
    };
    // Row 34 at 24 bits starts at 65280: pixel 85 holds bytes 65535..65537.  Row 51 at 16 bits
    // starts at 65280: pixel 128 is the first of block 1.  Row 25 at 32 bits: pixel 384.
    const Case cases[] = {
        {24, 84, 34, 0, 0},  {24, 85, 34, 1, 1},  {24, 86, 34, 1, 1},  {24, 639, 479, 1, 14},
        {16, 127, 51, 0, 0}, {16, 128, 51, 1, 1}, {32, 383, 25, 0, 0}, {32, 384, 25, 1, 1},
        {8, 255, 102, 0, 0}, {8, 256, 102, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits at " << c.x << "," << c.y);
        Screen screen;
        screen.SetMode(640, 480, c.bits);
        const uint32_t stored = c.bits == 8    ? 0x5A
                                : c.bits == 16 ? 0x1234
                                : c.bits == 24 ? 0xC0FFEE
                                               : 0x89ABCDEF;
        PokePixel(screen, c.x, c.y, stored);
        gfx::SelectBank(0);
        const uint64_t before = screen.statistics().bankSwitches;
        const int32_t colour = gfx::GetPixel(int16_t(c.x), int16_t(c.y));
        EXPECT_EQ(screen.statistics().bankSwitches - before, c.moves);
        EXPECT_EQ(screen.pc().video().windowPosition(0), uint32_t(c.blockAfter) << 16);
        const int32_t expected = c.bits == 16 ? int32_t(0x02 << 16 | 0x11 << 8 | 0x14) : int32_t(stored);
        EXPECT_EQ(colour, expected);
    }
}

// At 15 and 16 bits SetPixel then GetPixel gives back every colour whose channels are in range.
TEST(GetPixel, RoundTripsThroughSetPixel) {
    struct Case {
        int bits;
        int redMax, greenMax, blueMax;
    };
    for (Case c : {Case{15, 31, 31, 31}, Case{16, 31, 63, 31}}) {
        Screen screen;
        screen.SetMode(640, 480, c.bits);
        int x = 0, y = 0;
        for (int r = 0; r <= c.redMax; r += 3)
            for (int g = 0; g <= c.greenMax; g += 5)
                for (int b = 0; b <= c.blueMax; b += 2) {
                    int32_t colour = r << 16 | g << 8 | b;
                    gfx::SetPixel(int16_t(x), int16_t(y), colour);
                    ASSERT_EQ(gfx::GetPixel(int16_t(x), int16_t(y)), colour) << c.bits << " bits";
                    if (++x == 640) x = 0, y += 7;
                }
        gfx::SetPixel(9, 470, c.redMax << 16 | c.greenMax << 8 | c.blueMax);
        EXPECT_EQ(screen.Pixel(9, 470), 0xFFFFu >> (c.bits == 15 ? 1 : 0));
    }
}

TEST(GetPixel, MinusOneOutsideTheClipRectangle) {
    Screen screen;
    screen.SetMode(640, 480, 8);
    std::memset(VramBytes(screen), 9, 640 * 480);
    gfx::lib.clipLeft = 10;
    gfx::lib.clipTop = 20;
    gfx::lib.clipRight = 30;
    gfx::lib.clipBottom = 40;
    struct Case {
        int x, y;
        int32_t expected;
    };
    for (Case c : {Case{10, 20, 9}, Case{29, 39, 9}, Case{30, 25, -1}, Case{15, 40, -1}, Case{9, 25, -1},
                   Case{15, 19, -1}, Case{-1, -1, -1}, Case{640, 479, -1}}) {
        EXPECT_EQ(gfx::GetPixel(int16_t(c.x), int16_t(c.y)), c.expected) << c.x << "," << c.y;
    }
}

struct ClipCase {
    int x1, y1, x2, y2;
    int left, top, right, bottom;
};

TEST(SetClipRect, ComparesUnsignedAndOrdersTheCorners) {
    Screen screen;
    screen.SetMode(640, 480, 8);
    const ClipCase cases[] = {
        {0, 0, 5000, 5000, 0, 0, 640, 479}, {-1, 0, 100, 100, 100, 0, 640, 100},
        {10, 20, 30, 40, 10, 20, 30, 40},   {30, 40, 10, 20, 10, 20, 30, 40},
        {0, -1, 10, 10, 0, 10, 10, 479},    {640, 480, 640, 480, 640, 480, 640, 480},
        {641, 481, 0, 0, 0, 0, 640, 479},   {0, 0, 640, 480, 0, 0, 640, 480},
    };
    for (const ClipCase& c : cases) {
        gfx::SetClipRect(int16_t(c.x1), int16_t(c.y1), int16_t(c.x2), int16_t(c.y2));
        EXPECT_EQ(
            (std::vector<int>{gfx::lib.clipLeft, gfx::lib.clipTop, gfx::lib.clipRight, gfx::lib.clipBottom}),
            (std::vector<int>{c.left, c.top, c.right, c.bottom}))
            << "SetClipRect(" << c.x1 << ", " << c.y1 << ", " << c.x2 << ", " << c.y2 << ")";
    }
}

// ClearClipArea fills exactly the clip rectangle, across 64 KB blocks, at every depth; the rest of
// video memory keeps its bytes.
TEST(ClearClipArea, FillsExactlyTheClipRectangle) {
    struct Depth {
        int bits;
        int32_t colour;
        uint32_t pixel;
    };
    struct Rect {
        int x1, y1, x2, y2;
    };
    const Depth depths[] = {{8, 0x5A, 0x5A},
                            {15, 0x1F001F, 0x7C1F},
                            {16, 0x0A2B15, 0x0A << 11 | 0x2B << 5 | 0x15},
                            {24, 0x123456, 0x123456},
                            {32, int32_t(0xF0123456u), 0xF0123456u}};
    const Rect rects[] = {
        {3, 95, 637, 110}, {0, 100, 640, 140}, {0, 0, 640, 480}, {601, 1, 602, 479}, {7, 9, 8, 10}};
    for (const Depth& depth : depths) {
        Screen screen;
        screen.SetMode(640, 480, depth.bits);
        for (const Rect& rect : rects) {
            std::memset(VramBytes(screen), 0xC3, size_t(screen.bytesPerLine) * 481);
            gfx::SetClipRect(int16_t(rect.x1), int16_t(rect.y1), int16_t(rect.x2), int16_t(rect.y2));
            gfx::ClearClipArea(depth.colour);
            const uint32_t background = 0xC3C3C3C3u >> (8 * (4 - screen.bytesPerPixel));
            int wrong = 0;
            for (int y = 0; y < 480; ++y)
                for (int x = 0; x < 640; ++x) {
                    bool inside = x >= rect.x1 && x < rect.x2 && y >= rect.y1 && y < rect.y2;
                    if (screen.Pixel(x, y) != (inside ? depth.pixel : background)) ++wrong;
                }
            EXPECT_EQ(wrong, 0) << depth.bits << " bits, rect " << rect.x1 << "," << rect.y1 << " " << rect.x2
                                << "," << rect.y2;
            EXPECT_EQ(screen.Vram()[size_t(screen.bytesPerLine) * 480], 0xC3) << "past the last row";
        }
    }
}

TEST(ClearClipArea, EmptyClipRectangleDrawsNothing) {
    Screen screen;
    screen.SetMode(640, 480, 8);
    std::memset(VramBytes(screen), 0xC3, 640 * 480);
    for (auto [l, t, r, b] : {std::array{5, 5, 5, 9}, std::array{5, 5, 9, 5}, std::array{9, 9, 5, 12}}) {
        gfx::lib.clipLeft = int16_t(l);
        gfx::lib.clipTop = int16_t(t);
        gfx::lib.clipRight = int16_t(r);
        gfx::lib.clipBottom = int16_t(b);
        gfx::ClearClipArea(1);
    }
    EXPECT_TRUE(std::all_of(screen.Vram().begin(), screen.Vram().begin() + 640 * 480,
                            [](uint8_t v) { return v == 0xC3; }));
}

// Drawing into an EmsScreen: the fill lands in the handle's pages.
TEST(ClearClipArea, FillsAnEmsScreen) {
    Screen screen;
    images::ResetEmsTables();
    screen.SetMode(640, 480, 8);
    platform::RegisterRecord r;
    r.ax = 0x4300;
    r.bx = 2; // 32 KB: a 256 x 128 screen
    platform::CallInterrupt(0x67, r, r);
    ASSERT_EQ(r.ax >> 8, 0);
    const int16_t handle = int16_t(r.dx);
    images::RegisterEmsScreen(handle, 255, 127, 0);
    gfx::ClearClipArea(0x11);
    gfx::SetClipRect(10, 100, 20, 101);
    gfx::ClearClipArea(0x22);
    gfx::SelectScreenPage(0);
    // Read the handle's two pages back through physical page 3.
    std::vector<uint8_t> bytes(32768);
    for (uint16_t page = 0; page < 2; ++page) {
        r = {};
        r.ax = 0x4403;
        r.bx = page;
        r.dx = uint16_t(handle);
        platform::CallInterrupt(0x67, r, r);
        platform::ReadFar(0xE000, 0xC000, bytes.data() + page * 16384, 16384);
    }
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 256; ++x) {
            uint8_t expected = (y == 100 && x >= 10 && x < 20) ? 0x22 : 0x11;
            ASSERT_EQ(bytes[size_t(y) * 256 + x], expected) << x << "," << y;
        }
}

} // namespace
