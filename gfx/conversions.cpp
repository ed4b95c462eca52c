/*
 * Turns 8-bit channels, colour arguments and palette indexes into raw pixel values of the depth in
 * lib.bitsPerPixel, and back. The single-colour functions only compute. The row functions read the
 * whole source row into a buffer, convert it in memory and store the result with one write, so
 * output never feeds back into pixels still to be converted. The indexed and nibble rows share one
 * path, which takes finished pixel values from the palette, so the palette must already match the
 * current depth.
 */
#include "gfx/conversions.h"

#include <vector>

#include "gfx/state.h"
#include "platform/platform.h"

namespace gfx {

namespace {

// Packs 8-bit channels into a 15- or 16-bit word; other depths keep 8 bits per channel.
uint32_t PackChannels(uint32_t r, uint32_t g, uint32_t b) {
    // Each channel must be at most 255, or its high bits would spill into its neighbour. At 16
    // bits, 255, 128, 8 gives 31 << 11 | 32 << 5 | 1 = 0xFC01.
    switch (lib.bitsPerPixel) {
    case 15: return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
    case 16: return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
    default: return r << 16 | g << 8 | b;
    }
}

// Bytes of one converted pixel written from a palette entry: 0 where the depth writes nothing.
uint16_t PaletteEntryBytes(bool nibbles) {
    // A result of 1 makes WriteIndexed store the index instead of a palette entry; 0 makes the
    // callers return before they touch memory.
    switch (lib.bitsPerPixel) {
    case 8: return nibbles ? 1 : 0;
    case 15:
    case 16: return 2;
    case 24: return nibbles ? 0 : 3;
    case 32: return 4;
    default: return 0;
    }
}

// Writes the palette entry (or, with 1 byte, the index itself) of every index to the destination.
void WriteIndexed(uint16_t paletteSegment, uint16_t paletteOffset, uint16_t destinationSegment,
                  uint16_t destinationOffset, const std::vector<uint8_t>& indexes, uint16_t bytes) {
    std::vector<uint8_t> out(indexes.size() * bytes);
    uint8_t* at = out.data();
    for (uint8_t index : indexes) {
        // The entry's offset wraps at 64 KB: with the palette at 0xFFF0, index 5 is read from
        // 0x0004.
        uint32_t entry =
            bytes == 1 ? index : platform::PeekDword(paletteSegment, uint16_t(paletteOffset + 4 * index));
        for (uint16_t i = 0; i < bytes; ++i) *at++ = uint8_t(entry >> (8 * i));
    }
    platform::WriteFar(destinationSegment, destinationOffset, out.data(), uint32_t(out.size()));
}

} // namespace

uint32_t RgbToPixel(int16_t r, int16_t g, int16_t b) {
    // Red and green are ignored here.
    if (lib.bitsPerPixel == 8) return uint8_t(b);
    return PackChannels(uint8_t(r), uint8_t(g), uint8_t(b));
}

int32_t PixelToColour(uint32_t pixel) {
    switch (lib.bitsPerPixel) {
    case 8: return int32_t(pixel & 0xFF);
    // Channels are moved to separate bytes but not widened: at 16 bits 0xFC01 becomes 0x1F2001.
    // SplitColour does the widening.
    case 15: return int32_t((pixel >> 10 & 0x1F) << 16 | (pixel >> 5 & 0x1F) << 8 | (pixel & 0x1F));
    case 16: return int32_t((pixel >> 11 & 0x1F) << 16 | (pixel >> 5 & 0x3F) << 8 | (pixel & 0x1F));
    default: return int32_t(pixel & 0xFFFFFF);
    }
}

// Above 8 bits this gives the same colour as PixelToColour(RgbToPixel(r, g, b)); at 8 bits it
// keeps all three channels, not an index.
int32_t ReduceRgb(int16_t r, int16_t g, int16_t b) {
    uint32_t red = uint8_t(r), green = uint8_t(g), blue = uint8_t(b);
    if (lib.bitsPerPixel == 15) {
        red >>= 3, green >>= 3, blue >>= 3;
    } else if (lib.bitsPerPixel == 16) {
        red >>= 3, green >>= 2, blue >>= 3;
    }
    return int32_t(red << 16 | green << 8 | blue);
}

void SplitColour(int32_t colour, int16_t& r, int16_t& g, int16_t& b) {
    uint8_t red = uint8_t(uint32_t(colour) >> 16), green = uint8_t(uint32_t(colour) >> 8),
            blue = uint8_t(colour);
    // The shifts leave the low bits zero, so a full 5-bit channel of 31 becomes 248, not 255.
    // ReduceRgb undoes them exactly.
    if (lib.bitsPerPixel == 15) {
        red = uint8_t(red << 3), green = uint8_t(green << 3), blue = uint8_t(blue << 3);
    } else if (lib.bitsPerPixel == 16) {
        red = uint8_t(red << 3), green = uint8_t(green << 2), blue = uint8_t(blue << 3);
    }
    r = red;
    g = green;
    b = blue;
}

void ConvertRgbRow(uint16_t destinationSegment, uint16_t destinationOffset, uint16_t sourceSegment,
                   uint16_t sourceOffset, int16_t count) {
    const uint8_t bits = lib.bitsPerPixel;
    const uint16_t bytes = bits == 32 ? 4 : bits == 24 ? 3 : (bits == 15 || bits == 16) ? 2 : 0;
    if (count <= 0 || bytes == 0) return;
    std::vector<uint8_t> source(static_cast<size_t>(count) * 3);
    platform::ReadFar(sourceSegment, sourceOffset, source.data(), uint32_t(source.size()));
    std::vector<uint8_t> out(static_cast<size_t>(count) * bytes);
    uint8_t* at = out.data();
    for (size_t i = 0; i < source.size(); i += 3) {
        const uint8_t blue = source[i], green = source[i + 1], red = source[i + 2];
        // The source already has the byte order of these depths, so only the fourth byte, zero, is
        // added.
        if (bytes >= 3) {
            *at++ = blue;
            *at++ = green;
            *at++ = red;
            if (bytes == 4) *at++ = 0;
        } else {
            const uint32_t word = PackChannels(red, green, blue);
            *at++ = uint8_t(word);
            *at++ = uint8_t(word >> 8);
        }
    }
    platform::WriteFar(destinationSegment, destinationOffset, out.data(), uint32_t(out.size()));
}

void ConvertIndexedRow(uint16_t paletteSegment, uint16_t paletteOffset, uint16_t destinationSegment,
                       uint16_t destinationOffset, uint16_t sourceSegment, uint16_t sourceOffset,
                       int16_t count) {
    const uint16_t bytes = PaletteEntryBytes(false);
    if (count <= 0 || bytes == 0) return;
    std::vector<uint8_t> indexes(static_cast<size_t>(count));
    platform::ReadFar(sourceSegment, sourceOffset, indexes.data(), uint32_t(indexes.size()));
    WriteIndexed(paletteSegment, paletteOffset, destinationSegment, destinationOffset, indexes, bytes);
}

void ConvertNibbleRow(uint16_t paletteSegment, uint16_t paletteOffset, uint16_t destinationSegment,
                      uint16_t destinationOffset, uint16_t sourceSegment, uint16_t sourceOffset,
                      int16_t count) {
    const uint16_t bytes = PaletteEntryBytes(true);
    // An odd last pixel is dropped: a count of 5 reads 2 bytes and writes 4 pixels, and a count of
    // 1 writes nothing.
    const int16_t sourceBytes = int16_t(count / 2);
    if (sourceBytes <= 0 || bytes == 0) return;
    std::vector<uint8_t> packed(static_cast<size_t>(sourceBytes));
    platform::ReadFar(sourceSegment, sourceOffset, packed.data(), uint32_t(packed.size()));
    std::vector<uint8_t> indexes;
    indexes.reserve(packed.size() * 2);
    // 0x3A yields indexes 3 and 10; only the palette's first 16 entries can be reached.
    for (uint8_t pair : packed) {
        indexes.push_back(uint8_t(pair >> 4));
        indexes.push_back(uint8_t(pair & 0x0F));
    }
    WriteIndexed(paletteSegment, paletteOffset, destinationSegment, destinationOffset, indexes, bytes);
}

} // namespace gfx
