// The title-bar buttons: tracking a press until release, the up and down looks drawn straight
// onto the visible screen, and the maximise, restore and minimise actions.
#pragma once

#include <cstdint>

namespace desktop {

// Track a press on the button; the action runs only when the release falls on the button.
void TrackMaximiseButton(int16_t w);
void TrackRestoreButton(int16_t w);
void TrackMinimiseButton(int16_t w);

// Looks on the visible screen, the pointer erased around them.
void DrawMaximiseButtonDown(int16_t w);
void DrawMaximiseButtonUp(int16_t w);
void DrawRestoreButtonDown(int16_t w);
void DrawRestoreButtonUp(int16_t w);
void DrawMinimiseButtonDown(int16_t w);
void DrawMinimiseButtonUp(int16_t w);

// The up looks' primitives alone, on the current target (PaintWindow uses them too).
void PaintMinimiseButtonUp(int16_t right, int16_t top);
void PaintMaximiseButtonUp(int16_t right, int16_t top);
void PaintRestoreButtonUp(int16_t right, int16_t top);

// The actions on the window record.
void MaximiseWindow(int16_t w);
void RestoreWindow(int16_t w);
void MinimiseWindow(int16_t w);

} // namespace desktop
