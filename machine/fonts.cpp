/*
 * Finds the 8-, 14- and 16-row fonts in a ROM image by the shapes of a few glyphs, so no table
 * offset has to be known. LoadRomFonts reads the whole file and passes it to FindRomFonts, which
 * scans once per height and copies the first match. A missing file or font ends in an exception,
 * so a returned RomFonts has all three tables.
 */
#include "machine/fonts.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace machine {

// The span views this object's own table, so it must not outlive the object; an unknown height
// gives an empty span.
std::span<const uint8_t> RomFonts::byHeight(int height) const {
    switch (height) {
    case 8: return font8;
    case 14: return font14;
    case 16: return font16;
    default: return {};
    }
}

namespace {

bool allRows(std::span<const uint8_t> glyph, uint8_t value) {
    return std::all_of(glyph.begin(), glyph.end(), [value](uint8_t row) { return row == value; });
}

// Whether a 256-glyph table of `height` rows starts at `table`: blank glyphs 00h and 20h, a full
// block at DBh, a single horizontal bar at C4h, a centred vertical bar at B3h, and an 'A' with a
// crossbar whose last row is blank.
bool looksLikeFont(const uint8_t* table, int height) {
    // Nothing here checks bounds: the caller must supply bytes up to the end of glyph DBh, 220 *
    // height, or 3520 for 16 rows.
    auto glyph = [&](int code) { return std::span<const uint8_t>(table + code * height, size_t(height)); };
    if (!allRows(glyph(0x00), 0) || !allRows(glyph(0x20), 0)) return false;
    if (!allRows(glyph(0xDB), 0xFF) || !allRows(glyph(0xB3), 0x18)) return false;
    auto bar = glyph(0xC4);
    // The two counts cover every row: at height 8, one FFh and seven 00h.
    if (std::count(bar.begin(), bar.end(), 0xFF) != 1 || std::count(bar.begin(), bar.end(), 0) != height - 1)
        return false;
    auto a = glyph('A');
    if (a[size_t(height - 1)] != 0) return false;
    bool crossbar = std::any_of(a.begin(), a.end(), [](uint8_t row) { return row == 0xFC || row == 0xFE; });
    bool sides = std::count(a.begin(), a.end(), 0xC6) + std::count(a.begin(), a.end(), 0xCC) >= 3;
    return crossbar && sides;
}

template <size_t N>
bool findTable(std::span<const uint8_t> image, int height, std::array<uint8_t, N>& out) {
    if (image.size() < N) return false;
    // Steps by single bytes, as no alignment is assumed; the last candidate ends exactly at the
    // image's end.
    for (size_t start = 0; start + N <= image.size(); ++start) {
        if (looksLikeFont(image.data() + start, height)) {
            std::copy_n(image.begin() + std::ptrdiff_t(start), N, out.begin());
            return true;
        }
    }
    return false;
}

} // namespace

// Stops at the first height not found, so on false the earlier tables may already be overwritten.
bool FindRomFonts(std::span<const uint8_t> image, RomFonts& fonts) {
    return findTable(image, 8, fonts.font8) && findTable(image, 14, fonts.font14) &&
           findTable(image, 16, fonts.font16);
}

RomFonts LoadRomFonts(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("ROM fonts: cannot read " + file.string() +
                                 "; install the vgabios package (apt-get install vgabios)");
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    RomFonts fonts;
    if (!FindRomFonts(image, fonts))
        throw std::runtime_error("ROM fonts: no 8x8/8x14/8x16 tables found in " + file.string() +
                                 "; reinstall the vgabios package (apt-get install --reinstall vgabios)");
    return fonts;
}

} // namespace machine
