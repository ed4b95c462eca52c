// Filled circles whose 16-bit error term starts positive (radii above 16,384): every filled pixel
// lies within the outline's extent on its row, so nothing lands at the origin of the surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>

#include "gfx/circles.h"
#include "images/ems_screen.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

using gfx_test::Screen;

struct LargeCircle {
    int16_t xc, yc, r;
};

class LargeCircles : public ::testing::TestWithParam<LargeCircle> {
  protected:
    Screen screen;
    void SetUp() override {
        images::ResetEmsTables();
        screen.SetMode(640, 480, 8);
    }
    // Zeroes the 480 visible rows directly in the adapter's memory, so neither the clip rectangle
    // nor the window position matters. The cast is needed because memory() gives a read-only view.
    void Clear() {
        auto memory = screen.pc().video().memory();
        std::fill(const_cast<uint8_t*>(memory.data()),
                  const_cast<uint8_t*>(memory.data()) + size_t(screen.bytesPerLine) * 480, 0);
    }
    bool Set(int x, int y) { return screen.Vram()[size_t(y) * screen.bytesPerLine + size_t(x)] != 0; }
};

TEST_P(LargeCircles, TheFillStaysWithinTheOutlineOnEveryRow) {
    const LargeCircle c = GetParam();
    Clear();
    gfx::DrawCircle(c.xc, c.yc, c.r, 7);
    std::map<int, std::pair<int, int>> rows;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            if (Set(x, y)) {
                // The first pixel on a row starts its extent as (x, x); later pixels get the
                // stored pair back and widen it.
                auto& row = rows.try_emplace(y, x, x).first->second;
                row = {std::min(row.first, x), std::max(row.second, x)};
            }
    Clear();
    gfx::FillCircle(c.xc, c.yc, c.r, 7);
    int outside = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            if (!Set(x, y)) continue;
            auto row = rows.find(y);
            // A row the outline never touches has no entry, so a pixel filled there counts as
            // outside.
            if (row == rows.end() || x < row->second.first || x > row->second.second) {
                if (++outside <= 5)
                    ADD_FAILURE() << "filled outside the outline at (" << x << ", " << y << ")";
            }
        }
    EXPECT_EQ(outside, 0);
    // The origin may be set only if the outline itself starts row 0 at column 0; count() guards
    // rows[0], which would otherwise insert an entry.
    EXPECT_EQ(Set(0, 0), rows.count(0) && rows[0].first == 0);
}

// Each circle has an extreme beyond int16_t: 240 + 32767 = 33007, 30000 + 17000 = 47000, -30000 -
// 16385 = -46385.
INSTANTIATE_TEST_SUITE_P(Radii, LargeCircles,
                         ::testing::Values(LargeCircle{320, 240, 32767}, LargeCircle{30000, 30000, 17000},
                                           LargeCircle{-30000, -30000, 16385}));

} // namespace
