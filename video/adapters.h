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
void GetImageArray(int16_t x1, int16_t y1, int16_t x2, int16_t y2, platform::FarAddress buffer);
/// ImagePut of the ImageBlock held by the array at `buffer` with its top-left at (x, y).
void PutImageArray(int16_t x, int16_t y, platform::FarAddress buffer);
/// DrawText of `text` (copied with a terminating zero into far memory for the call) with its first
/// cell's top-left at (x, y); a negative colour leaves those pixels alone.
void DrawTextString(int16_t x, int16_t y, std::string_view text, int32_t foreground, int32_t background);

} // namespace video
