/// \file
/// Thin adapters through which the window manager reaches the image and text operations of the
/// graphics library.  Clipping is that of the operations they call: ImageGet clips to the surface,
/// ImagePut and DrawText to the clip rectangle.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace video {

/// ImageGet of the rectangle between two corners into the ImageBlock held by the caller's array
/// of 16-bit words, which lives in far memory at `buffer` (element 0).
/// \param x1, y1, x2, y2 inclusive corners on the drawing target, in either order.
/// \param buffer far address of the array; it must hold images::ImageSize(width, height) bytes
///        within one segment.
/// \note Clips against the surface (parts off it keep the array's old bytes), not the clip
///       rectangle.  No errors: nothing is checked.
void GetImageArray(int16_t x1, int16_t y1, int16_t x2, int16_t y2, platform::FarAddress buffer);
/// ImagePut of the ImageBlock held by the array at `buffer` with its top-left at (x, y).
/// \param x, y where the block's top-left pixel goes, in pixels of the drawing target.
/// \param buffer far address of an ImageBlock captured in the current pixel format.
/// \note Clips against the clip rectangle; skips the transparent colour
///       (images::SetTransparentColour).  No errors.
void PutImageArray(int16_t x, int16_t y, platform::FarAddress buffer);
/// DrawText of `text` (copied with a terminating zero into far memory for the call) with its first
/// cell's top-left at (x, y).
/// \param x, y top-left of the first character cell, in pixels; cells are the selected font's
///        (8 x 16 after SetResolution, 8 x 8 after the 320-wide presets).
/// \param text the characters (code page 437); a zero byte ends it early, and text past 65519
///        characters is cut off.
/// \param foreground, background colour arguments of the set and clear glyph bits (gfx::ReduceRgb;
///        the palette index at 8 bits); -1 leaves those pixels alone (at 8, 24 and 32 bits any
///        negative value does).
/// \note Clips pixel by pixel against the clip rectangle.  The copy takes far-heap paragraphs for
///       the call: running out of them ends the program (platform::AllocateParagraphs).
/// \see hello.cpp
void DrawTextString(int16_t x, int16_t y, std::string_view text, int32_t foreground, int32_t background);

} // namespace video
