/// \file
/// Pixels, lines and boxes on the current drawing target.
///
/// Corners and end points are inclusive and may come in any order; every operation clips against
/// the clip rectangle (left and top inclusive, right and bottom exclusive) and packs its colour
/// once with ColourToPixel.
#pragma once

#include <cstdint>

namespace gfx {

constexpr uint16_t SOLID_LINE = 0xFFFF;

/// Sets one pixel; nothing outside the clip rectangle.
void SetPixel(int16_t x, int16_t y, int32_t colour);
/// Bresenham line from (x1, y1) towards (x2, y2), pixel by pixel.  The pattern is rotated left once
/// per pixel, clipped or not; the bit leaving bit 15 decides whether the pixel is drawn.
void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int32_t colour, uint16_t pattern);
/// Fills the rectangle between two corners, row by row as spans clipped to the clip rectangle.
void FillBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int32_t colour);
/// Outlines the rectangle: top and bottom edges as spans, side pixels clipped one by one.
void DrawBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int32_t colour);
/// Fills the whole clip rectangle with the colour; an empty clip rectangle draws nothing.
void ClearClipArea(int32_t colour);
/// Fills row y from x1 to x2 (either order), clipped; one pass inside a 64 KB block, pixel by
/// pixel across a block end.
void FillSpan(int16_t y, int16_t x1, int16_t x2, int32_t colour);

} // namespace gfx
