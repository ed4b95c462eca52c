/*
 * Moves colours between three shapes, separate channels, a packed colour argument and the raw
 * pixel, and converts whole source rows into raw pixels. Each public function reads
 * lib.bitsPerPixel anew at every call, so a value made at one depth must not be handed on after
 * the depth changes. The single-colour functions are plain shifts and masks. The row functions
 * fetch their source from far memory, convert it in host memory and store the result; only rows of
 * 3-byte pixels can skip the copies, when both ends can be reached through host pointers.
 */
#include "gfx/conversions.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "gfx/state.h"
#include "platform/platform.h"

namespace gfx {

namespace {

// Packs 8-bit channels into a 15- or 16-bit word; other depths keep 8 bits per channel.
uint32_t PackChannels(uint32_t r, uint32_t g, uint32_t b) {
    // The low bits are cut, not rounded: at 16 bits (255, 128, 8) becomes 31, 32, 1 and packs to
    // 0xFC01.
    switch (lib.bitsPerPixel) {
    case 15: return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
    case 16: return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
    default: return r << 16 | g << 8 | b;
    }
}

// Bytes of one converted pixel written from a palette entry: 0 where the depth writes nothing.
uint16_t PaletteEntryBytes(bool nibbles) {
    // The row functions return early on 0. The 1 for nibbles at 8 bits is also what tells
    // WriteIndexed to store the index and leave the palette unread.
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
        // The sum is cut to 16 bits, so a palette near the end of its segment wraps to the start:
        // offset 0xFFFC with index 1 reads at 0.
        uint32_t entry =
            bytes == 1 ? index : platform::PeekDword(paletteSegment, uint16_t(paletteOffset + 4 * index));
        // Low byte first, so at 3 bytes the entry 0x00112233 is stored as 33, 22, 11 and its top
        // byte is dropped.
        for (uint16_t i = 0; i < bytes; ++i) *at++ = uint8_t(entry >> (8 * i));
    }
    // Stored only after every palette entry has been read, so a destination lying over the palette
    // cannot change the colours of this row.
    platform::WriteFar(destinationSegment, destinationOffset, out.data(), uint32_t(out.size()));
}

// Pixels of 3 bytes (blue, green, red) at `in` into the format of BITS at `out`, which do not
// overlap.  At 32 bits four pixels are three 4-byte loads; at 15 and 16 the channels are cut
// from the bytes themselves.
template <uint8_t BITS>
void ConvertRgb(const uint8_t* in, uint8_t* out, size_t count) {
    if constexpr (BITS == 32) {
        size_t i = 0;
        for (; i + 4 <= count; i += 4, in += 12, out += 16) {
            uint32_t w[3];
            std::memcpy(w, in, 12);
            // With little-endian loads w[0] holds blue, green and red of pixel 0 and the blue of
            // pixel 1, whose green and red are the low half of w[1]. The masks clear the
            // neighbour's byte, leaving the fourth byte of each pixel 0.
            const uint32_t p[4] = {w[0] & 0xFFFFFF, (w[0] >> 24 | w[1] << 8) & 0xFFFFFF,
                                   (w[1] >> 16 | w[2] << 16) & 0xFFFFFF, w[2] >> 8};
            std::memcpy(out, p, 16);
        }
        // The last 0 to 3 pixels go byte by byte, since a 12-byte load here would read past the
        // end of the source.
        for (; i < count; ++i, in += 3, out += 4) {
            const uint32_t pixel = uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16;
            std::memcpy(out, &pixel, 4);
        }
    } else {
        // Returns 64 bits so that the shifts by 32 and 48 below are defined. Masking first lets
        // one shift place each channel: at 15 bits (255, 128, 8) gives 0x7C00 | 0x200 | 1 =
        // 0x7E01.
        const auto pack = [](const uint8_t* bgr) -> uint64_t {
            const uint32_t blue = bgr[0], green = bgr[1], red = bgr[2];
            return BITS == 16 ? ((red & 0xF8) << 8 | (green & 0xFC) << 3 | blue >> 3)
                              : ((red & 0xF8) << 7 | (green & 0xF8) << 2 | blue >> 3);
        };
        size_t i = 0;
        for (; i + 4 <= count; i += 4, in += 12, out += 8) {
            // The first pixel goes into the low word, which a little-endian store puts first in
            // memory.
            const uint64_t words = pack(in) | pack(in + 3) << 16 | pack(in + 6) << 32 | pack(in + 9) << 48;
            std::memcpy(out, &words, 8);
        }
        for (; i < count; ++i, in += 3, out += 2) {
            const uint16_t word = uint16_t(pack(in));
            std::memcpy(out, &word, 2);
        }
    }
}

void ConvertRgbPixels(uint8_t bits, const uint8_t* in, uint8_t* out, size_t count) {
    switch (bits) {
    case 32: ConvertRgb<32>(in, out, count); break;
    // The source bytes are already in the order of a 24-bit pixel.
    case 24: std::memcpy(out, in, count * 3); break;
    case 16: ConvertRgb<16>(in, out, count); break;
    // Stands for 15 bits alone, because ConvertRgbRow has turned away the depths it does not
    // convert.
    default: ConvertRgb<15>(in, out, count); break;
    }
}

} // namespace

uint32_t RgbToPixel(int16_t r, int16_t g, int16_t b) {
    if (lib.bitsPerPixel == 8) return uint8_t(b);
    return PackChannels(uint8_t(r), uint8_t(g), uint8_t(b));
}

// Channels come out at their stored width, not widened to 8 bits, so the result equals what
// ReduceRgb gives for the same colour: at 16 bits 0xFC01 becomes 0x1F2001.
int32_t PixelToColour(uint32_t pixel) {
    switch (lib.bitsPerPixel) {
    case 8: return int32_t(pixel & 0xFF);
    case 15: return int32_t((pixel >> 10 & 0x1F) << 16 | (pixel >> 5 & 0x1F) << 8 | (pixel & 0x1F));
    case 16: return int32_t((pixel >> 11 & 0x1F) << 16 | (pixel >> 5 & 0x3F) << 8 | (pixel & 0x1F));
    default: return int32_t(pixel & 0xFFFFFF);
    }
}

int32_t ReduceRgb(int16_t r, int16_t g, int16_t b) {
    uint32_t red = uint8_t(r), green = uint8_t(g), blue = uint8_t(b);
    if (lib.bitsPerPixel == 15) {
        red >>= 3, green >>= 3, blue >>= 3;
    } else if (lib.bitsPerPixel == 16) {
        red >>= 3, green >>= 2, blue >>= 3;
    }
    return int32_t(red << 16 | green << 8 | blue);
}

// Undoes ReduceRgb except for the bits it cut: at 16 bits 0x1F2001 splits into 248, 128, 8.
void SplitColour(int32_t colour, int16_t& r, int16_t& g, int16_t& b) {
    uint8_t red = uint8_t(uint32_t(colour) >> 16), green = uint8_t(uint32_t(colour) >> 8),
            blue = uint8_t(colour);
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
    const size_t pixels = size_t(count), sourceBytes = pixels * 3, outBytes = pixels * bytes;
    const platform::ReadableRun in = platform::ReadRunAt(sourceSegment, sourceOffset);
    const platform::WritableRun out = platform::WriteRunAt(destinationSegment, destinationOffset);
    const bool outInPlace = out.length >= outBytes;
    // Both rows in one page each and apart: converted in place.  Otherwise the source is read
    // whole first, so that a destination over it gets the source as it was.
    const auto from = reinterpret_cast<uintptr_t>(in.data), to = reinterpret_cast<uintptr_t>(out.data);
    // Rows that merely touch count as apart. Overlapping ones cannot be converted in place: at 32
    // bits each 3 bytes read become 4 written, so the output would overrun source pixels not yet
    // read.
    if (in.length >= sourceBytes && outInPlace && (to + outBytes <= from || from + sourceBytes <= to)) {
        ConvertRgbPixels(bits, in.data, out.data, pixels);
        return;
    }
    static std::vector<uint8_t> source, converted; // kept between calls: no allocation a row
    source.resize(sourceBytes);
    platform::ReadFar(sourceSegment, sourceOffset, source.data(), uint32_t(sourceBytes));
    // The source is now a private copy, so writing straight over its old place does no harm.
    if (outInPlace) {
        ConvertRgbPixels(bits, source.data(), out.data, pixels);
        return;
    }
    converted.resize(outBytes);
    ConvertRgbPixels(bits, source.data(), converted.data(), pixels);
    platform::WriteFar(destinationSegment, destinationOffset, converted.data(), uint32_t(outBytes));
}

void ConvertIndexedRow(uint16_t paletteSegment, uint16_t paletteOffset, uint16_t destinationSegment,
                       uint16_t destinationOffset, uint16_t sourceSegment, uint16_t sourceOffset,
                       int16_t count) {
    const uint16_t bytes = PaletteEntryBytes(false);
    if (count <= 0 || bytes == 0) return;
    std::vector<uint8_t> indexes(static_cast<size_t>(count));
    // All indexes are copied out before anything is written, so the destination may overlap them.
    platform::ReadFar(sourceSegment, sourceOffset, indexes.data(), uint32_t(indexes.size()));
    WriteIndexed(paletteSegment, paletteOffset, destinationSegment, destinationOffset, indexes, bytes);
}

void ConvertNibbleRow(uint16_t paletteSegment, uint16_t paletteOffset, uint16_t destinationSegment,
                      uint16_t destinationOffset, uint16_t sourceSegment, uint16_t sourceOffset,
                      int16_t count) {
    const uint16_t bytes = PaletteEntryBytes(true);
    // Halving drops an odd last pixel: a count of 5 reads 2 bytes and writes 4 pixels, and a count
    // of 1 writes nothing.
    const int16_t sourceBytes = int16_t(count / 2);
    if (sourceBytes <= 0 || bytes == 0) return;
    std::vector<uint8_t> packed(static_cast<size_t>(sourceBytes));
    platform::ReadFar(sourceSegment, sourceOffset, packed.data(), uint32_t(packed.size()));
    std::vector<uint8_t> indexes;
    indexes.reserve(packed.size() * 2);
    // Each byte is spread into two whole indexes, 0x3A into 3 and then 10, so that WriteIndexed
    // can serve both kinds of row.
    for (uint8_t pair : packed) {
        indexes.push_back(uint8_t(pair >> 4));
        indexes.push_back(uint8_t(pair & 0x0F));
    }
    WriteIndexed(paletteSegment, paletteOffset, destinationSegment, destinationOffset, indexes, bytes);
}

} // namespace gfx
