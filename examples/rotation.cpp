// Textured triangles and rotated images: a 64 x 64 texture (four coloured quarters) is drawn on
// the screen, stored into expanded memory, and drawn back as a textured triangle and as the whole
// image turned about its centre and doubled in size.  LEFT and RIGHT turn it by 15 degrees
// (a positive angle turns it anticlockwise); ESC ends.
//
// Both draw only on the screen (never into an EMS virtual screen) and nothing at 24 bits; this
// example uses 32 bits, where a colour argument is 0xRRGGBB.
#include <cstdio>
#include <string>

#include "desktop/system_state.h"
#include "ems/ems_services.h"
#include "ems/rotate.h"
#include "ems/screen_images.h"
#include "gfx/lines.h"
#include "gfx/state.h"
#include "host/program.h"
#include "images/ems_screen.h"
#include "images/triangles.h"
#include "platform/platform.h"
#include "video/adapters.h"
#include "video/mode_select.h"

namespace {

constexpr int16_t SIZE = 64; // texture sides are powers of two
constexpr int16_t ESC = 27, SCAN_LEFT = 0x4B, SCAN_RIGHT = 0x4D;
constexpr int32_t BACKGROUND = 0x102030, RED = 0xE03030, GREEN = 0x30C030, BLUE = 0x3050E0, YELLOW = 0xF0E040;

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

void DrawTexture() {
    constexpr int16_t H = SIZE / 2;
    gfx::FillBox(0, 0, H - 1, H - 1, RED);
    gfx::FillBox(H, 0, SIZE - 1, H - 1, GREEN);
    gfx::FillBox(0, H, H - 1, SIZE - 1, BLUE);
    gfx::FillBox(H, H, SIZE - 1, SIZE - 1, YELLOW);
    gfx::DrawBox(0, 0, SIZE - 1, SIZE - 1, 0xFFFFFF);
}

void Draw(ems::EmsHandle texture, int16_t angle) {
    gfx::FillBox(0, 0, 639, 479, BACKGROUND);
    // A triangle whose corners take texture points (0, 0), (64, 0) and (0, 64).
    images::EmsTrianglePut(40, 120, 240, 160, 80, 400, 0, 0, SIZE, 0, 0, SIZE, texture);
    // The whole image turned about its centre, twice its size, centred on (440, 260).
    ems::ShowEmsImageRotated(440, 260, angle, 2.0f, texture);
    char text[64];
    std::snprintf(text, sizeof text, "angle %d   LEFT/RIGHT: turn   ESC: end", angle);
    video::DrawTextString(8, 8, text, 0xFFFFFF, -1);
}

void Rotation() {
    video::SetResolution(640, 480, 32);
    DrawTexture();
    const ems::EmsHandle texture = Allocate(int32_t(SIZE) * SIZE * 4);
    ems::StoreRectInEms(0, 0, SIZE - 1, SIZE - 1, texture); // records 63 x 63 for the handle
    int16_t angle = 0;
    for (;;) {
        Draw(texture, angle);
        int16_t key;
        while ((key = platform::ReadKey()) < 0) {
        }
        if (key == ESC) break;
        if (key != 0) continue;
        const int16_t scan = platform::ReadKey();
        if (scan == SCAN_LEFT) angle = int16_t((angle + 15) % 360);
        if (scan == SCAN_RIGHT) angle = int16_t((angle + 345) % 360);
    }
    ems::ReleaseEms(texture);
    video::RestoreTextMode();
}

} // namespace

int main(int argc, char** argv) {
    return host::RunProgram(argc, argv, "rotation", Rotation, desktop::ResetSystemState,
                            "A textured triangle and a rotated, scaled EMS image at 640x480x32; LEFT and "
                            "RIGHT turn it, ESC ends.");
}
