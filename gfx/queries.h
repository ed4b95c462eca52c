/// \file
/// Pixel reads, read-only queries of the video state and two small utilities.
#pragma once

#include <cstdint>

namespace gfx {

/// Colour argument of the pixel at (x, y) (the inverse of ColourToPixel at 15 and 16 bits);
/// -1 outside the clip rectangle.
int32_t GetPixel(int16_t x, int16_t y);

/// The current state of the library and of the target.
uint16_t GetBitsPerPixel();
///@{
/// TotalMemory of the VBE controller information block (64 KB units) in bytes.
uint32_t GetVideoMemory();
uint16_t GetDrawPage();
uint16_t GetImagePages();
uint16_t GetBytesPerLine();
uint16_t GetSurfaceWidth();
uint16_t GetSurfaceHeight();
///@}

/// The counter of timer channel 2 (port 42h, low byte then high byte, not latched).
uint32_t ReadTimer();
/// value rotated left within 16 bits by count modulo 16.
uint16_t RotateLeft16(uint16_t value, uint16_t count);

} // namespace gfx
