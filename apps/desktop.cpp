// The desktop: three overlapping windows on a 640 x 480 x 8 VESA screen, driven by the mouse and
// the keyboard (TAB: next window, ESC: end).  Runs in a window, or headless from an input script.
#include "desktop/windows.h"
#include "gfx/state.h"
#include "host/program.h"
#include "images/ems_screen.h"
#include "video/mode_select.h"

namespace {

// The state of every part of the system as it is when the program is loaded.
void ResetState() {
    gfx::ResetLibraryState();
    video::ResetVideoState();
    images::ResetEmsTables();
    desktop::ResetDesktopState();
}

void Desktop() {
    desktop::RunDesktop();
}

} // namespace

int main(int argc, char** argv) {
    return host::RunProgram(argc, argv, "desktop", Desktop, ResetState,
                            "The desktop: three overlapping windows; the mouse raises, moves, resizes, "
                            "minimises and maximises them, TAB makes the next one active, ESC ends.");
}
