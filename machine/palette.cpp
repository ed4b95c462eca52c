/*
 * Computes the colour tables that a mode set loads into the DAC. The 256-entry table is built on
 * first use and handed out by reference after that, while EgaColour works each of its colours out
 * from the bits of the index. The attribute table maps the 16 text and planar colours to entries
 * of that EGA set.
 */
#include "machine/palette.h"

#include <cstddef>

namespace machine {

namespace {

Palette build() {
    Palette p{};
    for (int i = 0; i < 16; ++i) {
        // Bit 3 raises both levels: colour 1 is (00h, 00h, 2Ah), while colour 9 is (15h, 15h,
        // 3Fh).
        uint8_t lo = (i & 8) ? 0x15 : 0x00;
        uint8_t hi = (i & 8) ? 0x3F : 0x2A;
        p[std::size_t(i)] = {uint8_t((i & 4) ? hi : lo), uint8_t((i & 2) ? hi : lo),
                             uint8_t((i & 1) ? hi : lo)};
    }
    p[6] = {0x2A, 0x15, 0x00}; // brown, not dark yellow
    static constexpr uint8_t greys[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                          0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};
    for (int i = 0; i < 16; ++i) p[std::size_t(16 + i)] = {greys[i], greys[i], greys[i]};
    static constexpr uint8_t ramps[9][5] = {
        {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F}, {0x2D, 0x31, 0x36, 0x3A, 0x3F},
        {0x00, 0x07, 0x0E, 0x15, 0x1C}, {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
        {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10}, {0x0B, 0x0C, 0x0D, 0x0F, 0x10}};
    // Nine ramps of 24 entries each follow: 32 + 9 * 24 = 248.
    int index = 32;
    for (const auto& ramp : ramps) {
        uint8_t lo = ramp[0], hi = ramp[4];
        // Blue -> magenta -> red -> yellow -> green -> cyan, four steps per leg.
        for (int s = 0; s < 4; ++s) p[std::size_t(index++)] = {ramp[s], lo, hi};
        // A falling leg stops at ramp[1], because the next leg begins with ramp[0]; no colour is
        // doubled at the joint.
        for (int s = 0; s < 4; ++s) p[std::size_t(index++)] = {hi, lo, ramp[4 - s]};
        for (int s = 0; s < 4; ++s) p[std::size_t(index++)] = {hi, ramp[s], lo};
        for (int s = 0; s < 4; ++s) p[std::size_t(index++)] = {ramp[4 - s], hi, lo};
        for (int s = 0; s < 4; ++s) p[std::size_t(index++)] = {lo, hi, ramp[s]};
        for (int s = 0; s < 4; ++s) p[std::size_t(index++)] = {lo, ramp[4 - s], hi};
    }
    return p; // 248..255 stay black
}

} // namespace

const Palette& DefaultPalette() {
    static const Palette palette = build();
    return palette;
}

std::array<uint8_t, 3> EgaColour(uint8_t index) {
    auto component = [index](int high, int low) {
        return uint8_t(((index >> high) & 1) * 42 + ((index >> low) & 1) * 21);
    };
    // Index 14h has bits 4 and 2 set, which gives (42, 21, 0), the same brown as entry 6 of the
    // default palette.
    return {component(2, 5), component(1, 4), component(0, 3)};
}

const std::array<uint8_t, 16>& EgaAttributes() {
    static const std::array<uint8_t, 16> attributes = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                                       0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
    return attributes;
}

} // namespace machine
