// EMS images turned and scaled: placement, the half turn of a negative scale, the direction of
// the turn, the smallest scale and the rounding of the corners, read back from video memory.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "ems/rotate.h"
#include "images/triangles.h"
#include "tests/images/texture_fixture.h"

namespace {

using texture_test::Texel;
using texture_test::TextureTest;

class Rotation : public TextureTest {};

struct Size {
    int16_t width, height;
};

TEST_F(Rotation, AngleZeroScaleOneReproducesTheImageAboutItsCentre) {
    for (int bits : {8, 16, 32}) {
        for (Size size : {Size{64, 64}, Size{128, 32}, Size{16, 16}, Size{256, 128}}) {
            Mode(bits);
            const int16_t handle = MakeTexture(int16_t(size.width - 1), int16_t(size.height - 1));
            const int cx = 301, cy = 203; // rows cross a 64 KB block of the screen
            ems::ShowEmsImageRotated(cx, cy, 0, 1.0f, handle);
            const int left = cx - size.width / 2, top = cy - size.height / 2;
            EXPECT_EQ(Mismatches([&](int x, int y) {
                          int s = x - left, t = y - top;
                          bool inside = s >= 0 && s < size.width && t >= 0 && t < size.height;
                          return inside ? Texel(bits, s, t) : Sentinel();
                      }),
                      0)
                << bits << " bits, " << size.width << "x" << size.height;
        }
    }
}

TEST_F(Rotation, InPlaceAngleZeroScaleOneFillsTheImageRectangle) {
    for (int bits : {8, 16, 32}) {
        for (Size size : {Size{64, 64}, Size{128, 32}, Size{16, 16}}) {
            Mode(bits);
            const int16_t handle = MakeTexture(int16_t(size.width - 1), int16_t(size.height - 1));
            const int x0 = 77, y0 = 90;
            ems::ShowEmsImageRotatedInPlace(x0, y0, 0, 1.0f, handle);
            EXPECT_EQ(Mismatches([&](int x, int y) {
                          int s = x - x0, t = y - y0;
                          bool inside = s >= 0 && s < size.width && t >= 0 && t < size.height;
                          return inside ? Texel(bits, s, t) : Sentinel();
                      }),
                      0)
                << bits << " bits, " << size.width << "x" << size.height;
        }
    }
}

// A negative scale puts every corner on the far side of the centre: the image turned half round,
// as an angle of 180 degrees shows it.
TEST_F(Rotation, NegativeScaleTurnsByAFurtherHalfTurn) {
    struct Case {
        int16_t angle;
        float scale;
        bool halfTurned;
    };
    for (Case c :
         {Case{0, -1.0f, true}, Case{180, 1.0f, true}, Case{180, -1.0f, false}, Case{-180, 1.0f, true}}) {
        Mode(8);
        const int16_t handle = MakeTexture(63, 63);
        const int cx = 200, cy = 150;
        ems::ShowEmsImageRotated(cx, cy, c.angle, c.scale, handle);
        EXPECT_EQ(Mismatches([&](int x, int y) {
                      if (!c.halfTurned) {
                          int s = x - (cx - 32), t = y - (cy - 32);
                          return s >= 0 && s < 64 && t >= 0 && t < 64 ? Texel(8, s, t) : Sentinel();
                      }
                      int s = cx + 32 - x, t = cy + 32 - y; // texel (0, 0) at (cx + 32, cy + 32)
                      return s >= 0 && s < 64 && t >= 0 && t < 64 ? Texel(8, s, t) : Sentinel();
                  }),
                  0)
            << "angle " << c.angle << " scale " << c.scale;
    }
}

// A quadrant texture: top left 1, top right 2, bottom right 3, bottom left 4.
uint32_t Quadrant(int s, int t, int half) {
    if (t < half) return s < half ? 1 : 2;
    return s < half ? 4 : 3;
}

// The colours at the centres of the four quadrants of the drawn square, clockwise from top left.
std::vector<uint32_t> QuadrantsOnScreen(TextureTest& test, int cx, int cy, int reach,
                                        uint32_t (TextureTest::*pixel)(int, int)) {
    return {(test.*pixel)(cx - reach, cy - reach), (test.*pixel)(cx + reach, cy - reach),
            (test.*pixel)(cx + reach, cy + reach), (test.*pixel)(cx - reach, cy + reach)};
}

class RotationDirection : public TextureTest {
  public:
    using TextureTest::Pixel;
};

// A positive angle turns the picture anticlockwise on the screen, in both operations; a scale
// of 2 doubles the square drawn about the centre.
TEST_F(RotationDirection, PositiveAnglesTurnAnticlockwise) {
    struct Case {
        int16_t angle;
        std::vector<uint32_t> quadrants; // top left, top right, bottom right, bottom left
    };
    const Case cases[] = {
        {0, {1, 2, 3, 4}}, {90, {2, 3, 4, 1}}, {-90, {4, 1, 2, 3}}, {180, {3, 4, 1, 2}}, {450, {2, 3, 4, 1}}};
    for (const Case& c : cases) {
        Mode(8);
        const int16_t handle = MakeTexture(63, 63, [](int s, int t) { return Quadrant(s, t, 32); });
        ems::ShowEmsImageRotated(150, 150, c.angle, 1.0f, handle);
        EXPECT_EQ(QuadrantsOnScreen(*this, 150, 150, 16, &RotationDirection::Pixel), c.quadrants)
            << "centred, angle " << c.angle;
        ClearScreen();
        ems::ShowEmsImageRotated(150, 150, c.angle, 2.0f, handle);
        EXPECT_EQ(QuadrantsOnScreen(*this, 150, 150, 48, &RotationDirection::Pixel), c.quadrants)
            << "scale 2, angle " << c.angle;
        EXPECT_EQ(Pixel(150 - 66, 150), Sentinel()) << "scale 2 ends 64 pixels from the centre";
        ClearScreen();
        ems::ShowEmsImageRotatedInPlace(300, 100, c.angle, 1.0f, handle);
        EXPECT_EQ(QuadrantsOnScreen(*this, 300 + 32, 100 + 32, 16, &RotationDirection::Pixel), c.quadrants)
            << "in place, angle " << c.angle;
    }
}

// In place, the scale enlarges the picture inside the unchanged rectangle: at scale 2 the centre
// half of the image fills it.
TEST_F(Rotation, InPlaceScaleZoomsInsideTheRectangle) {
    Mode(8);
    const int16_t handle = MakeTexture(63, 63);
    ems::ShowEmsImageRotatedInPlace(10, 10, 0, 2.0f, handle);
    // Image points: corners (+-31.5) / 2 + 31.5 = 15.75 and 47.25, rounded to 16 and 47.  The
    // truncated 16.16 steps (31 / 63 a pixel) end just short of 47 at the far corner.
    EXPECT_EQ(Pixel(10, 10), Texel(8, 16, 16));
    EXPECT_EQ(Pixel(10 + 63, 10 + 63), Texel(8, 46, 46));
    EXPECT_EQ(Pixel(10 + 32, 10 + 32), Texel(8, 31, 31));
    EXPECT_EQ(Pixel(9, 10), Sentinel());
    EXPECT_EQ(Pixel(74, 10), Sentinel());
}

// At or below 0.01 (the single-precision constant) the in-place operation does nothing at all;
// just above it, it draws its triangles (whose texels then all lie outside the image).
TEST_F(Rotation, InPlaceIgnoresScalesAtOrBelowOneHundredth) {
    Mode(8);
    const int16_t handle = MakeTexture(63, 63);
    const float hundredth = 0.01f;
    for (float scale : {hundredth, 0.0f, -1.0f, std::nextafter(hundredth, 0.0f)}) {
        gfx::lib.mappedEmsHandle = 0x1234;
        ems::ShowEmsImageRotatedInPlace(10, 10, 30, scale, handle);
        EXPECT_EQ(gfx::lib.mappedEmsHandle, 0x1234) << "scale " << scale << " ran the triangles";
    }
    ems::ShowEmsImageRotatedInPlace(10, 10, 30, std::nextafter(hundredth, 1.0f), handle);
    EXPECT_EQ(gfx::lib.mappedEmsHandle, uint16_t(handle));
    EXPECT_EQ(Screen(), std::vector<uint8_t>(size_t(bytesPerLine_) * 480, texture_test::SENTINEL));
}

// Corners are rounded halves to even: a 5-pixel-wide image about x = 10 has its corners at
// 7.5 -> 8 and 12.5 -> 12, about x = 11 at 8.5 -> 8 and 13.5 -> 14.  The last column drawn is the
// one before the texel coordinate reaches 5 (past maxX).
TEST_F(Rotation, CornersRoundHalvesToEven) {
    struct Case {
        int16_t cx;
        int first, last; // columns drawn on the middle row
    };
    for (Case c : {Case{10, 8, 11}, Case{11, 8, 13}}) {
        Mode(8);
        const int16_t handle = MakeTexture(4, 3, [](int, int) { return 9u; });
        ems::ShowEmsImageRotated(c.cx, 20, 0, 1.0f, handle);
        std::set<int> columns;
        for (int x = 0; x < 40; ++x)
            if (Pixel(x, 20) != Sentinel()) columns.insert(x);
        ASSERT_FALSE(columns.empty());
        EXPECT_EQ(*columns.begin(), c.first) << "cx " << c.cx;
        EXPECT_EQ(*columns.rbegin(), c.last) << "cx " << c.cx;
        EXPECT_EQ(int(columns.size()), c.last - c.first + 1);
    }
}

} // namespace
