/// \file
/// Span kernels: runs of pixels at far addresses, one call per run, the depth decided once.
///
/// The run kernels trust their callers: a run does not cross the end of its 64 KB segment
/// (offset + bytes <= 65536), because callers clip and split runs at block ends and take the
/// pixel-by-pixel path there.  Memory is walked page by page through platform::ReadRunAt/WriteRunAt.
#pragma once

#include <cstdint>
#include <cstring>

#include "gfx/target.h"
#include "platform/platform.h"

namespace gfx {

/// Fills `byteCount` bytes at segment:offset with the pixel `value` repeated (bytesPerPixel 1..4;
/// at 3 bytes the sequence blue, green, red from the first byte; the last pixel may be cut short).
/// \param segment, offset far address of the run; offset + byteCount <= 65536.
/// \param byteCount the bytes to fill.
/// \param value the packed pixel, its low bytesPerPixel bytes used.
/// \param bytesPerPixel 1 to 4.
void FillRun(uint16_t segment, uint16_t offset, uint32_t byteCount, uint32_t value, uint16_t bytesPerPixel);
/// `n` bytes of `value` from host pointer p: a row of up to 64 one-byte pixels by a few
/// overlapping stores, without a call (most rows of boxes, buttons and short lines), longer ones
/// by memset.
/// \param p host pointer to n writable bytes.
/// \param n the bytes.
/// \param value the byte.
inline void FillHostBytes(uint8_t* p, uint32_t n, uint8_t value) {
    if (n > 64) {
        std::memset(p, value, n);
        return;
    }
    const uint64_t word = uint64_t(value) * 0x0101010101010101ull;
    if (n >= 16) {
        const uint64_t pair[2] = {word, word};
        std::memcpy(p, pair, 16);
        std::memcpy(p + n - 16, pair, 16);
        if (n > 32) {
            std::memcpy(p + 16, pair, 16);
            std::memcpy(p + n - 32, pair, 16);
        }
    } else if (n >= 8) {
        std::memcpy(p, &word, 8);
        std::memcpy(p + n - 8, &word, 8);
    } else if (n >= 4) {
        std::memcpy(p, &word, 4);
        std::memcpy(p + n - 4, &word, 4);
    } else if (n > 0) {
        p[0] = value;
        p[n / 2] = value;
        p[n - 1] = value;
    }
}
/// Copies `byteCount` bytes between far addresses (the runs must not overlap).
/// \param sourceSegment, sourceOffset far address of the source run.
/// \param destinationSegment, destinationOffset far address of the destination run.
/// \param byteCount the bytes; neither run may cross the end of its segment.
void CopyRun(uint16_t sourceSegment, uint16_t sourceOffset, uint16_t destinationSegment,
             uint16_t destinationOffset, uint32_t byteCount);
/// Copies `count` pixels, leaving the destination pixel alone wherever (source pixel AND
/// compareMask) equals `transparent`.
/// \param sourceSegment, sourceOffset far address of the source pixels.
/// \param destinationSegment, destinationOffset far address of the destination pixels.
/// \param count the pixels.
/// \param bytesPerPixel 1 to 4.
/// \param transparent the value (after the mask) that is not copied.
/// \param compareMask ANDed with each source pixel before the comparison (00FFFFFFh ignores a
///        4-byte pixel's top byte).
void CopyRunTransparent(uint16_t sourceSegment, uint16_t sourceOffset, uint16_t destinationSegment,
                        uint16_t destinationOffset, uint32_t count, uint16_t bytesPerPixel,
                        uint32_t transparent, uint32_t compareMask = 0xFFFFFFFFu);

/// CopyRunTransparent's one-byte pixels between host pointers: bytes whose (value AND the mask's
/// low byte) equals `transparent` leave the target byte alone.
/// \param destination, source host pointers to count bytes each.
/// \param count the bytes.
/// \param transparent, compareMask as CopyRunTransparent takes them.
void CopyBytesTransparent(uint8_t* destination, const uint8_t* source, uint32_t count, uint32_t transparent,
                          uint32_t compareMask);
/// The same for pixels of 1 to 4 bytes: a pixel whose (value AND compareMask) equals `transparent`
/// leaves its target bytes as they were.  2- and 4-byte pixels go 16 bytes at a time.
/// \param destination, source host pointers to count * bytesPerPixel bytes each.
/// \param count the pixels.
/// \param bytesPerPixel 1 to 4.
/// \param transparent, compareMask as CopyRunTransparent takes them.
void CopyPixelsTransparent(uint8_t* destination, const uint8_t* source, uint32_t count,
                           uint16_t bytesPerPixel, uint32_t transparent, uint32_t compareMask);

/// `rows` rows of `bytes` bytes between host pointers, each row `toStride` (`fromStride`) bytes
/// after the one before: the bytes of a memmove per row, in order.
/// \param to, toStride the first destination row and the distance between rows.
/// \param from, fromStride the first source row and the distance between rows.
/// \param bytes the bytes of each row.
/// \param rows the number of rows.
void CopyRows(uint8_t* to, uint32_t toStride, const uint8_t* from, uint32_t fromStride, uint32_t bytes,
              uint32_t rows);

// Rows of pixels on the current target.  Each entry starts at a linear target address whose block
// is already in view and decides once whether the row ends before its block does: such a row goes
// to the run kernels above in one call, any other is walked across the block ends.  Each returns
// the address after the row.  Callers clip.  (The inline part of the put and the get is their
// fast path for the in-page row of one-byte pixels.)

/// The general case of the row entries, out of line: a row that ends before its block does goes
/// to the run kernels in one call; any other is walked across the block ends, the next block
/// brought into view whenever the address passes a block end (after the last pixel too), a 3-byte
/// pixel across a block end moved byte by byte.  FillTargetPixels is that walk for fills, also
/// over whole lines back to back.
/// \param address linear target address of the first pixel, its block in view.
/// \param count the pixels.
/// \param value the packed pixel.
/// \returns the address after the last pixel.
uint32_t FillTargetPixels(uint32_t address, uint32_t count, uint32_t value);
/// PutTargetPixels's general case (see FillTargetPixels).
/// \param address linear target address of the first pixel, its block in view.
/// \param sourceSegment, sourceOffset far address of the pixels.
/// \param count the pixels.
/// \param transparency whether pixels equal to `transparent` are skipped.
/// \param transparent, compareMask as CopyRunTransparent takes them.
/// \returns the address after the last pixel.
uint32_t PutTargetPixelsOutOfLine(uint32_t address, uint16_t sourceSegment, uint16_t sourceOffset,
                                  uint32_t count, bool transparency, uint32_t transparent,
                                  uint32_t compareMask);
/// GetTargetPixels's general case (see FillTargetPixels).
/// \param address linear target address of the first pixel, its block in view.
/// \param destinationSegment, destinationOffset far address of room for the pixels.
/// \param count the pixels.
/// \returns the address after the last pixel.
uint32_t GetTargetPixelsOutOfLine(uint32_t address, uint16_t destinationSegment, uint16_t destinationOffset,
                                  uint32_t count);

/// True when `bytes` bytes from target address `address` end before the last byte of its block.
/// \param address linear target address.
/// \param bytes the run's length.
/// \returns whether the run stays in the block with room to spare.
inline bool EndsInBlock(uint32_t address, uint32_t bytes) {
    return (address & 0xFFFF) + bytes < 0x10000;
}

/// True when rows of `count` pixels are whole lines of the target: rows one under the other then
/// lie back to back, and one FillTargetPixels over them all gives the same bytes and the same block
/// moves, in the same order, as one row at a time.
/// \param count pixels of a row.
/// \returns whether count pixels fill a line of the target exactly.
inline bool WholeLines(uint32_t count) {
    return count * lib.bytesPerPixel == lib.bytesPerLine;
}

/// Writes `count` pixels of the packed value `value`.
/// \param address linear target address of the first pixel, its block in view; callers clip.
/// \param count the pixels.
/// \param value the packed pixel.
/// \returns the address after the row.
inline uint32_t FillTargetRow(uint32_t address, uint32_t count, uint32_t value) {
    const uint32_t bytes = count * lib.bytesPerPixel;
    if (!EndsInBlock(address, bytes)) return FillTargetPixels(address, count, value);
    FillRun(lib.targetSegment, uint16_t(address), bytes, value, lib.bytesPerPixel);
    return address + bytes;
}

/// Writes `count` pixels from the buffer; with `transparency`, pixels whose (value AND compareMask)
/// equals `transparent` are skipped.  The common row (an image block's row, a cursor cell's row)
/// ends before its block does and lies inside one page on both sides: it is copied or blended in
/// place.
/// \param address linear target address of the first pixel, its block in view; callers clip.
/// \param sourceSegment, sourceOffset far address of the pixels.
/// \param count the pixels.
/// \param transparency whether pixels equal to `transparent` are skipped.
/// \param transparent, compareMask as CopyRunTransparent takes them.
/// \returns the address after the row.
inline uint32_t PutTargetPixels(uint32_t address, uint16_t sourceSegment, uint16_t sourceOffset,
                                uint32_t count, bool transparency, uint32_t transparent,
                                uint32_t compareMask) {
    const uint16_t bytesPerPixel = lib.bytesPerPixel;
    const uint32_t bytes = count * bytesPerPixel;
    if (EndsInBlock(address, bytes)) {
        const platform::ReadableRun from = platform::ReadRunAt(sourceSegment, sourceOffset);
        const platform::WritableRun to = platform::WriteRunAt(lib.targetSegment, uint16_t(address));
        if (from.length >= bytes && to.length >= bytes) {
            if (transparency)
                CopyPixelsTransparent(to.data, from.data, count, bytesPerPixel, transparent, compareMask);
            else
                std::memmove(to.data, from.data, bytes);
            return address + bytes;
        }
    }
    return PutTargetPixelsOutOfLine(address, sourceSegment, sourceOffset, count, transparency, transparent,
                                    compareMask);
}

/// Reads `count` pixels into the buffer; the in-page row in place, as above.
/// \param address linear target address of the first pixel, its block in view; callers clip.
/// \param destinationSegment, destinationOffset far address of room for the pixels.
/// \param count the pixels.
/// \returns the address after the row.
inline uint32_t GetTargetPixels(uint32_t address, uint16_t destinationSegment, uint16_t destinationOffset,
                                uint32_t count) {
    const uint32_t bytes = count * lib.bytesPerPixel;
    if (EndsInBlock(address, bytes)) {
        const platform::ReadableRun from = platform::ReadRunAt(lib.targetSegment, uint16_t(address));
        const platform::WritableRun to = platform::WriteRunAt(destinationSegment, destinationOffset);
        if (from.length >= bytes && to.length >= bytes) {
            std::memmove(to.data, from.data, bytes);
            return address + bytes;
        }
    }
    return GetTargetPixelsOutOfLine(address, destinationSegment, destinationOffset, count);
}

// ---------------------------------------------------------------------------------------------
// Pixel-by-pixel loops (lines, outline sides, text)
// ---------------------------------------------------------------------------------------------

/// Straight runs of one-byte pixels, written one pixel at a time in their own order: `count`
/// pixels from linear target address `address`, each `step` bytes after the one before (+1 or -1
/// along a row, +bytesPerLine or -bytesPerLine down or up a column).  The block of every pixel is
/// brought into view before the pixel is written, so the window moves and EMS maps are those of a
/// ShowBlock per pixel.  No clipping; the addresses must stay within 0..4 GB.
/// \param address linear target address of the first pixel.
/// \param step the distance to the next pixel in bytes.
/// \param count the pixels.
/// \param value the pixel.
void WriteBytePixelRun(uint32_t address, int32_t step, uint32_t count, uint8_t value);
/// Pairs of one-byte pixels, row by row: at `address` and `address + gap`, then `step` bytes
/// further for each of `count` rows (the two sides of an outline); the left pixel of a row first.
/// \param address linear target address of the first left pixel.
/// \param gap the bytes from a left pixel to its right one.
/// \param step the bytes from one row to the next.
/// \param count the rows.
/// \param value the pixel.
void WriteBytePixelPairs(uint32_t address, uint32_t gap, uint32_t step, uint32_t count, uint8_t value);

} // namespace gfx
