/// \file
/// The mouse-cursor service: a 16 x 16 cursor put over a saved copy of the screen beneath it, the
/// mouse driver's event handler, and thin wrappers for the driver's limit, position and
/// sensitivity functions.
///
/// The cursor is drawn relative to the shown page (display origin) on the current drawing target,
/// which must be the screen whenever the cursor is shown, hidden or moved.  Parts outside the
/// surface are not saved (ImageGet clips to the surface) and not drawn (ImagePut clips to the clip
/// rectangle).  The cursor has no hot spot: its top-left pixel lies at the mouse position.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace cursor {

/// Called by the mouse driver on every event (BX = buttons, CX = x, DX = y): records the three
/// words with interrupts disabled.  Never draws.
/// \param registers the driver's registers; left unchanged.
void MouseEventHandler(platform::RegisterRecord& registers);

/// Reads the driver's position and draws the cursor there if it is hidden; the first call after a
/// mode set builds the default arrow first.
/// \note The cursor is clipped as the file's note says; there are no errors.
/// \see mouse.cpp
void ShowCursor();
/// Puts the saved background back if the cursor is shown.  Hide it before drawing under it.
/// \see mouse.cpp
void HideCursor();
/// Moves a shown cursor to the last recorded mouse position; nothing when it has not moved.
/// Call it in the program's loop: the event handler never draws.
/// \see mouse.cpp
void MoveCursor();
/// Moves the driver's position (and a shown cursor) to (x, y).
/// \param x, y the position in pixels of the shown page.  The driver clamps its own position to
///        its limits, but the cursor and GetMouseEventX/Y take (x, y) as given until the next
///        mouse event.
/// \see mouse.cpp
void SetCursorPosition(int16_t x, int16_t y);
/// Loads 256 raw pixels (16 rows of 16) in the current format from a far address, and shows the
/// cursor.
/// \param offset, segment far address of 16 * 16 * bytes-per-pixel bytes, rows top first.
void SetCursorImage(uint16_t offset, uint16_t segment);
/// The raw pixel value of the cursor image that is not drawn; takes effect at the next draw.
/// \param value a raw pixel value (gfx::RgbToPixel), 255 at load; BuildDefaultCursor (and so
///        the first ShowCursor after a mode set) sets 255 again, the value of the arrow's
///        transparent pixels at every depth.
void SetCursorTransparent(uint32_t value);
/// Sets the driver's horizontal and vertical ranges; corners in any order.
/// \param x1, y1, x2, y2 inclusive corners in pixels.  A mode set makes them the whole screen.
void SetMouseLimits(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
/// Sets the driver's sensitivity (double-speed threshold 64).
/// \param horizontal, vertical the driver's sensitivity numbers (interrupt 33h function 1Ah;
///        0 to 100, 50 the default; the driver clamps others).
void SetMouseSensitivity(int16_t horizontal, int16_t vertical);
/// The x the event handler (or ShowCursor, SetCursorPosition) recorded last; no driver call.
/// \returns the column in pixels.
/// \see mouse.cpp
int16_t GetMouseEventX();
/// The y recorded last, as GetMouseEventX.
/// \returns the row in pixels.
/// \see mouse.cpp
int16_t GetMouseEventY();
/// The buttons recorded last by the event handler; no driver call.
/// \returns bit 0 left, bit 1 right, bit 2 middle (1: down).
/// \see mouse.cpp
int16_t GetMouseEventButtons();
/// Fills the cursor image with the default arrow in the current pixel format, and shows it.
void BuildDefaultCursor();

} // namespace cursor
