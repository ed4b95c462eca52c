// Named colours for the demo programs, as colour arguments of the current depth: the standard
// palette index at 8 bits, else the 8-bit channels reduced to the mode's channel widths.
#pragma once

#include <cstdint>

#include "gfx/conversions.h"
#include "gfx/state.h"

namespace demo {

inline int32_t Colour(uint8_t index, uint8_t r, uint8_t g, uint8_t b) {
    if (gfx::lib.bitsPerPixel == 8) return index;
    return gfx::ReduceRgb(r, g, b);
}
inline int32_t Black() {
    return Colour(0, 0, 0, 0);
}
inline int32_t Blue() {
    return Colour(1, 0, 0, 170);
}
inline int32_t LightGrey() {
    return Colour(7, 170, 170, 170);
}
inline int32_t Grey() {
    return Colour(8, 85, 85, 85);
}
inline int32_t Green() {
    return Colour(10, 85, 255, 85);
}
inline int32_t Cyan() {
    return Colour(11, 85, 255, 255);
}
inline int32_t Red() {
    return Colour(12, 255, 85, 85);
}
inline int32_t Magenta() {
    return Colour(13, 255, 85, 255);
}
inline int32_t Yellow() {
    return Colour(14, 255, 255, 85);
}
inline int32_t White() {
    return Colour(15, 255, 255, 255);
}

} // namespace demo
