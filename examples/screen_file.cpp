// Screen images in files: a picture drawn on the screen is stored into expanded memory, saved to
// the file PICTURE.RAW, and loaded back into a second handle, which is then shown three times.
// The file holds the raw pixels only (15 bits here: two bytes each); its size and pixel format
// are the program's to remember.  Any key ends.
#include <string>

#include "desktop/system_state.h"
#include "ems/ems_services.h"
#include "ems/screen_images.h"
#include "gfx/circles.h"
#include "gfx/conversions.h"
#include "gfx/lines.h"
#include "gfx/state.h"
#include "host/program.h"
#include "images/ems_screen.h"
#include "platform/platform.h"
#include "video/adapters.h"
#include "video/mode_select.h"

namespace {

constexpr int16_t WIDTH = 160, HEIGHT = 120;
constexpr const char* FILE_NAME = "PICTURE.RAW"; // in the DOS drive (--drive, default: here)

// AllocateEms ends the program itself when the driver has too few pages in all; when they are
// there but not free it returns 0, and the EMS image tables know only handles up to 127.
ems::EmsHandle Allocate(int32_t bytes) {
    const ems::EmsHandle handle = ems::AllocateEms(bytes);
    if (handle <= 0 || handle >= images::EMS_IMAGE_HANDLES) {
        video::RestoreTextMode();
        platform::PrintLine("No free expanded memory for " + std::to_string(bytes) + " bytes");
        platform::EndProgram(1);
    }
    return handle;
}

void DrawPicture(int16_t x, int16_t y) {
    gfx::FillBox(x, y, x + WIDTH - 1, y + HEIGHT - 1, gfx::ReduceRgb(255, 255, 255));
    for (int16_t i = 0; i < 8; ++i)
        gfx::FillBox(x + 8 + i * 18, y + 8, x + 23 + i * 18, y + 40,
                     gfx::ReduceRgb(i * 36, 255 - i * 36, 128));
    gfx::FillCircle(x + 50, y + 80, 28, gfx::ReduceRgb(255, 0, 0));
    gfx::DrawCircle(x + 110, y + 80, 28, gfx::ReduceRgb(0, 0, 255));
    gfx::DrawLine(x, y + HEIGHT - 1, x + WIDTH - 1, y + 44, gfx::ReduceRgb(0, 0, 0), gfx::SOLID_LINE);
}

void ScreenFile() {
    video::SetResolution(640, 480, 15);
    const int32_t bytes = int32_t(WIDTH) * HEIGHT * 2;
    gfx::FillBox(0, 0, 639, 479, gfx::ReduceRgb(40, 40, 40));
    DrawPicture(20, 40);
    video::DrawTextString(20, 20, "drawn", gfx::ReduceRgb(255, 255, 0), -1);

    // Screen -> EMS -> file.  StoreRectInEms records the image's size for the handle.
    const ems::EmsHandle stored = Allocate(bytes);
    ems::StoreRectInEms(20, 40, 20 + WIDTH - 1, 40 + HEIGHT - 1, stored);
    ems::SaveEmsToFile(FILE_NAME, stored, 0, 0, bytes); // ends the program if it cannot open it

    // File -> a fresh handle.  Its size is not in the file: the program enters it in the table.
    const ems::EmsHandle loaded = Allocate(bytes);
    images::EmsImageTable[loaded] = {WIDTH - 1, HEIGHT - 1};
    ems::LoadEmsFromFile(FILE_NAME, loaded, 0, 0, bytes);
    video::DrawTextString(240, 20, "loaded from " + std::string(FILE_NAME), gfx::ReduceRgb(255, 255, 0), -1);
    // The third copy reaches past the right edge and is clipped there.
    for (int16_t i = 0; i < 3; ++i) ems::ShowEmsImage(240 + i * 130, 40 + i * 140, loaded);

    platform::WaitForKey();
    ems::ReleaseEms(loaded);
    ems::ReleaseEms(stored);
    video::RestoreTextMode();
}

} // namespace

int main(int argc, char** argv) {
    return host::RunProgram(
        argc, argv, "screen_file", ScreenFile, desktop::ResetSystemState,
        "A screen image stored in EMS, saved to PICTURE.RAW and loaded back, at 640x480x15; any key ends.");
}
