/// \file
/// Pixel reads, read-only queries of the video state and two small utilities.
#pragma once

#include <cstdint>

namespace gfx {

/// Colour argument of the pixel at (x, y) (the inverse of ColourToPixel at 15 and 16 bits);
/// -1 outside the clip rectangle.
/// \param x, y the pixel on the drawing target (the draw page on the screen).
/// \returns the colour argument: the palette index at 8 bits, r * 65536 + g * 256 + b of the
///          5/5/5 or 5/6/5 channels at 15 and 16 bits, the raw pixel at 24 and 32 bits (at 32
///          its top byte too); -1 when (x, y) lies outside the clip rectangle.
/// \see standalone/starfield.cpp
int32_t GetPixel(int16_t x, int16_t y);

/// The bits per pixel of the current mode.
/// \returns the bits per pixel of the mode set last (8, 15, 16, 24 or 32; 0 before the first).
uint16_t GetBitsPerPixel();
/// TotalMemory of the VBE controller information block (64 KB units) in bytes.
/// \returns the video memory in bytes, as the last VesaPresent read it (SetResolution asks);
///          0 before that.
uint32_t GetVideoMemory();
/// The page drawn on.
/// \returns the screen page drawn on (SelectScreenPage), 0 after a mode set.
uint16_t GetDrawPage();
/// The mode's extra pages.
/// \returns the number of image pages beyond the first that the mode offers (its
///          NumberOfImagePages; 0 in mode 13h): pages 0 to GetImagePages() exist.
uint16_t GetImagePages();
/// The line length in bytes.
/// \returns the bytes of one line of the drawing target (the screen's or an EmsScreen's).
uint16_t GetBytesPerLine();
/// The surface's width.
/// \returns the width in pixels of the drawing target (the screen, or an EmsScreen's width).
uint16_t GetSurfaceWidth();
/// The surface's height.
/// \returns the height in pixels of the drawing target.
uint16_t GetSurfaceHeight();

/// The counter of timer channel 2 (port 42h, low byte then high byte, not latched).
/// \returns the count, 0 to 65535; the two reads may straddle a change of the count.
uint32_t ReadTimer();
/// value rotated left within 16 bits by count modulo 16.
/// \param value the 16 bits to rotate.
/// \param count how far; 16 and 0 leave the value as it is.
/// \returns the rotated value (RotateLeft16(0x8001, 1) is 0x0003).
uint16_t RotateLeft16(uint16_t value, uint16_t count);

} // namespace gfx
