/*
 * Copies raw pixels between the drawing target and blocks or rows held at far addresses. Captures
 * and draws follow the same path: clip the coordinates, move the memory offset past the
 * clipped-off pixels, turn the first visible pixel into a target address, bring its 64 KB block
 * into view, then hand whole rows to the gfx transfer calls. The pixel size, clip rectangle and
 * transparent value come from the shared gfx state, so a block must be drawn with the pixel size
 * it was captured with.
 */
#include "images/image_blocks.h"

#include <utility>

#include "gfx/spans.h"
#include "gfx/vesa.h"
#include "platform/platform.h"

namespace images {

using gfx::lib;

uint32_t ImageSize(int16_t width, int16_t height) {
    // This product is kept to 16 bits, so the size is exact only while height * bytesPerPixel
    // stays below 65536. For 640 x 480 at 2 bytes: 960 * 640 + 4 = 614404.
    uint16_t columnBytes = uint16_t(uint16_t(height) * lib.bytesPerPixel);
    return uint32_t(columnBytes) * uint16_t(width) + IMAGE_HEADER_BYTES;
}

void SetTransparentColour(int32_t colour) {
    // A negative value is stored unpacked because its sign is the off switch that PutRow tests.
    if (colour < 0)
        lib.transparentColour = colour;
    else
        lib.transparentColour = int32_t(gfx::ColourToPixel(colour));
}

void ImageGet(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t blockOffset, uint16_t blockSegment) {
    int16_t left = x1, right = x2, top = y1, bottom = y2;
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    if (right < 0 || bottom < 0) return;

    // The header and rowBytes are taken before clipping, so the block keeps its full layout and
    // ImagePut steps through it with the same row length.
    platform::PokeWord(blockSegment, blockOffset, uint16_t(right - left));
    platform::PokeWord(blockSegment, uint16_t(blockOffset + 2), uint16_t(bottom - top));
    const uint16_t bytesPerPixel = lib.bytesPerPixel;
    const uint16_t rowBytes = uint16_t((right - left + 1) * bytesPerPixel);
    uint16_t destination = uint16_t(blockOffset + IMAGE_HEADER_BYTES);

    // Gets clip to the whole surface, not to the clip rectangle.
    const int32_t width = lib.surfaceWidth, height = lib.surfaceHeight;
    if (right >= width) right = int16_t(width - 1);
    if (left < 0) {
        // With left = -3 at 2 bytes per pixel, each row starts 6 bytes further in, leaving room
        // for the three missing columns.
        destination = uint16_t(destination + uint16_t(-left) * bytesPerPixel);
        left = 0;
    }
    if (left >= width || top >= height) return;
    const uint32_t count = uint32_t(right - left + 1);

    // The destination advances in the loop header so that rows skipped by continue still use up
    // their space: with top = -2, surface row 0 lands two rowBytes into the pixels. The 32-bit
    // counter lets a bottom of 32767 end the loop.
    for (int32_t y = top; y <= bottom; ++y, destination = uint16_t(destination + rowBytes)) {
        if (y < 0 || y >= height) continue;
        uint32_t address = gfx::PixelAddress(left, int16_t(y));
        gfx::ShowBlock(uint16_t(address >> 16));
        gfx::GetTargetPixels(address, blockSegment, destination, count);
    }
}

namespace {

// The row copy of ImagePut and PutPixelRow: one run when no pixel needs a test, else pixel by
// pixel with the transparent value skipped.  Returns the address after the row.
uint32_t PutRow(uint32_t address, uint16_t sourceSegment, uint16_t sourceOffset, uint32_t count,
                uint32_t compareMask) {
    const bool transparency = lib.transparentColour >= 0;
    return gfx::PutTargetPixels(address, sourceSegment, sourceOffset, count, transparency,
                                uint32_t(lib.transparentColour), compareMask);
}

} // namespace

void ImagePut(int16_t x, int16_t y, uint16_t blockOffset, uint16_t blockSegment) {
    const int16_t maxX = int16_t(platform::PeekWord(blockSegment, blockOffset));
    const int16_t maxY = int16_t(platform::PeekWord(blockSegment, uint16_t(blockOffset + 2)));
    // A header with a negative extent describes no pixels.
    if (maxX < 0 || maxY < 0) return;
    const uint16_t bytesPerPixel = lib.bytesPerPixel;
    int16_t left = x, right = int16_t(x + maxX), top = y, bottom = int16_t(y + maxY);
    const uint16_t rowBytes = uint16_t((maxX + 1) * bytesPerPixel);
    uint16_t source = uint16_t(blockOffset + IMAGE_HEADER_BYTES);

    if (right < lib.clipLeft || bottom < lib.clipTop) return;
    if (right >= lib.clipRight) right = int16_t(lib.clipRight - 1);
    if (left < lib.clipLeft) {
        source = uint16_t(source + uint16_t(lib.clipLeft - left) * bytesPerPixel);
        left = lib.clipLeft;
    }
    if (left >= lib.clipRight || top >= lib.clipBottom) return;
    if (right < left || bottom < top) return; // a wrapped 16-bit corner
    const uint32_t count = uint32_t(right - left + 1);
    const uint16_t visibleBytes = uint16_t(count * bytesPerPixel);
    // The clipped-off bytes of a source row. A 100-pixel row at 2 bytes with 60 pixels visible
    // gives 200 - 120 = 80. destinationGap does the same for the target line.
    const uint16_t sourceGap = uint16_t(rowBytes - visibleBytes);
    const int32_t destinationGap = int32_t(lib.bytesPerLine) - visibleBytes;

    if (top < lib.clipTop) {
        // Whole clipped rows are passed over by the full rowBytes, not by the visible part.
        source = uint16_t(source + uint16_t(lib.clipTop - top) * rowBytes);
        top = lib.clipTop;
    }
    if (bottom >= lib.clipBottom) bottom = int16_t(lib.clipBottom - 1);

    uint32_t address = gfx::PixelAddress(left, top);
    gfx::ShowBlock(uint16_t(address >> 16));
    for (int32_t row = top; row <= bottom; ++row) {
        address = PutRow(address, blockSegment, source, count, 0xFFFFFFFFu);
        source = uint16_t(source + visibleBytes + sourceGap);
        // PutRow returns the address just after the row, so only the gap to the next line is
        // checked here for a block change: 1FFF0h plus a gap of 40h gives 20030h, and block 2 must
        // be shown.
        uint16_t block = uint16_t(address >> 16);
        address = uint32_t(int32_t(address) + destinationGap);
        if (uint16_t(address >> 16) != block) gfx::ShowBlock(uint16_t(address >> 16));
    }
}

void PutPixelRow(int16_t y, int16_t x1, int16_t x2, uint16_t pixelsOffset, uint16_t pixelsSegment) {
    gfx::ClippedRow row;
    if (!gfx::ClipRow(y, x1, x2, row)) return;
    pixelsOffset = uint16_t(pixelsOffset + uint16_t(row.skipped) * lib.bytesPerPixel);

    uint32_t address = gfx::PixelAddress(row.left, y);
    gfx::ShowBlock(uint16_t(address >> 16));
    const uint32_t count = uint32_t(row.right - row.left + 1);
    // A 4-byte pixel is compared without its top byte.
    PutRow(address, pixelsSegment, pixelsOffset, count, lib.bytesPerPixel == 4 ? 0x00FFFFFFu : 0xFFFFFFFFu);
}

void GetPixelRow(int16_t y, int16_t x1, int16_t x2, uint16_t pixelsOffset, uint16_t pixelsSegment) {
    // Gets clip to the whole surface, not to the clip rectangle.
    gfx::ClippedRow row;
    if (!gfx::ClipRow(y, x1, x2, 0, 0, lib.surfaceWidth, lib.surfaceHeight, row)) return;
    // Visible pixels keep their unclipped place in the buffer: 5 skipped columns at 4 bytes move
    // the start by 20 bytes.
    pixelsOffset = uint16_t(pixelsOffset + uint16_t(row.skipped) * lib.bytesPerPixel);

    uint32_t address = gfx::PixelAddress(row.left, y);
    gfx::ShowBlock(uint16_t(address >> 16));
    gfx::GetTargetPixels(address, pixelsSegment, pixelsOffset, uint32_t(row.right - row.left + 1));
}

} // namespace images
