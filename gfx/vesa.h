/// \file
/// Video state and VESA services: detecting the BIOS, setting a mode, the pixel format, the
/// drawing page and the page shown.  The target they set up is addressed through gfx/target.h.
#pragma once

#include <cstdint>

#include "gfx/state.h"
#include "gfx/target.h"

namespace gfx {

/// PixelFormat codes, chosen from the requested bits per pixel.
constexpr uint8_t PIXEL_FORMAT_8 = 0;
constexpr uint8_t PIXEL_FORMAT_15 = 1;
constexpr uint8_t PIXEL_FORMAT_16 = 2;
constexpr uint8_t PIXEL_FORMAT_32 = 3;
constexpr uint8_t PIXEL_FORMAT_24 = 4;

/// -1 when the VBE controller-information call (4F00h) wrote a signature at or above "VESA"
/// into vesaInfo, else 0.  The buffer is never refilled, so a BIOS once found stays found.
/// \returns -1 when a VESA BIOS answered, 0 otherwise.  Never ends the program.
int16_t VesaPresent();
/// Switches to a VESA mode or to 13h, records its geometry, makes page 0 of the whole screen the
/// target with a full clip rectangle, installs the cursor's mouse event handler and mouse range.
/// \param mode a VESA mode number (100h ...) the BIOS knows, or 13h; the mode in force is not set
///        again.  Nothing is checked: video::SetResolution finds the number first.
void SetVesaMode(uint16_t mode);
/// Sets pixelShift and bytesPerPixel from a PixelFormat code (low 8 bits); other codes are ignored.
/// \param code PIXEL_FORMAT_8, _15, _16, _32 or _24 (0 to 4).
void SetPixelFormat(uint16_t code);
/// Makes the screen the target again (the clip rectangle resets when an EmsScreen was the target)
/// and draws on page (low byte, signed) clamped to 0..imagePages.
/// \param page 0 for the first page; a negative low byte draws on 0, one beyond GetImagePages()
///        on the last.  The clip rectangle is kept when the screen was already the target.
/// \see ems_screen.cpp
void SelectScreenPage(uint16_t page);
/// Shows page (ignored above imagePages or when already shown), carrying a visible cursor along.
/// \param page 0 to GetImagePages(); a negative page is ignored.
void ShowPage(int16_t page);
} // namespace gfx
