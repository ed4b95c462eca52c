// The desktop's own mouse pointer: five captured shapes put with a save-under, following the
// mouse that desktop/mouse.h reads.
//
// The pointer is put and restored on the current drawing target, which is the visible screen
// whenever these run; ImageGet clips to the surface and ImagePut to the clip rectangle.
#pragma once

#include <cstdint>

#include "desktop/mouse.h"
#include "platform/platform.h"

namespace desktop {

constexpr int16_t POINTER_WIDTH = 16;
constexpr int16_t POINTER_HEIGHT = 20;
constexpr int32_t POINTER_TRANSPARENT = 255;
constexpr int16_t POINTER_SHAPE_SLOTS = 11;

// PointerShape numbers, also the pointer zones of the event loop.
constexpr int16_t SHAPE_ARROW = 1;
constexpr int16_t SHAPE_VERTICAL = 2;
constexpr int16_t SHAPE_HORIZONTAL = 3;
constexpr int16_t SHAPE_DIAGONAL_DOWN = 4; // top-left to bottom-right
constexpr int16_t SHAPE_DIAGONAL_UP = 5;   // top-right to bottom-left

// ImageBlock buffers in the far heap (offset 0 of their segment; segment 0 until reserved).
extern platform::FarAddress pointerImage;
extern platform::FarAddress pointerBackground;
extern platform::FarAddress pointerShapes[POINTER_SHAPE_SLOTS];
extern int16_t currentShape;
extern int16_t hotSpotX, hotSpotY;
extern int16_t pointerX, pointerY; // mouse position at which the pointer was last drawn
extern int16_t pointerHidden;      // -1: the image is not put
extern int16_t pointerSaved;       // -1 once pointerBackground holds a saved cell

// Sets the pointer variables to their load values (buffers forgotten, not freed).
void ResetPointerState();
// Reserves the 13 pointer buffers of `bytes` each (ImageSize(16, 20) before the mode switch).
void ReservePointerBuffers(uint32_t bytes);

// Draws and captures shapes 1 to 5 in the top-left 16 x 20 pixels of the target.
void BuildPointerShapes();
// Captures (0, 0)-(15, 19) of the target as the current image and into slot n (0..10).
void CapturePointerShape(int16_t n);
// Sets the hot spot and copies slot n (0..10) into the current image.
void SelectPointerShape(int16_t n, int16_t hx, int16_t hy);
// Saves the cell under the pointer, then puts the image with 255 transparent unless hidden.
void DrawPointer();
// Puts the saved cell back, if one was ever saved.
void ErasePointer();
// Moves the drawn pointer to the mouse position if the mouse has moved.
void UpdatePointer();
// Erases the pointer, selects shape n (1..5) with its own hot spot, and draws it again.
void ChangePointerShape(int16_t n);
void HidePointer();
void UnhidePointer();

} // namespace desktop
