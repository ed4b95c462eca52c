// The window table, the stacking order, start-up, the event loop and the end sequence.
//
// Windows are known by their index 1..MAX_WINDOWS in WindowTable; WindowStack position 1 holds
// the topmost window, and activeWindow is always the window at position 1.
#pragma once

#include <cstdint>

#include "ems/ems_services.h"

namespace desktop {

constexpr int16_t MAX_WINDOWS = 48;
constexpr int16_t WINDOW_NORMAL = 10;
constexpr int16_t WINDOW_MAXIMISED = 11;
constexpr int32_t DESKTOP_COLOUR = 130;
constexpr char KEY_TAB = 9;
constexpr char KEY_ESC = 27;
constexpr int TITLE_LENGTH = 40;

// One window; the rectangle is inside its 4-pixel frame and includes the title bar.
struct WindowRecord {
    int16_t left, right, top, bottom;
    int16_t savedLeft, savedRight, savedTop, savedBottom; // rectangle to restore after a maximise
    int16_t sizeState;                                    // WINDOW_NORMAL or WINDOW_MAXIMISED
    int16_t isOpen;                                       // -1: a window that is shown; 0: free slot
    char title[TITLE_LENGTH];                             // padded on the right with blanks
    int16_t stackPosition;                                // 1 = topmost
    int16_t isMinimised;                                  // -1: shown as an icon
};

// The edge or corner that a resize moves.
enum ResizeDirection : int16_t {
    RESIZE_BOTTOM_LEFT = 1,
    RESIZE_LEFT = 2,
    RESIZE_TOP_LEFT = 3,
    RESIZE_TOP = 4,
    RESIZE_TOP_RIGHT = 5,
    RESIZE_RIGHT = 6,
    RESIZE_BOTTOM_RIGHT = 7,
    RESIZE_BOTTOM = 8,
};

// Indexed 1..MAX_WINDOWS; element 0 is never used.
extern WindowRecord WindowTable[MAX_WINDOWS + 1];
extern int16_t WindowStack[MAX_WINDOWS + 1];
extern int16_t activeWindow;
extern ems::EmsHandle screenHandle; // the virtual screen, slot 0
// Event-loop state kept between iterations.
extern int16_t buttonWasDown;
extern int16_t resizeDirection;

// Sets every desktop variable (tables, pointer, loop state) to its load value.
void ResetDesktopState();

// Reserves the pointer buffers, runs start-up, the event loop and the end sequence; never
// returns (the program ends).
[[noreturn]] void RunDesktop();
// Switches to 640 x 480 x 8, sets up the mouse and the EMS virtual screen, builds the pointer
// shapes, fills in the three demonstration windows and draws the scene.  Ends the program with
// "Error:Out of expanded memory" when no EMS handle is granted.
void StartDesktop();
// One iteration of the event loop; -1 when it read ESC (the loop ends), else 0.
int16_t RunEventLoopIteration();
// Releases the virtual screen, returns to text mode, sets the mouse speed back, ends the program.
[[noreturn]] void EndDesktop();

// Brings w to stack position 1, makes it active, redraws the scene and the pointer.
void RaiseWindow(int16_t w);

// The parts of a window's title bar, named once for painting, hit-testing and the buttons:
// inclusive rectangles on the bar's rows top to top + 17, from left to right the left box, the
// drag area, the minimise button and the maximise (or restore) button, with a one-pixel black
// separator between neighbours.
struct TitleBarPart {
    int left, right, top, bottom;
    bool Contains(int x, int y) const { return left <= x && x <= right && top <= y && y <= bottom; }
};
inline TitleBarPart TitleLeftBox(const WindowRecord& w) {
    return {w.left, w.left + 17, w.top, w.top + 17};
}
inline TitleBarPart TitleDragArea(const WindowRecord& w) {
    return {w.left + 19, w.right - 38, w.top, w.top + 17};
}
inline TitleBarPart MinimiseButtonArea(const WindowRecord& w) {
    return {w.right - 36, w.right - 19, w.top, w.top + 17};
}
inline TitleBarPart MaximiseButtonArea(const WindowRecord& w) {
    return {w.right - 17, w.right, w.top, w.top + 17};
}

// Index of the topmost open, unminimised window whose area, frame lines but the outermost
// included, contains (x, y); 0 when none.
int16_t HitTest(int16_t x, int16_t y);
// The PointerShape number of the zone that (x, y) lies in against the rectangle L, R, T, B.
int16_t ClassifyPointerZone(int16_t x, int16_t y, int16_t left, int16_t right, int16_t top, int16_t bottom);
// The ResizeDirection for a pointer zone 2..5 at (x, y) against the window's midpoint; 0 else.
int16_t ResizeDirectionFor(int16_t zone, int16_t x, int16_t y, int16_t left, int16_t right, int16_t top,
                           int16_t bottom);

} // namespace desktop
