/// \file
/// Text in the video BIOS's ROM fonts.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace gfx {

constexpr int16_t FONT_8X8 = 0;
constexpr int16_t FONT_8X16 = 1;
constexpr int16_t FONT_8X14 = 2;

/// Asks the BIOS (10h, AX=1130h) for font 0 (8x8), 1 (8x16) or 2 (8x14) and records its address
/// and cell size; any other number changes nothing.
void SelectFont(int16_t n);
/// Draws the zero-terminated string at `text` with its first cell's top-left at (x, y): set glyph
/// bits in foreground, clear bits in background; a transparent (negative after packing, or -1 at
/// 15/16 bits) colour leaves those pixels alone.  Pixels are clipped one by one.
void DrawText(int16_t x, int16_t y, platform::FarAddress text, int32_t foreground, int32_t background);

} // namespace gfx
