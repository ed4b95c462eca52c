#include "gfx/queries.h"

#include "gfx/state.h"
#include "gfx/target.h"
#include "platform/driver_blocks.h"
#include "platform/platform.h"

namespace gfx {

namespace {

constexpr uint16_t TIMER_CHANNEL_2_PORT = 0x42;

} // namespace

int32_t GetPixel(int16_t x, int16_t y) {
    if (!InsideClip(x, y)) return -1;
    const uint32_t address = PixelAddress(x, y);
    const uint16_t bytes = lib.bytesPerPixel;
    // A pixel inside one page is read in place; one across a page or block end by the general
    // read (whose ShowBlock then finds the block in view).
    ShowBlock(uint16_t(address >> 16));
    const platform::ReadableRun run = platform::ReadRunAt(lib.targetSegment, uint16_t(address));
    uint32_t pixel;
    if (run.length >= bytes) [[likely]] {
        const uint8_t* p = run.data;
        switch (bytes) {
        case 1: pixel = p[0]; break;
        case 2: pixel = uint32_t(p[0]) | uint32_t(p[1]) << 8; break;
        case 3: pixel = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; break;
        default:
            pixel = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            break;
        }
    } else {
        pixel = ReadPixelAt(address);
    }
    switch (lib.bitsPerPixel) {
    case 8: return int32_t(pixel & 0xFF);
    case 15: return int32_t((pixel >> 10 & 0x1F) << 16 | (pixel >> 5 & 0x1F) << 8 | (pixel & 0x1F));
    case 16: return int32_t((pixel >> 11 & 0x1F) << 16 | (pixel >> 5 & 0x3F) << 8 | (pixel & 0x1F));
    default: return int32_t(pixel);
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
