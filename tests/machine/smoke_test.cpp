/*
 * Sets mode 101h through the platform's interrupt call and checks that a byte poked at A000:0005
 * appears at offset 5 of video memory.
 */
#include <gtest/gtest.h>

#include "machine/video_adapter.h"
#include "platform/platform.h"
#include "tests/support/test_machine.h"

TEST(MachineBoot, ModeSetThroughPlatformShowsInVideoMemory) {
    TestMachine m;
    platform::RegisterRecord r;
    r.ax = 0x4F02;
    r.bx = 0x101;
    platform::CallInterrupt(0x10, r, r);
    EXPECT_EQ(r.ax, 0x004F);
    platform::PokeByte(0xA000, 5, 0x42);
    EXPECT_EQ(m->video().memory()[5], 0x42);
}
