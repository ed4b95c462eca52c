#include "images/image_blocks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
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

namespace {

// Division of numbers below 65536 by a divisor below 65536 fixed for a call, as one multiply:
// with magic = ceil(2^32 / d) the quotient is exact in that range.  A divisor 0 divides nothing
// (its quotient is "as many as you like").
struct Divisor {
    uint64_t magic;
    explicit Divisor(uint32_t d) : magic(d == 0 ? 0 : ((uint64_t(1) << 32) + d - 1) / d) {}
    uint32_t Quotient(uint32_t x) const { return magic == 0 ? UINT32_MAX - 1 : uint32_t((x * magic) >> 32); }
};

// The rows between the target and a block that a copy takes in place: as many of `rows` as end
// before the target's block does and lie inside one page on both sides, the target's rows
// bytesPerLine (divided by `perLine`) apart from `address`, the block's `stride` (`perStride`)
// apart from `offset`.  0 when the first is not such a row.  No block changes between them.
struct RowsInPlace {
    uint32_t count;
    uint8_t* onTarget; // the first row's host bytes on each side
    uint8_t* inBlock;
};
// Bytes from linear address `linear` to the end of its page and of the pages after it that
// continue it in host memory (the window's pages into video memory, conventional memory), at most
// `limit`.  Rows inside that room are copied through one host pointer even across page ends.
inline uint32_t HostRoom(const platform::PageView& view, uint32_t linear, uint32_t limit) {
    constexpr uint32_t PAGES = 0x100000 / platform::PAGE_SIZE;
    uint32_t room = platform::PAGE_SIZE - (linear & 0x3FFF);
    for (uint32_t p = linear / platform::PAGE_SIZE; room < limit && p + 1 < PAGES;
         ++p, room += platform::PAGE_SIZE)
        if (reinterpret_cast<uintptr_t>(view.pages[p]) + platform::PAGE_SIZE !=
            reinterpret_cast<uintptr_t>(view.pages[p + 1]))
            break;
    return std::min(room, limit);
}

template <bool PUT>
inline RowsInPlace FindRowsInPlace(const gfx::PixelTarget& t, const Divisor& perLine,
                                   const Divisor& perStride, uint32_t address, uint16_t blockSegment,
                                   uint16_t offset, uint32_t bytes, uint32_t rows) {
    // Bytes from the first row's start to the nearest end a row must not cross, on each side: the
    // target's block (whose last byte a row must not reach, as for a span), the segment's wrap,
    // and the end of the memory that continues in host memory.
    const platform::PageView targetPages = PUT ? platform::WritablePages() : platform::ReadablePages();
    const platform::PageView blockPages = PUT ? platform::ReadablePages() : platform::WritablePages();
    const uint32_t targetRoom = HostRoom(targetPages, platform::LinearAddress(t.segment, uint16_t(address)),
                                         0xFFFFu - (address & 0xFFFF));
    const uint32_t blockRoom =
        HostRoom(blockPages, platform::LinearAddress(blockSegment, offset), 0x10000u - offset);
    if (targetRoom < bytes || blockRoom < bytes) return {0, nullptr, nullptr};
    const uint32_t n =
        std::min({rows, perLine.Quotient(targetRoom - bytes) + 1, perStride.Quotient(blockRoom - bytes) + 1});
    if (PUT)
        return {n, platform::WriteRunAt(t.segment, uint16_t(address)).data,
                const_cast<uint8_t*>(platform::ReadRunAt(blockSegment, offset).data)};
    return {n, const_cast<uint8_t*>(platform::ReadRunAt(t.segment, uint16_t(address)).data),
            platform::WriteRunAt(blockSegment, offset).data};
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
    const Divisor perLine(t.bytesPerLine), perStride(rowBytes);
    int32_t shown = -1; // the block last brought into view here
    while (y <= last) {
        const uint32_t address = gfx::PixelAddress(t, left, int16_t(y));
        if (int32_t(address >> 16) != shown) {
            shown = int32_t(address >> 16);
            gfx::ShowBlockOutOfLine(uint16_t(shown));
        }
        const RowsInPlace in = FindRowsInPlace<false>(t, perLine, perStride, address, blockSegment,
                                                      destination, bytes, uint32_t(last - y + 1));
        const uint32_t n = in.count;
        if (n == 0) {
            gfx::GetTargetPixelsOutOfLine(address, blockSegment, destination, count);
            shown = -1; // it may have moved on to the next block
            destination = uint16_t(destination + rowBytes);
            ++y;
            continue;
        }
        gfx::CopyRows(in.inBlock, rowBytes, in.onTarget, t.bytesPerLine, bytes, n);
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
    const Divisor perLine(t.bytesPerLine), perStride(rowBytes);
    uint32_t address = gfx::PixelAddress(t, left, top);
    gfx::ShowBlock(uint16_t(address >> 16));
    for (int32_t row = top; row <= bottom;) {
        // Rows that end before their block and lie in one page on both sides go in place.
        const RowsInPlace in = FindRowsInPlace<true>(t, perLine, perStride, address, blockSegment, source,
                                                     visibleBytes, uint32_t(bottom - row + 1));
        const uint32_t n = in.count;
        if (n > 0) {
            const uint8_t* from = in.inBlock;
            uint8_t* to = in.onTarget;
            if (transparency)
                for (uint32_t i = 0; i < n; ++i, from += rowBytes, to += t.bytesPerLine)
                    gfx::CopyPixelsTransparent(to, from, count, bytesPerPixel, transparent, 0xFFFFFFFFu);
            else
                gfx::CopyRows(to, t.bytesPerLine, from, rowBytes, visibleBytes, n);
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
    // Visible pixels keep their unclipped place in the buffer: 5 skipped columns at 4 bytes move
    // the start by 20 bytes.
    pixelsOffset = uint16_t(pixelsOffset + uint16_t(row.skipped) * lib.bytesPerPixel);

    uint32_t address = gfx::PixelAddress(row.left, y);
    gfx::ShowBlock(uint16_t(address >> 16));
    gfx::GetTargetPixels(address, pixelsSegment, pixelsOffset, uint32_t(row.right - row.left + 1));
}

uint32_t PutPixelRows(int16_t y, int16_t x1, int16_t x2, uint16_t pixelsOffset, uint16_t pixelsSegment,
                      uint32_t stride, uint32_t rows) {
    gfx::ClippedRow row;
    // Rows below the clip rectangle are not drawn; rows whose number wraps 16 bits are left to
    // the row at a time.
    const int32_t beforeWrap = 0x10000 - (int32_t(y) + lib.originY);
    if (rows == 0 || stride > 0xFFFF || beforeWrap <= 0 || !gfx::ClipRow(y, x1, x2, row)) return 0;
    rows = std::min<uint32_t>({rows, uint32_t(lib.clipBottom - y), uint32_t(beforeWrap)});
    const uint16_t bytesPerPixel = lib.bytesPerPixel;
    pixelsOffset = uint16_t(pixelsOffset + uint16_t(row.skipped) * bytesPerPixel);
    const gfx::PixelTarget t = gfx::CurrentPixelTarget();
    const uint32_t address = gfx::PixelAddress(t, row.left, y);
    gfx::ShowBlock(uint16_t(address >> 16));
    const uint32_t count = uint32_t(row.right - row.left + 1), bytes = count * bytesPerPixel;
    const RowsInPlace in = FindRowsInPlace<true>(t, Divisor(t.bytesPerLine), Divisor(stride), address,
                                                 pixelsSegment, pixelsOffset, bytes, rows);
    if (in.count == 0) return 0;
    const uint8_t* from = in.inBlock;
    uint8_t* to = in.onTarget;
    if (lib.transparentColour >= 0) {
        // A 4-byte pixel is compared without its top byte, as PutPixelRow compares it.
        const uint32_t mask = bytesPerPixel == 4 ? 0x00FFFFFFu : 0xFFFFFFFFu;
        for (uint32_t i = 0; i < in.count; ++i, from += stride, to += t.bytesPerLine)
            gfx::CopyPixelsTransparent(to, from, count, bytesPerPixel, uint32_t(lib.transparentColour), mask);
    } else {
        gfx::CopyRows(to, t.bytesPerLine, from, stride, bytes, in.count);
    }
    return in.count;
}

uint32_t GetPixelRows(int16_t y, int16_t x1, int16_t x2, uint16_t pixelsOffset, uint16_t pixelsSegment,
                      uint32_t stride, uint32_t rows) {
    gfx::ClippedRow row;
    const int32_t beforeWrap = 0x10000 - (int32_t(y) + lib.originY);
    if (rows == 0 || stride > 0xFFFF || beforeWrap <= 0 ||
        !gfx::ClipRow(y, x1, x2, 0, 0, lib.surfaceWidth, lib.surfaceHeight, row))
        return 0;
    rows = std::min<uint32_t>({rows, uint32_t(lib.surfaceHeight - y), uint32_t(beforeWrap)});
    const uint16_t bytesPerPixel = lib.bytesPerPixel;
    pixelsOffset = uint16_t(pixelsOffset + uint16_t(row.skipped) * bytesPerPixel);
    const gfx::PixelTarget t = gfx::CurrentPixelTarget();
    const uint32_t address = gfx::PixelAddress(t, row.left, y);
    gfx::ShowBlock(uint16_t(address >> 16));
    const uint32_t bytes = uint32_t(row.right - row.left + 1) * bytesPerPixel;
    const RowsInPlace in = FindRowsInPlace<false>(t, Divisor(t.bytesPerLine), Divisor(stride), address,
                                                  pixelsSegment, pixelsOffset, bytes, rows);
    if (in.count > 0) gfx::CopyRows(in.inBlock, stride, in.onTarget, t.bytesPerLine, bytes, in.count);
    return in.count;
}

} // namespace images
