// Span kernels: runs of pixels at far addresses, one call per run, the depth decided once.
//
// A run must not cross the end of its 64 KB segment (offset + bytes <= 65536); callers split runs
// at block ends and take the pixel-by-pixel path there.  Memory is walked page by page through
// platform::ReadRunAt/WriteRunAt.
#pragma once

#include <cstdint>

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

// Runs of pixels on the current target that may cross 64 KB blocks.  Each starts at a linear
// target address whose block is already in view, brings the next block into view whenever the
// address passes a block end (after the last pixel too), and returns the address after the run.
// A 3-byte pixel across a block end is moved byte by byte.  No clipping.

// Writes `count` pixels of the packed value `value`.
uint32_t FillTargetPixels(uint32_t address, uint32_t count, uint32_t value);
// Writes `count` pixels from the buffer; with `transparency`, pixels whose (value AND compareMask)
// equals `transparent` are skipped.
uint32_t PutTargetPixels(uint32_t address, uint16_t sourceSegment, uint16_t sourceOffset, uint32_t count,
                         bool transparency, uint32_t transparent, uint32_t compareMask);
// Reads `count` pixels into the buffer.
uint32_t GetTargetPixels(uint32_t address, uint16_t destinationSegment, uint16_t destinationOffset,
                         uint32_t count);

} // namespace gfx
