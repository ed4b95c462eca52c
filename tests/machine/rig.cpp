/*
 * Makes mouse (33h) and expanded-memory (67h) requests on the rig's machine by loading a fresh
 * register block, raising the interrupt and returning what came back.
 */
#include "tests/machine/rig.h"

#include <gtest/gtest.h>

namespace drivers_test {

Registers Rig::int33(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    Registers r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    int33(r);
    return r;
}

Registers Rig::int67(uint16_t ax, uint16_t bx, uint16_t dx) {
    Registers r;
    r.ax = ax;
    r.bx = bx;
    r.dx = dx;
    int67(r);
    return r;
}

uint16_t Rig::allocate(uint16_t pages) {
    Registers r = int67(0x4300, pages);
    // The status comes back in AH, with 0 for success, and the handle in DX.
    EXPECT_EQ(r.ax >> 8, 0x00) << "allocating " << pages << " pages";
    return r.dx;
}

void Rig::map(uint16_t handle, uint8_t physical, uint16_t logical) {
    Registers r = int67(uint16_t(0x4400 | physical), logical, handle);
    EXPECT_EQ(r.ax >> 8, 0x00) << "mapping page " << logical << " of handle " << handle;
}

std::vector<uint8_t> Pattern(uint32_t count, uint8_t seed) {
    std::vector<uint8_t> bytes(count);
    // The i >> 8 term breaks the 256-byte repeat: with seed 0, byte 0 is 0 and byte 256 is 13.
    for (uint32_t i = 0; i < count; ++i) bytes[i] = uint8_t(i * 7 + seed * 31 + (i >> 8) * 13);
    return bytes;
}

} // namespace drivers_test
