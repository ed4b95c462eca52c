// The desktop: three overlapping windows on a 640 x 480 x 8 VESA screen, driven by the mouse and
// the keyboard (TAB: next window, ESC: end).  Runs in a window, or headless from an input script.
#include "desktop/system_state.h"
#include "desktop/windows.h"
#include "host/program.h"

namespace {

void Desktop() {
    desktop::RunDesktop();
}

} // namespace

int main(int argc, char** argv) {
    return host::RunProgram(argc, argv, "desktop", Desktop, desktop::ResetSystemState,
                            "The desktop: three overlapping windows; the mouse raises, moves, resizes, "
                            "minimises and maximises them, TAB makes the next one active, ESC ends.");
}
