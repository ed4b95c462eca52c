/// \file
/// Text in the video BIOS's ROM fonts.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace gfx {

constexpr int16_t FONT_8X8 = 0;  ///< 8 x 8 cells (the 320-wide presets).
constexpr int16_t FONT_8X16 = 1; ///< 8 x 16 cells (SetResolution's).
constexpr int16_t FONT_8X14 = 2; ///< 8 x 14 cells.

/// Asks the BIOS (10h, AX=1130h) for font 0 (8x8), 1 (8x16) or 2 (8x14) and records its address
/// and cell size; any other number changes nothing.
/// \param n FONT_8X8, FONT_8X16 or FONT_8X14 (0, 1, 2).
void SelectFont(int16_t n);
/// Draws the zero-terminated string at `text` with its first cell's top-left at (x, y): set glyph
/// bits in foreground, clear bits in background; a transparent (negative after packing, or -1 at
/// 15/16 bits) colour leaves those pixels alone.  Pixels are clipped one by one.
/// \param x, y top-left of the first cell, in pixels; each character advances x by the cell width.
/// \param text far address of the characters (code page 437), ended by a zero byte.
/// \param foreground, background colour arguments of the set and clear glyph bits; -1 leaves
///        those pixels alone (at 8, 24 and 32 bits any negative value does).
/// \note Clips against the clip rectangle.  video::DrawTextString takes a C++ string instead.
void DrawText(int16_t x, int16_t y, platform::FarAddress text, int32_t foreground, int32_t background);

} // namespace gfx
