// SETTLE_POLLS spans two passes of every loop of the gallery (one keyboard poll a pass).
#include <gtest/gtest.h>

#include "host/settling.h"
#include "tests/host/poll_rounds.h"

#define main GalleryMain
#include "apps/gallery.cpp"
#undef main

namespace {

TEST(SettlePolls, SpanTwoPassesOfTheGallerysLoops) {
    int pass = poll_rounds::LongestKeyLoopPass(
        Gallery,
        [] {
            gfx::ResetLibraryState();
            video::ResetVideoState();
            images::ResetEmsTables();
        },
        int(std::size(PAGES)));
    EXPECT_GE(pass, 1);
    EXPECT_LE(2 * pass, host::SETTLE_POLLS) << "a pass of " << pass << " polls";
}

} // namespace
