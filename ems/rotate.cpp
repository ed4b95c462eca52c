#include "ems/rotate.h"

#include <bit>
#include <cmath>
#include <string>

#include "images/ems_screen.h"
#include "images/triangles.h"
#include "platform/errors.h"
#include "platform/platform.h"

namespace ems {

namespace {

// The single-precision constants of the two operations: pi rounded to nearest
// (3.1415927), pi one unit higher (3.141593), and 0.01.
const float PI_ROTATED = std::bit_cast<float>(uint32_t(0x40490FDB));
const float PI_IN_PLACE = std::bit_cast<float>(uint32_t(0x40490FDC));
const float SMALLEST_SCALE = std::bit_cast<float>(uint32_t(0x3C23D70A));

struct Point {
    int16_t x, y;
};

// A handle the image table has no entry for has no size to turn: a clear end, as for the shows.
void RequireImageHandle(const char* call, EmsHandle handle) {
    if (handle >= 0 && handle < images::EMS_IMAGE_HANDLES) return;
    platform::SetFatalDetail("EMM:Critical Error in " + std::string(call) + "(handle " +
                             std::to_string(handle) + "): the image table holds handles 0 to " +
                             std::to_string(images::EMS_IMAGE_HANDLES - 1));
    platform::PrintLine("EMM:Critical Error");
    platform::EndProgram(platform::FATAL_EXIT_CODE);
}

// Nearest integer, halves to even.  Values beyond 16 bits (and NaN, as the low end) saturate.
int16_t Round16(float value) {
    const float rounded = std::nearbyint(value);
    if (!(rounded >= -32768.0f)) return -32768;
    if (rounded > 32767.0f) return 32767;
    return int16_t(rounded);
}

// The corners -h, (w, -h), (w, h), (-w, h) turned by the angle a (radians), each from the unturned
// coordinates, then scaled and moved: corner * factor + (offsetX, offsetY), rounded.
void TurnCorners(float halfWidth, float halfHeight, float a, float factor, float offsetX, float offsetY,
                 Point (&out)[4]) {
    const float corners[4][2] = {{-halfWidth, -halfHeight},
                                 {halfWidth, -halfHeight},
                                 {halfWidth, halfHeight},
                                 {-halfWidth, halfHeight}};
    const float c = std::cos(a), s = std::sin(a);
    for (int i = 0; i < 4; ++i) {
        const float x = corners[i][0], y = corners[i][1];
        const float turnedX = x * c - y * s;
        const float turnedY = x * s + y * c;
        out[i] = {Round16(turnedX * factor + offsetX), Round16(turnedY * factor + offsetY)};
    }
}

} // namespace

void ShowEmsImageRotated(int16_t centerX, int16_t centerY, int16_t angle, float scale, EmsHandle handle) {
    RequireImageHandle("ShowEmsImageRotated", handle);
    const int16_t width = int16_t(images::EmsImageMaxX(handle) + 1);
    const int16_t height = int16_t(images::EmsImageMaxY(handle) + 1);
    const float a = float(-angle) * PI_ROTATED / 180.0f;
    Point d[4];
    TurnCorners(float(width) / 2.0f, float(height) / 2.0f, a, scale, float(centerX), float(centerY), d);

    images::EmsTrianglePut(d[0].x, d[0].y, d[3].x, d[3].y, d[2].x, d[2].y, 0, 0, 0, height, width, height,
                           handle);
    images::EmsTrianglePut(d[0].x, d[0].y, d[1].x, d[1].y, d[2].x, d[2].y, 0, 0, width, 0, width, height,
                           handle);
}

void ShowEmsImageRotatedInPlace(int16_t x, int16_t y, int16_t angle, float scale, EmsHandle handle) {
    RequireImageHandle("ShowEmsImageRotatedInPlace", handle);
    if (!(scale > SMALLEST_SCALE)) return;
    const float zoom = 1.0f / scale;
    const int16_t maxX = images::EmsImageMaxX(handle), maxY = images::EmsImageMaxY(handle);
    // The half sizes come from maxX and maxY, so the corners map to the outermost texel centres.
    const float halfWidth = float(maxX) / 2.0f, halfHeight = float(maxY) / 2.0f;
    const float a = float(angle) * PI_IN_PLACE / 180.0f;
    Point p[4];
    TurnCorners(halfWidth, halfHeight, a, zoom, halfWidth, halfHeight, p);

    const int16_t right = int16_t(x + maxX), bottom = int16_t(y + maxY);
    images::EmsTrianglePut(x, y, x, bottom, right, bottom, p[0].x, p[0].y, p[3].x, p[3].y, p[2].x, p[2].y,
                           handle);
    images::EmsTrianglePut(x, y, right, y, right, bottom, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y,
                           handle);
}

} // namespace ems
