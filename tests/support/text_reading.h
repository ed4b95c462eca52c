// Reading text back from the picture of a text screen: each 9 x 16 cell is matched against the
// 8 x 16 ROM glyphs by its lit pixels (any colour but black), so a test can check what a screenshot
// says rather than how it was rendered.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "host/screenshot.h"

namespace testing_support {

// The characters of text row `row` (80 cells of 9 x 16 pixels in a 720 x 400 picture) with the
// trailing blanks removed; '?' for a cell that matches no glyph.  `font` is the 8 x 16 ROM font.
inline std::string ReadTextRow(const host::Screenshot& shot, std::span<const uint8_t> font, int row) {
    constexpr int CELL_WIDTH = 9, CELL_HEIGHT = 16;
    std::string text;
    if (shot.width != 80 * CELL_WIDTH || shot.height != 25 * CELL_HEIGHT || font.size() < 256 * 16)
        return "<not a text screen>";
    for (int column = 0; column < 80; ++column) {
        uint8_t rows[CELL_HEIGHT] = {};
        for (int y = 0; y < CELL_HEIGHT; ++y)
            for (int x = 0; x < 8; ++x)
                if (shot.rgb(column * CELL_WIDTH + x, row * CELL_HEIGHT + y) != 0)
                    rows[y] |= uint8_t(0x80 >> x);
        char found = '?';
        for (int c = ' '; c < 127 && found == '?'; ++c) {
            bool same = true;
            for (int y = 0; y < CELL_HEIGHT && same; ++y)
                same = font[size_t(c) * CELL_HEIGHT + size_t(y)] == rows[y];
            if (same) found = char(c);
        }
        text += found;
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

} // namespace testing_support
