// SETTLE_POLLS spans two passes of the primitives demo's loop (one keyboard poll a pass).
#include <gtest/gtest.h>

#include "host/settling.h"
#include "tests/host/poll_rounds.h"

#define main PrimitivesMain
#include "apps/primitives.cpp"
#undef main

namespace {

TEST(SettlePolls, SpanTwoPassesOfThePrimitivesLoop) {
    int pass = poll_rounds::LongestKeyLoopPass(
        Primitives,
        [] {
            gfx::ResetLibraryState();
            video::ResetVideoState();
        },
        int(std::size(DEPTHS)));
    EXPECT_GE(pass, 1);
    EXPECT_LE(2 * pass, host::SETTLE_POLLS) << "a pass of " << pass << " polls";
}

} // namespace
