// The three code-page-437 ROM fonts, taken from the VGA BIOS image of the `vgabios` package.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>

namespace machine {

// One byte per glyph row, bit 7 leftmost, 256 glyphs in code-page-437 order.
struct RomFonts {
    std::array<uint8_t, 256 * 8> font8{};
    std::array<uint8_t, 256 * 14> font14{};
    std::array<uint8_t, 256 * 16> font16{};
    std::span<const uint8_t> byHeight(int height) const; // 8, 14 or 16; empty otherwise
};

// A constant, not a path object, so a machine may be built during static initialisation.
inline constexpr const char* DEFAULT_FONT_FILE = "/usr/share/vgabios/vgabios.bin";

// Finds the tables in a BIOS image by their contents (blank, full-block, box-drawing and letter
// glyphs), not by fixed offsets.  Throws std::runtime_error with a one-line message naming the
// package when the file is missing or holds no recognisable tables.
RomFonts LoadRomFonts(const std::filesystem::path& file = DEFAULT_FONT_FILE);

// Same, for an image already in memory; false when a table is not found.
bool FindRomFonts(std::span<const uint8_t> image, RomFonts& fonts);

} // namespace machine
