/// \file
/// Circle outlines and filled circles on the current drawing target.
///
/// Both walk the circle in four passes (top, upper sides, lower sides, bottom) with the same
/// 16-bit error term; each pass stops where the previous one left off, so no pixel or run is
/// drawn twice.
#pragma once

#include <cstdint>

namespace gfx {

/// Outlines the circle of radius r about (xc, yc); r <= 0 draws nothing.  Each pixel is clipped
/// against the clip rectangle on its own.
/// \param xc, yc the centre, in pixels of the drawing target.
/// \param r the radius in pixels: the outline passes through (xc, yc - r) and (xc + r, yc).
/// \param colour the colour argument: the palette index at 8 bits, ReduceRgb's r * 65536 + g *
///        256 + b at the other depths.
/// \see screen_file.cpp
void DrawCircle(int16_t xc, int16_t yc, int16_t r, int32_t colour);
/// Fills the circle of radius r about (xc, yc) with horizontal runs (FillSpan, clipped);
/// r <= 0 draws nothing.
/// \param xc, yc the centre.
/// \param r the radius in pixels: the filled area covers the inside of DrawCircle's outline of
///        that radius and reaches no further.
/// \param colour the colour argument: the palette index at 8 bits, ReduceRgb's r * 65536 + g *
///        256 + b at the other depths.
/// \see ems_screen.cpp, mouse.cpp, screen_file.cpp
void FillCircle(int16_t xc, int16_t yc, int16_t r, int32_t colour);

} // namespace gfx
