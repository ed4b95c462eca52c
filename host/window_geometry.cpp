#include "host/window_geometry.h"

#include <algorithm>
#include <cstdint>

namespace host {

namespace {

// The largest extent of the picture's shape inside `area` (at least 1 x 1).
Extent FitShape(Extent picture, Extent area) {
    if (picture.width <= 0 || picture.height <= 0) return {std::max(1, area.width), std::max(1, area.height)};
    // Width-limited or height-limited, whichever is tighter, in whole pixels.
    if (int64_t(area.width) * picture.height <= int64_t(area.height) * picture.width) {
        int height = int(int64_t(area.width) * picture.height / picture.width);
        return {std::max(1, area.width), std::max(1, height)};
    }
    int width = int(int64_t(area.height) * picture.width / picture.height);
    return {std::max(1, width), std::max(1, area.height)};
}

int WholeScaleThatFits(Extent picture, Extent area) {
    if (picture.width <= 0 || picture.height <= 0) return 0;
    return std::min(area.width / picture.width, area.height / picture.height);
}

} // namespace

Extent PictureExtent(Extent screen, PixelAspect aspect) {
    if (aspect == PixelAspect::Square || (screen.height != 200 && screen.height != 400)) return screen;
    // 4:3 by growing the shorter way, rounded to the nearest pixel.
    if (int64_t(screen.width) * 3 >= int64_t(screen.height) * 4)
        return {screen.width, int((int64_t(screen.width) * 3 + 2) / 4)};
    return {int((int64_t(screen.height) * 4 + 1) / 3), screen.height};
}

Placement PlacePicture(Extent picture, Extent area) {
    Extent shown;
    if (int scale = WholeScaleThatFits(picture, area); scale >= 1)
        shown = {picture.width * scale, picture.height * scale};
    else
        shown = FitShape(picture, area);
    return {(area.width - shown.width) / 2, (area.height - shown.height) / 2, shown.width, shown.height};
}

ScreenPoint ScreenPixelUnder(Placement shown, Extent screen, int x, int y) {
    // The screen pixel that holds the centre of the host pixel: exact at every whole scale, and
    // the last screen pixel stays reachable when the picture is shown smaller.
    auto axis = [](int p, int origin, int length, int pixels) {
        if (length <= 0 || pixels <= 0) return 0;
        int64_t inside = std::clamp<int64_t>(int64_t(p) - origin, 0, length - 1);
        return int(std::min<int64_t>((2 * inside + 1) * pixels / (2 * int64_t(length)), pixels - 1));
    };
    return {axis(x, shown.x, shown.width, screen.width), axis(y, shown.y, shown.height, screen.height)};
}

int DefaultScale(Extent picture) {
    return picture.width <= 400 ? 2 : 1;
}

Extent OpeningSize(Extent picture, int scale, Extent usable, std::string& note) {
    note.clear();
    const bool asked = scale > 0;
    if (!asked) scale = DefaultScale(picture);
    int fits = WholeScaleThatFits(picture, usable);
    if (scale <= fits) return {picture.width * scale, picture.height * scale};
    Extent size = fits >= 1 ? Extent{picture.width * fits, picture.height * fits} : FitShape(picture, usable);
    if (asked)
        note = "scale " + std::to_string(scale) + " gives " + std::to_string(picture.width * scale) + " x " +
               std::to_string(picture.height * scale) + ", larger than the usable display (" +
               std::to_string(usable.width) + " x " + std::to_string(usable.height) +
               "): the window is " + std::to_string(size.width) + " x " + std::to_string(size.height);
    return size;
}

} // namespace host
