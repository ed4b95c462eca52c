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

// Fills one run as FillSpan does, clipped, for BYTES == t.bytesPerPixel.  A run inside one page
// of the target is filled through its host pointer; ShowBlock is asked only when the block
// changes, which is when its own test would differ.  `word` is the pixel repeated over 4 bytes.
// CLIP false: the run lies inside the clip rectangle.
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

    const uint32_t count = uint32_t(right - left + 1);
    const uint32_t byteCount = count * BYTES;
    const uint32_t address = PixelAddress(t, left, y);
    const int32_t block = int32_t(address >> 16);
    if (block != t.blockInView) [[unlikely]] {
        ShowBlockOutOfLine(uint16_t(block));
        t.blockInView = block;
    }
    const uint16_t offset = uint16_t(address);
    if (offset + byteCount > 0xFFFF) [[unlikely]] {
        FillTargetPixels(address, count, value);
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

} // namespace

void FillCircle(int16_t xc, int16_t yc, int16_t r, int32_t colour) {
    if (r <= 0) return;
    const uint32_t value = ColourToPixel(colour);
    if (CircleInsideClip(xc, yc, r)) {
        WithPixelBytes(lib.bytesPerPixel,
                       [&]<uint16_t BYTES>() { FillCircleAt<BYTES, false>(xc, yc, r, value); });
    } else {
        WithPixelBytes(lib.bytesPerPixel,
                       [&]<uint16_t BYTES>() { FillCircleAt<BYTES, true>(xc, yc, r, value); });
    }
}

} // namespace gfx
