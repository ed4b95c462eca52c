#include "desktop/mouse.h"

#include <cmath>

#include "platform/platform.h"

namespace desktop {

namespace {

constexpr uint8_t MOUSE_INTERRUPT = 0x33;

// The desktop's own record for mouse requests; it serves for input and output.
platform::RegisterRecord mouseRegisters;

void MouseRequest() {
    platform::CallInterrupt(MOUSE_INTERRUPT, mouseRegisters, mouseRegisters);
}

// Position and buttons (AX=3).  The output registers are cleared first so that, without a
// driver to answer, the readings are (0, 0) with no button rather than the previous request's
// registers.
void ReadMouseState() {
    mouseRegisters.ax = 3;
    mouseRegisters.bx = 0;
    mouseRegisters.cx = 0;
    mouseRegisters.dx = 0;
    MouseRequest();
}

int16_t ToPixels(uint16_t units) {
    return int16_t(std::nearbyint(float(int16_t(units)) / MOUSE_SCALE));
}

} // namespace

void ResetMouseRequests() {
    mouseRegisters = {};
    mouseRegisters.ds = 0;
    mouseRegisters.es = 0;
}

int16_t MouseX() {
    ReadMouseState();
    return ToPixels(mouseRegisters.cx);
}

int16_t MouseY() {
    ReadMouseState();
    return ToPixels(mouseRegisters.dx);
}

int16_t LeftButtonDown() {
    ReadMouseState();
    return (mouseRegisters.bx & 1) ? -1 : 0;
}

int16_t RightButtonDown() {
    ReadMouseState();
    return (mouseRegisters.bx & 3) >= 2 ? -1 : 0;
}

int16_t MiddleButtonDown() {
    ReadMouseState();
    return mouseRegisters.bx >= 4 ? -1 : 0;
}

void SetMouseRange(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    mouseRegisters.ax = 7;
    mouseRegisters.cx = uint16_t(MOUSE_SCALE * x1);
    mouseRegisters.dx = uint16_t(MOUSE_SCALE * x2);
    MouseRequest();
    mouseRegisters.ax = 8;
    mouseRegisters.cx = uint16_t(MOUSE_SCALE * y1);
    mouseRegisters.dx = uint16_t(MOUSE_SCALE * y2);
    MouseRequest();
}

void SetMouseSpeed(int16_t horizontal, int16_t vertical) {
    mouseRegisters.ax = 0x1A;
    mouseRegisters.bx = uint16_t(horizontal);
    mouseRegisters.cx = uint16_t(vertical);
    mouseRegisters.dx = 2; // double-speed threshold
    MouseRequest();
}

void GetMouseSpeed(int16_t& horizontal, int16_t& vertical) {
    mouseRegisters.ax = 0x1B;
    MouseRequest();
    horizontal = int16_t(mouseRegisters.bx);
    vertical = int16_t(mouseRegisters.cx);
}

void SetMousePosition(int16_t x, int16_t y) {
    mouseRegisters.ax = 4;
    mouseRegisters.cx = uint16_t(x);
    mouseRegisters.dx = uint16_t(y);
    MouseRequest();
}

void ResetMouse(int16_t& present, int16_t& buttons) {
    mouseRegisters.ax = 0;
    MouseRequest();
    present = mouseRegisters.ax == 0xFFFF ? -1 : 0;
    buttons = mouseRegisters.bx == 3 ? 3 : 2;
}

} // namespace desktop
