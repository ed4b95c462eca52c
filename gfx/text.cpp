#include "gfx/text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include <emmintrin.h>

#include "gfx/target.h"

namespace gfx {

void SelectFont(int16_t n) {
    uint8_t selector;
    uint16_t height;
    switch (n) {
    case FONT_8X8: selector = 0x03, height = 8; break;
    case FONT_8X16: selector = 0x06, height = 16; break;
    case FONT_8X14: selector = 0x02, height = 14; break;
    default: return;
    }
    platform::RegisterRecord r;
    r.ax = 0x1130;
    r.bx = uint16_t(selector << 8);
    platform::CallInterrupt(0x10, r, r);
    lib.fontPointer = {r.bp, r.es};
    lib.charWidth = 8;
    lib.charHeight = height;
}

namespace {

// A colour argument as DrawText uses it: -1 stays -1; 15- and 16-bit colours are packed (and so
// never negative); any other value stays, and a negative one is transparent.
int32_t TextColour(int32_t colour) {
    if (colour == -1) return -1;
    if (lib.bitsPerPixel == 15 || lib.bitsPerPixel == 16) return int32_t(ColourToPixel(colour));
    return colour;
}

// Byte k set to FFh where bit 7 - k of the index is set: a cell row's bits as a byte mask of its
// eight pixels, leftmost first.
static_assert(std::endian::native == std::endian::little, "masks are laid out little-endian");
constexpr std::array<uint64_t, 256> BYTE_MASKS = [] {
    std::array<uint64_t, 256> masks{};
    for (uint32_t bits = 0; bits < 256; ++bits)
        for (uint32_t k = 0; k < 8; ++k)
            if (bits & (0x80u >> k)) masks[bits] |= uint64_t(0xFF) << (8 * k);
    return masks;
}();

// One cell row of one-byte pixels whose drawn pixels do not fit the 8-byte store: pixel by
// pixel from the left, each block brought into view before its pixel.
[[gnu::noinline]] void DrawByteCellRow(PixelTarget& target, uint32_t row, int16_t cellX, uint32_t bits,
                                       uint32_t drawn, uint8_t foreground, uint8_t background) {
    while (drawn != 0) {
        const int column = __builtin_clz(drawn) - 24;
        const uint32_t bit = 0x80u >> column;
        drawn &= ~bit;
        WritePixel<1>(target, row + uint32_t(cellX + column), (bits & bit) ? foreground : background);
    }
}

// The cell rows of one 8-pixel cell of one-byte pixels, from `firstRow` to `endRow`, the first at
// linear target address `row`.  Where the eight bytes from a row's first drawn pixel lie in one
// block and one page, the drawn pixels are merged into them in one store (the others written
// back as they were); other rows go pixel by pixel.
template <bool Background>
void DrawByteCell(PixelTarget& target, const uint8_t* glyph, int32_t firstRow, int32_t endRow, uint32_t row,
                  int16_t cellX, uint32_t shown, uint8_t fg, uint8_t bg) {
    const uint32_t bytesPerLine = target.bytesPerLine;
    const uint64_t fgBytes = uint64_t(fg) * 0x0101010101010101ull;
    const uint64_t bgBytes = uint64_t(bg) * 0x0101010101010101ull;
    // The 8-byte window starts at the cell's first column where it can, so that no store reaches
    // into the next cell, whose loads would otherwise wait for it; else at the first drawn pixel.
    const bool fromCellStart = cellX >= 0;
    for (int32_t r = firstRow; r < endRow; ++r, row += bytesPerLine) {
        const uint32_t bits = glyph[r];
        const uint32_t drawn = Background ? shown : (bits & shown);
        if (drawn == 0) continue;
        const int firstColumn = fromCellStart ? 0 : __builtin_clz(drawn) - 24;
        const uint32_t first = row + uint32_t(cellX + firstColumn);
        const uint32_t a = platform::LinearAddress(target.segment, uint16_t(first));
        if ((first & 0xFFFF) > 0xFFF8 || (a & 0x3FFF) > 0x3FF8) [[unlikely]] {
            DrawByteCellRow(target, row, cellX, bits, drawn, fg, bg);
            continue;
        }
        if (int32_t(first >> 16) != target.blockInView) [[unlikely]] {
            ShowBlockOutOfLine(uint16_t(first >> 16));
            target.blockInView = int32_t(first >> 16);
        }
        uint8_t* p = target.pages.At(a);
        uint64_t bytes;
        std::memcpy(&bytes, p, 8);
        const uint64_t ink = BYTE_MASKS[uint8_t((bits & drawn) << firstColumn)];
        if (Background) {
            const uint64_t mask = BYTE_MASKS[uint8_t(drawn << firstColumn)];
            bytes = (bytes & ~mask) | (fgBytes & ink) | (bgBytes & mask & ~ink);
        } else {
            bytes = (bytes & ~ink) | (fgBytes & ink);
        }
        std::memcpy(p, &bytes, 8);
    }
}

// The most cells DrawByteTextRows takes: more than a 640-pixel line shows.
constexpr uint32_t MAX_ROW_CELLS = 96;

// One cell row's pixels at p (8 bytes): the ink bits in `ink`, the others in `paper` where
// Opaque, else left as they were.
template <bool Opaque>
inline void MergeCellRow(uint8_t* p, uint32_t bits, uint64_t ink, uint64_t paper) {
    const uint64_t mask = BYTE_MASKS[bits];
    uint64_t bytes;
    if (Opaque) {
        bytes = (ink & mask) | (paper & ~mask);
    } else {
        std::memcpy(&bytes, p, 8);
        bytes = (bytes & ~mask) | (ink & mask);
    }
    std::memcpy(p, &bytes, 8);
}

// Two cells' rows side by side, 16 bytes: MergeCellRow of both with one load and one store.
template <bool Opaque>
inline void MergeCellRows(uint8_t* p, uint32_t bits, uint32_t nextBits, __m128i ink, __m128i paper) {
    const __m128i mask =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&BYTE_MASKS[bits])),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&BYTE_MASKS[nextBits])));
    const __m128i kept = Opaque ? paper : _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                     _mm_or_si128(_mm_and_si128(mask, ink), _mm_andnot_si128(mask, kept)));
}

// The shown pixels of one cell row (bit 7 of `shown` for the leftmost), byte by byte through the
// page table.
inline void MergeCellBytes(const PixelTarget& target, uint32_t cell, uint32_t bits, uint32_t shown,
                           bool opaque, uint8_t ink, uint8_t paper) {
    for (uint32_t column = 0; column < 8; ++column) {
        const uint32_t bit = 0x80u >> column;
        if (!(shown & bit) || (!opaque && !(bits & bit))) continue;
        *target.pages.At(platform::LinearAddress(target.segment, uint16_t(cell + column))) =
            (bits & bit) ? ink : paper;
    }
}

// The text of DrawByteText row by row, when every byte its cells could touch lies in one block:
// one block shown before the first drawn pixel (as the cell loop shows it there), then each row's
// cells merged left to right, a row inside one page through one host pointer.  The pixels are
// those of the cell loop; the order in which they are written differs, which nothing can see.
// False, having drawn nothing, for a text this does not take.
template <bool Opaque>
bool DrawByteTextRows(PixelTarget& target, int16_t x, platform::FarAddress text, int32_t firstRow,
                      int32_t endRow, uint32_t firstRowAddress, uint8_t ink, uint8_t paper, bool invert,
                      uint16_t height, bool lowerHalfOnly) {
    // The codes, and the cells that meet the clip rectangle (firstCell to endCell - 1).  A text
    // whose 16-bit cell columns would wrap, or with more cells than a row holds, is not taken.
    const int32_t clipLeft = target.clipLeft, clipRight = target.clipRight;
    uint8_t codes[MAX_ROW_CELLS];
    uint32_t count = 0, firstCell = 0, endCell = 0;
    for (uint16_t offset = text.offset;; offset = uint16_t(offset + 1), ++count) {
        const uint8_t code = platform::PeekByte(text.segment, offset);
        if (code == 0) break;
        if (count >= MAX_ROW_CELLS) return false;
        const int32_t cellX = int32_t(x) + 8 * int32_t(count);
        if (cellX + 8 > 0x8000) return false;
        codes[count] = code;
        if (cellX + 8 > clipLeft && cellX < clipRight) {
            if (endCell == 0) firstCell = count;
            endCell = count + 1;
        }
    }
    if (endCell == 0) return true; // nothing shown
    const uint32_t bytesPerLine = target.bytesPerLine;
    const int32_t left = int32_t(x) + 8 * int32_t(firstCell), right = int32_t(x) + 8 * int32_t(endCell);

    // Each shown cell's glyph rows: in the font table where it lies in one page (as the ROM's
    // does), else copied.
    const uint32_t cells = endCell - firstCell;
    const platform::FarAddress font = lib.fontPointer;
    const platform::ReadableRun fontRun = platform::ReadRunAt(font.segment, font.offset);
    const uint8_t* fontInPlace =
        fontRun.length >= (lowerHalfOnly ? 128u : 256u) * height ? fontRun.data : nullptr;
    static constexpr uint8_t EMPTY_GLYPH[32] = {};
    const uint8_t* glyphs[MAX_ROW_CELLS];
    uint8_t copies[2][32];
    uint32_t copied = 0;
    for (uint32_t c = 0; c < cells; ++c) {
        const uint8_t code = codes[firstCell + c];
        if (lowerHalfOnly && code >= 128) {
            glyphs[c] = EMPTY_GLYPH;
        } else if (fontInPlace) {
            glyphs[c] = fontInPlace + code * height;
        } else {
            // Not in one page: this path keeps two copies at most, else the cell loop takes it.
            if (copied == 2) return false;
            platform::ReadFar(font.segment, uint16_t(font.offset + code * height), copies[copied], height);
            glyphs[c] = copies[copied++];
        }
    }
    // The columns of the first and last cell inside the clip rectangle, bit 7 for the leftmost.
    auto shownOf = [&](uint32_t c) {
        const int32_t cellX = left + 8 * int32_t(c);
        const int32_t from = std::max<int32_t>(0, clipLeft - cellX),
                      to = std::min<int32_t>(8, clipRight - cellX);
        return (0xFFu >> from) & (0xFFu << (8 - to)) & 0xFFu;
    };
    const uint32_t invertBits = invert ? 0xFF : 0;
    const uint32_t firstShown = shownOf(0), lastShown = shownOf(cells - 1);
    // The first and last row with a pixel to draw: rows without one bring nothing into view.
    auto drawsIn = [&](int32_t r) {
        if (Opaque) return true;
        uint32_t bits =
            ((glyphs[0][r] ^ invertBits) & firstShown) | ((glyphs[cells - 1][r] ^ invertBits) & lastShown);
        for (uint32_t c = 1; c + 1 < cells; ++c) bits |= glyphs[c][r] ^ invertBits;
        return bits != 0;
    };
    int32_t top = firstRow, bottom = endRow - 1;
    if (!Opaque && height == 16) {
        // Every cell's 16 rows in one vector each, their ink gathered by row.
        const __m128i flip = _mm_set1_epi8(char(invertBits));
        auto rowsOf = [&](uint32_t c) {
            return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(glyphs[c])), flip);
        };
        __m128i ink = _mm_or_si128(_mm_and_si128(rowsOf(0), _mm_set1_epi8(char(firstShown))),
                                   _mm_and_si128(rowsOf(cells - 1), _mm_set1_epi8(char(lastShown))));
        for (uint32_t c = 1; c + 1 < cells; ++c) ink = _mm_or_si128(ink, rowsOf(c));
        const uint32_t inked = ~uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(ink, _mm_setzero_si128()))) &
                               (0xFFFFu >> (16 - endRow)) & (0xFFFFu << firstRow);
        if (inked == 0) return true; // nothing drawn, nothing brought into view
        top = std::countr_zero(inked);
        bottom = 31 - std::countl_zero(inked);
    } else {
        while (top <= bottom && !drawsIn(top)) ++top;
        if (top > bottom) return true; // nothing drawn, nothing brought into view
        while (!drawsIn(bottom)) --bottom;
    }
    // Every byte from the first cell window's start to the last one's end in those rows must lie in
    // one block.
    const uint32_t topAddress = firstRowAddress + uint32_t(top - firstRow) * bytesPerLine;
    const uint32_t low = topAddress + uint32_t(std::max<int32_t>(0, left));
    const uint32_t high = topAddress + uint32_t(bottom - top) * bytesPerLine + uint32_t(right) + 7;
    if ((low >> 16) != (high >> 16)) return false;
    const uint32_t block = low >> 16;
    if (int32_t(block) != target.blockInView) {
        ShowBlockOutOfLine(uint16_t(block));
        target.blockInView = int32_t(block);
    }

    const uint64_t inkBytes = uint64_t(ink) * 0x0101010101010101ull;
    const uint64_t paperBytes = uint64_t(paper) * 0x0101010101010101ull;
    const __m128i inkPair = _mm_set1_epi8(char(ink)), paperPair = _mm_set1_epi8(char(paper));
    // Cells wholly inside the clip rectangle are merged 8 bytes at a time; a cell cut by its left or
    // right edge byte by byte.
    const uint32_t wholeFirst = left >= clipLeft ? 0 : 1;
    const uint32_t wholeEnd = right <= clipRight ? cells : cells - 1;
    const int32_t firstColumn = std::max<int32_t>(left, clipLeft),
                  lastColumn = std::min<int32_t>(right, clipRight) - 1;
    uint32_t rowAddress = topAddress;
    for (int32_t r = top; r <= bottom; ++r, rowAddress += bytesPerLine) {
        const uint32_t start =
            platform::LinearAddress(target.segment, uint16_t(rowAddress + uint32_t(firstColumn)));
        const uint32_t end =
            platform::LinearAddress(target.segment, uint16_t(rowAddress + uint32_t(lastColumn)));
        const uint32_t cellBase = rowAddress + uint32_t(left); // the first cell's first byte, unclipped
        if ((start >> 14) == (end >> 14)) {
            // The whole row in one page: host pointers from the first whole cell on.
            // A cell row without ink is merged too (its bytes written back as they were): a test
            // of the glyph's bits would be mispredicted half the time.
            // Two cells at a time.
            uint8_t* p = target.pages.At(start) + (left + 8 * int32_t(wholeFirst) - firstColumn);
            uint32_t c = wholeFirst;
            for (; c + 1 < wholeEnd; c += 2, p += 16)
                MergeCellRows<Opaque>(p, glyphs[c][r] ^ invertBits, glyphs[c + 1][r] ^ invertBits, inkPair,
                                      paperPair);
            if (c < wholeEnd) MergeCellRow<Opaque>(p, glyphs[c][r] ^ invertBits, inkBytes, paperBytes);
        } else {
            for (uint32_t c = wholeFirst; c < wholeEnd; ++c) {
                const uint32_t bits = glyphs[c][r] ^ invertBits;
                if (!Opaque && bits == 0) continue;
                const uint32_t cell = cellBase + 8 * c;
                const uint32_t a = platform::LinearAddress(target.segment, uint16_t(cell));
                if ((a & 0x3FFF) <= 0x3FF8)
                    MergeCellRow<Opaque>(target.pages.At(a), bits, inkBytes, paperBytes);
                else
                    MergeCellBytes(target, cell, bits, 0xFF, Opaque, ink, paper);
            }
        }
        // The cells cut by the clip rectangle, their shown columns byte by byte.
        if (wholeFirst == 1)
            MergeCellBytes(target, cellBase, glyphs[0][r] ^ invertBits, firstShown, Opaque, ink, paper);
        if (wholeEnd < cells && !(wholeFirst == 1 && cells == 1))
            MergeCellBytes(target, cellBase + 8 * (cells - 1), glyphs[cells - 1][r] ^ invertBits, lastShown,
                           Opaque, ink, paper);
    }
    return true;
}

// Text in 8-pixel cells on one-byte pixels at plain addresses, its rows clipped once for the whole
// text and stepped through by address.  The pixels, their order and the blocks brought into view
// are those of the general loop in DrawText.
[[gnu::noinline]] void DrawByteText(PixelTarget& target, int16_t x, int16_t y, platform::FarAddress text,
                                    int32_t foreground, int32_t background, uint16_t height,
                                    bool lowerHalfOnly) {
    const int32_t firstRow = std::max<int32_t>(0, int32_t(target.clipTop) - y);
    const int32_t endRow = std::min<int32_t>(height, int32_t(target.clipBottom) - y);
    if (firstRow >= endRow) {
        return;
    }
    const platform::FarAddress font = lib.fontPointer;
    const uint32_t firstRowAddress = uint32_t(y + firstRow + target.originY) * target.bytesPerLine;
    const uint8_t fg = uint8_t(foreground), bg = uint8_t(background);
    if (foreground >= 0 && background >= 0) {
        if (DrawByteTextRows<true>(target, x, text, firstRow, endRow, firstRowAddress, fg, bg, false, height,
                                   lowerHalfOnly))
            return;
    } else if (foreground >= 0 || background >= 0) {
        const bool inverted = foreground < 0;
        if (DrawByteTextRows<false>(target, x, text, firstRow, endRow, firstRowAddress, inverted ? bg : fg, 0,
                                    inverted, height, lowerHalfOnly))
            return;
    } else {
        return; // nothing is drawn
    }
    const int32_t clipLeft = target.clipLeft, clipRight = target.clipRight;

    int16_t cellX = x;
    uint16_t textOffset = text.offset;
    for (;; cellX = int16_t(cellX + 8)) {
        const uint8_t code = platform::PeekByte(text.segment, textOffset);
        if (code == 0) break;
        textOffset = uint16_t(textOffset + 1);
        // The columns of the cell inside the clip rectangle, bit 7 for the leftmost.
        const int32_t from = std::max<int32_t>(0, clipLeft - cellX),
                      to = std::min<int32_t>(8, clipRight - cellX);
        if (from >= to) continue;
        const uint32_t shown = (0xFFu >> from) & (0xFFu << (8 - to)) & 0xFFu;
        uint8_t glyph[32] = {};
        if (!(lowerHalfOnly && code >= 128))
            platform::ReadFar(font.segment, uint16_t(font.offset + code * height), glyph, height);
        if (background >= 0 && foreground >= 0) {
            DrawByteCell<true>(target, glyph, firstRow, endRow, firstRowAddress, cellX, shown, fg, bg);
        } else if (foreground >= 0) {
            DrawByteCell<false>(target, glyph, firstRow, endRow, firstRowAddress, cellX, shown, fg, bg);
        } else if (background >= 0) {
            // The clear bits in the background colour: the inverted glyph in the foreground's place.
            for (int32_t r = firstRow; r < endRow; ++r) glyph[r] = uint8_t(~glyph[r]);
            DrawByteCell<false>(target, glyph, firstRow, endRow, firstRowAddress, cellX, shown, bg, fg);
        }
    }
}

// One cell row through WritePixel, pixel by pixel from the left.
template <uint16_t BYTES>
[[gnu::noinline]] void DrawTextCellRow(PixelTarget& target, int16_t cellX, int16_t py, uint32_t bits,
                                       uint32_t drawn, uint32_t foreground, uint32_t background) {
    while (drawn != 0) {
        const int column = __builtin_clz(drawn);
        const uint32_t bit = 0x80000000u >> column;
        drawn &= ~bit;
        WritePixel<BYTES>(target, PixelAddress(target, int16_t(cellX + column), py),
                          (bits & bit) ? foreground : background);
    }
}

// The pixels of each group of four glyph bits (the first the leftmost) in a text's two colours,
// and which of them are drawn: an 8-pixel cell row of 2- or 4-byte pixels is two look-ups.
template <uint16_t BYTES>
struct QuadPatterns {
    static constexpr uint32_t WORDS = BYTES / 2; // 8-byte words per four pixels
    uint64_t pixels[16][WORDS];
    uint64_t drawn[16][WORDS];
};

template <uint16_t BYTES>
void MakeQuadPatterns(QuadPatterns<BYTES>& patterns, uint32_t foreground, uint32_t background, bool inked,
                      bool papered) {
    constexpr uint64_t PIXEL = (uint64_t(1) << (8 * BYTES)) - 1;
    constexpr uint32_t PER_WORD = 8 / BYTES;
    for (uint32_t index = 0; index < 16; ++index)
        for (uint32_t word = 0; word < QuadPatterns<BYTES>::WORDS; ++word) {
            uint64_t pixels = 0, drawn = 0;
            for (uint32_t k = 0; k < PER_WORD; ++k) {
                const bool set = (index >> (3 - (word * PER_WORD + k))) & 1;
                pixels |= ((set ? foreground : background) & PIXEL) << (8 * BYTES * k);
                if (set ? inked : papered) drawn |= PIXEL << (8 * BYTES * k);
            }
            patterns.pixels[index][word] = pixels;
            patterns.drawn[index][word] = drawn;
        }
}

// The eight pixels of a cell row at p from the patterns of its glyph bits; with Opaque every one
// is stored, else only the drawn ones (the others written back as they were).
template <uint16_t BYTES, bool Opaque>
inline void StoreCellRow(uint8_t* p, const QuadPatterns<BYTES>& patterns, uint32_t bits) {
    constexpr uint32_t HALF = 4 * BYTES;
    const uint32_t left = bits >> 4, right = bits & 15;
    if (Opaque) {
        std::memcpy(p, patterns.pixels[left], HALF);
        std::memcpy(p + HALF, patterns.pixels[right], HALF);
        return;
    }
    for (uint32_t w = 0; w < QuadPatterns<BYTES>::WORDS; ++w) {
        uint64_t l, r;
        std::memcpy(&l, p + 8 * w, 8);
        std::memcpy(&r, p + HALF + 8 * w, 8);
        l = (l & ~patterns.drawn[left][w]) | (patterns.pixels[left][w] & patterns.drawn[left][w]);
        r = (r & ~patterns.drawn[right][w]) | (patterns.pixels[right][w] & patterns.drawn[right][w]);
        std::memcpy(p + 8 * w, &l, 8);
        std::memcpy(p + HALF + 8 * w, &r, 8);
    }
}

// What the cells of one text share: the rows left by the clip rectangle and their addresses.
struct TextRows {
    int32_t first, end;   // rows of the cell inside the clip rectangle
    uint32_t address[32]; // linear target address of column 0 of each row, x not yet added
    uint32_t step;        // bytes per line
    bool stepped;         // each address step bytes after the one before (no 16-bit row wrap)
};

// One cell of 8 columns wholly inside the clip rectangle whose column offsets do not wrap, at
// column offset `columnBytes`.  A cell row inside one block and page is two look-ups and its
// stores after one block test; any other goes pixel by pixel.  Rows with nothing to draw bring
// nothing into view.  With PageAligned (a window segment at a 16 KB boundary, below F001h) a
// row inside its page is inside its block and below 1 MB as well.
template <uint16_t BYTES, bool Opaque, bool PageAligned>
void DrawWholeCell(PixelTarget& target, const TextRows& rows, const uint8_t* glyph, uint32_t columnBytes,
                   int16_t cellX, int16_t y, const QuadPatterns<BYTES>& patterns, uint32_t drawnOfSet,
                   uint32_t drawnOfClear, uint32_t foreground, uint32_t background) {
    constexpr uint32_t SPAN = 8 * BYTES;
    const uint32_t segmentBase = uint32_t(target.segment) << 4;
    const platform::PageView pages = target.pages;
    int32_t blockInView = target.blockInView; // in a register: the stores could alias target
    for (int32_t r = rows.first; r < rows.end; ++r) {
        const uint32_t bits = glyph[r];
        const uint32_t drawn = ((bits & drawnOfSet) | (~bits & drawnOfClear)) & 0xFF;
        if (!Opaque && drawn == 0) continue;
        const uint32_t start = rows.address[r] + columnBytes;
        const uint32_t offset = start & 0xFFFF;
        const uint32_t linear = segmentBase + offset;
        if ((linear & 0x3FFF) > platform::PAGE_SIZE - SPAN ||
            (!PageAligned && (offset > 0x10000 - SPAN || linear > 0x100000 - SPAN))) [[unlikely]] {
            target.blockInView = blockInView;
            DrawTextCellRow<BYTES>(target, cellX, int16_t(y + r), bits << 24, drawn << 24, foreground,
                                   background);
            blockInView = target.blockInView;
            continue;
        }
        if (int32_t(start >> 16) != blockInView) [[unlikely]] {
            ShowBlockOutOfLine(uint16_t(start >> 16));
            blockInView = int32_t(start >> 16);
        }
        uint8_t* p = pages.At(linear);
        StoreCellRow<BYTES, Opaque>(p, patterns, bits);
        if constexpr (PageAligned) {
            // The rows below, bytesPerLine apart, while they stay in this page and so in this block.
            const uint32_t last = (linear | 0x3FFF) + 1 - SPAN;
            for (uint32_t next = linear + rows.step; rows.stepped && r + 1 < rows.end && next <= last;
                 next += rows.step) {
                ++r;
                p += rows.step;
                const uint32_t more = glyph[r];
                if (!Opaque && (((more & drawnOfSet) | (~more & drawnOfClear)) & 0xFF) == 0) continue;
                StoreCellRow<BYTES, Opaque>(p, patterns, more);
            }
        }
    }
    target.blockInView = blockInView;
}

// Text cell by cell for BYTES == the target's bytes per pixel: in each cell row only the pixels
// that are drawn are visited, from left to right.  Cells up to 32 pixels wide; columns past the
// glyph's eight are background.  A cell row whose drawn pixels lie in one block and one page is
// stored through one host pointer after one block test, which brings into view what the first
// of its pixels would have; any other row goes pixel by pixel.
template <uint16_t BYTES>
void DrawTextCells(PixelTarget& shared, int16_t x, int16_t y, platform::FarAddress text,
                   const int32_t colours[2], uint16_t width, uint16_t height, bool lowerHalfOnly) {
    // A local copy, which the pixel stores cannot alias, so that its fields stay in registers.
    PixelTarget target = shared;
    const platform::FarAddress font = lib.fontPointer;
    const uint16_t columns = std::min<uint16_t>(width, 32);
    const uint32_t foreground = uint32_t(colours[1]), background = uint32_t(colours[0]);
    const uint32_t segmentBase = uint32_t(target.segment) << 4;
    // Whole 8-pixel cell rows of 2- and 4-byte pixels in both colours are stored 8 bytes at a
    // time: the pixels of each group of glyph bits looked up in a table made once per text.
    constexpr uint32_t GROUP = BYTES == 2 ? 4 : 2; // pixels per 8-byte store
    uint64_t groups[1u << GROUP] = {};
    const bool wholeRows = (BYTES == 2 || BYTES == 4) && width == 8 && colours[0] >= 0 && colours[1] >= 0;
    if (wholeRows) {
        for (uint32_t index = 0; index < (1u << GROUP); ++index)
            for (uint32_t k = 0; k < GROUP; ++k) {
                const uint64_t value = ((index >> (GROUP - 1 - k)) & 1) ? foreground : background;
                groups[index] |= (value & ((uint64_t(1) << (8 * BYTES)) - 1)) << (8 * BYTES * k);
            }
    }
    // Cells of 8 columns wholly inside the clip rectangle, at 2 and 4 bytes a pixel, take
    // DrawWholeCell: their rows clipped and addressed once for the whole text.
    constexpr bool QUADS = BYTES == 2 || BYTES == 4;
    const bool inked = colours[1] >= 0, papered = colours[0] >= 0;
    const bool wholeCells = QUADS && width == 8 && height <= 32 && !target.extraColumn &&
                            target.clipTop >= 0 && (inked || papered);
    QuadPatterns<QUADS ? BYTES : 2> patterns;
    TextRows rows;
    rows.first = rows.end = 0;
    rows.step = 0;
    rows.stepped = false;
    if (wholeCells) {
        MakeQuadPatterns(patterns, foreground, background, inked, papered);
        rows.first = std::max<int32_t>(0, int32_t(target.clipTop) - y);
        rows.end = std::min<int32_t>(height, int32_t(target.clipBottom) - y);
        for (int32_t r = rows.first; r < rows.end; ++r)
            rows.address[r] = uint32_t(uint16_t(uint16_t(y + r) + target.originY)) * target.bytesPerLine;
        rows.step = target.bytesPerLine;
        rows.stepped =
            rows.first >= rows.end || int32_t(y) + rows.end - 1 + int32_t(target.originY) <= 0xFFFF;
    }
    const int32_t wholeLeft = target.clipLeft, wholeRight = int32_t(target.clipRight) - 8;
    // The font's glyphs in place when the table lies in one page (as the ROM's do), else copied
    // glyph by glyph.
    const uint32_t glyphs = lowerHalfOnly ? 128u : 256u;
    const platform::ReadableRun fontRun = platform::ReadRunAt(font.segment, font.offset);
    const uint8_t* fontInPlace = fontRun.length >= glyphs * height ? fontRun.data : nullptr;
    const bool pageAligned = (target.segment & 0x3FF) == 0 && target.segment <= 0xF000;
    const uint32_t drawnOfSet = inked ? 0xFF : 0, drawnOfClear = papered ? 0xFF : 0;
    static constexpr uint8_t EMPTY_GLYPH[32] = {};

    int16_t cellX = x;
    uint16_t textOffset = text.offset;
    for (;; cellX = int16_t(cellX + width)) {
        const uint8_t code = platform::PeekByte(text.segment, textOffset);
        if (code == 0) break;
        textOffset = uint16_t(textOffset + 1);
        const uint16_t glyph = uint16_t(font.offset + code * height);
        if constexpr (QUADS) {
            const uint32_t firstColumn = uint16_t(uint16_t(cellX) + target.originX);
            if (wholeCells && cellX >= wholeLeft && cellX <= wholeRight &&
                ((firstColumn + 8) << target.pixelShift) <= 0x10000u) {
                if (rows.first >= rows.end) continue;
                const uint8_t* bits = EMPTY_GLYPH;
                uint8_t copy[32];
                if (fontInPlace && !(lowerHalfOnly && code >= 128)) {
                    bits = fontInPlace + code * height;
                } else if (!(lowerHalfOnly && code >= 128)) {
                    const platform::ReadableRun run = platform::ReadRunAt(font.segment, glyph);
                    if (run.length >= height) {
                        bits = run.data;
                    } else {
                        platform::ReadFar(font.segment, glyph, copy, height);
                        bits = copy;
                    }
                }
                const uint32_t columnBytes = firstColumn << target.pixelShift;
                if (inked && papered && pageAligned)
                    DrawWholeCell<BYTES, true, true>(target, rows, bits, columnBytes, cellX, y, patterns,
                                                     drawnOfSet, drawnOfClear, foreground, background);
                else if (inked && papered)
                    DrawWholeCell<BYTES, true, false>(target, rows, bits, columnBytes, cellX, y, patterns,
                                                      drawnOfSet, drawnOfClear, foreground, background);
                else if (pageAligned)
                    DrawWholeCell<BYTES, false, true>(target, rows, bits, columnBytes, cellX, y, patterns,
                                                      drawnOfSet, drawnOfClear, foreground, background);
                else
                    DrawWholeCell<BYTES, false, false>(target, rows, bits, columnBytes, cellX, y, patterns,
                                                       drawnOfSet, drawnOfClear, foreground, background);
                continue;
            }
        }
        // The columns of the cell inside the clip rectangle, bit 31 for the leftmost.
        uint32_t shown = 0;
        for (uint16_t column = 0; column < columns; ++column) {
            const int16_t px = int16_t(cellX + column);
            if (px >= target.clipLeft && px < target.clipRight) shown |= 0x80000000u >> column;
        }
        const uint32_t foregroundBits = colours[1] >= 0 ? shown : 0;
        const uint32_t backgroundBits = colours[0] >= 0 ? shown : 0;
        // Column c of the cell lies BYTES * c bytes after column 0 unless the column offsets
        // wrap at 16 bits.
        const uint32_t firstColumn = uint16_t(uint16_t(cellX) + target.originX);
        const bool plainColumns =
            !target.extraColumn && ((firstColumn + columns - 1) << target.pixelShift) <= 0xFFFFu;
        for (uint16_t row = 0; row < height && shown != 0; ++row) {
            const int16_t py = int16_t(y + row);
            if (py < target.clipTop || py >= target.clipBottom) continue;
            const uint32_t bits = lowerHalfOnly && code >= 128
                                      ? 0
                                      : uint32_t(platform::PeekByte(font.segment, uint16_t(glyph + row)))
                                            << 24;
            const uint32_t drawn = (bits & foregroundBits) | (~bits & backgroundBits);
            if (drawn == 0) continue;
            const int first = __builtin_clz(drawn), last = 31 - __builtin_ctz(drawn);
            const uint32_t start = PixelAddress(target, cellX, py) + uint32_t(first) * BYTES;
            const uint32_t end = start + uint32_t(last - first) * BYTES + (BYTES - 1);
            const uint32_t linear = segmentBase + uint16_t(start);
            if (!plainColumns || (start >> 16) != (end >> 16) ||
                (linear >> 14) != ((segmentBase + uint16_t(end)) >> 14) || linear > 0xFFFFF) [[unlikely]] {
                DrawTextCellRow<BYTES>(target, cellX, py, bits, drawn, foreground, background);
                continue;
            }
            if (int32_t(start >> 16) != target.blockInView) [[unlikely]] {
                ShowBlockOutOfLine(uint16_t(start >> 16));
                target.blockInView = int32_t(start >> 16);
            }
            uint8_t* p = target.pages.At(linear);
            if (wholeRows && drawn == 0xFF000000u) {
                const uint32_t glyphBits = bits >> 24;
                for (uint32_t k = 0; k < 8 / GROUP; ++k, p += 8) {
                    const uint64_t pixels =
                        groups[(glyphBits >> (8 - GROUP * (k + 1))) & ((1u << GROUP) - 1)];
                    std::memcpy(p, &pixels, 8);
                }
            } else if (drawn == ((~0u >> first) & (~0u << (31 - last)))) {
                // Every pixel from the first to the last: opaque text, the common case.  The
                // colour is chosen by a mask, not a branch, which the glyph's bits would defeat.
                for (int column = first; column <= last; ++column, p += BYTES) {
                    const uint32_t ink = uint32_t(int32_t(bits << column) >> 31);
                    StorePixel<BYTES>(p, (foreground & ink) | (background & ~ink));
                }
            } else {
                for (int column = first; column <= last; ++column, p += BYTES) {
                    const uint32_t bit = 0x80000000u >> column;
                    if (drawn & bit) StorePixel<BYTES>(p, (bits & bit) ? foreground : background);
                }
            }
        }
    }
    shared.blockInView = target.blockInView;
}

} // namespace

void DrawText(int16_t x, int16_t y, platform::FarAddress text, int32_t foreground, int32_t background) {
    const int32_t colours[2] = {TextColour(background), TextColour(foreground)};
    const uint16_t width = lib.charWidth, height = lib.charHeight;
    // The BIOS's 8x8 pointer covers codes 0 to 127 only; higher codes draw as an empty cell
    // rather than reading past the table.
    const bool lowerHalfOnly = height == 8;

    // The clip rectangle and the target cannot change while the text is drawn.
    PixelTarget target = CurrentPixelTarget();

    // 8-pixel cells of one-byte pixels at plain addresses (x needs no 16-bit wrap, drawn columns
    // are never negative) whose rows neither wrap past row 32767 nor past the target's 64 K lines;
    // everything else pixel by pixel below.
    const bool bytePixels = target.bytesPerPixel == 1 && target.pixelShift == 0 && target.originX == 0 &&
                            target.clipLeft >= 0 && !target.extraColumn;
    if (width == 8 && bytePixels && height <= 32 && int32_t(y) + height <= 0x8000 &&
        int32_t(std::max<int16_t>(y, target.clipTop)) >= 0 &&
        int32_t(y) + height - 1 + target.originY <= 0xFFFF) {
        DrawByteText(target, x, y, text, colours[1], colours[0], height, lowerHalfOnly);
        return;
    }

    WithPixelBytes(target.bytesPerPixel, [&]<uint16_t BYTES>() {
        DrawTextCells<BYTES>(target, x, y, text, colours, width, height, lowerHalfOnly);
    });
}

} // namespace gfx
