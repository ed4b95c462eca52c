/// \file
/// VESA mode selection: finds the mode for a width, height and depth by asking the VESA BIOS about
/// every mode number from 256 to 1024, switches to it, offers the preset resolutions, describes the
/// usable modes and returns the display to text mode.
///
/// Every failure prints one line on the text screen and ends the program with FATAL_EXIT_CODE:
/// "VESA not supported" (then waits for a key) and "VESA: Mode not found".
#pragma once

#include <cstdint>
#include <string>

namespace video {

constexpr uint16_t FIRST_VESA_MODE = 256;
constexpr uint16_t LAST_VESA_MODE = 1024;
constexpr uint16_t MODE_320X200X8 = 19; // standard BIOS mode 13h, the only fallback

/// The PixelFormat code last chosen by SelectPixelFormat (0 at start).
extern int16_t currentPixelFormat;
/// Sets this module's state to its load values.
void ResetVideoState();

/// Switches to the lowest-numbered VESA mode of that geometry and depth (8, 15, 16, 24 or 32 bits)
/// and selects the 8 x 16 font; 320 x 200 x 8 falls back to mode 19.  Ends the program otherwise.
/// \param width, height the size in pixels.
/// \param bitsPerPixel 8, 15, 16, 24 or 32.
/// \note Without a VESA BIOS: text mode, "VESA not supported", a wait for a key, the end.  Without
///       the mode: text mode, "VESA: Mode not found", the end.  To recover instead, use
///       TrySetResolution or ask FindVesaMode first.
void SetResolution(int16_t width, int16_t height, int16_t bitsPerPixel);
/// The mode number SetResolution would switch to for that request (a VESA mode, or 19 for
/// 320 x 200 x 8 without one), 0 when it would fail; platform::LastError() then says why.  Changes
/// nothing: no pixel format, no mode, no message.
/// \returns the mode number, or 0 (no VESA BIOS, no such mode, a depth other than 8, 15, 16, 24
///          or 32).
uint16_t FindVesaMode(int16_t width, int16_t height, int16_t bitsPerPixel);
/// SetResolution when FindVesaMode finds a mode, and true; otherwise false with nothing changed
/// (no text mode, no message, the pixel format kept) and platform::LastError() saying why.
/// \returns true when the mode is set.
bool TrySetResolution(int16_t width, int16_t height, int16_t bitsPerPixel);
/// Stores and applies the PixelFormat code of 8, 15, 16, 24 or 32 bits; other depths change nothing.
void SelectPixelFormat(int16_t bitsPerPixel);
/// The code that SelectPixelFormat stored last.
int16_t CurrentPixelFormat();
/// "640x480 8 Bits (101h)" for the index-th usable mode (depth 4, 8, 15, 16, 24 or 32) in number
/// order from 256; empty when there are fewer modes.  Ends the program without a VESA BIOS.
/// 4-bit (planar) modes are listed, but no call can set them (FindVesaMode answers 0).
std::string DescribeVesaMode(int16_t index);
/// Stops the mouse driver's calls of the event handler and leaves the display in 80 x 25 text mode.
void RestoreTextMode();

///@{
/// Presets: SetResolution(W, H, bitsPerPixel); the first three then select the 8 x 8 font.
void Set320x200(int16_t bitsPerPixel);
void Set320x240(int16_t bitsPerPixel);
void Set320x400(int16_t bitsPerPixel);
void Set320x480(int16_t bitsPerPixel);
void Set400x300(int16_t bitsPerPixel);
void Set512x384(int16_t bitsPerPixel);
void Set640x350(int16_t bitsPerPixel);
void Set640x400(int16_t bitsPerPixel);
void Set640x480(int16_t bitsPerPixel);
void Set720x480(int16_t bitsPerPixel);
void Set720x576(int16_t bitsPerPixel);
void Set800x600(int16_t bitsPerPixel);
void Set1024x768(int16_t bitsPerPixel);
void Set1152x864(int16_t bitsPerPixel);
void Set1280x960(int16_t bitsPerPixel);
void Set1280x1024(int16_t bitsPerPixel);
void Set1600x1200(int16_t bitsPerPixel);
void Set1920x1080(int16_t bitsPerPixel);
void Set1920x1200(int16_t bitsPerPixel);
void Set1920x1440(int16_t bitsPerPixel);
void Set2048x1536(int16_t bitsPerPixel);
///@}

} // namespace video
