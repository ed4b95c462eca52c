/*
 * Turns a width, height and depth into a BIOS mode number by asking the VESA BIOS about one mode
 * after another, then switches the display to the first exact match. A request passes a check for
 * VESA, a search through one reused info buffer, and a switch that also picks a font.
 * SetResolution ends the program on failure, while FindVesaMode and TrySetResolution run the same
 * search but record an error and return. The pixel format code is the state kept between calls.
 * RestoreTextMode also serves the fatal paths, which need a readable text screen before they
 * print.
 */
#include "video/mode_select.h"

#include <cstdio>

#include "gfx/state.h"
#include "gfx/text.h"
#include "gfx/vesa.h"
#include <string>

#include "platform/driver_blocks.h"
#include "platform/errors.h"
#include "platform/platform.h"

namespace video {

int16_t currentPixelFormat = 0;

// Resets the stored code alone; gfx::SetPixelFormat is not called, so the drawing library is not
// told.
void ResetVideoState() {
    currentPixelFormat = 0;
}

namespace {

constexpr uint8_t VIDEO_INTERRUPT = 0x10;
constexpr uint8_t MOUSE_INTERRUPT = 0x33;
constexpr uint16_t MODE_INFO_BYTES = platform::mode_info::BYTES;
namespace field = platform::mode_info;
constexpr uint8_t FIRST_PACKED_MODEL = 4; // below: text, CGA, Hercules, planar

// One settable depth. The colour fields are mask sizes in bits, compared with what the BIOS
// reports; the 8-bit row holds zeros because Matches tests the memory model for that depth
// instead.
struct Depth {
    int16_t bitsPerPixel;
    int16_t pixelFormat;
    uint8_t red, green, blue;
};
// 24 bits map to code 4 and 32 bits to code 3.
constexpr Depth DEPTHS[] = {
    {8, gfx::PIXEL_FORMAT_8, 0, 0, 0},   {15, gfx::PIXEL_FORMAT_15, 5, 5, 5},
    {16, gfx::PIXEL_FORMAT_16, 5, 6, 5}, {24, gfx::PIXEL_FORMAT_24, 8, 8, 8},
    {32, gfx::PIXEL_FORMAT_32, 8, 8, 8},
};

// The result points into the static table, so nobody frees it. Null means a depth that cannot be
// set, and callers rely on that to reject the request.
const Depth* FindDepth(int16_t bitsPerPixel) {
    for (const Depth& depth : DEPTHS)
        if (depth.bitsPerPixel == bitsPerPixel) return &depth;
    return nullptr;
}

std::string Request(const char* call, int16_t width, int16_t height, int16_t bitsPerPixel) {
    return std::string(call) + "(" + std::to_string(width) + ", " + std::to_string(height) + ", " +
           std::to_string(bitsPerPixel) + ")";
}

const char* const NO_VESA = ": no VESA BIOS answered the presence request (4F00h)";

// The ending depends on whether the depth or the size is at fault: a request for 640, 480, 12 ends
// in "at 12 bits per pixel; only 8, 15, 16, 24 and 32 can be set", while depth 8 names the
// searched range.
std::string NoMode(const char* call, int16_t width, int16_t height, int16_t bitsPerPixel) {
    std::string why = FindDepth(bitsPerPixel) == nullptr
                          ? "; only 8, 15, 16, 24 and 32 can be set"
                          : " among modes 100h to 400h (the list: DescribeVesaMode, or the modes program)";
    return Request(call, width, height, bitsPerPixel) + ": no VESA mode of " + std::to_string(width) + "x" +
           std::to_string(height) + " at " + std::to_string(bitsPerPixel) + " bits per pixel" + why;
}

// The detail is stored first, then text mode is restored so that the printed line can be read. The
// key wait keeps it on screen until the user reacts.
[[noreturn]] void FailVesaNotSupported(const std::string& detail) {
    platform::SetFatalDetail("VESA not supported in " + detail);
    RestoreTextMode();
    platform::PrintLine("VESA not supported");
    platform::WaitForKey();
    platform::EndProgram(platform::FATAL_EXIT_CODE);
}

[[noreturn]] void FailModeNotFound(const std::string& detail) {
    platform::SetFatalDetail("VESA: Mode not found in " + detail);
    RestoreTextMode();
    platform::PrintLine("VESA: Mode not found");
    platform::EndProgram(platform::FATAL_EXIT_CODE);
}

// A 256-byte ModeInfoBlock buffer in the far heap, zeroed.
uint16_t NewModeInfoBuffer() {
    // The allocation is counted in 16-byte paragraphs, so 256 bytes take 16 of them. The caller
    // must release the segment with FreeParagraphs.
    uint16_t segment = platform::AllocateParagraphs(MODE_INFO_BYTES / 16);
    platform::FillFar(segment, 0, 0, MODE_INFO_BYTES);
    return segment;
}

// 4F01h into the buffer.  A mode the BIOS does not know leaves the buffer as it was (zeros).
void QueryMode(uint16_t mode, uint16_t buffer) {
    platform::RegisterRecord r;
    r.ax = 0x4F01;
    r.cx = mode;
    r.es = buffer;
    r.di = 0;
    // The returned registers are not examined. Callers judge the answer by the buffer's contents,
    // which is why it must be zeroed before each query.
    platform::CallInterrupt(VIDEO_INTERRUPT, r, r);
}

bool Matches(uint16_t buffer, int16_t width, int16_t height, int16_t bitsPerPixel, const Depth* depth) {
    const uint16_t x = platform::PeekWord(buffer, field::X_RESOLUTION);
    // A zero width marks a buffer the BIOS did not fill. The null test also protects the mask
    // comparison below, which reads through depth.
    if (x == 0 || depth == nullptr) return false;
    if (x != uint16_t(width) || platform::PeekWord(buffer, field::Y_RESOLUTION) != uint16_t(height))
        return false;
    if (platform::PeekByte(buffer, field::BITS_PER_PIXEL) != uint8_t(bitsPerPixel)) return false;
    // Eight bits have no colour masks to compare, so the memory model decides, and the function
    // returns before the mask test.
    if (bitsPerPixel == 8) return platform::PeekByte(buffer, field::MEMORY_MODEL) >= FIRST_PACKED_MODEL;
    // Masks must agree as well as the bit count: a mode listed with 16 bits but 5/5/5 masks is
    // refused for a 16-bit request, which needs 5/6/5.
    return platform::PeekByte(buffer, field::RED_MASK_SIZE) == depth->red &&
           platform::PeekByte(buffer, field::GREEN_MASK_SIZE) == depth->green &&
           platform::PeekByte(buffer, field::BLUE_MASK_SIZE) == depth->blue;
}

// A zeroed buffer gives depth 0 and is refused here, which is how DescribeVesaMode skips numbers
// the BIOS does not know.
bool Usable(uint8_t bitsPerPixel) {
    switch (bitsPerPixel) {
    case 4:
    case 8:
    case 15:
    case 16:
    case 24:
    case 32: return true;
    default: return false;
    }
}

} // namespace

namespace {

// The lowest-numbered mode that matches, 0 when none does.
uint16_t SearchMode(int16_t width, int16_t height, int16_t bitsPerPixel) {
    // An unknown depth still searches, but nothing can match it.
    const Depth* depth = FindDepth(bitsPerPixel);
    const uint16_t buffer = NewModeInfoBuffer();
    uint16_t found = 0;
    for (uint16_t mode = FIRST_VESA_MODE; mode <= LAST_VESA_MODE; ++mode) {
        QueryMode(mode, buffer);
        if (Matches(buffer, width, height, bitsPerPixel, depth)) {
            found = mode;
            break;
        }
        // Without this clearing, an unknown mode would be judged by the data of the mode before
        // it.
        platform::FillFar(buffer, 0, 0, MODE_INFO_BYTES);
    }
    platform::FreeParagraphs(buffer);
    // Tried after the whole range has failed, so a matching VESA mode takes precedence over mode
    // 19.
    if (found == 0 && width == 320 && height == 200 && bitsPerPixel == 8) found = MODE_320X200X8;
    return found;
}

void SwitchTo(uint16_t mode) {
    gfx::SetVesaMode(mode);
    gfx::SelectFont(gfx::FONT_8X16);
}

} // namespace

void SetResolution(int16_t width, int16_t height, int16_t bitsPerPixel) {
    if (gfx::VesaPresent() == 0)
        FailVesaNotSupported(Request("SetResolution", width, height, bitsPerPixel) + NO_VESA);
    // This comes before the search, unlike in TrySetResolution. An unlisted depth changes nothing
    // here and then fails the search.
    SelectPixelFormat(bitsPerPixel);
    const uint16_t found = SearchMode(width, height, bitsPerPixel);
    // Does not return, so the switch below always gets a nonzero mode.
    if (found == 0) FailModeNotFound(NoMode("SetResolution", width, height, bitsPerPixel));
    SwitchTo(found);
}

uint16_t FindVesaMode(int16_t width, int16_t height, int16_t bitsPerPixel) {
    if (gfx::VesaPresent() == 0) {
        platform::SetLastError(Request("FindVesaMode", width, height, bitsPerPixel) + NO_VESA);
        return 0;
    }
    const uint16_t found = SearchMode(width, height, bitsPerPixel);
    if (found == 0) platform::SetLastError(NoMode("FindVesaMode", width, height, bitsPerPixel));
    return found;
}

bool TrySetResolution(int16_t width, int16_t height, int16_t bitsPerPixel) {
    if (gfx::VesaPresent() == 0) {
        platform::SetLastError(Request("TrySetResolution", width, height, bitsPerPixel) + NO_VESA);
        return false;
    }
    // Calls SearchMode directly rather than FindVesaMode, so that the error text names this
    // function.
    const uint16_t found = SearchMode(width, height, bitsPerPixel);
    if (found == 0) {
        platform::SetLastError(NoMode("TrySetResolution", width, height, bitsPerPixel));
        return false;
    }
    // The search has succeeded, so the depth is in the table and the format is certain to be
    // stored. Selecting it any earlier would break the promise that failure changes nothing.
    SelectPixelFormat(bitsPerPixel);
    SwitchTo(found);
    return true;
}

void SelectPixelFormat(int16_t bitsPerPixel) {
    const Depth* depth = FindDepth(bitsPerPixel);
    if (depth == nullptr) return;
    currentPixelFormat = depth->pixelFormat;
    gfx::SetPixelFormat(uint16_t(depth->pixelFormat));
}

int16_t CurrentPixelFormat() {
    return currentPixelFormat;
}

std::string DescribeVesaMode(int16_t index) {
    if (gfx::VesaPresent() == 0)
        FailVesaNotSupported("DescribeVesaMode(" + std::to_string(index) + ")" + NO_VESA);

    const uint16_t buffer = NewModeInfoBuffer();
    std::string text;
    int16_t count = 0;
    for (uint16_t mode = FIRST_VESA_MODE; mode <= LAST_VESA_MODE; ++mode) {
        QueryMode(mode, buffer);
        const uint8_t bits = platform::PeekByte(buffer, field::BITS_PER_PIXEL);
        if (Usable(bits)) {
            // count is the number of usable modes already passed. If 100h and 101h are both
            // usable, index 1 skips 100h, raises count to 1 and stops at 101h.
            if (count == index) {
                char line[64];
                // The longest possible text, such as 65535x65535 32 Bits (400h), has 26 characters
                // and fits easily.
                std::snprintf(line, sizeof line, "%ux%u %u Bits (%Xh)",
                              unsigned(platform::PeekWord(buffer, field::X_RESOLUTION)),
                              unsigned(platform::PeekWord(buffer, field::Y_RESOLUTION)), unsigned(bits),
                              unsigned(mode));
                text = line;
                break;
            }
            ++count;
        }
        platform::FillFar(buffer, 0, 0, MODE_INFO_BYTES);
    }
    platform::FreeParagraphs(buffer);
    return text;
}

void RestoreTextMode() {
    // Event mask 0: the driver stops calling the handler that SetVesaMode installed.
    platform::RegisterRecord r;
    // The handler is silenced before the screen changes, so mouse events do not reach it once text
    // mode is on.
    r.ax = 0x000C;
    r.cx = 0;
    r.dx = gfx::lib.mouseEventHandler.offset;
    r.es = gfx::lib.mouseEventHandler.segment;
    platform::CallInterrupt(MOUSE_INTERRUPT, r, r);

    platform::SetTextScreen(40);
    // The 80-column call must come last, because it decides the width that remains.
    platform::SetTextScreen(80);
}

namespace {
// Presets that use the 8 x 8 font replace the 8 x 16 font SetResolution selected.
void SetWithSmallFont(int16_t width, int16_t height, int16_t bitsPerPixel) {
    // The font must follow this call, which selects 8 x 16 itself. On failure it never returns, so
    // the small font is not selected.
    SetResolution(width, height, bitsPerPixel);
    gfx::SelectFont(gfx::FONT_8X8);
}
} // namespace

// With 8 x 8 characters, 320 x 200 holds 40 columns and 25 rows; 16-pixel characters would leave
// 12 full rows.
void Set320x200(int16_t bitsPerPixel) {
    SetWithSmallFont(320, 200, bitsPerPixel);
}
void Set320x240(int16_t bitsPerPixel) {
    SetWithSmallFont(320, 240, bitsPerPixel);
}
void Set320x400(int16_t bitsPerPixel) {
    SetWithSmallFont(320, 400, bitsPerPixel);
}
// From here on the presets keep the 8 x 16 font, which gives 30 rows at a height of 480.
void Set320x480(int16_t bitsPerPixel) {
    SetResolution(320, 480, bitsPerPixel);
}
void Set400x300(int16_t bitsPerPixel) {
    SetResolution(400, 300, bitsPerPixel);
}
void Set512x384(int16_t bitsPerPixel) {
    SetResolution(512, 384, bitsPerPixel);
}
void Set640x350(int16_t bitsPerPixel) {
    SetResolution(640, 350, bitsPerPixel);
}
void Set640x400(int16_t bitsPerPixel) {
    SetResolution(640, 400, bitsPerPixel);
}
void Set640x480(int16_t bitsPerPixel) {
    SetResolution(640, 480, bitsPerPixel);
}
void Set720x480(int16_t bitsPerPixel) {
    SetResolution(720, 480, bitsPerPixel);
}
void Set720x576(int16_t bitsPerPixel) {
    SetResolution(720, 576, bitsPerPixel);
}
void Set800x600(int16_t bitsPerPixel) {
    SetResolution(800, 600, bitsPerPixel);
}
void Set1024x768(int16_t bitsPerPixel) {
    SetResolution(1024, 768, bitsPerPixel);
}
void Set1152x864(int16_t bitsPerPixel) {
    SetResolution(1152, 864, bitsPerPixel);
}
void Set1280x960(int16_t bitsPerPixel) {
    SetResolution(1280, 960, bitsPerPixel);
}
void Set1280x1024(int16_t bitsPerPixel) {
    SetResolution(1280, 1024, bitsPerPixel);
}
void Set1600x1200(int16_t bitsPerPixel) {
    SetResolution(1600, 1200, bitsPerPixel);
}
void Set1920x1080(int16_t bitsPerPixel) {
    SetResolution(1920, 1080, bitsPerPixel);
}
void Set1920x1200(int16_t bitsPerPixel) {
    SetResolution(1920, 1200, bitsPerPixel);
}
void Set1920x1440(int16_t bitsPerPixel) {
    SetResolution(1920, 1440, bitsPerPixel);
}
// As with the other presets, the size must match exactly; no nearest or smaller mode is
// substituted.
void Set2048x1536(int16_t bitsPerPixel) {
    SetResolution(2048, 1536, bitsPerPixel);
}

} // namespace video
