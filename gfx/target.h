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
/// \param block the linear address's upper 16 bits (shifted by the window granularity).
void SelectBank(uint16_t block);
/// Maps the four EMS pages of block `block` of targetEmsHandle unless mappedEmsBlock holds it.
/// \param block the block: EMS pages 4 * block to 4 * block + 3.  Refused maps are ignored.
void MapEmsBlock(uint16_t block);
/// SelectBank on the screen, MapEmsBlock on an EmsScreen; the cache test is inline, so a block
/// already in view costs no call.
/// \param block the 64 KB block of a linear target address (address >> 16).
inline void ShowBlock(uint16_t block) {
    if (lib.targetSegment == SCREEN_SEGMENT) {
        if (uint16_t(block << lib.granularityShift) != lib.windowPosition) SelectBank(block);
    } else if (int16_t(block) != lib.mappedEmsBlock) {
        MapEmsBlock(block);
    }
}
/// ShowBlock kept out of line and cold: inlined into a pixel loop, its rare calls would make the
/// compiler spill the loop's variables around every pixel.
/// \param block as ShowBlock takes it.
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
/// \returns the copy, with blockInView -1.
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
/// \param x the column, already moved by the origin.
/// \param pixelShift log2 of the bytes per pixel (1 at 24 bits).
/// \param extraColumn true at 24 bits.
/// \returns the byte offset, modulo 65536.
inline uint16_t ColumnOffset(uint16_t x, uint8_t pixelShift, bool extraColumn) {
    uint16_t bytes = uint16_t(x << pixelShift);
    if (extraColumn) bytes = uint16_t(bytes + x);
    return bytes;
}
/// Linear byte address of (x, y) on the target: (y + originY) * bytesPerLine + column offset of
/// (x + originX), 16-bit sums and a 16 x 16 -> 32-bit product.  Moves nothing.
/// \param t the target (CurrentPixelTarget).
/// \param x, y the pixel, without clip test.
/// \returns the address: block in the upper 16 bits, window offset in the lower.
inline uint32_t PixelAddress(const PixelTarget& t, int16_t x, int16_t y) {
    const uint16_t row = uint16_t(uint16_t(y) + t.originY);
    return uint32_t(row) * t.bytesPerLine +
           ColumnOffset(uint16_t(uint16_t(x) + t.originX), t.pixelShift, t.extraColumn);
}
/// ColumnOffset from the library state.
/// \param x the column, already moved by the origin.
/// \returns the byte offset, modulo 65536.
inline uint16_t ColumnOffset(int16_t x) {
    return ColumnOffset(uint16_t(x), lib.pixelShift, lib.bitsPerPixel == 24);
}
/// PixelAddress from the library state.
/// \param x, y the pixel, without clip test.
/// \returns the linear byte address on the current target.
inline uint32_t PixelAddress(int16_t x, int16_t y) {
    return PixelAddress(CurrentPixelTarget(), x, y);
}

/// True when (x, y) lies inside the clip rectangle (left and top inclusive, right and bottom not).
/// \param t the target whose clip rectangle counts.
/// \param x, y the pixel.
/// \returns whether the pixel may be drawn.
inline bool InsideClip(const PixelTarget& t, int16_t x, int16_t y) {
    return x >= t.clipLeft && x < t.clipRight && y >= t.clipTop && y < t.clipBottom;
}
/// InsideClip against the library state's clip rectangle.
/// \param x, y the pixel.
/// \returns whether the pixel may be drawn.
inline bool InsideClip(int16_t x, int16_t y) {
    return InsideClip(CurrentPixelTarget(), x, y);
}

/// Sets the clip rectangle, comparing as unsigned 16-bit numbers (a negative value exceeds every
/// limit): x values beyond surfaceWidth become surfaceWidth, y values beyond surfaceHeight become
/// surfaceHeight - 1; the corners are then ordered.  x2 and y2 are exclusive.
/// \warning This is not a clamp.  On 640 x 480, (0, 0, 640, 481) gives a bottom of 479, which
///          clips the last row away, and a negative corner counts as huge: (-10, -10, 200, 200)
///          gives (200, 200)-(640, 479), the opposite area.  Pass corners within 0..width and
///          0..height; (0, 0, width, height) is the whole surface.  A mode set resets it.
/// \param x1, y1 one corner, inclusive: the first column and row drawn.
/// \param x2, y2 the other corner, exclusive: the first column and row not drawn.
/// \note Every drawing call of gfx/ and the puts of images/ clip against it; the gets and the
///       EMS stores clip against the surface instead.  Returning to the screen from an EmsScreen
///       (SelectScreenPage) resets it to the whole screen; selecting an EmsScreen
///       (images::SelectEmsScreen) sets its right and bottom to the EmsScreen's size and keeps its
///       left and top.
void SetClipRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2);

/// A row of pixels after ClipRow: the columns left to draw and how many were cut off on the left.
struct ClippedRow {
    int16_t left, right;
    int32_t skipped;
};
/// Clips the row from x1 to x2 (inclusive, either order) on row y to the columns low..high - 1
/// and the rows top..bottom - 1.  False when nothing is left.
/// \param y the row.
/// \param x1, x2 the inclusive ends.
/// \param low, top the first column and row kept.
/// \param high, bottom the first column and row cut (exclusive).
/// \param row receives the columns left and the count cut off on the left.
/// \returns true when something is left to draw.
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
/// \param y the row.
/// \param x1, x2 the inclusive ends.
/// \param row receives the columns left and the count cut off on the left.
/// \returns true when something is left to draw.
inline bool ClipRow(int16_t y, int16_t x1, int16_t x2, ClippedRow& row) {
    return ClipRow(y, x1, x2, lib.clipLeft, lib.clipTop, lib.clipRight, lib.clipBottom, row);
}

/// Packs a colour argument into a pixel value: 15- and 16-bit packing, unchanged at other depths.
/// -1 packs to 1FFFFFh at 15 and 16 bits; only the low 16 bits are ever written there.
/// \param colour a colour argument.
/// \returns the pixel value: (r * 1024 + g * 32 + b) at 15 bits, (r * 2048 + g * 32 + b) at 16,
///          the argument itself otherwise.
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
/// \param address linear target address.
/// \param value the packed pixel (ColourToPixel).
void WritePixelAt(uint32_t address, uint32_t value);
/// The matching read: bytesPerPixel bytes at `address`, zero-extended, across a block end too.
/// \param address linear target address.
/// \returns the raw pixel value.
uint32_t ReadPixelAt(uint32_t address);

/// The low BYTES bytes of `value` at p, little-endian.
/// \tparam BYTES 1 to 4.
/// \param p host pointer to BYTES writable bytes.
/// \param value the pixel value.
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
/// \tparam BYTES the target's bytes per pixel.
/// \param t the loop's target copy; its blockInView is updated.
/// \param address linear target address, already clipped.
/// \param value the packed pixel.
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
/// \tparam Body a generic lambda taking a template parameter `uint16_t BYTES`.
/// \param bytesPerPixel 1 to 4 (any other value runs BYTES = 4).
/// \param body the loop.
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
