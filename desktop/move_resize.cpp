/*
 * Runs the two mouse loops that move or resize a window. Both start from the caller's x and y as
 * the point of the press, make at least one pass, and repaint the scene before testing the button.
 * The redraw covers the pointer, so the loops just record its position, and DrawPointer puts it
 * back after the release.
 */
#include "desktop/move_resize.h"

#include "desktop/painting.h"
#include "desktop/pointer.h"
#include "desktop/windows.h"

namespace desktop {

void DragWindow(int16_t& x, int16_t& y, int16_t w) {
    if (w < 1 || w > MAX_WINDOWS) return;
    WindowRecord& window = WindowTable[w];
    activeWindow = w;
    // The size is taken once and right and bottom are derived from it, so the steps cannot change
    // it. Grabbed at x = 110 with left = 100, a mouse at 125 gives left = 115.
    const int16_t width = int16_t(window.right - window.left);
    const int16_t height = int16_t(window.bottom - window.top);
    do {
        // The grabbed point keeps its offset from the window's corner.
        const int16_t offsetX = int16_t(x - window.left), offsetY = int16_t(y - window.top);
        x = MouseX();
        y = MouseY();
        window.left = int16_t(x - offsetX);
        window.top = int16_t(y - offsetY);
        window.right = int16_t(window.left + width);
        window.bottom = int16_t(window.top + height);
        RedrawDesktop();
        pointerX = x;
        pointerY = y;
    } while (LeftButtonDown() == -1);
    DrawPointer();
    buttonWasDown = -1;
}

void ResizeWindow(int16_t& x, int16_t& y, int16_t direction, int16_t w) {
    if (w < 1 || w > MAX_WINDOWS) return;
    WindowRecord& window = WindowTable[w];
    // The ranges rely on ResizeDirection numbering its values in order around the window, from
    // bottom left to bottom. The bottom edge uses both ends of that order, hence its separate
    // tests.
    const bool movesLeft = direction >= RESIZE_BOTTOM_LEFT && direction <= RESIZE_TOP_LEFT;
    const bool movesTop = direction >= RESIZE_TOP_LEFT && direction <= RESIZE_TOP_RIGHT;
    const bool movesRight = direction >= RESIZE_TOP_RIGHT && direction <= RESIZE_BOTTOM_RIGHT;
    const bool movesBottom =
        direction == RESIZE_BOTTOM_RIGHT || direction == RESIZE_BOTTOM || direction == RESIZE_BOTTOM_LEFT;
    do {
        // Each step takes only the movement since the previous one, so an overshoot past the
        // minimum is forgotten and the edge follows the mouse back out at once.
        const int16_t previousX = x, previousY = y;
        x = MouseX();
        y = MouseY();
        const int16_t dx = int16_t(x - previousX), dy = int16_t(y - previousY);
        if (movesLeft) window.left = int16_t(window.left + dx);
        if (movesTop) window.top = int16_t(window.top + dy);
        if (movesRight) window.right = int16_t(window.right + dx);
        if (movesBottom) window.bottom = int16_t(window.bottom + dy);

        // The limit applies to the difference of the edges. With left = 100, dragging right from
        // 210 to 180 leaves 80, so right becomes 194. For top left both tests hold, but the second
        // finds 94 already and changes nothing.
        if (window.right - window.left < MIN_WINDOW_WIDTH) {
            if (direction >= RESIZE_BOTTOM_LEFT && direction <= RESIZE_TOP_LEFT)
                window.left = int16_t(window.right - MIN_WINDOW_WIDTH);
            if (direction >= RESIZE_TOP_LEFT && direction <= RESIZE_BOTTOM)
                window.right = int16_t(window.left + MIN_WINDOW_WIDTH);
        }
        if (window.bottom - window.top < MIN_WINDOW_HEIGHT) {
            if (direction >= RESIZE_LEFT && direction <= RESIZE_TOP_RIGHT)
                window.top = int16_t(window.bottom - MIN_WINDOW_HEIGHT);
            if (direction == RESIZE_BOTTOM_RIGHT || direction == RESIZE_BOTTOM ||
                direction == RESIZE_BOTTOM_LEFT)
                window.bottom = int16_t(window.top + MIN_WINDOW_HEIGHT);
        }
        RedrawDesktop();
        pointerX = x;
        pointerY = y;
    } while (LeftButtonDown() == -1);
    DrawPointer();
}

} // namespace desktop
