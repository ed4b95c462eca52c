// The DAC palettes that a mode set loads.
#pragma once

#include <array>
#include <cstdint>

namespace machine {

using Palette = std::array<std::array<uint8_t, 3>, 256>; // 6-bit R, G, B

// The 256-colour default: 16 EGA colours, a grey ramp, 9 hue circles, black at 248..255.
const Palette& DefaultPalette();
// The 64-entry EGA palette of the 16-colour modes (component = 42 * high bit + 21 * low bit).
std::array<uint8_t, 3> EgaColour(uint8_t index);
// Attribute registers of the 16-colour modes: colour 0..15 -> DAC entry.
const std::array<uint8_t, 16>& EgaAttributes();

} // namespace machine
