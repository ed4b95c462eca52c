#include "gfx/circles.h"

#include <cstdint>
#include <cstring>
#include <cwchar>

#include "gfx/lines.h"
#include "gfx/spans.h"
#include "gfx/state.h"
#include "gfx/vesa.h"

namespace gfx {

namespace {

// The walk of one octant: e is the error term, a the offset along the octant's fast axis and b
// the offset along its slow axis.  16-bit arithmetic throughout.
struct CircleWalk {
    int16_t e, a, b;
};

CircleWalk StartWalk(int16_t r) {
    return {int16_t(-2 * r), 0, r};
}

void Step(CircleWalk& w) {
    w.a = int16_t(w.a + 1);
    if (w.e < 0) {
        w.e = int16_t(w.e + 4 * w.a);
    } else {
        w.e = int16_t(w.e + 4 * (w.a - w.b));
        w.b = int16_t(w.b - 1);
    }
}

// Sets clipped pixels of one colour as SetPixel does.  The target's fields are read once per
// circle: every store into video memory may alias the library state, so they would otherwise be
// loaded again for each pixel.  ShowBlock is asked only when the block changes, which is when its
// own cache test would differ.  CLIP false: the whole circle lies inside the clip rectangle.
template <bool CLIP>
struct Plotter {
    int16_t clipLeft = lib.clipLeft, clipTop = lib.clipTop, clipRight = lib.clipRight,
            clipBottom = lib.clipBottom;
    uint16_t originX = lib.originX, originY = lib.originY, bytesPerLine = lib.bytesPerLine;
    uint16_t segment = lib.targetSegment, bytes = lib.bytesPerPixel;
    uint8_t shift = lib.pixelShift;
    bool threeByteColumns = lib.bitsPerPixel == 24;
    uint32_t pixel;
    int32_t shown = -1; // the block this plotter last brought into view

    explicit Plotter(uint32_t value) : pixel(value) {}

    void operator()(int16_t x, int16_t y) {
        if (CLIP && (x < clipLeft || x >= clipRight || y < clipTop || y >= clipBottom)) return;
        const uint16_t column = uint16_t(uint16_t(x) + originX);
        uint16_t columnBytes = uint16_t(column << shift);
        if (threeByteColumns) columnBytes = uint16_t(columnBytes + column);
        const uint32_t address = uint32_t(uint16_t(uint16_t(y) + originY)) * bytesPerLine + columnBytes;
        const uint16_t block = uint16_t(address >> 16);
        if (block != shown) {
            ShowBlock(block);
            shown = block;
        }
        const uint16_t offset = uint16_t(address);
        const uint32_t a = platform::detail::Linear(segment, offset);
        const uint32_t inPage = a & 0x3FFF;
        if (inPage + bytes > platform::PAGE_SIZE || offset > uint16_t(0x10000 - bytes)) [[unlikely]] {
            WritePixelAt(address, pixel); // may move on to the next block
            shown = -1;
            return;
        }
        uint8_t* p = platform::detail::writePages[a >> 14] + inPage;
        switch (bytes) {
        case 1: *p = uint8_t(pixel); break;
        case 2: std::memcpy(p, &pixel, 2); break;
        case 3: std::memcpy(p, &pixel, 3); break;
        default: std::memcpy(p, &pixel, 4); break;
        }
    }
};

struct Run {
    int16_t y, x1, x2;
};

// Fills `byteCount` bytes of pixels from target address `address` as FillSpan does, for BYTES ==
// t.bytesPerPixel.  A run inside one page of the target is filled through its host pointer;
// ShowBlock is asked only when the block changes, which is when its own test would differ.
// `word` is the pixel repeated over 4 bytes.
template <uint16_t BYTES>
inline void FillCircleBytes(PixelTarget& t, uint32_t address, uint32_t byteCount, uint32_t value,
                            uint32_t word) {
    const int32_t block = int32_t(address >> 16);
    if (block != t.blockInView) [[unlikely]] {
        ShowBlockOutOfLine(uint16_t(block));
        t.blockInView = block;
    }
    const uint16_t offset = uint16_t(address);
    if (offset + byteCount > 0xFFFF) [[unlikely]] {
        FillTargetPixels(address, byteCount / BYTES, value);
        t.blockInView = -1; // it may have moved on to the next block
        return;
    }
    const uint32_t linear = platform::LinearAddress(t.segment, offset);
    uint8_t* p = t.pages.At(linear);
    if ((linear & 0x3FFF) + byteCount > platform::PAGE_SIZE || BYTES == 3 || sizeof(wchar_t) != 4) {
        FillRun(t.segment, offset, byteCount, value, BYTES);
    } else if (BYTES == 1) {
        std::memset(p, uint8_t(value), byteCount);
    } else if (reinterpret_cast<uintptr_t>(p) & (BYTES == 4 ? 3 : 1)) {
        FillRun(t.segment, offset, byteCount, value, BYTES);
    } else {
        uint32_t bytes = byteCount;
        if (BYTES == 2 && (reinterpret_cast<uintptr_t>(p) & 2)) {
            std::memcpy(p, &word, 2); // one pixel up to the next 4-byte boundary
            p += 2;
            bytes -= 2;
        }
        std::wmemset(reinterpret_cast<wchar_t*>(p), wchar_t(word), bytes / 4);
        if (BYTES == 2 && (bytes & 2)) std::memcpy(p + (bytes & ~3u), &word, 2);
    }
}

// Fills one run as FillSpan does, clipped.  CLIP false: the run lies inside the clip rectangle.
template <uint16_t BYTES, bool CLIP>
inline void FillCircleRun(PixelTarget& t, int16_t y, int16_t x1, int16_t x2, uint32_t value, uint32_t word) {
    // Inside the clip rectangle nothing wraps, and the callers pass x1 <= x2.
    int16_t left = !CLIP || x1 < x2 ? x1 : x2;
    int16_t right = !CLIP || x1 < x2 ? x2 : x1;
    if (CLIP) {
        if (right >= t.clipRight) right = int16_t(t.clipRight - 1);
        if (left < t.clipLeft) left = t.clipLeft;
        if (right < t.clipLeft || left >= t.clipRight || y < t.clipTop || y >= t.clipBottom) return;
    }
    FillCircleBytes<BYTES>(t, PixelAddress(t, left, y), uint32_t(right - left + 1) * BYTES, value, word);
}

// True when every point of the circle lies inside the clip rectangle, so that no point needs its
// own test.  Every point of the walk lies within r of the centre on both axes.
bool CircleInsideClip(int16_t xc, int16_t yc, int16_t r) {
    return r <= 16384 && int32_t(xc) - r >= lib.clipLeft && int32_t(xc) + r < lib.clipRight &&
           int32_t(yc) - r >= lib.clipTop && int32_t(yc) + r < lib.clipBottom;
}

template <bool CLIP>
void DrawCircleAt(int16_t xc, int16_t yc, int16_t r, uint32_t value) {
    Plotter<CLIP> plot(value);

    // Top: the octants either side of the top point, x moving fastest.
    plot(xc, int16_t(yc - r));
    CircleWalk w = StartWalk(r);
    int16_t lastTopRow;
    do {
        Step(w);
        lastTopRow = int16_t(yc - w.b);
        plot(int16_t(xc - w.a), lastTopRow);
        plot(int16_t(xc + w.a), lastTopRow);
    } while (w.a < w.b);

    // Upper sides, y moving fastest, up to the rows the top has drawn.
    plot(int16_t(xc - r), yc);
    plot(int16_t(xc + r), yc);
    w = StartWalk(r);
    do {
        Step(w);
        const int16_t y = int16_t(yc - w.a);
        if (y <= lastTopRow) break;
        plot(int16_t(xc - w.b), y);
        plot(int16_t(xc + w.b), y);
    } while (w.a <= w.b);

    // Lower sides, y moving fastest, from the middle row down.
    plot(xc, int16_t(yc + r));
    w = StartWalk(r);
    int16_t lastSideX, lastSideY;
    do {
        Step(w);
        lastSideX = int16_t(xc + w.b);
        lastSideY = int16_t(yc + w.a);
        plot(lastSideX, lastSideY);
        plot(int16_t(xc - w.b), lastSideY);
    } while (w.a < w.b);

    // Bottom, x moving fastest, until it meets the last point of the lower sides.
    w = StartWalk(r);
    do {
        Step(w);
        const int16_t x = int16_t(xc + w.a), y = int16_t(yc + w.b);
        if (x == lastSideX && y == lastSideY) break;
        plot(x, y);
        plot(int16_t(xc - w.a), y);
    } while (w.a < w.b);
}

} // namespace

void DrawCircle(int16_t xc, int16_t yc, int16_t r, int32_t colour) {
    if (r <= 0) return;
    const uint32_t value = ColourToPixel(colour);
    if (CircleInsideClip(xc, yc, r)) {
        DrawCircleAt<false>(xc, yc, r, value);
    } else {
        DrawCircleAt<true>(xc, yc, r, value);
    }
}

namespace {

// FillCircle at BYTES bytes a pixel, the target's fields in locals for the whole circle.
template <uint16_t BYTES, bool CLIP>
void FillCircleAt(int16_t xc, int16_t yc, int16_t r, uint32_t value) {
    PixelTarget t = CurrentPixelTarget();
    const uint32_t word = BYTES == 2 ? (value & 0xFFFF) * 0x10001u : value;
    const auto fill = [&](int16_t y, int16_t x1, int16_t x2) {
        FillCircleRun<BYTES, CLIP>(t, y, x1, x2, value, word);
    };

    // Top cap: each row is drawn once, at its widest, when the walk moves on to the next row; the
    // last row is left to the upper half.
    // No run is pending before the first step: for radii above 16,384 the 16-bit e starts positive.
    CircleWalk w = StartWalk(r);
    Run capRun{};
    bool capPending = false;
    do {
        if (w.e >= 0 && capPending) fill(capRun.y, capRun.x1, capRun.x2); // this step leaves the row
        Step(w);
        capRun = {int16_t(yc - w.b), int16_t(xc - w.a), int16_t(xc + w.a)};
        capPending = true;
    } while (w.a < w.b);

    // Upper half, one run per row from the middle up to the cap's last row.
    fill(yc, int16_t(xc - r), int16_t(xc + r));
    w = StartWalk(r);
    do {
        Step(w);
        const int16_t y = int16_t(yc - w.a);
        fill(y, int16_t(xc - w.b), int16_t(xc + w.b));
        if (y <= capRun.y) break;
    } while (w.a <= w.b);

    // Lower half, one run per row below the middle.
    w = StartWalk(r);
    int16_t lastSideX, lastSideY;
    do {
        Step(w);
        lastSideX = int16_t(xc + w.b);
        lastSideY = int16_t(yc + w.a);
        fill(lastSideY, int16_t(xc - w.b), lastSideX);
    } while (w.a < w.b);

    // Bottom cap, as the top cap, until it meets the last point of the lower half.
    w = StartWalk(r);
    Run bottomRun{};
    bool bottomPending = false;
    do {
        if (w.e >= 0 && bottomPending) fill(bottomRun.y, bottomRun.x1, bottomRun.x2);
        Step(w);
        bottomRun = {int16_t(yc + w.b), int16_t(xc - w.a), int16_t(xc + w.a)};
        bottomPending = true;
        if (int16_t(xc + w.a) == lastSideX && int16_t(yc + w.b) == lastSideY) break;
    } while (w.a < w.b);
}

// The largest radius whose rows FillCircleInOrder lays out in its tables.
constexpr int16_t MAX_TABLED_RADIUS = 2048;

// FillCircleAt<BYTES, false>'s rows, the same runs in the same order, from one walk of the
// octant.  The walk's b after each step and, for each row of the caps, the last a on it go into
// tables; each of the four parts is then one run of rows, one under the other, whose addresses
// step by bytesPerLine.  Within MAX_TABLED_RADIUS the 16-bit error term cannot wrap; rows whose
// 16-bit sums with originY would wrap, and a column rule other than BYTES' own, are left to
// FillCircleAt (false).
//
// What the four loops of FillCircleAt draw, with b[k] the walk's b after step k (b[0] = r), kc the
// first k >= 1 with k >= b[k] and bc = b[kc]:
//   the top cap, rows yc - d for d from r down to bc + 1, each as wide as its last a;
//   the upper half, rows yc - d for d from 0 up to max(bc, 1), each b[d] either side;
//   the lower half, rows yc + d for d from 1 up to kc, as wide;
//   the bottom cap, rows yc + d for d from r down to b[kb] + 1, where kb is bc if the walk passes
//   the lower half's last point (b[bc] == kc), else kc.
template <uint16_t BYTES>
bool FillCircleInOrder(int16_t xc, int16_t yc, int16_t r, uint32_t value) {
    PixelTarget t = CurrentPixelTarget();
    const int32_t top = int32_t(yc) - r + t.originY, bottom = int32_t(yc) + r + t.originY;
    constexpr uint8_t SHIFT = BYTES == 4 ? 2 : BYTES == 1 ? 0 : 1;
    if (r > MAX_TABLED_RADIUS || top < 0 || bottom > 0xFFFF || t.pixelShift != SHIFT ||
        t.extraColumn != (BYTES == 3))
        return false;

    int16_t sideB[MAX_TABLED_RADIUS + 1]; // b after step k
    int16_t capA[MAX_TABLED_RADIUS + 1];  // for row b of the cap, at r - b: its last a
    CircleWalk w = StartWalk(r);
    sideB[0] = r;
    do {
        capA[r - w.b] = w.a;
        Step(w);
        sideB[w.a] = w.b;
    } while (w.a < w.b);
    const int16_t kc = w.a, bc = w.b;
    const int16_t upperRows = bc > 1 ? bc : 1;
    const int16_t bottomEnd = bc >= 1 && sideB[bc] == kc ? kc : bc;

    const uint32_t word = BYTES == 2 ? (value & 0xFFFF) * 0x10001u : value;
    const uint16_t columnX = uint16_t(xc + t.originX);
    const uint32_t line = t.bytesPerLine;
    // `rows` rows from the row of yc + dy, each `rowStep` bytes after the one before, row i
    // reaching half[i] either side of xc.
    const auto fillRows = [&](int16_t dy, int32_t rowStep, const int16_t* half, int rows) {
        uint32_t rowAddress = uint32_t(uint16_t(yc + dy + t.originY)) * line;
        for (; rows > 0; --rows, rowAddress += uint32_t(rowStep), ++half) {
            const int16_t h = *half;
            const uint32_t address = rowAddress + ColumnOffset(uint16_t(columnX - h), SHIFT, BYTES == 3);
            FillCircleBytes<BYTES>(t, address, uint32_t(2 * h + 1) * BYTES, value, word);
        }
    };
    fillRows(int16_t(-r), int32_t(line), capA, r - bc);
    fillRows(0, -int32_t(line), sideB, upperRows + 1);
    fillRows(1, int32_t(line), sideB + 1, kc);
    fillRows(r, -int32_t(line), capA, r - bottomEnd);
    return true;
}

} // namespace

void FillCircle(int16_t xc, int16_t yc, int16_t r, int32_t colour) {
    if (r <= 0) return;
    const uint32_t value = ColourToPixel(colour);
    if (CircleInsideClip(xc, yc, r)) {
        WithPixelBytes(lib.bytesPerPixel, [&]<uint16_t BYTES>() {
            if (!FillCircleInOrder<BYTES>(xc, yc, r, value)) FillCircleAt<BYTES, false>(xc, yc, r, value);
        });
    } else {
        WithPixelBytes(lib.bytesPerPixel,
                       [&]<uint16_t BYTES>() { FillCircleAt<BYTES, true>(xc, yc, r, value); });
    }
}

} // namespace gfx
