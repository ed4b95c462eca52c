// The mouse and the library's cursor: the cursor follows the mouse, a press of the left button
// paints a disc there, the right button clears the screen, and the position is shown at the top.
// ESC ends.
//
// The mouse driver calls the library's event handler on every event; it only records the position
// and buttons.  The program reads them with GetMouseEventX/Y/Buttons and moves the cursor itself
// (MoveCursor); it hides the cursor around its own drawing, so the saved background stays true.
#include <cstdio>

#include "cursor/cursor.h"
#include "desktop/system_state.h"
#include "gfx/circles.h"
#include "gfx/lines.h"
#include "gfx/state.h"
#include "host/program.h"
#include "images/ems_screen.h"
#include "platform/platform.h"
#include "video/adapters.h"
#include "video/mode_select.h"

namespace {

// At 24 bits per pixel a colour argument is 0xRRGGBB.
constexpr int32_t BACKGROUND = 0x203040, PANEL = 0x000000, TEXT = 0xFFFF80, DISC = 0x40C060;
constexpr int16_t ESC = 27;
constexpr int16_t LEFT_BUTTON = 1, RIGHT_BUTTON = 2;

void ShowPosition(int16_t x, int16_t y) {
    char text[48];
    std::snprintf(text, sizeof text, "mouse at %3d, %3d", x, y);
    gfx::FillBox(0, 0, 639, 19, PANEL);
    video::DrawTextString(8, 2, text, TEXT, PANEL);
    video::DrawTextString(296, 2, "left: paint  right: clear  ESC: end", TEXT, PANEL);
}

void Mouse() {
    video::SetResolution(640, 480, 24); // also installs the event handler, range 0..640 x 0..480
    gfx::FillBox(0, 0, 639, 479, BACKGROUND);
    cursor::SetCursorPosition(320, 240);
    cursor::ShowCursor(); // the first show after a mode set builds the default arrow
    int16_t shownX = -1, shownY = -1, buttonsBefore = 0;
    while (platform::ReadKey() != ESC) {
        const int16_t x = cursor::GetMouseEventX(), y = cursor::GetMouseEventY();
        const int16_t buttons = cursor::GetMouseEventButtons();
        const bool pressed = (buttons & ~buttonsBefore) != 0;
        buttonsBefore = buttons;
        if (x != shownX || y != shownY || pressed) {
            cursor::HideCursor();
            if (pressed && (buttons & LEFT_BUTTON)) gfx::FillCircle(x, y, 12, DISC);
            if (pressed && (buttons & RIGHT_BUTTON)) gfx::FillBox(0, 20, 639, 479, BACKGROUND);
            ShowPosition(x, y);
            cursor::ShowCursor(); // saves what lies under it, then draws it at the recorded position
            shownX = x, shownY = y;
        }
        cursor::MoveCursor(); // nothing when the mouse has not moved
    }
    cursor::HideCursor();
    video::RestoreTextMode();
}

} // namespace

int main(int argc, char** argv) {
    return host::RunProgram(argc, argv, "mouse", Mouse, desktop::ResetSystemState,
                            "The mouse and the library cursor at 640x480x24: the left button paints a disc, "
                            "the right button clears, ESC ends.");
}
