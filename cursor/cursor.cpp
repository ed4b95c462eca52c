#include "cursor/cursor.h"

#include <array>

#include "gfx/state.h"
#include "images/image_blocks.h"

namespace cursor {

using gfx::lib;

namespace {

constexpr uint8_t MOUSE_INTERRUPT = 0x33;
constexpr int16_t CURSOR_MAX = 15; // maxX and maxY of the three blocks
constexpr int CURSOR_PIXELS = 256;

// Default arrow, one word per row from the top; bit 15 is column 0.  A screen-mask bit of 1 is
// transparent; elsewhere a cursor-mask bit of 1 is white and 0 black.
constexpr std::array<uint16_t, 16> ARROW_SCREEN_MASK = {
    0x3FFF, 0x1FFF, 0x0FFF, 0x07FF, 0x03FF, 0x01FF, 0x00FF, 0x007F,
    0x003F, 0x003F, 0x01FF, 0x10FF, 0x30FF, 0xF87F, 0xF87F, 0xFC7F,
};
constexpr std::array<uint16_t, 16> ARROW_CURSOR_MASK = {
    0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00,
    0x7F80, 0x7800, 0x6C00, 0x4600, 0x0600, 0x0300, 0x0300, 0x0000,
};

// The origin and transparent colour in force around one of the cursor's gets and puts.
struct DrawState {
    uint16_t originX, originY;
    int32_t transparentColour;
};

// Draws relative to the shown page with the given transparent colour; returns what to restore.
DrawState EnterDisplayOrigin(int32_t transparent) {
    DrawState saved{lib.originX, lib.originY, lib.transparentColour};
    lib.originX = lib.displayOriginX;
    lib.originY = lib.displayOriginY;
    lib.transparentColour = transparent;
    return saved;
}

void LeaveDisplayOrigin(const DrawState& saved) {
    lib.originX = saved.originX;
    lib.originY = saved.originY;
    lib.transparentColour = saved.transparentColour;
}

void CallMouse(platform::RegisterRecord& registers) {
    platform::CallInterrupt(MOUSE_INTERRUPT, registers, registers);
}

void SetHeaders() {
    for (const platform::FarAddress block : {lib.cursorImage, lib.cursorBackground, lib.cursorSpare}) {
        platform::PokeWord(block.segment, block.offset, uint16_t(CURSOR_MAX));
        platform::PokeWord(block.segment, uint16_t(block.offset + 2), uint16_t(CURSOR_MAX));
    }
}

int16_t CursorX() {
    return int16_t(lib.cursorX);
}
int16_t CursorY() {
    return int16_t(lib.cursorY);
}

void SaveBackground() {
    images::ImageGet(CursorX(), CursorY(), int16_t(CursorX() + CURSOR_MAX), int16_t(CursorY() + CURSOR_MAX),
                     lib.cursorBackground.offset, lib.cursorBackground.segment);
}

void PutBackground() {
    images::ImagePut(CursorX(), CursorY(), lib.cursorBackground.offset, lib.cursorBackground.segment);
}

void PutImage() {
    images::ImagePut(CursorX(), CursorY(), lib.cursorImage.offset, lib.cursorImage.segment);
}

// Writes one pixel value in bytesPerPixel little-endian bytes, the width ImagePut reads.
int StorePixel(uint8_t* out, uint32_t value) {
    const int bytes = lib.bytesPerPixel >= 1 && lib.bytesPerPixel <= 4 ? lib.bytesPerPixel : 1;
    for (int i = 0; i < bytes; ++i) out[i] = uint8_t(value >> (8 * i));
    return bytes;
}

struct ArrowColours {
    uint32_t transparent, white, black;
};

ArrowColours ArrowColoursForDepth() {
    switch (lib.bitsPerPixel) {
    case 8: return {255, 15, 0};
    case 15:
    case 16: return {0x00FF, 0xFFFF, 0};
    case 24: return {0x0000FF, 0xFFFFFF, 0}; // bytes FFh 00h 00h / FFh FFh FFh
    default: return {0x000000FF, 0x00FFFFFF, 0};
    }
}

// A mode set clears the screen the cursor was drawn on: its saved background belongs to that
// screen (and maybe to another pixel format), so there is nothing left to put back.
void ForgetCursorAfterModeSet() {
    if (lib.modeChanged != 0) lib.cursorVisible = 0;
}

} // namespace

// The driver calls this from its interrupt; the three stores run with interrupts off on the PC,
// so the recorded words always belong to one event.
void MouseEventHandler(platform::RegisterRecord& registers) {
    lib.mouseEventX = registers.cx;
    lib.mouseEventY = registers.dx;
    lib.mouseEventButtons = registers.bx;
}

void ShowCursor() {
    platform::RegisterRecord r;
    r.ax = 0x0003;
    CallMouse(r);
    lib.mouseEventX = r.cx;
    lib.mouseEventY = r.dx;

    // Building the arrow ends by showing it, so the test below then finds it visible.
    ForgetCursorAfterModeSet();
    if (lib.modeChanged != 0) BuildDefaultCursor();
    if (lib.cursorVisible == 1) return;

    lib.cursorVisible = 1;
    lib.cursorX = lib.mouseEventX;
    lib.cursorY = lib.mouseEventY;
    DrawState saved = EnterDisplayOrigin(lib.transparentColour);
    SaveBackground();
    lib.transparentColour = int32_t(lib.cursorTransparent);
    PutImage();
    LeaveDisplayOrigin(saved);
}

void HideCursor() {
    ForgetCursorAfterModeSet();
    if (lib.cursorVisible == 0) return;
    lib.cursorVisible = 0;
    DrawState saved = EnterDisplayOrigin(-1);
    PutBackground();
    LeaveDisplayOrigin(saved);
}

void MoveCursor() {
    ForgetCursorAfterModeSet();
    if (lib.cursorVisible == 0) return;
    if (lib.mouseEventX == lib.cursorX && lib.mouseEventY == lib.cursorY) return;
    // One word at a time, as the handler may store between the reads; a torn pair is corrected by
    // the next call.
    DrawState saved = EnterDisplayOrigin(-1);
    PutBackground();
    lib.cursorX = lib.mouseEventX;
    lib.cursorY = lib.mouseEventY;
    SaveBackground();
    lib.transparentColour = int32_t(lib.cursorTransparent);
    PutImage();
    LeaveDisplayOrigin(saved);
}

void SetCursorPosition(int16_t x, int16_t y) {
    const bool wasVisible = lib.cursorVisible != 0;
    if (wasVisible) HideCursor();
    platform::RegisterRecord r;
    r.ax = 0x0004;
    r.cx = uint16_t(x);
    r.dx = uint16_t(y);
    CallMouse(r);
    lib.mouseEventX = uint16_t(x);
    lib.mouseEventY = uint16_t(y);
    if (wasVisible) ShowCursor();
}

void SetCursorImage(uint16_t offset, uint16_t segment) {
    HideCursor();
    SetHeaders();
    platform::CopyFar(segment, offset, lib.cursorImage.segment, uint16_t(lib.cursorImage.offset + 4),
                      uint32_t(CURSOR_PIXELS) * lib.bytesPerPixel);
    lib.modeChanged = 0;
    ShowCursor();
}

void SetCursorTransparent(uint32_t value) {
    lib.cursorTransparent = value;
}

void SetMouseLimits(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    if (x1 >= x2) std::swap(x1, x2);
    if (y1 >= y2) std::swap(y1, y2);
    platform::RegisterRecord r;
    r.ax = 0x0007;
    r.cx = uint16_t(x1);
    r.dx = uint16_t(x2);
    CallMouse(r);
    r = {};
    r.ax = 0x0008;
    r.cx = uint16_t(y1);
    r.dx = uint16_t(y2);
    CallMouse(r);
}

void SetMouseSensitivity(int16_t horizontal, int16_t vertical) {
    platform::RegisterRecord r;
    r.ax = 0x001A;
    r.bx = uint16_t(horizontal);
    r.cx = uint16_t(vertical);
    r.dx = 64; // double-speed threshold
    CallMouse(r);
}

int16_t GetMouseEventX() {
    return int16_t(lib.mouseEventX);
}
int16_t GetMouseEventY() {
    return int16_t(lib.mouseEventY);
}
int16_t GetMouseEventButtons() {
    return int16_t(lib.mouseEventButtons);
}

void BuildDefaultCursor() {
    if (lib.cursorVisible != 0) HideCursor();
    SetHeaders();
    lib.cursorTransparent = 255;

    const ArrowColours colours = ArrowColoursForDepth();
    std::array<uint8_t, CURSOR_PIXELS * 4> pixels{};
    int used = 0;
    for (int row = 0; row < 16; ++row) {
        for (int column = 0; column < 16; ++column) {
            const uint16_t bit = uint16_t(0x8000u >> column);
            uint32_t value = colours.transparent;
            if ((ARROW_SCREEN_MASK[row] & bit) == 0)
                value = (ARROW_CURSOR_MASK[row] & bit) != 0 ? colours.white : colours.black;
            used += StorePixel(pixels.data() + used, value);
        }
    }
    platform::WriteFar(lib.cursorImage.segment, uint16_t(lib.cursorImage.offset + 4), pixels.data(),
                       uint32_t(used));

    lib.modeChanged = 0;
    ShowCursor();
}

} // namespace cursor
