#include "gfx/circles.h"

#include "gfx/lines.h"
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

void Plot(int16_t x, int16_t y, uint32_t pixel) {
    if (InsideClip(x, y)) WritePixelAt(PixelAddress(x, y), pixel);
}

struct Run {
    int16_t y, x1, x2;
};

} // namespace

void DrawCircle(int16_t xc, int16_t yc, int16_t r, int32_t colour) {
    if (r <= 0) return;
    const uint32_t pixel = ColourToPixel(colour);

    // Top: the octants either side of the top point, x moving fastest.
    Plot(xc, int16_t(yc - r), pixel);
    CircleWalk w = StartWalk(r);
    int16_t lastTopRow;
    do {
        Step(w);
        lastTopRow = int16_t(yc - w.b);
        Plot(int16_t(xc - w.a), lastTopRow, pixel);
        Plot(int16_t(xc + w.a), lastTopRow, pixel);
    } while (w.a < w.b);

    // Upper sides, y moving fastest, up to the rows the top has drawn.
    Plot(int16_t(xc - r), yc, pixel);
    Plot(int16_t(xc + r), yc, pixel);
    w = StartWalk(r);
    do {
        Step(w);
        const int16_t y = int16_t(yc - w.a);
        if (y <= lastTopRow) break;
        Plot(int16_t(xc - w.b), y, pixel);
        Plot(int16_t(xc + w.b), y, pixel);
    } while (w.a <= w.b);

    // Lower sides, y moving fastest, from the middle row down.
    Plot(xc, int16_t(yc + r), pixel);
    w = StartWalk(r);
    int16_t lastSideX, lastSideY;
    do {
        Step(w);
        lastSideX = int16_t(xc + w.b);
        lastSideY = int16_t(yc + w.a);
        Plot(lastSideX, lastSideY, pixel);
        Plot(int16_t(xc - w.b), lastSideY, pixel);
    } while (w.a < w.b);

    // Bottom, x moving fastest, until it meets the last point of the lower sides.
    w = StartWalk(r);
    do {
        Step(w);
        const int16_t x = int16_t(xc + w.a), y = int16_t(yc + w.b);
        if (x == lastSideX && y == lastSideY) break;
        Plot(x, y, pixel);
        Plot(int16_t(xc - w.a), y, pixel);
    } while (w.a < w.b);
}

void FillCircle(int16_t xc, int16_t yc, int16_t r, int32_t colour) {
    if (r <= 0) return;

    // Top cap: each row is drawn once, at its widest, when the walk moves on to the next row; the
    // last row is left to the upper half.
    // No run is pending before the first step: for radii above 16,384 the 16-bit e starts positive.
    CircleWalk w = StartWalk(r);
    Run capRun{};
    bool capPending = false;
    do {
        if (w.e >= 0 && capPending) FillSpan(capRun.y, capRun.x1, capRun.x2, colour); // leaves the row
        Step(w);
        capRun = {int16_t(yc - w.b), int16_t(xc - w.a), int16_t(xc + w.a)};
        capPending = true;
    } while (w.a < w.b);

    // Upper half, one run per row from the middle up to the cap's last row.
    FillSpan(yc, int16_t(xc - r), int16_t(xc + r), colour);
    w = StartWalk(r);
    do {
        Step(w);
        const int16_t y = int16_t(yc - w.a);
        FillSpan(y, int16_t(xc - w.b), int16_t(xc + w.b), colour);
        if (y <= capRun.y) break;
    } while (w.a <= w.b);

    // Lower half, one run per row below the middle.
    w = StartWalk(r);
    int16_t lastSideX, lastSideY;
    do {
        Step(w);
        lastSideX = int16_t(xc + w.b);
        lastSideY = int16_t(yc + w.a);
        FillSpan(lastSideY, lastSideX, int16_t(xc - w.b), colour);
    } while (w.a < w.b);

    // Bottom cap, as the top cap, until it meets the last point of the lower half.
    w = StartWalk(r);
    Run bottomRun{};
    bool bottomPending = false;
    do {
        if (w.e >= 0 && bottomPending) FillSpan(bottomRun.y, bottomRun.x1, bottomRun.x2, colour);
        Step(w);
        bottomRun = {int16_t(yc + w.b), int16_t(xc - w.a), int16_t(xc + w.a)};
        bottomPending = true;
        if (int16_t(xc + w.a) == lastSideX && int16_t(yc + w.b) == lastSideY) break;
    } while (w.a < w.b);
}

} // namespace gfx
