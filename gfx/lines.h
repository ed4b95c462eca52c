/// \file
/// Pixels, lines and boxes on the current drawing target.
///
/// Corners and end points are inclusive and may come in any order; every operation clips against
/// the clip rectangle (left and top inclusive, right and bottom exclusive) and packs its colour
/// once with ColourToPixel.
#pragma once

#include <cstdint>

namespace gfx {

constexpr uint16_t SOLID_LINE = 0xFFFF; ///< DrawLine's pattern of a line without gaps.

/// Sets one pixel; nothing outside the clip rectangle.
/// \param x, y the pixel on the drawing target.
/// \param colour the colour argument: the palette index at 8 bits, ReduceRgb's r * 65536 + g *
///        256 + b at the other depths.
/// \see standalone/starfield.cpp
void SetPixel(int16_t x, int16_t y, int32_t colour);
/// Bresenham line from (x1, y1) towards (x2, y2), pixel by pixel.  The pattern is rotated left once
/// per pixel, clipped or not; the bit leaving bit 15 decides whether the pixel is drawn.
/// \param x1, y1 the first end point, drawn first.
/// \param x2, y2 the last end point; both ends are drawn (max(|dx|, |dy|) + 1 pixels, 16-bit
///        differences).
/// \param colour the colour argument: the palette index at 8 bits, ReduceRgb's r * 65536 + g *
///        256 + b at the other depths.
/// \param pattern 16 bits used from bit 15 down, then again: SOLID_LINE (FFFFh) for a solid line,
///        F0F0h for dashes of four; 0 draws nothing.
/// \note Clips pixel by pixel against the clip rectangle.
/// \see screen_file.cpp
void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int32_t colour, uint16_t pattern);
/// Fills the rectangle between two corners, row by row as spans clipped to the clip rectangle.
/// \param x1, y1, x2, y2 inclusive corners in either order: (0, 0, 9, 9) fills 10 x 10 pixels.
/// \param colour the colour argument: the palette index at 8 bits, ReduceRgb's r * 65536 + g *
///        256 + b at the other depths.
/// \see hello.cpp, sprite.cpp
void FillBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int32_t colour);
/// Outlines the rectangle: top and bottom edges as spans, side pixels clipped one by one.
/// \param x1, y1, x2, y2 inclusive corners in either order.
/// \param colour the colour argument: the palette index at 8 bits, ReduceRgb's r * 65536 + g *
///        256 + b at the other depths.
/// \see hello.cpp, rotation.cpp
void DrawBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int32_t colour);
/// Fills the whole clip rectangle with the colour; an empty clip rectangle draws nothing.
/// \param colour the colour argument: the palette index at 8 bits, ReduceRgb's r * 65536 + g *
///        256 + b at the other depths.
void ClearClipArea(int32_t colour);
/// Fills row y from x1 to x2 (either order), clipped; one pass inside a 64 KB block, pixel by
/// pixel across a block end.
/// \param y the row.
/// \param x1, x2 the inclusive end columns, in either order.
/// \param colour the colour argument: the palette index at 8 bits, ReduceRgb's r * 65536 + g *
///        256 + b at the other depths.
void FillSpan(int16_t y, int16_t x1, int16_t x2, int32_t colour);

} // namespace gfx
