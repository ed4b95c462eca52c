#include "gfx/vesa.h"

#include "cursor/cursor.h"
#include "images/image_blocks.h"
#include "platform/driver_blocks.h"
#include "platform/platform.h"

namespace gfx {

namespace {

using platform::RegisterRecord;

constexpr uint16_t MODE_13H = 0x13;
constexpr uint16_t MODE_12H = 0x12;
constexpr uint16_t INPUT_STATUS_PORT = 0x3DA;
constexpr uint8_t VERTICAL_RETRACE = 0x08;
// The cache value no window position can take: forces the next SelectBank to move the window.
constexpr uint16_t WINDOW_UNKNOWN = 0xFFFF;

void Video(RegisterRecord& r) {
    platform::CallInterrupt(0x10, r, r);
}

void Mouse(uint16_t ax, uint16_t cx, uint16_t dx, uint16_t es = platform::KEEP_SEGMENT) {
    RegisterRecord r;
    r.ax = ax;
    r.cx = cx;
    r.dx = dx;
    r.es = es;
    platform::CallInterrupt(0x33, r, r);
}

uint16_t CurrentVbeMode() {
    RegisterRecord r;
    r.ax = 0x4F03;
    Video(r);
    return r.bx;
}

void VbeSetMode(uint16_t mode) {
    RegisterRecord r;
    r.ax = 0x4F02;
    r.bx = mode;
    Video(r);
}

void BiosSetMode(uint8_t mode) {
    RegisterRecord r;
    r.ax = mode; // AH = 00h
    Video(r);
}

// log2(64 / granularity in KB).  A granularity that is not a power of two up to 64 KB has no
// such shift; the window is then addressed as if it moved in 64 KB steps.
uint16_t GranularityShift(uint16_t granularityKB) {
    uint16_t value = 64, count = 0;
    while (value != granularityKB) {
        if (value == 1) return 0;
        value = uint16_t(value / 2);
        ++count;
    }
    return count;
}

} // namespace

int16_t VesaPresent() {
    RegisterRecord r;
    r.ax = 0x4F00;
    r.es = lib.vesaInfo.segment;
    r.di = lib.vesaInfo.offset;
    Video(r);
    uint32_t signature = platform::PeekDword(lib.vesaInfo.segment, lib.vesaInfo.offset);
    return signature < 0x56455341u ? -1 : 0;
}

void SetVesaMode(uint16_t mode) {
    lib.modeChanged = 1;
    lib.originX = lib.originY = 0;
    lib.displayOriginX = lib.displayOriginY = 0;

    if (mode == MODE_13H) {
        if (CurrentVbeMode() != MODE_13H) {
            BiosSetMode(MODE_13H);
            lib.windowPosition = WINDOW_UNKNOWN;
        }
        lib.bytesPerLine = 320;
        lib.surfaceWidth = 320;
        lib.surfaceHeight = 200;
        lib.bitsPerPixel = 8;
        lib.imagePages = 0;
    } else {
        RegisterRecord r;
        r.ax = 0x4F01;
        r.cx = mode;
        r.es = lib.modeInfo.segment;
        r.di = lib.modeInfo.offset;
        Video(r);
        namespace field = platform::mode_info;
        uint16_t s = lib.modeInfo.segment, o = lib.modeInfo.offset;
        lib.bytesPerLine = platform::PeekWord(s, uint16_t(o + field::BYTES_PER_SCAN_LINE));
        lib.surfaceWidth = platform::PeekWord(s, uint16_t(o + field::X_RESOLUTION));
        lib.surfaceHeight = platform::PeekWord(s, uint16_t(o + field::Y_RESOLUTION));
        lib.bitsPerPixel = platform::PeekByte(s, uint16_t(o + field::BITS_PER_PIXEL));
        lib.imagePages = platform::PeekByte(s, uint16_t(o + field::NUMBER_OF_IMAGE_PAGES));

        if (CurrentVbeMode() != mode) {
            // Through 640x480x16 first, as some BIOSes need to leave the old mode cleanly.
            VbeSetMode(MODE_12H);
            if (CurrentVbeMode() != MODE_12H) BiosSetMode(MODE_12H);
            VbeSetMode(mode);
            // A mode set puts the window back at the start of video memory; the cache must not
            // claim an older position.
            lib.windowPosition = WINDOW_UNKNOWN;
        }
        lib.granularityShift = GranularityShift(platform::PeekWord(s, uint16_t(o + field::WIN_GRANULARITY)));
    }

    lib.clipLeft = lib.clipTop = 0;
    lib.clipRight = int16_t(lib.surfaceWidth);
    lib.clipBottom = int16_t(lib.surfaceHeight);
    lib.screenWidth = lib.surfaceWidth;
    lib.screenHeight = lib.surfaceHeight;
    lib.screenBytesPerLine = lib.bytesPerLine;

    Mouse(0x000C, 0x007F, lib.mouseEventHandler.offset, lib.mouseEventHandler.segment);
    Mouse(0x0007, 0, lib.surfaceWidth);
    Mouse(0x0008, 0, lib.surfaceHeight);

    lib.targetSegment = SCREEN_SEGMENT;
    lib.mappedEmsBlock = -1;
}

void SetPixelFormat(uint16_t code) {
    switch (uint8_t(code)) {
    case PIXEL_FORMAT_8: lib.bytesPerPixel = 1, lib.pixelShift = 0; break;
    case PIXEL_FORMAT_15:
    case PIXEL_FORMAT_16: lib.bytesPerPixel = 2, lib.pixelShift = 1; break;
    case PIXEL_FORMAT_32: lib.bytesPerPixel = 4, lib.pixelShift = 2; break;
    case PIXEL_FORMAT_24: lib.bytesPerPixel = 3, lib.pixelShift = 1; break;
    default: break;
    }
}

void SelectScreenPage(uint16_t page) {
    lib.surfaceWidth = lib.screenWidth;
    lib.bytesPerLine = lib.screenBytesPerLine;
    lib.surfaceHeight = lib.screenHeight;

    lib.mappedEmsBlock = -1;
    lib.mappedEmsHandle = 0xFFFF;
    lib.mappedEmsPage = -1;

    if (lib.targetSegment != SCREEN_SEGMENT) {
        lib.clipLeft = 0;
        lib.clipTop = 0;
        lib.clipRight = int16_t(lib.screenWidth);
        lib.clipBottom = int16_t(lib.screenHeight);
        lib.targetSegment = SCREEN_SEGMENT;
    }

    // imagePages is an unsigned count: 255 pages must not compare as -1.
    int8_t p = int8_t(uint8_t(page));
    const int last = lib.imagePages;
    if (p > last)
        p = int8_t(last);
    else if (p < 0)
        p = 0;

    lib.drawPage = uint16_t(p);
    lib.originY = uint16_t(uint16_t(p) * lib.surfaceHeight);
    lib.originX = 0;
}

void ShowPage(int16_t page) {
    // A negative page would put the display start far beyond video memory; it is ignored.
    if (page < 0 || page > int16_t(lib.imagePages) || page == int16_t(lib.displayPage)) return;
    lib.displayPage = uint16_t(page);

    bool visible = lib.cursorVisible != 0;
    int32_t savedTransparent = lib.transparentColour;
    uint16_t oldOriginX = lib.displayOriginX, oldOriginY = lib.displayOriginY;
    uint16_t oldCursorX = lib.cursorX, oldCursorY = lib.cursorY;

    lib.displayOriginY = uint16_t(uint16_t(page) * lib.surfaceHeight);
    lib.displayOriginX = 0;

    if (visible) {
        // The spare block takes the old page's background so the cursor can be erased there
        // after the new page is shown.
        platform::CopyFar(lib.cursorBackground.segment, uint16_t(lib.cursorBackground.offset + 4),
                          lib.cursorSpare.segment, uint16_t(lib.cursorSpare.offset + 4),
                          uint32_t(256) * lib.bytesPerPixel);
        lib.cursorVisible = 0;
        cursor::ShowCursor();
    }

    RegisterRecord r;
    r.ax = 0x4F07;
    r.bx = 0x0000;
    r.cx = lib.displayOriginX;
    r.dx = lib.displayOriginY;
    Video(r);

    if (visible) {
        while (platform::PortIn(INPUT_STATUS_PORT) & VERTICAL_RETRACE) {
        }
        while (!(platform::PortIn(INPUT_STATUS_PORT) & VERTICAL_RETRACE)) {
        }
        uint16_t originX = lib.originX, originY = lib.originY;
        lib.originX = oldOriginX;
        lib.originY = oldOriginY;
        lib.transparentColour = -1;
        images::ImagePut(int16_t(oldCursorX), int16_t(oldCursorY), lib.cursorSpare.offset,
                         lib.cursorSpare.segment);
        lib.originX = originX;
        lib.originY = originY;
        lib.transparentColour = savedTransparent;
    }
}

} // namespace gfx
