// ImagePut and ImageGet against the general row path: the same block drawn row by row with
// PutPixelRow, or read back with GetPixelRow, must leave the same bytes and make the same window
// moves (ImagePut's step to the row below its last included), over depths, both window
// granularities, clipping, block and page ends on the screen and page ends and the 64 KB wrap in
// the block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/lines.h"
#include "gfx/target.h"
#include "gfx/vesa.h"
#include "images/image_blocks.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

using gfx::lib;
using gfx_test::FarBuffer;
using gfx_test::Screen;

struct Placement {
    int16_t x, y, width, height;
    uint16_t blockOffset;
    int16_t clipLeft, clipTop, clipRight, clipBottom;
};

const Placement PLACEMENTS[] = {
    {301, 201, 128, 120, 0, 0, 0, 640, 480},     // rows across screen pages and block ends
    {0, 95, 640, 16, 0x1F3, 0, 0, 640, 480},     // whole lines across a block end mid-row
    {-20, -5, 61, 30, 7, 0, 0, 640, 480},        // cut on the left and top
    {600, 455, 80, 40, 0, 0, 0, 640, 480},       // cut on the right and bottom
    {90, 20, 211, 70, 0x3FF1, 100, 30, 250, 80}, // inside a clip rectangle
    {317, 300, 16, 20, 0xFF00, 0, 0, 640, 480},  // block rows across the 64 KB wrap
    {5, 33, 635, 3, 0x4001, 0, 0, 640, 480},     // 24 bits: a pixel across the block end
    // A row ending on the last byte of block 0: at 8 bits row 102, at 16 bits row 51, at 32 row 25.
    {128, 100, 128, 5, 0, 0, 0, 640, 480},
    {64, 49, 64, 5, 0, 0, 0, 640, 480},
    {256, 23, 128, 5, 0, 0, 0, 640, 480},
    // Rows around the 128 bytes from which rows in place go 32 bytes at a time: 127 and 43 pixels
    // (127 bytes at 8 bits, 129 at 24), 32 pixels (128 bytes at 32); rows across block ends too.
    {203, 17, 127, 60, 0x2005, 0, 0, 640, 480},
    {7, 40, 43, 90, 0x13, 0, 0, 640, 480},
    {571, 230, 32, 40, 0x1FF, 0, 0, 640, 480},
};

uint32_t Mix(uint32_t n) {
    n ^= n >> 15;
    n *= 0x2C1B3C6Du;
    n ^= n >> 12;
    return n;
}

// A background of distinct values on the whole screen, written through the library as raw values.
void FillBackground(Screen& screen) {
    const uint8_t saved = uint8_t(lib.bitsPerPixel);
    lib.bitsPerPixel = screen.bytesPerPixel == 3 ? 24 : 32;
    const uint32_t mask = screen.bytesPerPixel == 4 ? 0xFFFFFFFFu : (1u << (8 * screen.bytesPerPixel)) - 1;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            gfx::SetPixel(int16_t(x), int16_t(y), int32_t(Mix(uint32_t(y * 640 + x)) & mask));
    lib.bitsPerPixel = saved;
}

constexpr uint32_t TRANSPARENT_VALUE = 0x2A;

// Block pixels: every third one the transparent value, the others anything else.  At 4 bytes the
// top byte stays 0, where PutPixelRow and ImagePut compare alike.
std::vector<uint8_t> BlockPixels(const Placement& p, int bytesPerPixel) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < p.width * p.height; ++i) {
        uint32_t v = Mix(uint32_t(i) + 77);
        if (bytesPerPixel == 4) v &= 0x00FFFFFF;
        if (v % 3 == 0)
            v = TRANSPARENT_VALUE;
        else if ((v & (bytesPerPixel == 4 ? 0xFFFFFFu : (1u << (8 * bytesPerPixel)) - 1)) ==
                 TRANSPARENT_VALUE)
            v ^= 1;
        for (int b = 0; b < bytesPerPixel; ++b) bytes.push_back(uint8_t(v >> (8 * b)));
    }
    return bytes;
}

struct Outcome {
    std::vector<uint8_t> vram, block;
    uint64_t windowRequests;
    uint16_t windowPosition;
    int bytesPerLine;
};

enum class Side { Block, Rows };

Outcome PutAndGet(const std::string& profile, int bits, const Placement& p, bool transparency, Side side) {
    Screen screen(profile);
    screen.SetMode(640, 480, bits);
    const int bpp = screen.bytesPerPixel;
    FillBackground(screen);
    const std::vector<uint8_t> pixels = BlockPixels(p, bpp);
    FarBuffer buffer(65536, 0xEE);
    platform::PokeWord(buffer.segment, p.blockOffset, uint16_t(p.width - 1));
    platform::PokeWord(buffer.segment, uint16_t(p.blockOffset + 2), uint16_t(p.height - 1));
    for (size_t i = 0; i < pixels.size(); ++i)
        platform::PokeByte(buffer.segment, uint16_t(p.blockOffset + 4 + i), pixels[i]);
    gfx::SetClipRect(p.clipLeft, p.clipTop, p.clipRight, p.clipBottom);
    lib.transparentColour = transparency ? int32_t(TRANSPARENT_VALUE) : -1;
    gfx::SetPixel(0, 479, 0); // the window on the last block, away from the first row

    const uint64_t before = screen.WindowRequests();
    const uint16_t rowBytes = uint16_t(p.width * bpp);
    if (side == Side::Block) {
        images::ImagePut(p.x, p.y, p.blockOffset, buffer.segment);
    } else {
        for (int row = 0; row < p.height; ++row)
            images::PutPixelRow(int16_t(p.y + row), p.x, int16_t(p.x + p.width - 1),
                                uint16_t(p.blockOffset + 4 + row * rowBytes), buffer.segment);
        // ImagePut's row loop then steps to where the row below its last would start and brings
        // that block into view.
        const int left = std::max<int>(p.x, lib.clipLeft),
                  right = std::min<int>(p.x + p.width, lib.clipRight) - 1;
        const int top = std::max<int>(p.y, lib.clipTop),
                  bottom = std::min<int>(p.y + p.height, lib.clipBottom) - 1;
        if (left <= right && top <= bottom)
            gfx::ShowBlock(uint16_t(gfx::PixelAddress(int16_t(left), int16_t(bottom + 1)) >> 16));
    }
    // Read the rectangle back one row lower and one column to the right, into a fresh area.
    const uint16_t getOffset = uint16_t(p.blockOffset + 0x8000);
    const int16_t gx = int16_t(p.x + 1), gy = int16_t(p.y + 1);
    if (side == Side::Block) {
        images::ImageGet(gx, gy, int16_t(gx + p.width - 1), int16_t(gy + p.height - 1), getOffset,
                         buffer.segment);
    } else {
        platform::PokeWord(buffer.segment, getOffset, uint16_t(p.width - 1));
        platform::PokeWord(buffer.segment, uint16_t(getOffset + 2), uint16_t(p.height - 1));
        for (int row = 0; row < p.height; ++row)
            images::GetPixelRow(int16_t(gy + row), gx, int16_t(gx + p.width - 1),
                                uint16_t(getOffset + 4 + row * rowBytes), buffer.segment);
    }
    Outcome out;
    out.vram.assign(screen.Vram().begin(), screen.Vram().begin() + 480 * screen.bytesPerLine);
    out.bytesPerLine = screen.bytesPerLine;
    out.block = buffer.Read();
    out.windowRequests = screen.WindowRequests() - before;
    out.windowPosition = lib.windowPosition;
    return out;
}

class BlockRows : public ::testing::TestWithParam<std::tuple<const char*, int>> {};

TEST_P(BlockRows, SameBytesAndWindowMovesAsRowByRow) {
    const auto [profile, bits] = GetParam();
    const int bpp = gfx_test::BytesPerPixel(bits);
    for (const Placement& p : PLACEMENTS) {
        for (bool transparency : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "at (" << p.x << ", " << p.y << ") " << p.width << "x" << p.height << " offset "
                         << p.blockOffset << (transparency ? " transparent" : ""));
            const Outcome block = PutAndGet(profile, bits, p, transparency, Side::Block);
            const Outcome rows = PutAndGet(profile, bits, p, transparency, Side::Rows);
            EXPECT_EQ(block.windowRequests, rows.windowRequests);
            EXPECT_EQ(block.windowPosition, rows.windowPosition);
            EXPECT_TRUE(block.block == rows.block) << "the blocks read back differ";
            ASSERT_TRUE(block.vram == rows.vram) << "the screens differ";

            // And the picture itself: a pixel inside the clip is the block's unless transparent.
            const std::vector<uint8_t> pixels = BlockPixels(p, bpp);
            int drawn = 0;
            for (int row = 0; row < p.height; ++row)
                for (int column = 0; column < p.width; ++column) {
                    const int x = p.x + column, y = p.y + row;
                    if (x < p.clipLeft || x >= p.clipRight || y < p.clipTop || y >= p.clipBottom) continue;
                    const uint8_t* source = &pixels[size_t(row * p.width + column) * bpp];
                    uint32_t v = 0;
                    for (int b = 0; b < bpp; ++b) v |= uint32_t(source[b]) << (8 * b);
                    if (transparency && v == TRANSPARENT_VALUE) continue;
                    const size_t at = size_t(y) * block.bytesPerLine + size_t(x) * bpp;
                    for (int b = 0; b < bpp; ++b) ASSERT_EQ(block.vram[at + b], source[b]) << x << ", " << y;
                    ++drawn;
                }
            EXPECT_GT(drawn, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DepthsAndGranularities, BlockRows,
                         ::testing::Combine(::testing::Values("svga", "granularity-4k"),
                                            ::testing::Values(8, 15, 16, 24, 32)));

} // namespace
