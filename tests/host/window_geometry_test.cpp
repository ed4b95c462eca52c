// The picture's place in the window: its 4:3 shape, whole scales or letterboxing, the opening size
// on a small display, and the screen pixel under each host pixel.
#include <gtest/gtest.h>

#include <string>

#include "host/window_geometry.h"

namespace {

using host::Extent;
using host::PixelAspect;
using host::Placement;
using host::ScreenPoint;

TEST(WindowGeometry, TheShapeOfEachScreen) {
    struct Case {
        Extent screen;
        Extent monitor, square;
    } cases[] = {
        {{640, 480}, {640, 480}, {640, 480}}, {{320, 200}, {320, 240}, {320, 200}},
        {{640, 400}, {640, 480}, {640, 400}}, {{720, 400}, {720, 540}, {720, 400}}, // 80 x 25 text
        {{320, 400}, {533, 400}, {320, 400}}, {{640, 200}, {640, 480}, {640, 200}},
        {{800, 600}, {800, 600}, {800, 600}}, {{1280, 1024}, {1280, 1024}, {1280, 1024}},
        {{640, 350}, {640, 350}, {640, 350}}, {{1920, 1080}, {1920, 1080}, {1920, 1080}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.screen.width) + " x " + std::to_string(c.screen.height));
        EXPECT_EQ(host::PictureExtent(c.screen, PixelAspect::Monitor), c.monitor);
        EXPECT_EQ(host::PictureExtent(c.screen, PixelAspect::Square), c.square);
    }
}

TEST(WindowGeometry, WholeScalesWhenTheyFitElseLetterboxed) {
    struct Case {
        Extent picture, area;
        Placement shown;
    } cases[] = {
        {{640, 480}, {640, 480}, {0, 0, 640, 480}},
        {{640, 480}, {1300, 1000}, {10, 20, 1280, 960}},  // 2x, centred
        {{640, 480}, {1000, 700}, {180, 110, 640, 480}},  // 1x: 1.5x is not whole
        {{640, 480}, {1920, 480}, {640, 0, 640, 480}},    // wide: bars left and right
        {{640, 480}, {400, 400}, {0, 50, 400, 300}},      // below 1x: bars above and below
        {{640, 480}, {639, 1000}, {0, 260, 639, 479}},    // one pixel short
        {{320, 240}, {1920, 1080}, {320, 60, 1280, 960}}, // 4x
        {{720, 540}, {700, 600}, {0, 37, 700, 525}},
        {{640, 480}, {1, 1}, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.area.width) + " x " + std::to_string(c.area.height));
        EXPECT_EQ(host::PlacePicture(c.picture, c.area), c.shown);
    }
}

TEST(WindowGeometry, TheScreenPixelUnderAHostPixel) {
    struct Case {
        Placement shown;
        Extent screen;
        int x, y;
        ScreenPoint pixel;
    } cases[] = {
        // 2x at (10, 20): two host pixels per screen pixel, both edges reached.
        {{10, 20, 1280, 960}, {640, 480}, 10, 20, {0, 0}},
        {{10, 20, 1280, 960}, {640, 480}, 11, 21, {0, 0}},
        {{10, 20, 1280, 960}, {640, 480}, 12, 22, {1, 1}},
        {{10, 20, 1280, 960}, {640, 480}, 651, 500, {320, 240}},
        {{10, 20, 1280, 960}, {640, 480}, 1289, 979, {639, 479}},
        // On the bars: the nearest pixel of the picture.
        {{10, 20, 1280, 960}, {640, 480}, 0, 0, {0, 0}},
        {{10, 20, 1280, 960}, {640, 480}, 1299, 999, {639, 479}},
        // 320 x 200 shown 4:3 at 2x (640 x 480): 2 host pixels across, 2.4 down per screen pixel.
        {{0, 0, 640, 480}, {320, 200}, 639, 479, {319, 199}},
        {{0, 0, 640, 480}, {320, 200}, 3, 1, {1, 0}},
        {{0, 0, 640, 480}, {320, 200}, 3, 2, {1, 1}}, // row 2 has its centre in line 1
        {{0, 0, 640, 480}, {320, 200}, 100, 240, {50, 100}},
        // Shown smaller (400 x 300 for 640 x 480): the last pixel is still reachable.
        {{0, 50, 400, 300}, {640, 480}, 399, 349, {639, 479}},
        {{0, 50, 400, 300}, {640, 480}, 0, 50, {0, 0}},
        {{0, 50, 400, 300}, {640, 480}, 200, 200, {320, 240}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        EXPECT_EQ(host::ScreenPixelUnder(c.shown, c.screen, c.x, c.y), c.pixel);
    }
}

TEST(WindowGeometry, AtEveryWholeScaleEachHostPixelLiesOnItsOwnScreenPixel) {
    for (int scale = 1; scale <= 4; ++scale) {
        const Placement shown{7, 3, 640 * scale, 480 * scale};
        for (int x = 0; x < shown.width; ++x)
            ASSERT_EQ(host::ScreenPixelUnder(shown, {640, 480}, shown.x + x, shown.y).x, x / scale)
                << "scale " << scale << ", host pixel " << x;
        for (int y = 0; y < shown.height; ++y)
            ASSERT_EQ(host::ScreenPixelUnder(shown, {640, 480}, shown.x, shown.y + y).y, y / scale)
                << "scale " << scale << ", host row " << y;
    }
}

TEST(WindowGeometry, TheOpeningSizeFitsTheDisplay) {
    struct Case {
        Extent picture;
        int scale;
        Extent usable;
        Extent size;
        const char* note; // "" when the size is what was asked for
    } cases[] = {
        {{640, 480}, 0, {1600, 1170}, {640, 480}, ""},
        {{640, 480}, 2, {1600, 1170}, {1280, 960}, ""},
        {{640, 480},
         3,
         {1600, 1170},
         {1280, 960},
         "scale 3 gives 1920 x 1440, larger than the usable display (1600 x 1170): the window is 1280 x 960"},
        {{720, 540}, 0, {1600, 1170}, {720, 540}, ""}, // text no longer opens at 1440 x 800
        {{320, 240}, 0, {1600, 1170}, {640, 480}, ""},
        {{320, 240}, 0, {500, 400}, {320, 240}, ""}, // the default shrinks without a word
        {{640, 480},
         1,
         {600, 400},
         {533, 400},
         "scale 1 gives 640 x 480, larger than the usable display (600 x 400): the window is 533 x 400"},
        {{640, 480}, 8, {5120, 3840}, {5120, 3840}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("scale " + std::to_string(c.scale) + " on " + std::to_string(c.usable.width));
        std::string note = "stale";
        EXPECT_EQ(host::OpeningSize(c.picture, c.scale, c.usable, note), c.size);
        EXPECT_EQ(note, c.note);
    }
}

} // namespace
