// Span kernels: runs of pixels at far addresses, one call per run, the depth decided once.
//
// A run must not cross the end of its 64 KB segment (offset + bytes <= 65536); callers split runs
// at block ends and take the pixel-by-pixel path there.  Memory is walked page by page through
// platform::ReadRunAt/WriteRunAt.
#pragma once

#include <cstdint>
#include <cstring>

#include "gfx/vesa.h"
#include "platform/platform.h"

namespace gfx {

// Fills `byteCount` bytes at segment:offset with the pixel `value` repeated (bytesPerPixel 1..4;
// at 3 bytes the sequence blue, green, red from the first byte; the last pixel may be cut short).
void FillRun(uint16_t segment, uint16_t offset, uint32_t byteCount, uint32_t value, uint16_t bytesPerPixel);
// Copies `byteCount` bytes between far addresses (the runs must not overlap).
void CopyRun(uint16_t sourceSegment, uint16_t sourceOffset, uint16_t destinationSegment,
             uint16_t destinationOffset, uint32_t byteCount);
// Copies `count` pixels, leaving the destination pixel alone wherever (source pixel AND
// compareMask) equals `transparent`.
void CopyRunTransparent(uint16_t sourceSegment, uint16_t sourceOffset, uint16_t destinationSegment,
                        uint16_t destinationOffset, uint32_t count, uint16_t bytesPerPixel,
                        uint32_t transparent, uint32_t compareMask = 0xFFFFFFFFu);

// CopyRunTransparent's one-byte pixels between host pointers: bytes whose (value AND the mask's
// low byte) equals `transparent` leave the target byte alone.
void CopyBytesTransparent(uint8_t* destination, const uint8_t* source, uint32_t count, uint32_t transparent,
                          uint32_t compareMask);

// Runs of pixels on the current target that may cross 64 KB blocks.  Each starts at a linear
// target address whose block is already in view, brings the next block into view whenever the
// address passes a block end (after the last pixel too), and returns the address after the run.
// A 3-byte pixel across a block end is moved byte by byte.  No clipping.

// Writes `count` pixels of the packed value `value`.
uint32_t FillTargetPixels(uint32_t address, uint32_t count, uint32_t value);
// Writes `count` pixels from the buffer; with `transparency`, pixels whose (value AND compareMask)
// equals `transparent` are skipped.
inline uint32_t PutTargetPixels(uint32_t address, uint16_t sourceSegment, uint16_t sourceOffset,
                                uint32_t count, bool transparency, uint32_t transparent,
                                uint32_t compareMask);
// Reads `count` pixels into the buffer.
inline uint32_t GetTargetPixels(uint32_t address, uint16_t destinationSegment, uint16_t destinationOffset,
                                uint32_t count);
// Their general case, out of line.
uint32_t PutTargetPixelsWalked(uint32_t address, uint16_t sourceSegment, uint16_t sourceOffset,
                               uint32_t count, bool transparency, uint32_t transparent, uint32_t compareMask);
uint32_t GetTargetPixelsWalked(uint32_t address, uint16_t destinationSegment, uint16_t destinationOffset,
                               uint32_t count);

// The common row of one-byte pixels (an image block's row, a cursor cell's row) ends before its
// block does and lies inside one page on both sides: it is copied or blended in place without a
// call, with the bytes and block changes of the general case.
inline uint32_t PutTargetPixels(uint32_t address, uint16_t sourceSegment, uint16_t sourceOffset,
                                uint32_t count, bool transparency, uint32_t transparent,
                                uint32_t compareMask) {
    if (lib.bytesPerPixel == 1 && (address & 0xFFFF) + count < 0x10000) {
        const platform::ReadableRun from = platform::ReadRunAt(sourceSegment, sourceOffset);
        const platform::WritableRun to = platform::WriteRunAt(lib.targetSegment, uint16_t(address));
        if (from.length >= count && to.length >= count) {
            if (transparency)
                CopyBytesTransparent(to.data, from.data, count, transparent, compareMask);
            else
                std::memmove(to.data, from.data, count);
            return address + count;
        }
    }
    return PutTargetPixelsWalked(address, sourceSegment, sourceOffset, count, transparency, transparent,
                                 compareMask);
}

inline uint32_t GetTargetPixels(uint32_t address, uint16_t destinationSegment, uint16_t destinationOffset,
                                uint32_t count) {
    if (lib.bytesPerPixel == 1 && (address & 0xFFFF) + count < 0x10000) {
        const platform::ReadableRun from = platform::ReadRunAt(lib.targetSegment, uint16_t(address));
        const platform::WritableRun to = platform::WriteRunAt(destinationSegment, destinationOffset);
        if (from.length >= count && to.length >= count) {
            std::memmove(to.data, from.data, count);
            return address + count;
        }
    }
    return GetTargetPixelsWalked(address, destinationSegment, destinationOffset, count);
}

// ---------------------------------------------------------------------------------------------
// Pixel-by-pixel loops (lines, outline sides, text)
// ---------------------------------------------------------------------------------------------

// Straight runs of one-byte pixels, written one pixel at a time in their own order: `count`
// pixels from linear target address `address`, each `step` bytes after the one before (+1 or -1
// along a row, +bytesPerLine or -bytesPerLine down or up a column).  The block of every pixel is
// brought into view before the pixel is written, so the window moves and EMS maps are those of a
// ShowBlock per pixel.  No clipping; the addresses must stay within 0..4 GB.
void WriteBytePixelRun(uint32_t address, int32_t step, uint32_t count, uint8_t value);
// Pairs of one-byte pixels, row by row: at `address` and `address + gap`, then `step` bytes
// further for each of `count` rows (the two sides of an outline); the left pixel of a row first.
void WriteBytePixelPairs(uint32_t address, uint32_t gap, uint32_t step, uint32_t count, uint8_t value);

// ShowBlock kept out of line and cold: inlined into a pixel loop, its rare calls would make the
// compiler spill the loop's variables around every pixel.
[[gnu::cold]] void ShowBlockOutOfLine(uint16_t block);

// The target as a pixel loop needs it, copied out of the library state once per call.  A store
// through a host pointer may alias anything as far as the compiler knows, so a loop that read the
// state directly would load every field again after each pixel.  Nothing but the loop's own
// ShowBlock calls changes the state while it runs.
struct PixelTarget {
    uint8_t* const* pages; // the page table's write side
    uint16_t segment;
    uint16_t bytesPerPixel;
    uint16_t bytesPerLine;
    uint16_t originX, originY;
    uint8_t pixelShift;
    bool extraColumn; // 24 bits per pixel: x is added once more
    int16_t clipLeft, clipTop, clipRight, clipBottom;
    int32_t blockInView; // block this loop last brought into view; -1 before the first pixel
};

inline PixelTarget CurrentPixelTarget() {
    return {platform::detail::writePages,
            lib.targetSegment,
            lib.bytesPerPixel,
            lib.bytesPerLine,
            lib.originX,
            lib.originY,
            lib.pixelShift,
            lib.bitsPerPixel == 24,
            lib.clipLeft,
            lib.clipTop,
            lib.clipRight,
            lib.clipBottom,
            -1};
}

inline bool InsideClip(const PixelTarget& t, int16_t x, int16_t y) {
    return x >= t.clipLeft && x < t.clipRight && y >= t.clipTop && y < t.clipBottom;
}

// PixelAddress from the copied state: the same 16-bit sums and 16 x 16 -> 32-bit product.
inline uint32_t PixelAddress(const PixelTarget& t, int16_t x, int16_t y) {
    const uint16_t row = uint16_t(uint16_t(y) + t.originY);
    const uint16_t column = uint16_t(uint16_t(x) + t.originX);
    uint16_t bytes = uint16_t(column << t.pixelShift);
    if (t.extraColumn) bytes = uint16_t(bytes + column);
    return uint32_t(row) * t.bytesPerLine + bytes;
}

// The one-pixel write.  ShowBlock runs whenever the block differs from the previous pixel's, so
// the window moves and EMS maps are exactly those of a ShowBlock per pixel (ShowBlock skips a
// block already in view).
inline void WritePixel(PixelTarget& t, uint32_t address, uint32_t value) {
    const uint16_t block = uint16_t(address >> 16);
    if (int32_t(block) != t.blockInView) [[unlikely]] {
        ShowBlockOutOfLine(block);
        t.blockInView = block;
    }
    const uint16_t offset = uint16_t(address);
    const uint32_t a = platform::detail::Linear(t.segment, offset);
    const uint32_t inPage = a & 0x3FFF;
    uint8_t* p = t.pages[a >> 14] + inPage;
    switch (t.bytesPerPixel) {
    case 1: *p = uint8_t(value); return;
    case 2:
        if (inPage <= platform::PAGE_SIZE - 2 && offset <= 0xFFFE) {
            p[0] = uint8_t(value), p[1] = uint8_t(value >> 8);
            return;
        }
        break;
    case 4:
        if (inPage <= platform::PAGE_SIZE - 4 && offset <= 0xFFFC) {
            p[0] = uint8_t(value), p[1] = uint8_t(value >> 8), p[2] = uint8_t(value >> 16),
            p[3] = uint8_t(value >> 24);
            return;
        }
        break;
    default: break;
    }
    // 3-byte pixels and pixels across a page: the general write, which may bring the next block
    // into view; the next pixel then asks ShowBlock again.
    WritePixelAt(address, value);
    t.blockInView = -1;
}

// WritePixel for one byte per pixel, with everything it needs in registers.
inline void WriteBytePixel(uint8_t* const* pages, uint16_t segment, int32_t& blockInView, uint32_t address,
                           uint8_t value) {
    const uint16_t block = uint16_t(address >> 16);
    if (int32_t(block) != blockInView) [[unlikely]] {
        ShowBlockOutOfLine(block);
        blockInView = block;
    }
    const uint32_t a = platform::detail::Linear(segment, uint16_t(address));
    pages[a >> 14][a & 0x3FFF] = value;
}

} // namespace gfx
