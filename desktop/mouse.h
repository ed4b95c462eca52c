// The desktop's mouse-driver requests (interrupt 33h), one request each, through one register
// record of its own.  Positions are in pixels where they say so: driver units / MOUSE_SCALE.
#pragma once

#include <cstdint>

namespace desktop {

constexpr int16_t MOUSE_SCALE = 8; // driver units per pixel

// Sets the request record to its load value.
void ResetMouseRequests();

// Mouse driver requests (interrupt 33h), one request each.
int16_t MouseX();          // pixels: driver x / 8, halves to even
int16_t MouseY();          // pixels: driver y / 8, halves to even
int16_t LeftButtonDown();  // -1 when the left button is down
int16_t RightButtonDown(); // -1 when the right button is down
int16_t MiddleButtonDown();
void SetMouseRange(int16_t x1, int16_t y1, int16_t x2, int16_t y2); // in pixels
void SetMouseSpeed(int16_t horizontal, int16_t vertical);
void GetMouseSpeed(int16_t& horizontal, int16_t& vertical);
void SetMousePosition(int16_t x, int16_t y); // in driver units
void ResetMouse(int16_t& present, int16_t& buttons);

} // namespace desktop
