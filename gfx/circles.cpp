#include "gfx/circles.h"

#include <cstring>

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
// own cache test would differ.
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
        if (x < clipLeft || x >= clipRight || y < clipTop || y >= clipBottom) return;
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

// One run of a filled circle, as FillSpan draws it, with the value packed once per circle; a run
// of one-byte pixels inside one page of the target is filled through its host pointer.
void FillRow(int16_t y, int16_t x1, int16_t x2, uint32_t value) {
    int16_t left = x1 < x2 ? x1 : x2;
    int16_t right = x1 < x2 ? x2 : x1;
    if (right >= lib.clipRight) right = int16_t(lib.clipRight - 1);
    if (left < lib.clipLeft) left = lib.clipLeft;
    if (right < lib.clipLeft || left >= lib.clipRight || y < lib.clipTop || y >= lib.clipBottom) return;

    const uint32_t count = uint32_t(right - left + 1);
    const uint32_t byteCount = count * lib.bytesPerPixel;
    const uint32_t address = PixelAddress(left, y);
    ShowBlock(uint16_t(address >> 16));
    const uint16_t offset = uint16_t(address);
    if (offset + byteCount > 0xFFFF) {
        FillTargetPixels(address, count, value);
        return;
    }
    if (lib.bytesPerPixel == 1) {
        const platform::WritableRun run = platform::WriteRunAt(lib.targetSegment, offset);
        if (run.length >= byteCount) {
            std::memset(run.data, uint8_t(value), byteCount);
            return;
        }
    }
    FillRun(lib.targetSegment, offset, byteCount, value, lib.bytesPerPixel);
}

struct Run {
    int16_t y, x1, x2;
};

} // namespace

void DrawCircle(int16_t xc, int16_t yc, int16_t r, int32_t colour) {
    if (r <= 0) return;
    Plotter plot(ColourToPixel(colour));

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

void FillCircle(int16_t xc, int16_t yc, int16_t r, int32_t colour) {
    if (r <= 0) return;
    const uint32_t value = ColourToPixel(colour);

    // Top cap: each row is drawn once, at its widest, when the walk moves on to the next row; the
    // last row is left to the upper half.
    // No run is pending before the first step: for radii above 16,384 the 16-bit e starts positive.
    CircleWalk w = StartWalk(r);
    Run capRun{};
    bool capPending = false;
    do {
        if (w.e >= 0 && capPending)
            FillRow(capRun.y, capRun.x1, capRun.x2, value); // this step leaves the row
        Step(w);
        capRun = {int16_t(yc - w.b), int16_t(xc - w.a), int16_t(xc + w.a)};
        capPending = true;
    } while (w.a < w.b);

    // Upper half, one run per row from the middle up to the cap's last row.
    FillRow(yc, int16_t(xc - r), int16_t(xc + r), value);
    w = StartWalk(r);
    do {
        Step(w);
        const int16_t y = int16_t(yc - w.a);
        FillRow(y, int16_t(xc - w.b), int16_t(xc + w.b), value);
        if (y <= capRun.y) break;
    } while (w.a <= w.b);

    // Lower half, one run per row below the middle.
    w = StartWalk(r);
    int16_t lastSideX, lastSideY;
    do {
        Step(w);
        lastSideX = int16_t(xc + w.b);
        lastSideY = int16_t(yc + w.a);
        FillRow(lastSideY, lastSideX, int16_t(xc - w.b), value);
    } while (w.a < w.b);

    // Bottom cap, as the top cap, until it meets the last point of the lower half.
    w = StartWalk(r);
    Run bottomRun{};
    bool bottomPending = false;
    do {
        if (w.e >= 0 && bottomPending) FillRow(bottomRun.y, bottomRun.x1, bottomRun.x2, value);
        Step(w);
        bottomRun = {int16_t(yc + w.b), int16_t(xc - w.a), int16_t(xc + w.a)};
        bottomPending = true;
        if (int16_t(xc + w.a) == lastSideX && int16_t(yc + w.b) == lastSideY) break;
    } while (w.a < w.b);
}

} // namespace gfx
