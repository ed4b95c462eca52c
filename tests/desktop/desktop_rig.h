// Shared helpers of the desktop tests: a machine with every state owner reset, the desktop
// started directly or run headless from a script, and an expected scene built from window
// rectangles and the colour rules (not from the painting code).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "machine/machine.h"

namespace host {
struct Screenshot;
}

namespace desktop_test {

// Resets the library, video, EMS tables and desktop to their load values.
void ResetEverything();

// A window as the expectation draws it.
struct ExpectedWindow {
    int index;
    int left, right, top, bottom;
    std::string title;
    bool active = false;
    bool maximised = false;
    bool minimised = false;
};

// The current windows of the table, bottom of the stack first.
std::vector<ExpectedWindow> WindowsFromTable();
// The three windows of start-up, bottom first.
std::vector<ExpectedWindow> StartupWindows();

// 640 x 480 palette indices.
struct Picture {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(640 * 480, 0);
    uint8_t at(int x, int y) const { return pixels[size_t(y * 640 + x)]; }
    void set(int x, int y, int colour) {
        if (x >= 0 && x < 640 && y >= 0 && y < 480) pixels[size_t(y * 640 + x)] = uint8_t(colour);
    }
    void fill(int x1, int y1, int x2, int y2, int colour) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) set(x, y, colour);
    }
};

// Button looks for the expectation.
enum class Look { MinimiseUp, MinimiseDown, MaximiseUp, MaximiseDown, RestoreUp, RestoreDown };
// Draws the 18 x 18 look with its top-left at (x, y).
void DrawLook(Picture& picture, Look look, int x, int y);

// The scene the desktop must show for these windows: desktop colour, windows in order (bottom
// first), glyphs from the 8 x 16 ROM font of `machine`.
Picture ExpectedScene(const std::vector<ExpectedWindow>& bottomFirst, machine::Machine& machine);

// A rectangle that a comparison leaves out (the pointer cell), inclusive; empty by default.
struct Mask {
    int left = 1, top = 1, right = 0, bottom = 0;
    bool contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};
// The area that the pointer may cover when the mouse is at (x, y), whatever the shape.
Mask PointerMask(int x, int y);

// Empty when every pixel outside the mask matches; else a count and the first differences.
std::string ComparePictures(const Picture& expected, std::span<const uint8_t> actual, const Mask& mask = {});
// The same for a screenshot (which must be an indexed 640 x 480 picture).
std::string CompareWithScreenshot(const Picture& expected, const host::Screenshot& shot,
                                  const Mask& mask = {});

// The visible 640 x 480 x 8 screen of the machine (first 307,200 bytes of video memory).
std::span<const uint8_t> VisibleScreen(machine::Machine& machine);

} // namespace desktop_test
