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
void MouseEventHandler(platform::RegisterRecord& registers);

/// Reads the driver's position and draws the cursor there if it is hidden; the first call after a
/// mode set builds the default arrow first.
void ShowCursor();
/// Puts the saved background back if the cursor is shown.
void HideCursor();
/// Moves a shown cursor to the last recorded mouse position; nothing when it has not moved.
void MoveCursor();
/// Moves the driver's position (and a shown cursor) to (x, y).
void SetCursorPosition(int16_t x, int16_t y);
/// Loads 256 raw pixels (16 rows of 16) in the current format from a far address, and shows the
/// cursor.
void SetCursorImage(uint16_t offset, uint16_t segment);
/// The raw pixel value of the cursor image that is not drawn; takes effect at the next draw.
void SetCursorTransparent(uint32_t value);
/// Sets the driver's horizontal and vertical ranges; corners in any order.
void SetMouseLimits(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
/// Sets the driver's sensitivity (double-speed threshold 64).
void SetMouseSensitivity(int16_t horizontal, int16_t vertical);
///@{
/// The values the event handler (or ShowCursor) recorded last; no driver call.
int16_t GetMouseEventX();
int16_t GetMouseEventY();
int16_t GetMouseEventButtons();
///@}
/// Fills the cursor image with the default arrow in the current pixel format, and shows it.
void BuildDefaultCursor();

} // namespace cursor
