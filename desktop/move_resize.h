// Moving a window by its title bar and resizing it by an edge or a corner, live: every step
// rewrites the rectangle and redraws the whole scene until the left button is released.
#pragma once

#include <cstdint>

namespace desktop {

constexpr int16_t MIN_WINDOW_WIDTH = 94;
constexpr int16_t MIN_WINDOW_HEIGHT = 17;

// Moves w by the mouse's movement at each step; x and y follow the mouse.  Not clamped.
void DragWindow(int16_t& x, int16_t& y, int16_t w);
// Moves the edges that `direction` (ResizeDirection) names by the mouse's movement at each
// step, keeping the minimum size with the opposite edges in place.
void ResizeWindow(int16_t& x, int16_t& y, int16_t direction, int16_t w);

} // namespace desktop
