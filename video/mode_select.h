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

constexpr uint16_t FIRST_VESA_MODE = 256; ///< First mode number searched (100h).
constexpr uint16_t LAST_VESA_MODE = 1024; ///< Last mode number searched (400h).
constexpr uint16_t MODE_320X200X8 = 19;   ///< standard BIOS mode 13h, the only fallback

/// The PixelFormat code last chosen by SelectPixelFormat (0 at start).
extern int16_t currentPixelFormat;
/// Sets this module's state to its load values (currentPixelFormat 0); desktop::ResetSystemState
/// calls it.
void ResetVideoState();

/// Switches to the lowest-numbered VESA mode (100h to 400h) of that geometry and depth and selects
/// the 8 x 16 font; 320 x 200 x 8 falls back to mode 19 (13h) when no VESA mode matches.  It makes
/// page 0 the drawing target with the whole surface as clip rectangle and installs the cursor's
/// mouse event handler (gfx::SetVesaMode); the mode already in force is not set again, so the
/// screen then keeps its pixels.
/// \param width, height the size in pixels, as the BIOS lists it.
/// \param bitsPerPixel 8 (palette), 15 (5/5/5), 16 (5/6/5), 24 or 32; any other depth ends the
///        program with "VESA: Mode not found".
/// \note Without a VESA BIOS: text mode, "VESA not supported", a wait for a key, then the end with
///       platform::FATAL_EXIT_CODE.  Without the mode: the pixel format is already changed, then
///       text mode, "VESA: Mode not found", the end.  Both leave platform::LastError() naming the
///       call and its arguments.  To recover instead, use TrySetResolution or ask FindVesaMode
///       first.
/// \see hello.cpp, ems_screen.cpp, sprite.cpp
void SetResolution(int16_t width, int16_t height, int16_t bitsPerPixel);
/// The mode number SetResolution would switch to for that request (a VESA mode, or 19 for
/// 320 x 200 x 8 without one), 0 when it would fail; platform::LastError() then says why.  Changes
/// nothing: no pixel format, no mode, no message.
/// \param width, height the size in pixels.
/// \param bitsPerPixel 8, 15, 16, 24 or 32 (other depths find nothing).
/// \returns the mode number (100h to 400h, or 19), or 0 (no VESA BIOS, no such mode, a depth other
///          than 8, 15, 16, 24 or 32).  Never ends the program.
uint16_t FindVesaMode(int16_t width, int16_t height, int16_t bitsPerPixel);
/// SetResolution when FindVesaMode finds a mode, and true; otherwise false with nothing changed
/// (no text mode, no message, the pixel format kept) and platform::LastError() saying why.
/// \param width, height the size in pixels.
/// \param bitsPerPixel 8, 15, 16, 24 or 32.
/// \returns true when the mode is set; false (no VESA BIOS, no such mode, another depth) with
///          LastError() saying which, e.g. "TrySetResolution(641, 480, 8): no VESA mode of 641x480
///          at 8 bits per pixel among modes 100h to 400h ...".  Never ends the program.
/// \see standalone/starfield.cpp
bool TrySetResolution(int16_t width, int16_t height, int16_t bitsPerPixel);
/// Stores and applies the PixelFormat code of 8, 15, 16, 24 or 32 bits; other depths change nothing.
/// Sets no mode: SetResolution calls it first.
/// \param bitsPerPixel 8, 15, 16, 24 or 32 (codes 0, 1, 2, 4 and 3: gfx::PIXEL_FORMAT_8 ...).
void SelectPixelFormat(int16_t bitsPerPixel);
/// The code that SelectPixelFormat stored last.
/// \returns a gfx::PIXEL_FORMAT_8 ... code: 0 (8 bits, also at start), 1 (15), 2 (16), 3 (32) or
///          4 (24).
int16_t CurrentPixelFormat();
/// "640x480 8 Bits (101h)" for the index-th usable mode (depth 4, 8, 15, 16, 24 or 32) in number
/// order from 256; empty when there are fewer modes.  Ends the program without a VESA BIOS.
/// 4-bit (planar) modes are listed, but no call can set them (FindVesaMode answers 0).
/// \param index 0 for the first usable mode; a negative index matches none.
/// \returns the text, e.g. "640x480 8 Bits (101h)", or "" past the last mode.
/// \note Without a VESA BIOS it ends the program as SetResolution does ("VESA not supported", a
///       key, platform::FATAL_EXIT_CODE); call gfx::VesaPresent first to avoid that.
std::string DescribeVesaMode(int16_t index);
/// Stops the mouse driver's calls of the event handler and leaves the display in 80 x 25 text mode.
/// The BIOS mode sets (40 then 80 columns) clear the text screen.
/// \see hello.cpp
void RestoreTextMode();

///@{
/// Presets: SetResolution(W, H, bitsPerPixel); the first three then select the 8 x 8 font.
/// \param bitsPerPixel 8, 15, 16, 24 or 32.
/// \note They end the program as SetResolution does when the mode is missing; there is no Try
///       form: use TrySetResolution(W, H, bitsPerPixel) instead.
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
