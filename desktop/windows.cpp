/*
 * Runs a small windowed desktop: start-up fills the window table and draws the scene, then a
 * polling loop turns keys and mouse state into raises, drags, resizes and button tracking until
 * ESC. WindowTable holds each window's data by index, while WindowStack lists those indices from
 * top to bottom; stackPosition is the reverse link, so both must change together. The loop
 * hit-tests through the stack, classifies the pointer's place on the window found, and passes a
 * fresh press to the matching handler. StartDesktop must come before the loop, and EndDesktop
 * gives back what start-up took.
 */
#include "desktop/windows.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "desktop/buttons.h"
#include "desktop/move_resize.h"
#include "desktop/painting.h"
#include "desktop/pointer.h"
#include "ems/ems_services.h"
#include "gfx/lines.h"
#include "gfx/vesa.h"
#include "images/ems_screen.h"
#include "images/image_blocks.h"
#include "platform/errors.h"
#include "platform/platform.h"
#include "video/mode_select.h"

namespace desktop {

WindowRecord WindowTable[MAX_WINDOWS + 1];
int16_t WindowStack[MAX_WINDOWS + 1];
int16_t activeWindow = 0;
ems::EmsHandle screenHandle = 0;
// Button level seen by the previous iteration; comparing it with the current level separates a new
// press from a held button.
int16_t buttonWasDown = 0;
int16_t resizeDirection = 0;

namespace {

void ClearTables() {
    std::memset(WindowTable, 0, sizeof WindowTable);
    std::memset(WindowStack, 0, sizeof WindowStack);
}

// Gives window w stack position w, so windows filled in as 1, 2, 3 start with 1 on top. The title
// field has no terminating zero: "A Window" takes 8 bytes followed by 32 blanks, and text beyond
// 40 bytes is cut.
void FillWindow(int16_t w, const char* title, int16_t left, int16_t right, int16_t top, int16_t bottom) {
    WindowRecord& window = WindowTable[w];
    window.left = window.savedLeft = left;
    window.right = window.savedRight = right;
    window.top = window.savedTop = top;
    window.bottom = window.savedBottom = bottom;
    window.sizeState = WINDOW_NORMAL;
    window.isOpen = -1;
    std::memset(window.title, ' ', TITLE_LENGTH);
    std::memcpy(window.title, title, std::min<size_t>(std::strlen(title), TITLE_LENGTH));
    window.stackPosition = w;
    window.isMinimised = 0;
    WindowStack[w] = w;
}

// One key without waiting: empty when none is waiting, two characters for an extended key.
std::string ReadOneKey() {
    std::string key;
    const int16_t c = platform::ReadKey();
    if (c < 0) return key;
    key += char(c);
    // A zero first byte announces an extended key, whose scan code is read next; callers test for
    // size 1 so that such a pair is not taken for TAB or ESC.
    if (c == 0) {
        const int16_t scan = platform::ReadKey();
        if (scan >= 0) key += char(scan);
    }
    return key;
}

} // namespace

void ResetDesktopState() {
    ClearTables();
    activeWindow = 0;
    // The handle is only forgotten here, not released; releasing it is EndDesktop's work.
    screenHandle = 0;
    buttonWasDown = 0;
    resizeDirection = 0;
    ResetPointerState();
    ResetMouseRequests();
}

// Out-of-range numbers are ignored. A window already on top moves nothing but still causes the
// redraw.
void RaiseWindow(int16_t w) {
    if (w < 1 || w > MAX_WINDOWS) return;
    int16_t from = WindowTable[w].stackPosition;
    // A window missing from the stack is inserted on top: everything moves down one place.
    if (from < 1 || from > MAX_WINDOWS || WindowStack[from] != w) from = MAX_WINDOWS;
    // Runs from the old position upwards so that each entry is copied down before its slot is
    // overwritten. With the stack 1, 2, 3, raising 3 moves 2 to position 3, then 1 to position 2,
    // and leaves position 1 for 3.
    for (int a = from - 1; a >= 1; --a) {
        const int16_t v = WindowStack[a];
        if (v > 0 && v <= MAX_WINDOWS) {
            ++WindowTable[v].stackPosition;
            WindowStack[a + 1] = v;
        }
    }
    WindowTable[w].stackPosition = 1;
    WindowStack[1] = w;
    activeWindow = w;
    RedrawDesktop();
    DrawPointer();
}

// Searches in stacking order, so the first match is the one on top where windows overlap. A window
// with left 50 and right 450 is hit for x from 47 to 453.
int16_t HitTest(int16_t x, int16_t y) {
    for (int p = 1; p <= MAX_WINDOWS; ++p) {
        const int16_t w = WindowStack[p];
        if (w <= 0 || w > MAX_WINDOWS) continue;
        const WindowRecord& window = WindowTable[w];
        // Strict bounds: the outermost frame line is not part of the window.
        if (window.isOpen == -1 && window.left - 4 < x && x < window.right + 4 && window.top - 4 < y &&
            y < window.bottom + 4 && window.isMinimised == 0)
            return w;
    }
    return 0;
}

// Each corner zone is an L of two strips, reaching 18 pixels along both edges; the straight edges
// take what lies between. For left 50, right 450, top 50 and bottom 300, the point (60, 48) is a
// diagonal corner and (200, 48) the vertical top edge. Points in no strip keep the arrow.
int16_t ClassifyPointerZone(int16_t x, int16_t y, int16_t left, int16_t right, int16_t top, int16_t bottom) {
    const int L = left, R = right, T = top, B = bottom;
    auto in = [](int low, int v, int high) { return low <= v && v <= high; };
    int16_t zone = SHAPE_ARROW;
    // Later tests override earlier ones.
    if ((in(L - 4, x, L + 18) && in(T - 4, y, T)) || (in(L - 4, x, L) && in(T - 4, y, T + 18)))
        zone = SHAPE_DIAGONAL_DOWN;
    if ((in(R - 18, x, R + 4) && in(B, y, B + 4)) || (in(R, x, R + 4) && in(B - 18, y, B + 4)))
        zone = SHAPE_DIAGONAL_DOWN;
    if ((in(L - 4, x, L + 18) && in(B, y, B + 4)) || (in(L - 4, x, L) && in(B - 18, y, B + 4)))
        zone = SHAPE_DIAGONAL_UP;
    if ((in(R - 18, x, R + 4) && in(T - 4, y, T)) || (in(R, x, R + 4) && in(T - 4, y, T + 18)))
        zone = SHAPE_DIAGONAL_UP;
    if (L + 18 < x && x < R - 18 && (in(T - 4, y, T) || in(B, y, B + 4))) zone = SHAPE_VERTICAL;
    if (T + 18 < y && y < B - 18 && (in(L - 4, x, L) || in(R, x, R + 4))) zone = SHAPE_HORIZONTAL;
    return zone;
}

// Opposite corners share one pointer shape, so the side of the midpoint tells them apart. With
// left 10 and right 501 the middle is 255.5, so x = 255 counts as left; a truncated 255 would make
// it right.
int16_t ResizeDirectionFor(int16_t zone, int16_t x, int16_t y, int16_t left, int16_t right, int16_t top,
                           int16_t bottom) {
    // The midpoints are real numbers, not truncated.
    const float midX = float(left + right) / 2.0f, midY = float(top + bottom) / 2.0f;
    switch (zone) {
    case SHAPE_VERTICAL: return float(y) < midY ? RESIZE_TOP : RESIZE_BOTTOM;
    case SHAPE_HORIZONTAL: return float(x) < midX ? RESIZE_LEFT : RESIZE_RIGHT;
    case SHAPE_DIAGONAL_DOWN: return float(x) < midX ? RESIZE_TOP_LEFT : RESIZE_BOTTOM_RIGHT;
    case SHAPE_DIAGONAL_UP: return float(x) < midX ? RESIZE_BOTTOM_LEFT : RESIZE_TOP_RIGHT;
    default: return 0;
    }
}

void StartDesktop() {
    video::Set640x480(8);
    SetMouseSpeed(200, 200);
    SetMouseRange(0, 0, 639, 479);
    // 640 * 480 pixels at one byte each; AllocateEms turns this into 18 + 1 = 19 pages. The
    // graphics mode must already be set, because the allocation also stores a few pixels read from
    // the screen.
    screenHandle = ems::AllocateEms(307200);
    // A refusal for any reason but the lack of pages also leaves no virtual screen to draw into.
    if (screenHandle == 0) {
        platform::SetFatalDetail(
            std::string("Error:Out of expanded memory in the desktop's virtual screen: ") +
            platform::LastError());
        platform::PrintLine("Error:Out of expanded memory");
        platform::EndProgram(platform::FATAL_EXIT_CODE);
    }
    images::RegisterEmsScreen(screenHandle, 639, 479, 0);
    gfx::SelectScreenPage(0);
    BuildPointerShapes();

    // Must agree with the stack that the FillWindow calls build, where window 1 is at position 1.
    activeWindow = 1;
    FillWindow(1, "A Window", 50, 450, 50, 300);
    FillWindow(2, "Another Window", 10, 500, 10, 200);
    FillWindow(3, "I wonder if I can do 3 Windows????", 100, 600, 100, 150);

    gfx::FillBox(0, 0, 639, 479, DESKTOP_COLOUR);
    RedrawDesktop();
    SelectPointerShape(SHAPE_ARROW, 0, 0);
}

int16_t RunEventLoopIteration() {
    // One position serves the whole iteration, so hit test, zone and handlers all judge the same
    // point.
    int16_t mouseX = MouseX(), mouseY = MouseY();
    UpdatePointer();
    const std::string key = ReadOneKey();
    if (key.size() == 1 && key[0] == KEY_TAB) {
        // By index, whatever the stacking.
        int16_t next = int16_t(activeWindow + 1);
        // The range test comes first to keep the index inside the array. Windows fill the stack
        // without gaps, so an empty position means there is no window with that number: with three
        // windows, TAB from 3 finds position 4 empty and goes to 1.
        if (next > MAX_WINDOWS || WindowStack[next] == 0) next = 1;
        RaiseWindow(next);
    }
    const int16_t buttonDown = LeftButtonDown();
    int16_t targetWindow = HitTest(mouseX, mouseY);
    // Over the bare desktop the active window stands in, so nothing is raised and the shape is
    // still worked out.
    if (targetWindow == 0) targetWindow = activeWindow;
    // A held button raises any window that the pointer enters.
    if (targetWindow != activeWindow && buttonDown) RaiseWindow(targetWindow);

    if (targetWindow >= 1 && targetWindow <= MAX_WINDOWS && WindowTable[targetWindow].isOpen != 0) {
        const WindowRecord& window = WindowTable[targetWindow];
        const int16_t L = window.left, R = window.right, T = window.top, B = window.bottom;
        const int x = mouseX, y = mouseY;
        int16_t pointerZone = ClassifyPointerZone(mouseX, mouseY, L, R, T, B);
        // A maximised window has no resize edges, so its border keeps the arrow.
        if (window.sizeState == WINDOW_MAXIMISED) pointerZone = SHAPE_ARROW;
        if (pointerZone != currentShape) ChangePointerShape(pointerZone);

        // Only the change from up to down starts an action; holding the button does not start it
        // again.
        if (buttonDown && !buttonWasDown) {
            const bool normal = window.sizeState == WINDOW_NORMAL;
            const bool onMaximise = MaximiseButtonArea(window).Contains(x, y);
            // The order decides where areas overlap: the top row of the drag area is also a resize
            // zone, but drags. Resizing in turn precedes the buttons, so the maximise button's
            // last column resizes. Minimising has no size test and works on maximised windows too.
            if (normal && TitleDragArea(window).Contains(x, y)) {
                DragWindow(mouseX, mouseY, targetWindow);
            } else if (normal && pointerZone != SHAPE_ARROW) {
                resizeDirection = ResizeDirectionFor(pointerZone, mouseX, mouseY, L, R, T, B);
                ResizeWindow(mouseX, mouseY, resizeDirection, targetWindow);
            } else if (normal && onMaximise) {
                TrackMaximiseButton(targetWindow);
            } else if (window.sizeState == WINDOW_MAXIMISED && onMaximise) {
                TrackRestoreButton(targetWindow);
            } else if (MinimiseButtonArea(window).Contains(x, y)) {
                TrackMinimiseButton(targetWindow);
            }
        }
    }
    buttonWasDown = buttonDown;
    return key.size() == 1 && key[0] == KEY_ESC ? int16_t(-1) : int16_t(0);
}

void EndDesktop() {
    ems::ReleaseEms(screenHandle);
    video::RestoreTextMode();
    SetMouseSpeed(50, 50);
    platform::EndProgram(0);
}

void RunDesktop() {
    // Sized before the mode switch, at one byte per pixel.
    ReservePointerBuffers(images::ImageSize(POINTER_WIDTH, POINTER_HEIGHT));
    // Start-up fills only entries 1 to 3; the zeros left in the others mark free slots and empty
    // stack positions.
    ClearTables();
    StartDesktop();
    while (RunEventLoopIteration() == 0) {
    }
    EndDesktop();
}

} // namespace desktop
