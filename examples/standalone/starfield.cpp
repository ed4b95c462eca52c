// A program outside the dosdesk tree: stars and a title at 640 x 480 x 16, then a key ends it.
// It reads back what it drew and ends with exit code 1 when the pixels are not as drawn, so a
// headless run checks the installed libraries.
#include "desktop/system_state.h"
#include "gfx/circles.h"
#include "gfx/conversions.h"
#include "gfx/lines.h"
#include "gfx/queries.h"
#include "gfx/state.h"
#include "host/program.h"
#include "images/ems_screen.h"
#include "platform/platform.h"
#include "video/adapters.h"
#include "video/mode_select.h"

namespace {

void Starfield() {
    video::SetResolution(640, 480, 16);
    const int32_t night = gfx::ReduceRgb(0, 0, 48), star = gfx::ReduceRgb(255, 255, 224);
    gfx::FillBox(0, 0, 639, 479, night);
    uint32_t seed = 12345;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 1103515245 + 12345;
        const int16_t x = int16_t(seed >> 8 & 511) + 64, y = int16_t(seed >> 20 & 255) + 100;
        gfx::SetPixel(x, y, star);
    }
    gfx::FillCircle(520, 90, 30, gfx::ReduceRgb(240, 240, 200));
    gfx::FillCircle(532, 82, 26, night);
    video::DrawTextString(200, 40, "built outside the tree", gfx::ReduceRgb(255, 200, 0), -1);

    const bool drawn =
        gfx::GetPixel(5, 5) == night && gfx::GetPixel(495, 90) == gfx::ReduceRgb(240, 240, 200);
    platform::WaitForKey();
    video::RestoreTextMode();
    if (!drawn) {
        platform::PrintLine("starfield: the pixels read back are not the ones drawn");
        platform::EndProgram(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    return host::RunProgram(
        argc, argv, "starfield", Starfield, desktop::ResetSystemState,
        "Stars and a crescent moon at 640x480x16, built against an installed dosdesk; any key ends.");
}
