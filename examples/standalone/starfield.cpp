// A program outside the dosdesk tree: stars and a title at 640 x 480 x 16, then a key ends it.
// It reads back what it drew and ends with exit code 1 when the pixels are not as drawn, so a
// headless run checks the installed libraries.  The headers come from the project's directory
// of the installed prefix, so a folder of this program's own named video/ or host/ meets none.
#include <string>

#include <dosdesk/desktop/system_state.h>
#include <dosdesk/gfx/circles.h>
#include <dosdesk/gfx/conversions.h>
#include <dosdesk/gfx/lines.h>
#include <dosdesk/gfx/queries.h>
#include <dosdesk/gfx/state.h>
#include <dosdesk/host/program.h>
#include <dosdesk/images/ems_screen.h>
#include <dosdesk/platform/errors.h>
#include <dosdesk/platform/platform.h>
#include <dosdesk/version.h>
#include <dosdesk/video/adapters.h>
#include <dosdesk/video/mode_select.h>

#if !DOSDESK_VERSION_AT_LEAST(0, 1, 0)
#error "starfield needs dosdesk 0.1.0 or later"
#endif

namespace {

void Starfield() {
    // A card without 640 x 480 x 16 is told in words rather than by the library's fixed message.
    if (!video::TrySetResolution(640, 480, 16)) {
        platform::PrintLine(std::string("starfield: ") + platform::LastError());
        platform::EndProgram(1);
    }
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
        "Stars and a crescent moon at 640x480x16, built against dosdesk " DOSDESK_VERSION_STRING
        "; any key ends.");
}
