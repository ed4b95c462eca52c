/*
 * Draws the mouse pointer as a small image over a saved copy of the pixels beneath it.
 * ReservePointerBuffers must run first; BuildPointerShapes then fills the shape slots, and
 * SelectPointerShape copies one into pointerImage, which DrawPointer puts on screen. Erasing
 * relies on the position and hot spot still being those of the last draw, so moving the pointer
 * and changing its shape both go in the order erase, change, draw.
 */
#include "desktop/pointer.h"

#include <cmath>

#include "gfx/lines.h"
#include "images/image_blocks.h"
#include "video/adapters.h"

namespace desktop {

platform::FarAddress pointerImage;
platform::FarAddress pointerBackground;
platform::FarAddress pointerShapes[POINTER_SHAPE_SLOTS];
int16_t currentShape = 0;
int16_t hotSpotX = 0, hotSpotY = 0;
int16_t pointerX = 0, pointerY = 0;
int16_t pointerHidden = 0;
// Becomes -1 once DrawPointer has saved a background; while it is 0, ErasePointer has nothing to
// put back and returns.
int16_t pointerSaved = 0;

namespace {

// Size of one buffer, kept for the copies between the shape slots and pointerImage.
uint32_t bufferBytes = 0;

struct HotSpot {
    int16_t x, y;
};
// Indexed by shape number; entry 0 is a filler, since ChangePointerShape accepts 1 to 5.
constexpr HotSpot SHAPE_HOT_SPOTS[6] = {{0, 0}, {0, 0}, {5, 8}, {7, 4}, {5, 5}, {5, 5}};

void Line(int x1, int y1, int x2, int y2, int32_t colour) {
    gfx::DrawLine(int16_t(x1), int16_t(y1), int16_t(x2), int16_t(y2), colour, gfx::SOLID_LINE);
}
void Pixel(int x, int y, int32_t colour) {
    gfx::SetPixel(int16_t(x), int16_t(y), colour);
}

constexpr int32_t WHITE = 15, BLACK = 0;

void DrawArrow() {
    // Eleven lines from the left edge to row 10 fill the triangle (0, 0), (0, 10), (10, 10); the
    // black left edge then overwrites column 0.
    for (int k = 0; k <= 10; ++k) Line(0, k, 10 - k, 10, WHITE);
    Line(8, 18, 5, 11, WHITE);
    Line(9, 18, 6, 11, WHITE);
    Line(1, 13, 3, 11, WHITE);
    Line(1, 12, 2, 11, WHITE);
    Pixel(1, 11, WHITE);
    Line(0, 0, 0, 15, BLACK);
    Line(1, 0, 11, 10, BLACK);
    Line(11, 10, 7, 10, BLACK);
    Line(7, 11, 10, 18, BLACK);
    Line(8, 19, 9, 19, BLACK);
    Line(7, 18, 4, 11, BLACK);
    Pixel(4, 13, BLACK);
    Line(4, 11, 0, 15, BLACK);
}

void DrawVerticalArrow() {
    gfx::DrawBox(5, 0, 6, 16, WHITE);
    // Each pass draws one stroke four times, mirrored by 11 - x and 17 - y, so the two heads
    // match.
    for (int k = 1; k <= 4; ++k) {
        Line(k, 5, k + 5, k, WHITE);
        Line(k, 12, k + 5, 17 - k, WHITE);
        Line(11 - k, 5, 6 - k, k, WHITE);
        Line(11 - k, 12, 6 - k, 17 - k, WHITE);
    }
    Line(0, 5, 5, 0, BLACK);
    Line(6, 0, 11, 5, BLACK);
    Line(0, 12, 5, 17, BLACK);
    Line(6, 17, 11, 12, BLACK);
    Line(0, 6, 4, 6, BLACK);
    Line(7, 6, 11, 6, BLACK);
    Line(0, 11, 4, 11, BLACK);
    Line(7, 11, 11, 11, BLACK);
    Line(4, 6, 4, 11, BLACK);
    Line(7, 6, 7, 11, BLACK);
}

void DrawHorizontalArrow() {
    gfx::FillBox(1, 4, 14, 5, WHITE);
    // The same mirroring as in the vertical arrow, here by 15 - x and 9 - y.
    for (int k = 1; k <= 3; ++k) {
        Line(k + 1, 3, 4, 1, WHITE);
        Line(k + 1, 6, 4, 8, WHITE);
        Line(14 - k, 3, 11, 1, WHITE);
        Line(14 - k, 6, 11, 8, WHITE);
    }
    Line(0, 4, 4, 0, BLACK);
    Line(0, 5, 4, 9, BLACK);
    Line(5, 0, 5, 3, BLACK);
    Line(5, 9, 5, 6, BLACK);
    Line(6, 3, 9, 3, BLACK);
    Line(6, 6, 9, 6, BLACK);
    Line(10, 0, 10, 3, BLACK);
    Line(10, 9, 10, 6, BLACK);
    Line(15, 4, 11, 0, BLACK);
    Line(15, 5, 11, 9, BLACK);
}

void DrawDiagonalDownArrow() {
    Line(1, 0, 7, 0, BLACK);
    Line(0, 1, 0, 7, BLACK);
    Line(10, 11, 4, 11, BLACK);
    Line(11, 10, 11, 4, BLACK);
    Line(1, 7, 7, 1, BLACK);
    Line(10, 4, 4, 10, BLACK);
    Line(4, 6, 5, 7, BLACK);
    Line(6, 4, 7, 5, BLACK);
    // White comes last here because the shaft has to cut through the black inner edges of the
    // heads, at (4, 4) and (7, 7).
    Line(1, 1, 10, 10, WHITE);
    Line(1, 2, 9, 10, WHITE);
    Line(2, 1, 10, 9, WHITE);
    Line(1, 3, 1, 6, WHITE);
    Line(2, 4, 2, 5, WHITE);
    Line(3, 1, 6, 1, WHITE);
    Line(4, 2, 5, 2, WHITE);
    Line(10, 8, 10, 5, WHITE);
    Line(9, 7, 9, 6, WHITE);
    Line(8, 10, 5, 10, WHITE);
    Line(7, 9, 6, 9, WHITE);
}

void DrawDiagonalUpArrow() {
    Line(1, 11, 7, 11, BLACK);
    Line(0, 10, 0, 4, BLACK);
    Line(10, 0, 4, 0, BLACK);
    Line(11, 1, 11, 7, BLACK);
    Line(0, 4, 7, 11, BLACK);
    Line(4, 0, 11, 7, BLACK);
    Line(4, 5, 5, 4, BLACK);
    Line(6, 7, 7, 6, BLACK);
    // White must come last here too: the stroke in column 1, for one, replaces black at (1, 5).
    Line(10, 1, 1, 10, WHITE);
    Line(10, 2, 2, 10, WHITE);
    Line(9, 1, 1, 9, WHITE);
    Line(10, 3, 10, 6, WHITE);
    Line(9, 4, 9, 5, WHITE);
    Line(8, 1, 5, 1, WHITE);
    Line(7, 2, 6, 2, WHITE);
    Line(1, 8, 1, 5, WHITE);
    Line(2, 7, 2, 6, WHITE);
    Line(3, 10, 6, 10, WHITE);
    Line(4, 9, 5, 9, WHITE);
}

} // namespace

void ResetPointerState() {
    pointerImage = {};
    pointerBackground = {};
    for (auto& slot : pointerShapes) slot = {};
    currentShape = 0;
    hotSpotX = hotSpotY = 0;
    pointerX = pointerY = 0;
    pointerHidden = 0;
    pointerSaved = 0;
    bufferBytes = 0;
}

void ReservePointerBuffers(uint32_t bytes) {
    bufferBytes = bytes;
    // Rounds up to paragraphs of 16 bytes: 404 bytes give 419 / 16 = 26 paragraphs, which hold
    // 416.
    const uint16_t paragraphs = uint16_t((bytes + 15) / 16);
    auto reserve = [&] {
        uint16_t segment = platform::AllocateParagraphs(paragraphs);
        platform::FillFar(segment, 0, 0, bytes);
        return platform::FarAddress{0, segment};
    };
    pointerImage = reserve();
    pointerBackground = reserve();
    for (auto& slot : pointerShapes) slot = reserve();
}

void BuildPointerShapes() {
    for (int16_t n = 1; n <= 5; ++n) {
        // The shapes are drawn in the top-left corner of the current drawing target and overwrite
        // what is there. Pixels left in this colour are not drawn with the pointer.
        gfx::FillBox(0, 0, POINTER_WIDTH - 1, POINTER_HEIGHT - 1, POINTER_TRANSPARENT);
        switch (n) {
        case SHAPE_ARROW: DrawArrow(); break;
        case SHAPE_VERTICAL: DrawVerticalArrow(); break;
        case SHAPE_HORIZONTAL: DrawHorizontalArrow(); break;
        case SHAPE_DIAGONAL_DOWN: DrawDiagonalDownArrow(); break;
        case SHAPE_DIAGONAL_UP: DrawDiagonalUpArrow(); break;
        }
        // Goes through pointerImage, which therefore holds shape 5 after the loop until
        // SelectPointerShape loads another.
        CapturePointerShape(n);
    }
}

void CapturePointerShape(int16_t n) {
    video::GetImageArray(0, 0, POINTER_WIDTH - 1, POINTER_HEIGHT - 1, pointerImage);
    if (n < 0 || n >= POINTER_SHAPE_SLOTS) return;
    platform::CopyFar(pointerImage.segment, pointerImage.offset, pointerShapes[n].segment,
                      pointerShapes[n].offset, bufferBytes);
}

void SelectPointerShape(int16_t n, int16_t hx, int16_t hy) {
    if (n < 0 || n >= POINTER_SHAPE_SLOTS) return;
    hotSpotX = hx;
    hotSpotY = hy;
    platform::CopyFar(pointerShapes[n].segment, pointerShapes[n].offset, pointerImage.segment,
                      pointerImage.offset, bufferBytes);
    currentShape = n;
}

void DrawPointer() {
    const int16_t cellX = int16_t(pointerX - hotSpotX), cellY = int16_t(pointerY - hotSpotY);
    // The background is read before the image is drawn, and even while the pointer is hidden, so a
    // later erase puts back the right pixels. A second call at the same place without an erase
    // between would save the pointer itself as background.
    video::GetImageArray(cellX, cellY, int16_t(cellX + POINTER_WIDTH - 1),
                         int16_t(cellY + POINTER_HEIGHT - 1), pointerBackground);
    pointerSaved = -1;
    if (pointerHidden != -1) {
        images::SetTransparentColour(POINTER_TRANSPARENT);
        video::PutImageArray(cellX, cellY, pointerImage);
    }
    // Set back so that later image copies, such as the one in ErasePointer, do not leave out
    // pixels of the pointer's transparent colour.
    images::SetTransparentColour(-1);
}

void ErasePointer() {
    if (pointerSaved == 0) return;
    video::PutImageArray(int16_t(pointerX - hotSpotX), int16_t(pointerY - hotSpotY), pointerBackground);
}

void UpdatePointer() {
    const int16_t x = MouseX(), y = MouseY();
    // A resting pointer is left alone, so calling this in a tight loop does not redraw it.
    if (x == pointerX && y == pointerY) return;
    ErasePointer();
    pointerX = x;
    pointerY = y;
    DrawPointer();
}

void ChangePointerShape(int16_t n) {
    // The erase needs the old hot spot. With the pointer at (100, 100), changing from shape 1 to
    // shape 2 moves the image's corner from (100, 100) to (95, 92).
    ErasePointer();
    if (n >= 1 && n <= 5) SelectPointerShape(n, SHAPE_HOT_SPOTS[n].x, SHAPE_HOT_SPOTS[n].y);
    DrawPointer();
}

// Sets the flag alone: a pointer already on screen stays there until it is erased, and the next
// DrawPointer leaves the image out.
void HidePointer() {
    pointerHidden = -1;
}
void UnhidePointer() {
    pointerHidden = 0;
}

} // namespace desktop
