/*
 * Paints the three title-bar buttons and follows a press on one of them until release. The Track
 * functions share one loop, which swaps the up and down looks through DrawLook and, on a release
 * over the button, changes the window record and redraws the scene. DrawLook works on the visible
 * screen between ErasePointer and DrawPointer; the Paint functions leave the pointer alone, so
 * PaintWindow can use the up looks on the virtual screen. Positions count back from the window's
 * right edge.
 */
#include "desktop/buttons.h"

#include "desktop/painting.h"
#include "desktop/pointer.h"
#include "desktop/windows.h"
#include "gfx/lines.h"

namespace desktop {

namespace {

constexpr int32_t BLACK = 0, LIGHT_GREY = 7, DARK_GREY = 8, WHITE = 15;

void Line(int x1, int y1, int x2, int y2, int32_t colour) {
    gfx::DrawLine(int16_t(x1), int16_t(y1), int16_t(x2), int16_t(y2), colour, gfx::SOLID_LINE);
}
void Box(int x1, int y1, int x2, int y2, int32_t colour) {
    gfx::FillBox(int16_t(x1), int16_t(y1), int16_t(x2), int16_t(y2), colour);
}

// The raised box shared by the maximise and restore buttons.
void PaintRightButtonBox(int R, int T) {
    // The order of painting makes the bevel: an 18 x 18 dark box, white lines ending one pixel
    // short of its right and bottom edges, then a 15 x 15 face. With R = 200 the face ends at
    // column 198, so 199 and 200 stay dark as a shadow.
    Box(R - 17, T, R, T + 17, DARK_GREY);
    Line(R - 17, T, R - 17, T + 16, WHITE);
    Line(R - 17, T, R - 1, T, WHITE);
    Box(R - 16, T + 1, R - 2, T + 15, LIGHT_GREY);
}

// The pressed box: flat face, dark grey along the top and the left, full length.
void PaintRightButtonDownBox(int R, int T) {
    Box(R - 17, T, R, T + 17, LIGHT_GREY);
    Line(R - 17, T, R - 17, T + 17, DARK_GREY);
    Line(R - 17, T, R, T, DARK_GREY);
}

// A triangle of rows 7, 5, 3, 1 centred on column R-9, its 7-pixel row at `base`, pointing up
// (step -1) or down (step +1).
void Triangle(int R, int base, int step) {
    Line(R - 12, base, R - 6, base, BLACK);
    Line(R - 11, base + step, R - 7, base + step, BLACK);
    Line(R - 10, base + 2 * step, R - 8, base + 2 * step, BLACK);
    gfx::SetPixel(int16_t(R - 9), int16_t(base + 3 * step), BLACK);
}

void PaintMaximiseButtonDown(int R, int T) {
    PaintRightButtonDownBox(R, T);
    // Two pixels lower than in the up look (T + 11 against T + 9), so the arrow seems to sink with
    // the button.
    Triangle(R, T + 11, -1);
}

void PaintRestoreButtonDown(int R, int T) {
    PaintRightButtonDownBox(R, T);
    Triangle(R, T + 9, -1);
    Triangle(R, T + 12, +1);
}

void PaintMinimiseButtonDown(int R, int T) {
    Box(R - 36, T, R - 19, T + 17, LIGHT_GREY);
    Line(R - 36, T, R - 36, T + 17, DARK_GREY);
    Line(R - 36, T, R - 19, T, DARK_GREY);
    Line(R - 31, T + 9, R - 25, T + 9, BLACK);
    Line(R - 30, T + 10, R - 26, T + 10, BLACK);
    Line(R - 29, T + 11, R - 27, T + 11, BLACK);
    gfx::SetPixel(int16_t(R - 28), int16_t(T + 12), BLACK);
}

enum class Button { Minimise, Maximise, Restore };

// Draws one look straight onto the visible screen with the pointer taken away around it.
void DrawLook(Button button, bool down, int16_t w) {
    if (w < 1 || w > MAX_WINDOWS) return;
    ErasePointer();
    const int R = WindowTable[w].right, T = WindowTable[w].top;
    switch (button) {
    case Button::Minimise:
        if (down)
            PaintMinimiseButtonDown(R, T);
        else
            PaintMinimiseButtonUp(int16_t(R), int16_t(T));
        break;
    case Button::Maximise:
        if (down)
            PaintMaximiseButtonDown(R, T);
        else
            PaintMaximiseButtonUp(int16_t(R), int16_t(T));
        break;
    case Button::Restore:
        if (down)
            PaintRestoreButtonDown(R, T);
        else
            PaintRestoreButtonUp(int16_t(R), int16_t(T));
        break;
    }
    // Drawing the pointer again also saves the new look as its background; otherwise the next
    // erase would bring back pixels of the old one.
    DrawPointer();
}

// Shows the button pressed while the pointer is over it, up while it is away, until the left
// button is released; the action runs only when the release falls on the button.
void TrackButton(Button button, int16_t w) {
    if (w < 1 || w > MAX_WINDOWS) return;
    // Maximise and restore share one place on the title bar, so both use the maximise area.
    const TitleBarPart area =
        button == Button::Minimise ? MinimiseButtonArea(WindowTable[w]) : MaximiseButtonArea(WindowTable[w]);
    auto inside = [&](int x, int y) { return area.Contains(x, y); };

    DrawLook(button, true, w);
    bool pressedShown = true;
    // Declared outside the loop because the position of the last pass decides below whether the
    // release counts.
    int16_t x, y;
    do {
        x = MouseX();
        y = MouseY();
        UpdatePointer();
        // pressedShown remembers which look is on screen, so the button is repainted when the
        // mouse crosses its border and not at each pass.
        if (!inside(x, y) && pressedShown) {
            DrawLook(button, false, w);
            pressedShown = false;
        }
        if (inside(x, y) && !pressedShown) {
            DrawLook(button, true, w);
            pressedShown = true;
        }
    } while (LeftButtonDown() == -1);

    if (!inside(x, y)) {
        DrawLook(button, false, w);
        return;
    }
    switch (button) {
    case Button::Minimise: MinimiseWindow(w); break;
    case Button::Maximise: MaximiseWindow(w); break;
    case Button::Restore: RestoreWindow(w); break;
    }
    // Comes after the record has changed, since it paints from the record. It also replaces the
    // pressed look and covers the pointer, which is therefore drawn last.
    RedrawDesktop();
    DrawPointer();
}

} // namespace

void PaintMinimiseButtonUp(int16_t right, int16_t top) {
    const int R = right, T = top;
    Box(R - 36, T, R - 19, T + 17, DARK_GREY);
    Line(R - 36, T, R - 36, T + 16, WHITE);
    Line(R - 36, T, R - 20, T, WHITE);
    Box(R - 35, T + 1, R - 21, T + 15, LIGHT_GREY);
    Line(R - 31, T + 7, R - 25, T + 7, BLACK);
    Line(R - 30, T + 8, R - 26, T + 8, BLACK);
    Line(R - 29, T + 9, R - 27, T + 9, BLACK);
    gfx::SetPixel(int16_t(R - 28), int16_t(T + 10), BLACK);
}

void PaintMaximiseButtonUp(int16_t right, int16_t top) {
    PaintRightButtonBox(right, top);
    Triangle(right, top + 9, -1);
}

void PaintRestoreButtonUp(int16_t right, int16_t top) {
    PaintRightButtonBox(right, top);
    // The arrows point apart with two free rows between them: the upper one runs from T + 7 up to
    // T + 4, the lower one from T + 10 down to T + 13.
    Triangle(right, top + 7, -1);
    Triangle(right, top + 10, +1);
}

void DrawMaximiseButtonDown(int16_t w) {
    DrawLook(Button::Maximise, true, w);
}
void DrawMaximiseButtonUp(int16_t w) {
    DrawLook(Button::Maximise, false, w);
}
void DrawRestoreButtonDown(int16_t w) {
    DrawLook(Button::Restore, true, w);
}
void DrawRestoreButtonUp(int16_t w) {
    DrawLook(Button::Restore, false, w);
}
void DrawMinimiseButtonDown(int16_t w) {
    DrawLook(Button::Minimise, true, w);
}
void DrawMinimiseButtonUp(int16_t w) {
    DrawLook(Button::Minimise, false, w);
}

void TrackMaximiseButton(int16_t w) {
    TrackButton(Button::Maximise, w);
}
void TrackRestoreButton(int16_t w) {
    TrackButton(Button::Restore, w);
}
void TrackMinimiseButton(int16_t w) {
    TrackButton(Button::Minimise, w);
}

void MaximiseWindow(int16_t w) {
    WindowRecord& window = WindowTable[w];
    window.isMinimised = 0;
    window.sizeState = WINDOW_MAXIMISED;
    // The rectangle must be saved before it is overwritten. Call this for a window that is not
    // maximised: a second call would save 0, 0, 639, 479 and lose the size that RestoreWindow
    // needs.
    window.savedLeft = window.left;
    window.savedTop = window.top;
    window.savedRight = window.right;
    window.savedBottom = window.bottom;
    window.left = 0;
    window.top = 0;
    window.right = 639;
    window.bottom = 479;
}

void RestoreWindow(int16_t w) {
    WindowRecord& window = WindowTable[w];
    window.isMinimised = 0;
    window.sizeState = WINDOW_NORMAL;
    window.left = window.savedLeft;
    window.top = window.savedTop;
    window.right = window.savedRight;
    window.bottom = window.savedBottom;
}

// The rectangle and the size state stay untouched, so the window can come back as it was;
// PaintWindow tests this flag first and paints the icon instead.
void MinimiseWindow(int16_t w) {
    WindowTable[w].isMinimised = -1;
}

} // namespace desktop
