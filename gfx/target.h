/// \file
/// The drawing target: the visible screen or an EmsScreen, as the primitives address it.
///
/// A pixel position becomes a 32-bit linear byte address on the current target; its upper 16 bits
/// select a 64 KB block and its lower 16 bits the offset in the window at targetSegment.  A block
/// is brought into view by a VESA window move (screen) or by mapping four EMS pages (EmsScreen).
/// Both moves compare with their caches first, so pixels in one block cost one request.
#pragma once

#include <cstdint>

#include "gfx/state.h"
#include "platform/platform.h"

namespace gfx {

constexpr uint16_t SCREEN_SEGMENT = 0xA000;

// --- bringing a block into view ---------------------------------------------------------------

/// Moves VESA windows A and B to 64 KB block `block` unless windowPosition already shows it.
void SelectBank(uint16_t block);
/// Maps the four EMS pages of block `block` of targetEmsHandle unless mappedEmsBlock holds it.
void MapEmsBlock(uint16_t block);
/// SelectBank on the screen, MapEmsBlock on an EmsScreen; the cache test is inline, so a block
/// already in view costs no call.
inline void ShowBlock(uint16_t block) {
    if (lib.targetSegment == SCREEN_SEGMENT) {
        if (uint16_t(block << lib.granularityShift) != lib.windowPosition) SelectBank(block);
    } else if (int16_t(block) != lib.mappedEmsBlock) {
        MapEmsBlock(block);
    }
}
/// ShowBlock kept out of line and cold: inlined into a pixel loop, its rare calls would make the
/// compiler spill the loop's variables around every pixel.
[[gnu::cold]] void ShowBlockOutOfLine(uint16_t block);

// --- the target as a pixel loop needs it -------------------------------------------------------

/// The target copied out of the library state once per call.  A store through a host pointer may
/// alias anything as far as the compiler knows, so a loop that read the state directly would load
/// every field again after each pixel.  Nothing but the loop's own ShowBlock calls changes the
/// state while it runs.
struct PixelTarget {
    platform::PageView pages; // the write side
    uint16_t segment;
    uint16_t bytesPerPixel;
    uint16_t bytesPerLine;
    uint16_t originX, originY;
    uint8_t pixelShift;
    bool extraColumn; // 24 bits per pixel: x is added once more
    int16_t clipLeft, clipTop, clipRight, clipBottom;
    int32_t blockInView; // block this loop last brought into view; -1 before the first pixel
};

/// The current target's fields as a pixel loop needs them, copied once.
inline PixelTarget CurrentPixelTarget() {
    return {platform::WritablePages(),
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

// --- addresses, clip test, pixel values ----------------------------------------------------------

/// The address rule.  Byte offset of column x inside a row: x << pixelShift, plus x again at 24
/// bits (16-bit result).
inline uint16_t ColumnOffset(uint16_t x, uint8_t pixelShift, bool extraColumn) {
    uint16_t bytes = uint16_t(x << pixelShift);
    if (extraColumn) bytes = uint16_t(bytes + x);
    return bytes;
}
/// Linear byte address of (x, y) on the target: (y + originY) * bytesPerLine + column offset of
/// (x + originX), 16-bit sums and a 16 x 16 -> 32-bit product.  Moves nothing.
inline uint32_t PixelAddress(const PixelTarget& t, int16_t x, int16_t y) {
    const uint16_t row = uint16_t(uint16_t(y) + t.originY);
    return uint32_t(row) * t.bytesPerLine +
           ColumnOffset(uint16_t(uint16_t(x) + t.originX), t.pixelShift, t.extraColumn);
}
///@{
/// The same from the library state.
inline uint16_t ColumnOffset(int16_t x) {
    return ColumnOffset(uint16_t(x), lib.pixelShift, lib.bitsPerPixel == 24);
}
inline uint32_t PixelAddress(int16_t x, int16_t y) {
    return PixelAddress(CurrentPixelTarget(), x, y);
}
///@}

///@{
/// True when (x, y) lies inside the clip rectangle (left and top inclusive, right and bottom not).
inline bool InsideClip(const PixelTarget& t, int16_t x, int16_t y) {
    return x >= t.clipLeft && x < t.clipRight && y >= t.clipTop && y < t.clipBottom;
}
inline bool InsideClip(int16_t x, int16_t y) {
    return InsideClip(CurrentPixelTarget(), x, y);
}
///@}

/// Sets the clip rectangle, comparing as unsigned 16-bit numbers (a negative value exceeds every
/// limit): x values beyond surfaceWidth become surfaceWidth, y values beyond surfaceHeight become
/// surfaceHeight - 1; the corners are then ordered.  x2 and y2 are exclusive.
/// \warning This is not a clamp.  On 640 x 480, (0, 0, 640, 481) gives a bottom of 479, which
///          clips the last row away, and a negative corner counts as huge: (-10, -10, 200, 200)
///          gives (200, 200)-(640, 479), the opposite area.  Pass corners within 0..width and
///          0..height; (0, 0, width, height) is the whole surface.  A mode set resets it.
void SetClipRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2);

/// A row of pixels after ClipRow: the columns left to draw and how many were cut off on the left.
struct ClippedRow {
    int16_t left, right;
    int32_t skipped;
};
/// Clips the row from x1 to x2 (inclusive, either order) on row y to the columns low..high - 1
/// and the rows top..bottom - 1.  False when nothing is left.
inline bool ClipRow(int16_t y, int16_t x1, int16_t x2, int32_t low, int32_t top, int32_t high, int32_t bottom,
                    ClippedRow& row) {
    int32_t left = x1 < x2 ? x1 : x2, right = x1 < x2 ? x2 : x1;
    if (right >= high) right = high - 1;
    row.skipped = left < low ? low - left : 0;
    if (left < low) left = low;
    if (right < low || left >= high || y < top || y >= bottom) return false;
    row.left = int16_t(left);
    row.right = int16_t(right);
    return true;
}
/// The same against the clip rectangle.
inline bool ClipRow(int16_t y, int16_t x1, int16_t x2, ClippedRow& row) {
    return ClipRow(y, x1, x2, lib.clipLeft, lib.clipTop, lib.clipRight, lib.clipBottom, row);
}

/// Packs a colour argument into a pixel value: 15- and 16-bit packing, unchanged at other depths.
/// -1 packs to 1FFFFFh at 15 and 16 bits; only the low 16 bits are ever written there.
inline uint32_t ColourToPixel(int32_t colour) {
    uint32_t c = uint32_t(colour);
    switch (lib.bitsPerPixel) {
    case 15: return ((c >> 16) & 0x7FF) * 1024 + ((c >> 8) & 0x1F) * 32 + (c & 0x1F);
    case 16: return ((c >> 16) & 0x3FF) * 2048 + ((c >> 8) & 0x3F) * 32 + (c & 0x1F);
    default: return c;
    }
}

// --- the one-pixel write -----------------------------------------------------------------------

/// The general write: brings the block of linear address `address` into view and writes
/// bytesPerPixel bytes of `value`, a 3-byte pixel byte by byte across a block end.  No clip test.
void WritePixelAt(uint32_t address, uint32_t value);
/// The matching read: bytesPerPixel bytes at `address`, zero-extended, across a block end too.
uint32_t ReadPixelAt(uint32_t address);

/// The low BYTES bytes of `value` at p, little-endian.
template <uint16_t BYTES>
inline void StorePixel(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value);
    if constexpr (BYTES >= 2) p[1] = uint8_t(value >> 8);
    if constexpr (BYTES >= 3) p[2] = uint8_t(value >> 16);
    if constexpr (BYTES >= 4) p[3] = uint8_t(value >> 24);
}

/// The one-pixel write of a pixel loop, for BYTES == t.bytesPerPixel.  ShowBlock runs whenever the
/// block differs from the previous pixel's, so the window moves and EMS maps are exactly those of a
/// ShowBlock per pixel (ShowBlock skips a block already in view).  A pixel inside one page is one
/// store; one across a page or block end takes the general write.
template <uint16_t BYTES>
inline void WritePixel(PixelTarget& t, uint32_t address, uint32_t value) {
    const uint16_t block = uint16_t(address >> 16);
    if (int32_t(block) != t.blockInView) [[unlikely]] {
        ShowBlockOutOfLine(block);
        t.blockInView = block;
    }
    const uint16_t offset = uint16_t(address);
    const uint32_t linear = platform::LinearAddress(t.segment, offset);
    if (BYTES == 1 || ((linear & 0x3FFF) <= platform::PAGE_SIZE - BYTES && offset <= 0x10000 - BYTES))
        [[likely]] {
        StorePixel<BYTES>(t.pages.At(linear), value);
        return;
    }
    /// The general write may bring the next block into view; the next pixel then asks again.
    WritePixelAt(address, value);
    t.blockInView = -1;
}

/// Runs `body.template operator()<BYTES>()` with BYTES = bytesPerPixel (1 to 4): the depth chosen
/// once, before a pixel loop.
template <typename Body>
inline void WithPixelBytes(uint16_t bytesPerPixel, Body&& body) {
    switch (bytesPerPixel) {
    case 1: body.template operator()<1>(); break;
    case 2: body.template operator()<2>(); break;
    case 3: body.template operator()<3>(); break;
    default: body.template operator()<4>(); break;
    }
}

} // namespace gfx
