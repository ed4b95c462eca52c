/// \file
/// Conversions between 8-bit red, green and blue channels, colour arguments and raw pixel values
/// of the current pixel format, and of whole rows of source pixels into that format.
///
/// Row buffers are far addresses given as segment then offset, each within one 64 KB segment.
/// A palette is a table of 4-byte entries, entry i at byte 4 * i, holding a raw pixel value in its
/// low bytes (as RgbToPixel makes them).
#pragma once

#include <cstdint>

namespace gfx {

/// Raw pixel value of an 8-bit colour in the current format (8 bits: b is the palette index).
/// Only the low 8 bits of each channel count.
/// \param r, g, b 0..255 each (at 8 bits r and g are ignored).
/// \returns the pixel as the target stores it: the index at 8 bits, 5/5/5 or 5/6/5 bits at 15 and
///          16, 00RRGGBBh at 24 and 32.
uint32_t RgbToPixel(int16_t r, int16_t g, int16_t b);
/// Colour argument of a raw pixel value: the low byte at 8 bits, unpacked channels at 15 and 16,
/// the low three bytes at 24 and 32.
/// \param pixel a raw pixel value of the current format.
/// \returns the colour argument the drawing calls take for it.
int32_t PixelToColour(uint32_t pixel);
/// Colour argument from 8-bit channels, reduced to 5/5/5 or 5/6/5 bits at 15 and 16 bits.
/// \param r, g, b 0..255 each; only the low 8 bits count.
/// \returns r * 65536 + g * 256 + b of the (reduced) channels.  At 8 bits the channels stay whole,
///          so (1, 2, 3) gives 0x010203, and drawing takes the low byte (b) as the palette index.
/// \see screen_file.cpp, sprite.cpp, standalone/starfield.cpp
int32_t ReduceRgb(int16_t r, int16_t g, int16_t b);
/// Channels of a colour argument, widened back to 8 bits at 15 and 16 bits (0..255 each).
/// \param colour a colour argument (ReduceRgb, GetPixel).
/// \param r, g, b receive bits 16-23, 8-15 and 0-7 of it, shifted left by 3 (green by 2 at 16
///        bits) at 15 and 16 bits, so the low bits are 0: ReduceRgb(255, 255, 255) splits into
///        248, 248, 248 at 15 bits.
void SplitColour(int32_t colour, int16_t& r, int16_t& g, int16_t& b);

/// Converts count source pixels of 3 bytes (blue, green, red) into count pixels of the current
/// format at the destination; nothing at 8 bits.  A count <= 0 converts nothing.
/// \param destinationSegment, destinationOffset far address of room for count pixels.
/// \param sourceSegment, sourceOffset far address of the 3 * count source bytes; the two may
///        overlap (the source is then read whole first).
/// \param count the pixels.
void ConvertRgbRow(uint16_t destinationSegment, uint16_t destinationOffset, uint16_t sourceSegment,
                   uint16_t sourceOffset, int16_t count);
/// Writes, for each of count source bytes, the palette entry it indexes (4, 3 or 2 low bytes by
/// the depth); nothing at 8 bits.
/// \param paletteSegment, paletteOffset far address of 256 entries of 4 bytes.
/// \param destinationSegment, destinationOffset far address of room for count pixels.
/// \param sourceSegment, sourceOffset far address of count index bytes.
/// \param count the pixels; <= 0 converts nothing.
void ConvertIndexedRow(uint16_t paletteSegment, uint16_t paletteOffset, uint16_t destinationSegment,
                       uint16_t destinationOffset, uint16_t sourceSegment, uint16_t sourceOffset,
                       int16_t count);
/// Like ConvertIndexedRow for count / 2 (rounded down) source bytes of two 4-bit indexes each,
/// high nibble first; at 8 bits the index itself is written, at 24 bits nothing.
/// \param paletteSegment, paletteOffset far address of 16 entries of 4 bytes.
/// \param destinationSegment, destinationOffset far address of room for count pixels.
/// \param sourceSegment, sourceOffset far address of count / 2 bytes.
/// \param count the pixels (an odd last one is dropped); <= 0 converts nothing.
void ConvertNibbleRow(uint16_t paletteSegment, uint16_t paletteOffset, uint16_t destinationSegment,
                      uint16_t destinationOffset, uint16_t sourceSegment, uint16_t sourceOffset,
                      int16_t count);

} // namespace gfx
