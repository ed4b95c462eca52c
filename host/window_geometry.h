// Where the emulated screen goes in the window: its shape as a monitor shows it, the whole-number
// scale that fits (else the largest size that fits, letterboxed), the window size to open with,
// and the screen pixel under a host pixel.  Pure arithmetic, shared by the window host and tests.
#pragma once

#include <string>

namespace host {

struct Extent {
    int width = 0, height = 0;
    bool operator==(const Extent&) const = default;
};
struct Placement {
    int x = 0, y = 0, width = 0, height = 0; // inside the window's drawable area
    bool operator==(const Placement&) const = default;
};

enum class PixelAspect {
    Monitor, // 200- and 400-line screens stretched to 4:3, as a 4:3 monitor shows them
    Square,  // one screen pixel is a square
};

// The picture of a `screen` of pixels at scale 1.  With Monitor, a screen of 200 or 400 lines
// becomes 4:3 by growing the shorter way (320 x 200 -> 320 x 240, 720 x 400 text -> 720 x 540,
// 320 x 400 -> 533 x 400); every other screen keeps its pixels square (640 x 480 already is 4:3).
Extent PictureExtent(Extent screen, PixelAspect aspect);

// The picture in a drawable `area`: the largest whole multiple of it that fits, centred; when not
// even scale 1 fits, the largest rectangle of its shape that fits, centred (letterboxed).
Placement PlacePicture(Extent picture, Extent area);

// The screen pixel shown under host pixel (x, y) of the area, for a screen of `screen` pixels
// placed at `shown`: the one that holds the host pixel's centre, floor((2 (x - shown.x) + 1) *
// screen.width / (2 shown.width)), likewise for y; a host pixel on a border counts as the nearest
// pixel of the picture.
struct ScreenPoint {
    int x = 0, y = 0;
    bool operator==(const ScreenPoint&) const = default;
};
ScreenPoint ScreenPixelUnder(Placement shown, Extent screen, int x, int y);

// The scale a window opens with when none is asked for: 2 for pictures up to 400 pixels wide
// (320-wide modes), else 1.
int DefaultScale(Extent picture);

// The drawable size to open the window with: `scale` times the picture (0: DefaultScale), reduced
// to the largest whole scale that fits `usable` (the display's usable area less the window frame),
// or to the largest size of the picture's shape that fits when scale 1 does not.  `note` is set
// when a scale that was asked for had to be reduced, and says so.
Extent OpeningSize(Extent picture, int scale, Extent usable, std::string& note);

} // namespace host
