// Painting of windows and icons, and the whole-scene redraw through the EMS virtual screen.
//
// Windows are painted into the virtual screen from the bottom of the stack to the top, then the
// finished picture is copied to the visible screen in one pass.  Every primitive clips to the
// drawing target, so windows reaching past the screen's edges are drawn in part.
#pragma once

#include <cstdint>
#include <string_view>

namespace desktop {

constexpr int32_t ICON_COLOUR = 119;

// Paints the desktop and every open window into the virtual screen and copies it to the visible
// screen, which is the drawing target afterwards.  The copy covers the pointer.
void RedrawDesktop();
// Paints window w (frame, title bar, buttons, title; or its icon) on the current target.
void PaintWindow(int16_t w);
// 1-based position of the blank nearest the middle of text (the leftmost of two equally near),
// or -1 when there is none.
int16_t FindTitleSplit(std::string_view text);
// The title of window w without its trailing blanks.
std::string_view TrimmedTitle(int16_t w);

} // namespace desktop
