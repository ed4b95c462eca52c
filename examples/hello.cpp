// A first program: choose a mode, clear the screen, draw a box and a line of text, wait for a
// key, return to text mode.
//
//   ./build/hello                 in a window; any key ends it
//   ./build/hello --script examples/hello.script     headless, writes docs/example-hello.png
#include "desktop/system_state.h"
#include "gfx/lines.h"
#include "gfx/state.h"
#include "host/program.h"
#include "images/ems_screen.h"
#include "platform/platform.h"
#include "video/adapters.h"
#include "video/mode_select.h"

namespace {

// At 8 bits per pixel a colour is an index into the standard palette.
constexpr int32_t BLUE = 1, LIGHT_GREY = 7, YELLOW = 14, WHITE = 15;
constexpr int32_t TRANSPARENT = -1; // text background left as it is

void Hello() {
    video::SetResolution(640, 480, 8); // the lowest VESA mode of 640 x 480 x 8; 8 x 16 font
    gfx::FillBox(0, 0, 639, 479, BLUE);
    gfx::FillBox(160, 180, 479, 299, LIGHT_GREY);
    gfx::DrawBox(160, 180, 479, 299, WHITE);
    gfx::DrawBox(163, 183, 476, 296, WHITE);
    // DrawTextString copies the text into the far heap for DrawText, which reads it by far address.
    video::DrawTextString(244, 224, "Hello from dosdesk!", BLUE, TRANSPARENT);
    video::DrawTextString(232, 248, " Press any key to end ", YELLOW, BLUE);
    platform::WaitForKey();
    video::RestoreTextMode();
}

} // namespace

int main(int argc, char** argv) {
    return host::RunProgram(argc, argv, "hello", Hello, desktop::ResetSystemState,
                            "A first program: a box and a line of text at 640x480x8; any key ends.");
}
