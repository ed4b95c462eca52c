// Image blocks: a sprite drawn once, captured with ImageGet, and moved over a striped background
// by the arrow keys, its magenta pixels transparent.  The background under the sprite is saved in
// a second block before each put and restored before each move.  ESC ends.
//
// At 16 bits per pixel a colour argument is R * 65536 + G * 256 + B with 5, 6 and 5 bits;
// gfx::ReduceRgb makes one from 8-bit channels.
#include "desktop/system_state.h"
#include "gfx/conversions.h"
#include "gfx/lines.h"
#include "gfx/state.h"
#include "host/program.h"
#include "images/ems_screen.h"
#include "images/image_blocks.h"
#include "platform/platform.h"
#include "video/adapters.h"
#include "video/mode_select.h"

namespace {

constexpr int16_t SIZE = 32, STEP = 8;
constexpr int16_t ESC = 27;
constexpr int16_t SCAN_UP = 0x48, SCAN_DOWN = 0x50, SCAN_LEFT = 0x4B, SCAN_RIGHT = 0x4D;

void DrawSprite(int16_t x, int16_t y, int32_t key) {
    gfx::FillBox(x, y, x + SIZE - 1, y + SIZE - 1, key); // the transparent colour all round
    gfx::FillBox(x + 4, y + 12, x + 27, y + 19, gfx::ReduceRgb(255, 255, 255));
    gfx::FillBox(x + 12, y + 4, x + 19, y + 27, gfx::ReduceRgb(255, 255, 255));
    gfx::FillBox(x + 13, y + 13, x + 18, y + 18, gfx::ReduceRgb(255, 0, 0));
}

void Sprite() {
    video::SetResolution(640, 480, 16);
    const int32_t magenta = gfx::ReduceRgb(255, 0, 255);

    // Blocks live in the far heap: 4 header bytes and the pixels, sized for this depth.
    const uint16_t paragraphs = uint16_t((images::ImageSize(SIZE, SIZE) + 15) / 16);
    const uint16_t sprite = platform::AllocateParagraphs(paragraphs);
    const uint16_t under = platform::AllocateParagraphs(paragraphs);
    DrawSprite(0, 0, magenta);
    images::ImageGet(0, 0, SIZE - 1, SIZE - 1, 0, sprite); // offset, then segment

    for (int16_t y = 0; y < 480; y += 16)
        gfx::FillBox(0, y, 639, y + 15, gfx::ReduceRgb(0, 40 + y / 4 + y % 32 * 2, 120 - y / 8));
    video::DrawTextString(8, 456, "arrow keys: move the sprite   ESC: end", gfx::ReduceRgb(255, 255, 0), -1);

    images::SetTransparentColour(magenta);
    int16_t x = 304, y = 224;
    images::ImageGet(x, y, x + SIZE - 1, y + SIZE - 1, 0, under);
    images::ImagePut(x, y, 0, sprite);
    for (;;) {
        int16_t key;
        while ((key = platform::ReadKey()) < 0) {
        } // -1: no key yet
        if (key == ESC) break;
        if (key != 0) continue;
        const int16_t scan = platform::ReadKey(); // an extended key reads as 0, then its scan code
        int16_t newX = x, newY = y;
        if (scan == SCAN_UP && y >= STEP) newY -= STEP;
        if (scan == SCAN_DOWN && y + SIZE + STEP <= 448) newY += STEP;
        if (scan == SCAN_LEFT && x >= STEP) newX -= STEP;
        if (scan == SCAN_RIGHT && x + SIZE + STEP <= 640) newX += STEP;
        if (newX == x && newY == y) continue; // a capture now would take the sprite for background
        images::SetTransparentColour(-1);
        images::ImagePut(x, y, 0, under); // the background back
        images::SetTransparentColour(magenta);
        x = newX, y = newY;
        images::ImageGet(x, y, x + SIZE - 1, y + SIZE - 1, 0, under);
        images::ImagePut(x, y, 0, sprite);
    }
    video::RestoreTextMode();
}

} // namespace

int main(int argc, char** argv) {
    return host::RunProgram(argc, argv, "sprite", Sprite, desktop::ResetSystemState,
                            "Image blocks: a sprite with a transparent colour over a striped background at "
                            "640x480x16; arrow keys move it, ESC ends.");
}
