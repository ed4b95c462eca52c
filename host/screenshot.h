// Pictures of the emulated screen: taken from the video adapter, written to and read from PNG.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace machine {
class Machine;
struct ScreenLayout;
} // namespace machine

namespace host {

// One picture of the screen as the monitor would show it.  Indexed pictures (modes with 8 bits per
// pixel) keep the pixel values; all others are 24-bit RGB.  Text mode is rendered with the 8x16
// ROM font in the cells described below (720x400 for 80x25).
struct Screenshot {
    int width = 0;
    int height = 0;
    bool indexed = false;
    std::vector<uint8_t> pixels;        // indexed: one byte per pixel; else R, G, B per pixel
    std::array<uint8_t, 768> palette{}; // indexed only: 256 entries of R, G, B at 8 bits

    uint8_t index(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    // The colour at (x, y), through the palette for indexed pictures, as 0xRRGGBB.
    uint32_t rgb(int x, int y) const;
    // The same picture as RGB (identity for RGB pictures).
    Screenshot toRgb() const;
    bool operator==(const Screenshot&) const = default;
};

// Six-bit DAC value to eight bits: v * 255 / 63 rounded to nearest (0 -> 0, 63 -> 255).
constexpr uint8_t DacToEight(uint8_t v) {
    return uint8_t((unsigned(v & 63) * 255 + 31) / 63);
}

// Text cells: 8 columns of the glyph plus a 9th (blank, or a copy of column 8 for the line-drawing
// characters C0h..DFh, as VGA hardware does), 16 rows from the 8x16 font; twice as wide in 40-column
// modes, so every text screen is 720x400.
constexpr int TEXT_CELL_WIDTH = 9;
constexpr int TEXT_CELL_HEIGHT = 16;

// The size in pixels of the picture a layout shows (text: cells of TEXT_CELL_WIDTH x TEXT_CELL_HEIGHT).
struct ScreenSize {
    int width = 0, height = 0;
};
ScreenSize ShownScreenSize(const machine::ScreenLayout& layout);

// The current screen of `machine`: the shown area from the display start in graphics modes, the
// 80x25 text page rendered with the font and the 16 text colours in text mode.
Screenshot CaptureScreen(machine::Machine& machine);

// The colour text page at B8000h rendered as the current text mode shows it, or as 80x25 text when a
// graphics mode is set (for messages printed by a program that did not return to text mode).
Screenshot CaptureTextScreen(machine::Machine& machine);

// The screen a program leaves when it ends by itself: the text page with its message when it
// printed one (a failure message printed while a graphics mode is still set is not on that mode's
// screen); `lastGraphics`, the last graphics screen the host kept, when it went back to text mode
// without one (after ESC); else the current screen.  Both hosts picture an end so.
Screenshot CaptureEndScreen(machine::Machine& machine, bool printedMessage,
                            const std::optional<Screenshot>& lastGraphics = std::nullopt);

// Writes `shot` as PNG (palette PNG for indexed pictures); throws std::runtime_error on failure.
void WritePng(const Screenshot& shot, const std::filesystem::path& path);
// Checks that a picture could be written to `path` now, without touching it (a temporary is made
// beside it and removed); throws std::runtime_error as WritePng would.  A device or FIFO is not
// opened until it is written.
void CheckPngTarget(const std::filesystem::path& path);
// Removes the temporary of a picture being written, if any: for an end that cannot unwind
// (a process stopped from another thread), which must follow at once; a temporary another thread
// makes after this removes itself and that thread waits for the end.  Async-signal-safe.
void ForgetTemporaryNow();
// Reads a PNG written by WritePng (palette or RGB, 8 bits per sample); throws on failure.
Screenshot ReadPng(const std::filesystem::path& path);

} // namespace host
