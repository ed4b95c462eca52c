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
void DrawCircle(int16_t xc, int16_t yc, int16_t r, int32_t colour);
/// Fills the circle of radius r about (xc, yc) with horizontal runs (FillSpan, clipped);
/// r <= 0 draws nothing.
void FillCircle(int16_t xc, int16_t yc, int16_t r, int32_t colour);

} // namespace gfx
