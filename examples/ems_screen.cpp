// Drawing off screen: every primitive draws into a 640 x 480 virtual screen in expanded memory,
// and one copy shows the finished frame, so nothing is ever seen half drawn.  SPACE draws the next
// frame (the ball moves on); ESC ends.
#include <cstdio>
#include <string>

#include "desktop/system_state.h"
#include "ems/ems_services.h"
#include "ems/screen_images.h"
#include "gfx/circles.h"
#include "gfx/lines.h"
#include "gfx/state.h"
#include "gfx/vesa.h"
#include "host/program.h"
#include "images/ems_screen.h"
#include "platform/platform.h"
#include "video/adapters.h"
#include "video/mode_select.h"

namespace {

constexpr int16_t ESC = 27, SLOT = 0, BALL = 20;
constexpr int32_t SKY = 1, GROUND = 2, BRICK = 4, SUN = 14, WHITE = 15;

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

// One frame, drawn wherever the target is.
void DrawFrame(int16_t frame) {
    gfx::FillBox(0, 0, 639, 359, SKY);
    gfx::FillBox(0, 360, 639, 479, GROUND);
    gfx::FillCircle(560, 70, 40, SUN);
    for (int16_t row = 0; row < 6; ++row)
        for (int16_t column = 0; column < 8; ++column) {
            const int16_t x = int16_t(80 + column * 32 + (row % 2) * 16), y = int16_t(200 + row * 16);
            gfx::FillBox(x, y, x + 29, y + 13, BRICK);
        }
    const int16_t x = int16_t(BALL + (frame * 40) % (640 - 2 * BALL));
    gfx::FillCircle(x, 340, BALL, WHITE);
    char text[40];
    std::snprintf(text, sizeof text, "frame %d, composed in EMS", frame);
    video::DrawTextString(8, 8, text, WHITE, -1);
}

void EmsScreen() {
    video::SetResolution(640, 480, 8);
    const ems::EmsHandle handle = Allocate(640L * 480); // one byte a pixel: 19 pages of 16 KB
    images::RegisterEmsScreen(handle, 639, 479, SLOT);  // records its size; now the target
    for (int16_t frame = 0;; ++frame) {
        if (frame > 0) images::SelectEmsScreen(SLOT); // the target again
        DrawFrame(frame);
        gfx::SelectScreenPage(0);        // the target is the screen again
        ems::ShowEmsImage(0, 0, handle); // the whole frame in one copy
        int16_t key;
        while ((key = platform::ReadKey()) < 0) {
        }
        if (key == ESC) break;
    }
    ems::ReleaseEms(handle); // EMS outlives the program unless it is released
    video::RestoreTextMode();
}

} // namespace

int main(int argc, char** argv) {
    return host::RunProgram(argc, argv, "ems_screen", EmsScreen, desktop::ResetSystemState,
                            "Frames composed in an EMS virtual screen and shown in one copy at 640x480x8; "
                            "SPACE draws the next frame, ESC ends.");
}
