// Span kernels: runs of pixels at far addresses, one call per run, the depth decided once.
//
// A run must not cross the end of its 64 KB segment (offset + bytes <= 65536); callers split runs
// at block ends and take the pixel-by-pixel path there.  Memory is walked page by page through
// platform::ReadRunAt/WriteRunAt.
#pragma once

#include <cstdint>
#include <cstring>

#include "gfx/target.h"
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

} // namespace gfx
