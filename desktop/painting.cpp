/*
 * Composes the whole picture off screen and shows it in one copy. RedrawDesktop selects the
 * virtual screen, fills the background and has PaintWindow draw the open windows in stack order,
 * either as a frame with title bar and buttons or, when minimised, as an icon. The pointer is not
 * part of the picture, so a caller that wants it must call DrawPointer afterwards.
 */
#include "desktop/painting.h"

#include <cmath>
#include <string>

#include "desktop/buttons.h"
#include "desktop/pointer.h"
#include "desktop/windows.h"
#include "ems/screen_images.h"
#include "gfx/lines.h"
#include "gfx/vesa.h"
#include "images/ems_screen.h"
#include "video/adapters.h"

namespace desktop {

namespace {

constexpr int32_t BLACK = 0, BLUE = 1, LIGHT_GREY = 7, DARK_GREY = 8, WHITE = 15;

void Line(int x1, int y1, int x2, int y2, int32_t colour) {
    gfx::DrawLine(int16_t(x1), int16_t(y1), int16_t(x2), int16_t(y2), colour, gfx::SOLID_LINE);
}
void Outline(int x1, int y1, int x2, int y2, int32_t colour) {
    gfx::DrawBox(int16_t(x1), int16_t(y1), int16_t(x2), int16_t(y2), colour);
}
void Box(int x1, int y1, int x2, int y2, int32_t colour) {
    gfx::FillBox(int16_t(x1), int16_t(y1), int16_t(x2), int16_t(y2), colour);
}
void Text(int x, int y, std::string_view text, int32_t foreground, int32_t background) {
    video::DrawTextString(int16_t(x), int16_t(y), text, foreground, background);
}

void PaintIcon(int16_t w, bool active) {
    const int32_t background = active ? BLUE : BLACK;
    // Eight icons to a row, with the rows stacked upwards from y = 390. Window 10 gives 9 % 8 = 1
    // and 9 / 8 = 1, so its icon lies at (115, 315).
    const int x0 = 40 + 75 * ((w - 1) % 8);
    const int y0 = 390 - 75 * ((w - 1) / 8);
    Box(x0, y0, x0 + 31, y0 + 31, ICON_COLOUR);
    const std::string_view t = TrimmedTitle(w);
    const int length = int(t.size());
    const int16_t p = FindTitleSplit(t);
    if (length < 9 || p == -1) {
        // Characters are 8 pixels wide, so 4 * length is half the label, which is centred on the
        // icon's middle at x0 + 16.
        Text(x0 - 4 * length + 16, y0 + 32, t, WHITE, background);
        return;
    }
    // p counts from 1, so a ends before the blank and b starts after it: "Letter Writer" has p = 7
    // and gives "Letter" and "Writer".
    const std::string_view a = t.substr(0, size_t(p - 1));
    const std::string_view b = t.substr(size_t(p));
    const int m = b.size() <= a.size() ? int(a.size()) : int(b.size());
    // The box is as wide as the longer line, so the shorter one gets the same backdrop.
    Box(x0 - 4 * m + 16, y0 + 32, x0 + 4 * m + 16, y0 + 63, background);
    Text(x0 - 4 * int(a.size()) + 16, y0 + 32, a, WHITE, background);
    Text(x0 - 4 * int(b.size()) + 16, y0 + 48, b, WHITE, background);
}

void PaintTitle(const WindowRecord& window, std::string_view t, bool active) {
    const int L = window.left, R = window.right, T = window.top;
    const int length = int(t.size());
    // The title's field runs from L + 25 to R - 45, which gives the 20 here and the 70 below. With
    // L = 100, R = 300 and 20 characters, x = 190 - 80 = 110 is raised to 125, and 130 / 8 cuts
    // the text to n = 16.
    int x = int(std::nearbyint(float(L + R - 20) / 2.0f - 4.0f * float(length)));
    if (x < L + 25) x = L + 25;
    int n = int(std::nearbyint(float(R - L - 70) / 8.0f));
    if (length < n) n = length;
    // In a very narrow window n can be negative, which would turn into a huge size_t; the test
    // yields an empty title instead.
    const std::string_view s = n > 0 ? t.substr(0, size_t(n)) : std::string_view();
    Text(x, T + 2, s, active ? WHITE : BLACK, -1);
}

} // namespace

std::string_view TrimmedTitle(int16_t w) {
    const WindowRecord& window = WindowTable[w];
    size_t length = TITLE_LENGTH;
    while (length > 0 && window.title[length - 1] == ' ') --length;
    // The view points into the window record, so it follows later changes to the title. A title of
    // blanks gives an empty view.
    return std::string_view(window.title, length);
}

int16_t FindTitleSplit(std::string_view text) {
    float best = 1000.0f;
    const float mid = float(text.size() + 1) / 2.0f;
    int16_t p = -1;
    for (size_t i = 1; i <= text.size(); ++i) {
        if (text[i - 1] != ' ') continue;
        // Eight characters give mid = 4.5, so a blank at position 5 (distance 0.5) beats one at
        // position 2 (distance 2.5).
        const float d = std::fabs(mid - float(i));
        if (d < best) {
            best = d;
            p = int16_t(i);
        }
    }
    return best == 1000.0f ? int16_t(-1) : p;
}

void PaintWindow(int16_t w) {
    if (w < 1 || w > MAX_WINDOWS) return;
    const WindowRecord& window = WindowTable[w];
    const bool active = w == activeWindow;
    if (window.isMinimised != 0) {
        PaintIcon(w, active);
        return;
    }
    const int L = window.left, R = window.right, T = window.top, B = window.bottom;
    // The frame: black, two dark grey lines, black.
    Outline(L - 4, T - 4, R + 4, B + 4, BLACK);
    Outline(L - 3, T - 3, R + 3, B + 3, DARK_GREY);
    Outline(L - 2, T - 2, R + 2, B + 2, DARK_GREY);
    Outline(L - 1, T - 1, R + 1, B + 1, BLACK);
    Box(L, T, R, B, LIGHT_GREY);
    // Notches where the corner resize zones end; on the right only the outer grey line is cut.
    Line(L + 18, T - 3, L + 18, T - 2, BLACK);
    Line(L + 18, B + 3, L + 18, B + 2, BLACK);
    Line(R - 18, T - 3, R - 18, T - 2, BLACK);
    Line(R - 18, B + 3, R - 18, B + 2, BLACK);
    Line(L - 3, T + 18, L - 2, T + 18, BLACK);
    Line(R + 3, T + 18, R + 3, T + 18, BLACK);
    Line(L - 3, B - 18, L - 2, B - 18, BLACK);
    Line(R + 3, B - 18, R + 3, B - 18, BLACK);
    // Title bar: the line beneath it, the separators, the coloured drag area.
    const TitleBarPart leftBox = TitleLeftBox(window), drag = TitleDragArea(window);
    const TitleBarPart minimise = MinimiseButtonArea(window), maximise = MaximiseButtonArea(window);
    Line(L - 1, leftBox.bottom + 1, R + 1, leftBox.bottom + 1, BLACK);
    Line(leftBox.right + 1, T, leftBox.right + 1, leftBox.bottom, BLACK);
    Line(maximise.left - 1, T, maximise.left - 1, maximise.bottom, BLACK);
    Line(minimise.left - 1, T, minimise.left - 1, minimise.bottom, BLACK);
    Box(drag.left, drag.top, drag.right, drag.bottom, active ? BLUE : DARK_GREY);
    // The small bar in the left box.
    Outline(L + 3, T + 8, L + 15, T + 10, DARK_GREY);
    Line(L + 3, T + 8, L + 13, T + 8, WHITE);
    // Drawn last and one pixel up and left of the grey outline: the white line shows inside it,
    // and grey remains as a shadow below and to the right.
    Outline(L + 2, T + 7, L + 14, T + 9, BLACK);
    PaintMinimiseButtonUp(window.right, window.top);
    if (window.sizeState == WINDOW_MAXIMISED)
        PaintRestoreButtonUp(window.right, window.top);
    else
        PaintMaximiseButtonUp(window.right, window.top);
    PaintTitle(window, TrimmedTitle(w), active);
}

void RedrawDesktop() {
    images::SelectEmsScreen(0);
    gfx::FillBox(0, 0, 639, 479, DESKTOP_COLOUR);
    for (int p = MAX_WINDOWS; p >= 1; --p) {
        const int16_t w = WindowStack[p];
        // Empty slots and closed windows are skipped. Slot 1 is painted last and so ends up on
        // top.
        if (w > 0 && w <= MAX_WINDOWS && WindowTable[w].isOpen == -1) PaintWindow(w);
    }
    gfx::SelectScreenPage(0);
    ems::ShowEmsImage(0, 0, screenHandle);
}

} // namespace desktop
