#include "gfx/lines.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <utility>

#include "gfx/spans.h"
#include "gfx/target.h"

namespace gfx {

void SetPixel(int16_t x, int16_t y, int32_t colour) {
    if (!InsideClip(x, y)) return;
    PixelTarget target = CurrentPixelTarget();
    const uint32_t address = PixelAddress(target, x, y), pixel = ColourToPixel(colour);
    WithPixelBytes(target.bytesPerPixel,
                   [&]<uint16_t BYTES>() { WritePixel<BYTES>(target, address, pixel); });
}

namespace {

// A solid horizontal or vertical line of one-byte pixels: the pixels that the walk would draw are
// the clipped part of the line, in the walk's order.  False when the line is outside what this
// handles (16-bit wraps of the coordinates or of the row sums), for the general walk to draw.
bool SolidStraightLine(const PixelTarget& t, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t value) {
    if (t.clipLeft < 0 || t.clipTop < 0) return false;
    const bool horizontal = y1 == y2;
    const int32_t from = horizontal ? x1 : y1, to = horizontal ? x2 : y2;
    if (from - to > 32767 || to - from > 32767) return false; // the 16-bit walk would wrap
    const int32_t low = horizontal ? t.clipLeft : t.clipTop;
    const int32_t high = (horizontal ? t.clipRight : t.clipBottom) - 1;
    const int32_t across = horizontal ? y1 : x1;
    if (across < (horizontal ? t.clipTop : t.clipLeft) || across >= (horizontal ? t.clipBottom : t.clipRight))
        return true; // every pixel is clipped
    const int32_t step = from <= to ? 1 : -1;
    const int32_t first = step > 0 ? std::max(from, low) : std::min(from, high);
    const int32_t last = step > 0 ? std::min(to, high) : std::max(to, low);
    if ((last - first) * step < 0) return true; // nothing inside the clip rectangle
    const uint32_t count = uint32_t((last - first) * step + 1);
    if (horizontal) {
        if (t.originX != 0) return false;
        const uint32_t row = uint32_t(uint16_t(uint16_t(y1) + t.originY)) * t.bytesPerLine;
        WriteBytePixelRun(row + uint32_t(first), step, count, value);
    } else {
        if (std::max(first, last) + int32_t(t.originY) > 0xFFFF) return false;
        const uint32_t address =
            uint32_t(first + t.originY) * t.bytesPerLine + uint16_t(uint16_t(x1) + t.originX);
        WriteBytePixelRun(address, step * int32_t(t.bytesPerLine), count, value);
    }
    return true;
}

// Longest line the walk inside the clip rectangle takes: twice its length still fits the 16-bit
// error term, so the error needs no 16-bit wrap.
constexpr int16_t MAX_FAST_MAJOR = 0x3FFF;

// True when every pixel of the rectangle between two corners lies inside the clip rectangle and
// the address rule adds no 16-bit wrap there: the address then grows by bytesPerLine a row and by
// the column step a column.
inline bool LinearInside(const PixelTarget& t, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    const int16_t left = std::min(x1, x2), right = std::max(x1, x2);
    const int16_t top = std::min(y1, y2), bottom = std::max(y1, y2);
    if (t.clipLeft < 0 || t.clipTop < 0 || !InsideClip(t, left, top) || !InsideClip(t, right, bottom))
        return false;
    const uint32_t lastRow = uint32_t(bottom) + t.originY, lastColumn = uint32_t(right) + t.originX;
    return lastRow <= 0xFFFF && lastColumn <= 0xFFFF &&
           (lastColumn << t.pixelShift) + (t.extraColumn ? lastColumn : 0) <= 0xFFFF;
}

// Where the pixels of a walk may go through one host pointer: around linear target address
// `address`, as positions relative to the first byte of its 16 KB page.
struct Stretch {
    uint32_t block;
    uint32_t linear;   // of `address`
    uint16_t offset;   // of `address` in the block
    int32_t position;  // of `address`
    int32_t low, high; // first and last position at which a whole pixel lies in the stretch
};

// The stretch of `address` in its page and block.
template <uint16_t BYTES>
inline Stretch StretchAt(const PixelTarget& t, uint32_t address) {
    const uint16_t offset = uint16_t(address);
    const uint32_t linear = platform::LinearAddress(t.segment, offset);
    const int32_t position = int32_t(linear & (platform::PAGE_SIZE - 1));
    // The block's first byte lies at position - offset, its last at position + FFFFh - offset.
    return {address >> 16,
            linear,
            offset,
            position,
            std::max(0, position - int32_t(offset)),
            std::min(int32_t(platform::PAGE_SIZE) - BYTES, position + 0x10000 - BYTES - int32_t(offset))};
}

// Widens a stretch whose block is in view over the pages next to its own that continue it in
// host memory (the window's pages into video memory, an EmsScreen's pages of one handle), up to
// the ends of the block.
template <uint16_t BYTES>
inline void Widen(const PixelTarget& t, Stretch& s) {
    constexpr int32_t PAGE = int32_t(platform::PAGE_SIZE);
    constexpr uint32_t PAGES = 0x100000 / platform::PAGE_SIZE;
    const int32_t first = s.position - int32_t(s.offset), last = s.position + 0xFFFF - int32_t(s.offset);
    uint8_t* const* pages = t.pages.pages;
    const uint32_t page = s.linear / platform::PAGE_SIZE;
    int32_t low = 0, high = PAGE - 1;
    for (uint32_t p = page; low > first && p > 0; --p, low -= PAGE)
        if (reinterpret_cast<uintptr_t>(pages[p - 1]) + PAGE != reinterpret_cast<uintptr_t>(pages[p])) break;
    for (uint32_t p = page; high < last && p + 1 < PAGES; ++p, high += PAGE)
        if (reinterpret_cast<uintptr_t>(pages[p]) + PAGE != reinterpret_cast<uintptr_t>(pages[p + 1])) break;
    s.low = std::max(first, low);
    s.high = std::min(last, high) - (BYTES - 1);
}

// Brings the stretch's block into view unless this loop already did.
inline void ShowStretch(PixelTarget& t, const Stretch& s) {
    if (int32_t(s.block) != t.blockInView) {
        ShowBlockOutOfLine(uint16_t(s.block));
        t.blockInView = int32_t(s.block);
    }
}

// The walk of DrawLine for a line that lies wholly inside the clip rectangle and whose address
// follows the pixel's position: each step moves the address by `straightStep` or `diagonalStep`
// bytes.  Pixels go through one host pointer while they stay in the block and in host memory
// that continues the first one's; only leaving it costs a look at the block.  Blocks are brought
// into view at the drawn pixels whose block differs from the one before, as WritePixel does.
template <uint16_t BYTES, bool SOLID>
void WalkInside(PixelTarget& t, uint32_t address, uint32_t count, uint16_t pattern, int32_t error,
                int32_t straight, int32_t diagonal, int32_t straightStep, int32_t diagonalStep,
                uint32_t pixel) {
    auto step = [&](int32_t& position) {
        if (error < 0) {
            error += straight;
            position += straightStep;
        } else {
            error += diagonal;
            position += diagonalStep;
        }
    };
    while (count > 0) {
        Stretch s = StretchAt<BYTES>(t, address);
        // A skipped pixel asks for no block: a patterned line brings the block into view at the
        // first pixel it draws, and until then stays in the page.
        bool shown = SOLID || int32_t(s.block) == t.blockInView;
        if (shown) {
            ShowStretch(t, s);
            Widen<BYTES>(t, s);
        }
        int32_t position = s.position;
        if (position < s.low || position > s.high) [[unlikely]] {
            // The pixel crosses a page or block end: the general write.
            if (!SOLID) pattern = uint16_t(pattern << 1 | pattern >> 15);
            if (SOLID || (pattern & 1)) WritePixel<BYTES>(t, address, pixel);
            step(position);
            --count;
        } else {
            uint8_t* page = t.pages.At(s.linear) - s.position;
            const uint32_t span = uint32_t(s.high - s.low);
            do {
                if constexpr (SOLID) {
                    StorePixel<BYTES>(page + position, pixel);
                } else {
                    pattern = uint16_t(pattern << 1 | pattern >> 15);
                    if (pattern & 1) {
                        if (!shown) [[unlikely]] {
                            ShowStretch(t, s);
                            page = t.pages.At(s.linear) - s.position;
                            shown = true;
                        }
                        StorePixel<BYTES>(page + position, pixel);
                    }
                }
                step(position);
            } while (--count != 0 && uint32_t(position - s.low) <= span);
        }
        address += uint32_t(position - s.position);
    }
}

// The side pixels of an outline whose row sums do not wrap: the left one at `address` and the
// right one at `other`, one row further for each of `count` rows.  Both go through host pointers
// while they stay in one block and in their stretches; a row whose two pixels lie in different
// blocks, or that has one across a page or block end, takes the pixel writes, left first.
template <uint16_t BYTES>
void SidesInside(PixelTarget& t, uint32_t address, uint32_t other, uint32_t count, uint32_t pixel) {
    const int32_t step = int32_t(t.bytesPerLine);
    while (count > 0) {
        Stretch l = StretchAt<BYTES>(t, address), r = StretchAt<BYTES>(t, other);
        int32_t at = l.position, otherAt = r.position;
        if (l.block == r.block) {
            ShowStretch(t, l);
            Widen<BYTES>(t, l);
            Widen<BYTES>(t, r);
        }
        if (l.block != r.block || at < l.low || at > l.high || otherAt < r.low || otherAt > r.high)
            [[unlikely]] {
            WritePixel<BYTES>(t, address, pixel);
            WritePixel<BYTES>(t, other, pixel);
            at += step;
            --count;
        } else {
            uint8_t* const left = t.pages.At(l.linear) - l.position;
            uint8_t* const right = t.pages.At(r.linear) - r.position;
            // Rows until either pixel would leave its stretch.
            do {
                StorePixel<BYTES>(left + at, pixel);
                StorePixel<BYTES>(right + otherAt, pixel);
                at += step;
                otherAt += step;
            } while (--count != 0 && at <= l.high && otherAt <= r.high);
        }
        address += uint32_t(at - l.position);
        other += uint32_t(at - l.position);
    }
}

// `count` pixels of `value` at host pointer p, the bytes a fill of the row writes.
template <uint16_t BYTES>
inline void FillInPlace(uint8_t* p, uint32_t count, uint32_t value) {
    if constexpr (BYTES == 1) {
        FillHostBytes(p, count, uint8_t(value));
    } else if constexpr (BYTES == 3 || sizeof(wchar_t) != 4) {
        for (uint32_t i = 0; i < count; ++i, p += BYTES) StorePixel<BYTES>(p, value);
    } else {
        // Whole 4-byte words of the pattern through the C library's wide fill, from a 4-byte
        // boundary.
        if (reinterpret_cast<uintptr_t>(p) & (BYTES - 1)) {
            for (uint32_t i = 0; i < count; ++i, p += BYTES) StorePixel<BYTES>(p, value);
            return;
        }
        uint32_t word = value;
        if constexpr (BYTES == 2) {
            word = (value & 0xFFFF) * 0x00010001u;
            if ((reinterpret_cast<uintptr_t>(p) & 2) && count > 0) {
                StorePixel<2>(p, value);
                p += 2;
                --count;
            }
        }
        const uint32_t words = count * BYTES / 4;
        std::wmemset(reinterpret_cast<wchar_t*>(p), wchar_t(word), words);
        if (BYTES == 2 && (count & 1)) StorePixel<2>(p + 4 * words, value);
    }
}

// A row of `count` pixels from target address `address`, whose block is in view: in place when
// the row ends before its block does and lies in one page (what the row fill would write, and it
// brings no other block into view), else by the row fill.
template <uint16_t BYTES>
inline void FillRowAt(uint16_t segment, uint32_t address, uint32_t count, uint32_t value) {
    const uint32_t bytes = count * BYTES;
    if (EndsInBlock(address, bytes)) {
        const platform::WritableRun run = platform::WriteRunAt(segment, uint16_t(address));
        if (run.length >= bytes) {
            FillInPlace<BYTES>(run.data, count, value);
            return;
        }
    }
    FillTargetRow(address, count, value);
}

// The Bresenham walk of DrawLine for BYTES == the target's bytes per pixel: `count` pixels from
// (x, y), each drawn where the pattern's bit and the clip rectangle allow it.
template <uint16_t BYTES>
void WalkLine(PixelTarget& target, int16_t x, int16_t y, uint32_t count, uint16_t pattern, int16_t error,
              int16_t straight, int16_t diagonal, int16_t straightX, int16_t straightY, int16_t stepX,
              int16_t stepY, uint32_t pixel) {
    for (uint32_t i = 0; i < count; ++i) {
        pattern = uint16_t(pattern << 1 | pattern >> 15);
        if ((pattern & 1) && InsideClip(target, x, y))
            WritePixel<BYTES>(target, PixelAddress(target, x, y), pixel);
        if (error < 0) {
            error = int16_t(error + straight);
            x = int16_t(x + straightX);
            y = int16_t(y + straightY);
        } else {
            error = int16_t(error + diagonal);
            x = int16_t(x + stepX);
            y = int16_t(y + stepY);
        }
    }
}

// The side pixels of an outline, row by row, the left one first.
template <uint16_t BYTES>
void DrawSides(PixelTarget& target, int16_t left, int16_t right, int32_t first, int32_t last, bool leftShown,
               bool rightShown, uint32_t pixel) {
    for (int32_t y = first; y <= last; ++y) {
        if (leftShown) WritePixel<BYTES>(target, PixelAddress(target, left, int16_t(y)), pixel);
        if (rightShown) WritePixel<BYTES>(target, PixelAddress(target, right, int16_t(y)), pixel);
    }
}

} // namespace

namespace {

// DrawLine's walk, out of line: the straight lines of one-byte pixels that return before it then
// save and restore none of its registers.
[[gnu::noinline]] void WalkAnyLine(PixelTarget& target, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                                   uint32_t pixel, uint16_t pattern) {
    // 16-bit arithmetic throughout, as the line is specified.
    int16_t dx = int16_t(x2 - x1), dy = int16_t(y2 - y1);
    if (dx < 0) dx = int16_t(-dx);
    if (dy < 0) dy = int16_t(-dy);
    const bool xMajor = dy < dx;
    const int16_t minor = xMajor ? dy : dx;
    const int16_t major = xMajor ? dx : dy;
    const int16_t stepX = x1 > x2 ? -1 : 1;
    const int16_t stepY = y1 > y2 ? -1 : 1;
    const int16_t straight = int16_t(2 * minor);
    const int16_t diagonal = int16_t(2 * (minor - major));
    const int16_t error = int16_t(2 * minor - major);
    const uint32_t count = uint32_t(uint16_t(major)) + 1;
    if (major <= MAX_FAST_MAJOR && LinearInside(target, x1, y1, x2, y2)) {
        const uint32_t address = PixelAddress(target, x1, y1);
        const int32_t columnStep = int32_t(ColumnOffset(1, target.pixelShift, target.extraColumn));
        const int32_t stepRight = stepX * columnStep, stepDown = stepY * int32_t(target.bytesPerLine);
        const int32_t straightStep = xMajor ? stepRight : stepDown, diagonalStep = stepRight + stepDown;
        WithPixelBytes(target.bytesPerPixel, [&]<uint16_t BYTES>() {
            if (pattern == SOLID_LINE)
                WalkInside<BYTES, true>(target, address, count, pattern, error, straight, diagonal,
                                        straightStep, diagonalStep, pixel);
            else
                WalkInside<BYTES, false>(target, address, count, pattern, error, straight, diagonal,
                                         straightStep, diagonalStep, pixel);
        });
        return;
    }
    const int16_t straightX = xMajor ? stepX : 0, straightY = xMajor ? 0 : stepY;
    WithPixelBytes(target.bytesPerPixel, [&]<uint16_t BYTES>() {
        WalkLine<BYTES>(target, x1, y1, count, pattern, error, straight, diagonal, straightX, straightY,
                        stepX, stepY, pixel);
    });
}

} // namespace

namespace {

// A solid horizontal or vertical line of one-byte pixels wholly inside the clip rectangle and inside
// one block of a target without an origin (the notches, separators and button edges of a window):
// its block brought into view, as the walk's first pixel brings it, and its pixels stored through
// one host pointer per page.  False, having drawn nothing, for any other line.
inline bool ShortStraightLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t value) {
    if (lib.bytesPerPixel != 1 || lib.pixelShift != 0 || lib.bitsPerPixel == 24 || lib.originX != 0 ||
        lib.originY != 0 || lib.clipLeft < 0 || lib.clipTop < 0 || lib.bytesPerLine == 0)
        return false;
    const int16_t left = std::min(x1, x2), right = std::max(x1, x2);
    const int16_t top = std::min(y1, y2), bottom = std::max(y1, y2);
    if (left < lib.clipLeft || right >= lib.clipRight || top < lib.clipTop || bottom >= lib.clipBottom)
        return false;
    const uint32_t bytesPerLine = lib.bytesPerLine;
    const uint32_t first = uint32_t(top) * bytesPerLine + uint32_t(left);
    const uint32_t last = uint32_t(bottom) * bytesPerLine + uint32_t(right);
    if ((first >> 16) != (last >> 16)) return false;
    const uint16_t segment = lib.targetSegment;
    const uint32_t a = platform::LinearAddress(segment, uint16_t(first));
    const uint32_t end = platform::LinearAddress(segment, uint16_t(last));
    if (end < a || (top == bottom && (a >> 14) != (end >> 14))) return false;
    ShowBlock(uint16_t(first >> 16));
    const platform::PageView pages = platform::WritablePages();
    if (top == bottom) {
        FillHostBytes(pages.At(a), uint32_t(right - left + 1), value);
        return true;
    }
    // Down the column, page by page.
    for (uint32_t at = a; at <= end;) {
        uint8_t* p = pages.At(at);
        const uint32_t pageLast = std::min(at | 0x3FFF, end);
        for (; at <= pageLast; at += bytesPerLine, p += bytesPerLine) *p = value;
    }
    return true;
}

} // namespace

void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int32_t colour, uint16_t pattern) {
    const uint32_t pixel = ColourToPixel(colour);
    if (pattern == SOLID_LINE && (x1 == x2 || y1 == y2) && ShortStraightLine(x1, y1, x2, y2, uint8_t(pixel)))
        return;
    PixelTarget target = CurrentPixelTarget();
    if (pattern == SOLID_LINE && target.bytesPerPixel == 1 && target.pixelShift == 0 &&
        (x1 == x2 || y1 == y2) && SolidStraightLine(target, x1, y1, x2, y2, uint8_t(pixel)))
        return;
    WalkAnyLine(target, x1, y1, x2, y2, pixel, pattern);
}

void FillSpan(int16_t y, int16_t x1, int16_t x2, int32_t colour) {
    ClippedRow row;
    if (!ClipRow(y, x1, x2, row)) return;

    const uint32_t address = PixelAddress(row.left, y);
    ShowBlock(uint16_t(address >> 16));
    const uint32_t count = uint32_t(row.right - row.left + 1), value = ColourToPixel(colour);
    WithPixelBytes(lib.bytesPerPixel,
                   [&]<uint16_t BYTES>() { FillRowAt<BYTES>(lib.targetSegment, address, count, value); });
}

namespace {

// The rows top..bottom of FillBox, `count` pixels each from byte `column` of the row.
template <uint16_t BYTES>
void FillRows(int32_t top, int32_t bottom, uint16_t column, uint32_t count, uint32_t value) {
    // The target does not change while the box is filled: its fields are read once, not again
    // after every fill call.
    const uint16_t segment = lib.targetSegment, originY = lib.originY, bytesPerLine = lib.bytesPerLine;
    const uint32_t byteCount = count * BYTES;
    for (int32_t y = top; y <= bottom; ++y) {
        const uint16_t row = uint16_t(uint16_t(y) + originY);
        const uint32_t address = uint32_t(row) * bytesPerLine + column;
        ShowBlock(uint16_t(address >> 16));
        if (BYTES != 3 && EndsInBlock(address, byteCount)) {
            // Most rows lie inside one page: filled in place, this row and the rows below it that
            // stay in the page and end before the block does (where ShowBlock would have nothing
            // to do, and the row fill would bring no other block into view).
            const platform::WritableRun run = platform::WriteRunAt(segment, uint16_t(address));
            if (run.length >= byteCount) {
                const uint32_t room = run.length - (uint16_t(address) + run.length == 0x10000 ? 1 : 0);
                uint32_t rows = bytesPerLine != 0 ? (room - byteCount) / bytesPerLine + 1 : 1;
                rows = std::min<uint32_t>(rows, uint32_t(bottom - y) + 1);
                rows = std::min<uint32_t>(rows, 0x10000u - row);
                uint8_t* p = run.data;
                for (uint32_t i = 0; i < rows; ++i, p += bytesPerLine) FillInPlace<BYTES>(p, count, value);
                y += int32_t(rows) - 1;
                continue;
            }
        }
        FillTargetRow(address, count, value);
    }
}

} // namespace

void FillBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int32_t colour) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    // Rows outside the clip rectangle would be dropped by FillSpan anyway; skipping them here
    // only saves the calls.
    const int32_t top = y1 < lib.clipTop ? lib.clipTop : y1;
    const int32_t bottom = y2 >= lib.clipBottom ? lib.clipBottom - 1 : y2;
    if (top > bottom) return;

    const int16_t left = x1 < lib.clipLeft ? lib.clipLeft : x1;
    const int16_t right = x2 >= lib.clipRight ? int16_t(lib.clipRight - 1) : x2;
    const uint32_t count = right >= left ? uint32_t(right - left + 1) : 0;
    if (left == 0 && lib.originX == 0 && WholeLines(count)) {
        const uint32_t address = PixelAddress(0, int16_t(top));
        ShowBlock(uint16_t(address >> 16));
        FillTargetPixels(address, count * uint32_t(bottom - top + 1), ColourToPixel(colour));
        return;
    }
    // Each row as FillSpan draws it, with the clipping and the fill value worked out once.
    if (count == 0) return;
    const uint32_t value = ColourToPixel(colour);
    const uint16_t column = ColumnOffset(int16_t(uint16_t(left) + lib.originX));
    WithPixelBytes(lib.bytesPerPixel,
                   [&]<uint16_t BYTES>() { FillRows<BYTES>(top, bottom, column, count, value); });
}

void ClearClipArea(int32_t colour) {
    if (lib.clipRight <= lib.clipLeft || lib.clipBottom <= lib.clipTop) return;
    const uint32_t value = ColourToPixel(colour);
    const uint32_t count = uint32_t(lib.clipRight - lib.clipLeft);
    const uint32_t rows = uint32_t(lib.clipBottom - lib.clipTop);
    uint32_t address = PixelAddress(lib.clipLeft, lib.clipTop);
    ShowBlock(uint16_t(address >> 16));
    if (WholeLines(count)) {
        FillTargetPixels(address, count * rows, value);
        return;
    }
    for (uint32_t row = 0; row < rows; ++row) {
        FillTargetRow(address, count, value);
        address += lib.bytesPerLine;
        ShowBlock(uint16_t(address >> 16));
    }
}

void DrawBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int32_t colour) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    FillSpan(y1, x1, x2, colour);
    const uint32_t pixel = ColourToPixel(colour);
    PixelTarget target = CurrentPixelTarget();
    // Only the rows inside the clip rectangle can draw a side pixel.
    const int32_t first = std::max(int32_t(y1) + 1, int32_t(target.clipTop));
    const int32_t last = std::min(int32_t(y2) - 1, int32_t(target.clipBottom) - 1);
    const bool leftShown = x1 >= target.clipLeft && x1 < target.clipRight;
    const bool rightShown = x2 != x1 && x2 >= target.clipLeft && x2 < target.clipRight;
    if (target.bytesPerPixel == 1 && target.pixelShift == 0 && first <= last && first >= 0 &&
        last + int32_t(target.originY) <= 0xFFFF && (leftShown || rightShown)) {
        // Rows stay in order and the row sums do not wrap: the sides as runs down the columns.
        const uint16_t leftBytes = uint16_t(uint16_t(x1) + target.originX);
        const uint16_t rightBytes = uint16_t(uint16_t(x2) + target.originX);
        const uint32_t row = uint32_t(first + target.originY) * target.bytesPerLine;
        const uint32_t count = uint32_t(last - first + 1);
        if (leftShown && rightShown && leftBytes < rightBytes)
            WriteBytePixelPairs(row + leftBytes, uint32_t(rightBytes - leftBytes), target.bytesPerLine, count,
                                uint8_t(pixel));
        else if (!(leftShown && rightShown))
            WriteBytePixelRun(row + (leftShown ? leftBytes : rightBytes), int32_t(target.bytesPerLine), count,
                              uint8_t(pixel));
        else
            DrawSides<1>(target, x1, x2, first, last, true, true, pixel);
    } else if (first <= last &&
               uint32_t(uint16_t(first + target.originY)) + uint32_t(last - first) <= 0xFFFF &&
               (leftShown || rightShown)) {
        // The rows' sums do not wrap: each row's pixels lie bytesPerLine after the row above's.
        const uint32_t count = uint32_t(last - first + 1);
        const uint32_t left = PixelAddress(target, x1, int16_t(first)),
                       right = PixelAddress(target, x2, int16_t(first));
        const int32_t step = int32_t(target.bytesPerLine);
        WithPixelBytes(target.bytesPerPixel, [&]<uint16_t BYTES>() {
            if (leftShown && rightShown)
                SidesInside<BYTES>(target, left, right, count, pixel);
            else
                WalkInside<BYTES, true>(target, leftShown ? left : right, count, SOLID_LINE, 0, 0, 0, step,
                                        step, pixel);
        });
    } else {
        WithPixelBytes(target.bytesPerPixel, [&]<uint16_t BYTES>() {
            DrawSides<BYTES>(target, x1, x2, first, last, leftShown, rightShown, pixel);
        });
    }
    if (y2 != y1) FillSpan(y2, x1, x2, colour);
}

} // namespace gfx
