#include "images/image_blocks.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "gfx/spans.h"
#include "gfx/vesa.h"
#include "platform/platform.h"

namespace images {

using gfx::lib;

uint32_t ImageSize(int16_t width, int16_t height) {
    uint16_t columnBytes = uint16_t(uint16_t(height) * lib.bytesPerPixel);
    return uint32_t(columnBytes) * uint16_t(width) + IMAGE_HEADER_BYTES;
}

void SetTransparentColour(int32_t colour) {
    if (colour < 0)
        lib.transparentColour = colour;
    else
        lib.transparentColour = int32_t(gfx::ColourToPixel(colour));
}

namespace {

// How many rows of `bytes` bytes, each `stride` bytes after the one before, fit between `used` and
// `room` when the first starts at `used`.
inline uint32_t RowsWithin(uint32_t used, uint32_t room, uint32_t bytes, uint32_t stride) {
    if (used + bytes > room) return 0;
    if (stride == 0) return UINT32_MAX;
    return (room - bytes - used) / stride + 1;
}

// Of `rows` rows, the first ones from target address `address` (bytesPerLine apart) and block
// offset `offset` (`stride` apart) that end before the target's block does and lie inside one
// page on both sides: those a row copy takes in place, and between them no block changes.
inline uint32_t RowsInPlace(const gfx::PixelTarget& t, uint32_t address, uint16_t blockSegment,
                            uint16_t offset, uint32_t bytes, uint16_t stride, uint32_t rows) {
    const uint32_t targetInPage = platform::LinearAddress(t.segment, uint16_t(address)) & 0x3FFF;
    const uint32_t blockInPage = platform::LinearAddress(blockSegment, offset) & 0x3FFF;
    uint32_t n = std::min(rows, RowsWithin(address & 0xFFFF, 0xFFFF, bytes, t.bytesPerLine));
    n = std::min(n, RowsWithin(targetInPage, platform::PAGE_SIZE, bytes, t.bytesPerLine));
    n = std::min(n, RowsWithin(blockInPage, platform::PAGE_SIZE, bytes, stride));
    return std::min(n, RowsWithin(offset, 0x10000, bytes, stride));
}

} // namespace

void ImageGet(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t blockOffset, uint16_t blockSegment) {
    int16_t left = x1, right = x2, top = y1, bottom = y2;
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    if (right < 0 || bottom < 0) return;

    platform::PokeWord(blockSegment, blockOffset, uint16_t(right - left));
    platform::PokeWord(blockSegment, uint16_t(blockOffset + 2), uint16_t(bottom - top));
    const uint16_t bytesPerPixel = lib.bytesPerPixel;
    const uint16_t rowBytes = uint16_t((right - left + 1) * bytesPerPixel);
    uint16_t destination = uint16_t(blockOffset + IMAGE_HEADER_BYTES);

    // Gets clip to the whole surface, not to the clip rectangle.
    const int32_t width = lib.surfaceWidth, height = lib.surfaceHeight;
    if (right >= width) right = int16_t(width - 1);
    if (left < 0) {
        destination = uint16_t(destination + uint16_t(-left) * bytesPerPixel);
        left = 0;
    }
    if (left >= width || top >= height) return;
    const uint32_t count = uint32_t(right - left + 1);
    const uint32_t bytes = count * bytesPerPixel;
    // Rows above the surface keep their bytes; so do those below it, and nothing follows them.
    int32_t y = top;
    if (y < 0) {
        destination = uint16_t(destination + uint16_t(-y) * rowBytes);
        y = 0;
    }
    const int32_t last = bottom < height ? bottom : height - 1;

    // The target's fields in locals: the copies into the block may alias the library state.
    const gfx::PixelTarget t = gfx::CurrentPixelTarget();
    int32_t shown = -1; // the block last brought into view here
    while (y <= last) {
        const uint32_t address = gfx::PixelAddress(t, left, int16_t(y));
        if (int32_t(address >> 16) != shown) {
            shown = int32_t(address >> 16);
            gfx::ShowBlockOutOfLine(uint16_t(shown));
        }
        const uint32_t n =
            RowsInPlace(t, address, blockSegment, destination, bytes, rowBytes, uint32_t(last - y + 1));
        if (n == 0) {
            gfx::GetTargetPixelsOutOfLine(address, blockSegment, destination, count);
            shown = -1; // it may have moved on to the next block
            destination = uint16_t(destination + rowBytes);
            ++y;
            continue;
        }
        const uint8_t* from = platform::ReadRunAt(t.segment, uint16_t(address)).data;
        uint8_t* to = platform::WriteRunAt(blockSegment, destination).data;
        for (uint32_t i = 0; i < n; ++i, from += t.bytesPerLine, to += rowBytes)
            std::memmove(to, from, bytes);
        destination = uint16_t(destination + n * rowBytes);
        y += int32_t(n);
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
    const int32_t destinationGap = int32_t(lib.bytesPerLine) - visibleBytes;

    if (top < lib.clipTop) {
        source = uint16_t(source + uint16_t(lib.clipTop - top) * rowBytes);
        top = lib.clipTop;
    }
    if (bottom >= lib.clipBottom) bottom = int16_t(lib.clipBottom - 1);

    const gfx::PixelTarget t = gfx::CurrentPixelTarget();
    const bool transparency = lib.transparentColour >= 0;
    const uint32_t transparent = uint32_t(lib.transparentColour);
    uint32_t address = gfx::PixelAddress(t, left, top);
    gfx::ShowBlock(uint16_t(address >> 16));
    for (int32_t row = top; row <= bottom;) {
        // Rows that end before their block and lie in one page on both sides go in place.
        const uint32_t n =
            RowsInPlace(t, address, blockSegment, source, visibleBytes, rowBytes, uint32_t(bottom - row + 1));
        if (n > 0) {
            const uint8_t* from = platform::ReadRunAt(blockSegment, source).data;
            uint8_t* to = platform::WriteRunAt(t.segment, uint16_t(address)).data;
            if (transparency)
                for (uint32_t i = 0; i < n; ++i, from += rowBytes, to += t.bytesPerLine)
                    gfx::CopyPixelsTransparent(to, from, count, bytesPerPixel, transparent, 0xFFFFFFFFu);
            else
                for (uint32_t i = 0; i < n; ++i, from += rowBytes, to += t.bytesPerLine)
                    std::memmove(to, from, visibleBytes);
            address += (n - 1) * t.bytesPerLine + visibleBytes;
            source = uint16_t(source + n * rowBytes);
            row += int32_t(n);
        } else {
            address = gfx::PutTargetPixelsOutOfLine(address, blockSegment, source, count, transparency,
                                                    transparent, 0xFFFFFFFFu);
            source = uint16_t(source + rowBytes);
            ++row;
        }
        const uint16_t block = uint16_t(address >> 16);
        address = uint32_t(int32_t(address) + destinationGap);
        if (uint16_t(address >> 16) != block) gfx::ShowBlockOutOfLine(uint16_t(address >> 16));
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
    pixelsOffset = uint16_t(pixelsOffset + uint16_t(row.skipped) * lib.bytesPerPixel);

    uint32_t address = gfx::PixelAddress(row.left, y);
    gfx::ShowBlock(uint16_t(address >> 16));
    gfx::GetTargetPixels(address, pixelsSegment, pixelsOffset, uint32_t(row.right - row.left + 1));
}

} // namespace images
