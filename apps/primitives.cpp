// The primitives demo: at each depth 8, 15, 16, 24 and 32 bits, lines of several slopes and
// patterns, filled boxes and outlines, text in the three ROM fonts, image blocks with a
// transparent colour put across a 64 KB block boundary, and the library's own cursor following
// the mouse.  Any key steps to the next depth; ESC ends.
//
// The pictures in docs/ come from `primitives --script FILE` with, per depth, the lines
// "move X Y", "wait 2", "screenshot docs/primitives-BITS.png" and "key SPACE" (ESC at the end).
#include <cstdint>
#include <cstdio>
#include <string>

#include "apps/demo_colours.h"
#include "cursor/cursor.h"
#include "desktop/system_state.h"
#include "gfx/lines.h"
#include "gfx/state.h"
#include "gfx/text.h"
#include "gfx/vesa.h"
#include "host/program.h"
#include "images/image_blocks.h"
#include "platform/platform.h"
#include "video/mode_select.h"

namespace {

using gfx::lib;

constexpr int16_t DEPTHS[] = {8, 15, 16, 24, 32};
constexpr int16_t ESC = 27;
constexpr int16_t SPRITE_SIZE = 24;

using namespace demo;

// Text lives in the far heap, as DrawText reads it by far address.
platform::FarAddress textBuffer;

void Text(int16_t x, int16_t y, const std::string& text, int32_t foreground, int32_t background) {
    uint16_t length = uint16_t(text.size() < 255 ? text.size() : 255);
    platform::WriteFar(textBuffer.segment, textBuffer.offset, text.data(), length);
    platform::PokeByte(textBuffer.segment, uint16_t(textBuffer.offset + length), 0);
    gfx::DrawText(x, y, textBuffer, foreground, background);
}

void DrawLines() {
    gfx::DrawBox(10, 40, 209, 239, Grey());
    // A fan of slopes from the centre of the frame, x-major and y-major, in both directions.
    const int16_t cx = 110, cy = 140;
    const int16_t ends[][2] = {{205, 140}, {205, 100}, {205, 45},  {170, 45}, {110, 45}, {50, 45},
                               {15, 45},   {15, 100},  {15, 140},  {15, 180}, {15, 235}, {50, 235},
                               {110, 235}, {170, 235}, {205, 235}, {205, 180}};
    const int32_t colours[] = {White(), Yellow(), Cyan(), Green()};
    for (int i = 0; i < 16; ++i)
        gfx::DrawLine(cx, cy, ends[i][0], ends[i][1], colours[i % 4], gfx::SOLID_LINE);

    // Patterns: solid, dotted, dashed, long dashes, dash-dot.
    const uint16_t patterns[] = {0xFFFF, 0xAAAA, 0xF0F0, 0xFF00, 0xFE10};
    for (int i = 0; i < 5; ++i) {
        int16_t y = int16_t(246 + 7 * i);
        gfx::DrawLine(10, y, 209, y, White(), patterns[i]);
        gfx::DrawLine(int16_t(220 + 10 * i), 40, int16_t(260 + 10 * i), 239, Yellow(), patterns[i]);
    }
}

void DrawBoxes() {
    const int32_t colours[] = {Red(), Green(), Blue(), Yellow(), Cyan(), Magenta()};
    for (int i = 0; i < 6; ++i) {
        int16_t x = int16_t(330 + 48 * (i % 3)), y = int16_t(40 + 48 * (i / 3));
        gfx::FillBox(x, y, int16_t(x + 39), int16_t(y + 39), colours[i]);
        gfx::DrawBox(int16_t(x - 2), int16_t(y - 2), int16_t(x + 41), int16_t(y + 41), White());
    }
    // Nested outlines, corners given in both orders.
    for (int16_t i = 0; i < 8; ++i)
        gfx::DrawBox(int16_t(629 - 5 * i), int16_t(40 + 5 * i), int16_t(490 + 5 * i), int16_t(135 - 5 * i),
                     i % 2 ? Cyan() : Red());
}

void DrawTexts(int16_t bits) {
    gfx::SelectFont(gfx::FONT_8X16);
    char title[64];
    std::snprintf(title, sizeof title, " 640x480 at %d bits per pixel ", bits);
    Text(8, 8, title, Black(), Yellow());
    Text(300, 8, "any key: next depth   ESC: end", White(), -1);
    gfx::SelectFont(gfx::FONT_8X8);
    Text(330, 150, "ROM font 8x8: The quick brown fox", White(), Blue());
    gfx::SelectFont(gfx::FONT_8X14);
    Text(330, 164, "ROM font 8x14: jumps over the", Yellow(), Black());
    gfx::SelectFont(gfx::FONT_8X16);
    Text(330, 182, "ROM font 8x16: lazy dog 0123", Black(), Cyan());
    Text(330, 202, "transparent background", Green(), -1);
    Text(330, 220, "inverse: foreground -1", -1, Red());
}

// A sprite drawn once in the corner with a magenta key colour, captured, and put with that key
// transparent in a row across the first 64 KB block boundary below row 300.
void DrawImageBlocks(uint16_t block) {
    const int16_t sx = 600, sy = 440;
    const int32_t key = Magenta();
    gfx::FillBox(sx, sy, int16_t(sx + SPRITE_SIZE - 1), int16_t(sy + SPRITE_SIZE - 1), key);
    gfx::FillBox(int16_t(sx + 6), int16_t(sy + 2), int16_t(sx + 17), int16_t(sy + 21), Yellow());
    gfx::FillBox(int16_t(sx + 2), int16_t(sy + 6), int16_t(sx + 21), int16_t(sy + 17), Yellow());
    gfx::DrawBox(int16_t(sx + 6), int16_t(sy + 6), int16_t(sx + 17), int16_t(sy + 17), Red());
    gfx::DrawLine(sx, sy, int16_t(sx + SPRITE_SIZE - 1), int16_t(sy + SPRITE_SIZE - 1), Black(),
                  gfx::SOLID_LINE);
    images::ImageGet(sx, sy, int16_t(sx + SPRITE_SIZE - 1), int16_t(sy + SPRITE_SIZE - 1), 0, block);
    gfx::FillBox(sx, sy, int16_t(sx + SPRITE_SIZE - 1), int16_t(sy + SPRITE_SIZE - 1), Black());

    // The first block boundary below row 300; at 24 bits the first that falls inside a pixel.
    uint32_t k = uint32_t(300) * lib.bytesPerLine / 65536 + 1;
    while (lib.bytesPerPixel == 3 && (k * 65536 % lib.bytesPerLine) % 3 == 0) ++k;
    uint32_t boundary = k * 65536;
    int16_t row = int16_t(boundary / lib.bytesPerLine);
    int16_t column = int16_t((boundary % lib.bytesPerLine) / lib.bytesPerPixel);
    char label[80];
    std::snprintf(label, sizeof label, "image blocks across the 64 KB boundary at (%d, %d)", column, row);
    gfx::SelectFont(gfx::FONT_8X8);
    Text(10, int16_t(row - 26), label, White(), -1);
    // A stripe to show the transparency, and a tick below the column where the boundary falls.
    gfx::FillBox(0, int16_t(row - 4), 639, int16_t(row + 3), Blue());
    gfx::DrawLine(column, int16_t(row + 6), column, int16_t(row + 14), Red(), gfx::SOLID_LINE);
    images::SetTransparentColour(key);
    for (int16_t i = 0; i < 20; ++i)
        images::ImagePut(int16_t(10 + 31 * i), int16_t(row - 12 + (i % 3) * 4), 0, block);
    // One more right over the boundary, so that its middle row crosses it.
    images::ImagePut(int16_t(column - SPRITE_SIZE / 2), int16_t(row - SPRITE_SIZE / 2), 0, block);
    images::SetTransparentColour(-1);
    // The same sprite without transparency, for comparison.
    images::ImagePut(10, int16_t(row + 30), 0, block);
}

void DrawScene(int16_t bits, uint16_t block) {
    gfx::FillBox(0, 0, 639, 479, Grey());
    gfx::FillBox(4, 30, 635, 475, Black());
    DrawLines();
    DrawBoxes();
    DrawTexts(bits);
    DrawImageBlocks(block);
}

void Primitives() {
    textBuffer = {0, platform::AllocateParagraphs(16)};
    uint16_t block = platform::AllocateParagraphs(uint16_t((4 + SPRITE_SIZE * SPRITE_SIZE * 4 + 15) / 16));
    size_t depth = 0;
    for (;;) {
        cursor::HideCursor(); // its background belongs to the old mode
        video::SetResolution(640, 480, DEPTHS[depth]);
        DrawScene(DEPTHS[depth], block);
        cursor::ShowCursor();
        int16_t key = -1;
        while (key < 0) {
            key = platform::ReadKey();
            cursor::MoveCursor();
        }
        if (key == ESC) break;
        if (key == 0) platform::ReadKey(); // the scan code of an extended key
        depth = (depth + 1) % std::size(DEPTHS);
    }
    cursor::HideCursor();
    video::RestoreTextMode();
}

} // namespace

int main(int argc, char** argv) {
    return host::RunProgram(
        argc, argv, "primitives", Primitives, desktop::ResetSystemState,
        "Lines, patterns, boxes, ROM-font text, image blocks and the library cursor at each depth 8, 15, 16, "
        "24 and 32 bits; any key: next depth, ESC ends.");
}
