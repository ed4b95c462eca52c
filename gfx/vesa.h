// Video state, VESA services and the drawing target.
//
// A pixel position becomes a 32-bit linear byte address on the current target; its upper 16 bits
// select a 64 KB block and its lower 16 bits the offset in the window at targetSegment.  A block
// is brought into view by a VESA window move (screen) or by mapping four EMS pages (EmsScreen).
// Both moves compare with their caches first, so pixels in one block cost one request.
#pragma once

#include <cstdint>

#include "gfx/state.h"

namespace gfx {

// PixelFormat codes, chosen from the requested bits per pixel.
constexpr uint8_t PIXEL_FORMAT_8 = 0;
constexpr uint8_t PIXEL_FORMAT_15 = 1;
constexpr uint8_t PIXEL_FORMAT_16 = 2;
constexpr uint8_t PIXEL_FORMAT_32 = 3;
constexpr uint8_t PIXEL_FORMAT_24 = 4;

constexpr uint16_t SCREEN_SEGMENT = 0xA000;

// -1 when the VBE controller-information call (4F00h) wrote a signature at or above "VESA"
// into vesaInfo, else 0.  The buffer is never refilled, so a BIOS once found stays found.
int16_t VesaPresent();
// Switches to a VESA mode or to 13h, records its geometry, makes page 0 of the whole screen the
// target with a full clip rectangle, installs the cursor's mouse event handler and mouse range.
void SetVesaMode(uint16_t mode);
// Sets pixelShift and bytesPerPixel from a PixelFormat code (low 8 bits); other codes are ignored.
void SetPixelFormat(uint16_t code);
// Makes the screen the target again (the clip rectangle resets when an EmsScreen was the target)
// and draws on page (low byte, signed) clamped to 0..imagePages.
void SelectScreenPage(uint16_t page);
// Shows page (ignored above imagePages or when already shown), carrying a visible cursor along.
void ShowPage(int16_t page);
// Moves VESA windows A and B to 64 KB block `block` unless windowPosition already shows it.
void SelectBank(uint16_t block);
// Maps the four EMS pages of block `block` of targetEmsHandle unless mappedEmsBlock holds it.
void MapEmsBlock(uint16_t block);

// SelectBank on the screen, MapEmsBlock on an EmsScreen; the cache test is inline, so a block
// already in view costs no call.
inline void ShowBlock(uint16_t block) {
    if (lib.targetSegment == SCREEN_SEGMENT) {
        if (uint16_t(block << lib.granularityShift) != lib.windowPosition) SelectBank(block);
    } else if (int16_t(block) != lib.mappedEmsBlock) {
        MapEmsBlock(block);
    }
}

// Byte offset of column x inside a row: x << pixelShift, plus x again at 24 bits (16-bit result).
inline uint16_t ColumnOffset(int16_t x) {
    uint16_t bytes = uint16_t(uint16_t(x) << lib.pixelShift);
    if (lib.bitsPerPixel == 24) bytes = uint16_t(bytes + uint16_t(x));
    return bytes;
}
// Linear byte address of (x, y) on the target: (y + originY) * bytesPerLine + column offset of
// (x + originX), 16-bit sums and a 16 x 16 -> 32-bit product.  Moves nothing.
inline uint32_t PixelAddress(int16_t x, int16_t y) {
    uint16_t row = uint16_t(uint16_t(y) + lib.originY);
    uint16_t column = ColumnOffset(int16_t(uint16_t(x) + lib.originX));
    return uint32_t(row) * lib.bytesPerLine + column;
}
// Packs a colour argument into a pixel value: 15- and 16-bit packing, unchanged at other depths.
// -1 packs to 1FFFFFh at 15 and 16 bits; only the low 16 bits are ever written there.
inline uint32_t ColourToPixel(int32_t colour) {
    uint32_t c = uint32_t(colour);
    switch (lib.bitsPerPixel) {
    case 15: return ((c >> 16) & 0x7FF) * 1024 + ((c >> 8) & 0x1F) * 32 + (c & 0x1F);
    case 16: return ((c >> 16) & 0x3FF) * 2048 + ((c >> 8) & 0x3F) * 32 + (c & 0x1F);
    default: return c;
    }
}

// The one-pixel write: brings the block of linear address `address` into view and writes
// bytesPerPixel bytes of `value` (a 3-byte pixel may straddle two blocks).  No clip test.
void WritePixelAt(uint32_t address, uint32_t value);
// The same, with the common case (the pixel inside one 16 KiB page of the target) inline: one
// table lookup and one store.
inline void WritePixelFast(uint32_t address, uint32_t value) {
    ShowBlock(uint16_t(address >> 16));
    uint32_t a = platform::detail::Linear(lib.targetSegment, uint16_t(address));
    uint32_t inPage = a & 0x3FFF;
    uint16_t bytes = lib.bytesPerPixel;
    if (inPage + bytes > platform::PAGE_SIZE || uint16_t(address) > uint16_t(0x10000 - bytes)) {
        WritePixelAt(address, value);
        return;
    }
    uint8_t* p = platform::detail::writePages[a >> 14] + inPage;
    switch (bytes) {
    case 1: *p = uint8_t(value); break;
    case 2: p[0] = uint8_t(value), p[1] = uint8_t(value >> 8); break;
    case 3: p[0] = uint8_t(value), p[1] = uint8_t(value >> 8), p[2] = uint8_t(value >> 16); break;
    default:
        p[0] = uint8_t(value), p[1] = uint8_t(value >> 8), p[2] = uint8_t(value >> 16),
        p[3] = uint8_t(value >> 24);
    }
}
// The matching read: bytesPerPixel bytes at `address`, zero-extended, across a block end too.
uint32_t ReadPixelAt(uint32_t address);

// True when (x, y) lies inside the clip rectangle (left and top inclusive, right and bottom not).
inline bool InsideClip(int16_t x, int16_t y) {
    return x >= lib.clipLeft && x < lib.clipRight && y >= lib.clipTop && y < lib.clipBottom;
}

} // namespace gfx
