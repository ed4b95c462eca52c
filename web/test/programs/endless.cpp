// A program that never polls: it fills the screen with one colour after another for ever, and
// reads neither the keyboard nor the mouse.  Linked into the web build only, for the browser
// test's Stop (a program that never polls still makes requests: the bank switches of its fills).
#include "desktop/system_state.h"
#include "gfx/lines.h"
#include "host/program.h"
#include "video/mode_select.h"

namespace {

void Endless() {
    video::SetResolution(640, 480, 8);
    for (int32_t colour = 0;; colour = (colour + 1) & 15) gfx::FillBox(0, 0, 639, 479, colour);
}

} // namespace

int main(int argc, char** argv) {
    return host::RunProgram(argc, argv, "endless", Endless, desktop::ResetSystemState);
}
