#include "gfx/queries.h"

#include "gfx/state.h"
#include "gfx/target.h"
#include "platform/driver_blocks.h"
#include "platform/platform.h"

namespace gfx {

namespace {

constexpr uint16_t TIMER_CHANNEL_2_PORT = 0x42;

// The colour argument of a pixel value at BITS bits a pixel (the inverse of ColourToPixel at 15
// and 16 bits).
template <uint8_t BITS>
inline int32_t ColourArgumentOf(uint32_t pixel) {
    switch (BITS) {
    case 8: return int32_t(pixel & 0xFF);
    case 15: return int32_t((pixel >> 10 & 0x1F) << 16 | (pixel >> 5 & 0x1F) << 8 | (pixel & 0x1F));
    case 16: return int32_t((pixel >> 11 & 0x1F) << 16 | (pixel >> 5 & 0x3F) << 8 | (pixel & 0x1F));
    default: return int32_t(pixel);
    }
}
// The same at the current depth.
inline int32_t ColourArgument(uint32_t pixel) {
    switch (lib.bitsPerPixel) {
    case 8: return ColourArgumentOf<8>(pixel);
    case 15: return ColourArgumentOf<15>(pixel);
    case 16: return ColourArgumentOf<16>(pixel);
    default: return int32_t(pixel);
    }
}

// GetPixel's general case, kept out of line so that the read in place needs no saved registers.
[[gnu::cold, gnu::noinline]] int32_t ReadColourAt(uint32_t address) {
    return ColourArgument(ReadPixelAt(address));
}

} // namespace

namespace {

// GetPixel after the clip test, for BYTES == bytesPerPixel (0: read from the state) and BITS ==
// bitsPerPixel (0: read from the state).
template <uint16_t BYTES, uint8_t BITS>
inline int32_t ReadClipped(int16_t x, int16_t y) {
    const uint16_t row = uint16_t(uint16_t(y) + lib.originY), column = uint16_t(uint16_t(x) + lib.originX);
    const uint16_t bytes = BYTES != 0 ? BYTES : lib.bytesPerPixel, segment = lib.targetSegment;
    const uint8_t bits = BITS != 0 ? BITS : lib.bitsPerPixel;
    const uint32_t address =
        uint32_t(row) * lib.bytesPerLine + ColumnOffset(column, lib.pixelShift, bits == 24);
    const uint16_t block = uint16_t(address >> 16), offset = uint16_t(address);
    const bool inView = segment == SCREEN_SEGMENT
                            ? uint16_t(block << lib.granularityShift) == lib.windowPosition
                            : int16_t(block) == lib.mappedEmsBlock;
    // A pixel of the block in view that lies inside one page is read in place, with no call; any
    // other by the general read, which brings its block into view first.
    const uint32_t linear = platform::LinearAddress(segment, offset);
    if (!inView || (linear & (platform::PAGE_SIZE - 1)) > platform::PAGE_SIZE - bytes ||
        offset > 0x10000 - bytes) [[unlikely]]
        return ReadColourAt(address);
    const uint8_t* p = platform::ReadRunAt(segment, offset).data;
    uint32_t pixel = p[0];
    if (bytes >= 2) pixel |= uint32_t(p[1]) << 8;
    if (bytes >= 3) pixel |= uint32_t(p[2]) << 16;
    if (bytes >= 4) pixel |= uint32_t(p[3]) << 24;
    return BITS != 0 ? ColourArgumentOf<BITS>(pixel) : ColourArgument(pixel);
}

} // namespace

int32_t GetPixel(int16_t x, int16_t y) {
    if (x < lib.clipLeft || x >= lib.clipRight || y < lib.clipTop || y >= lib.clipBottom) return -1;
    // The depth decided once, so that the read and the unpacking need no tests of it.
    switch (uint32_t(lib.bitsPerPixel) << 8 | lib.bytesPerPixel) {
    case 8 << 8 | 1: return ReadClipped<1, 8>(x, y);
    case 15 << 8 | 2: return ReadClipped<2, 15>(x, y);
    case 16 << 8 | 2: return ReadClipped<2, 16>(x, y);
    case 32 << 8 | 4: return ReadClipped<4, 32>(x, y);
    default: return ReadClipped<0, 0>(x, y);
    }
}

uint16_t GetBitsPerPixel() {
    return lib.bitsPerPixel;
}

uint32_t GetVideoMemory() {
    const uint16_t units = platform::PeekWord(
        lib.vesaInfo.segment, uint16_t(lib.vesaInfo.offset + platform::vbe_info::TOTAL_MEMORY));
    return uint32_t(units) << 16;
}

uint16_t GetDrawPage() {
    return lib.drawPage;
}

uint16_t GetImagePages() {
    return lib.imagePages;
}

uint16_t GetBytesPerLine() {
    return lib.bytesPerLine;
}

uint16_t GetSurfaceWidth() {
    return lib.surfaceWidth;
}

uint16_t GetSurfaceHeight() {
    return lib.surfaceHeight;
}

uint32_t ReadTimer() {
    // Not latched first, so the two reads may straddle a change of the count.
    const uint8_t low = platform::PortIn(TIMER_CHANNEL_2_PORT);
    const uint8_t high = platform::PortIn(TIMER_CHANNEL_2_PORT);
    return uint32_t(high) << 8 | low;
}

uint16_t RotateLeft16(uint16_t value, uint16_t count) {
    const unsigned n = count & 15u;
    return uint16_t(value << n | value >> ((16 - n) & 15u));
}

} // namespace gfx
