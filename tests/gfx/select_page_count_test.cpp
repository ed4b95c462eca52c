// SelectScreenPage on a mode with more display pages than a signed byte holds (320x200x8 in
// 16 MiB: 255 pages beyond the first): the count stays positive, the page keeps its own rule.
#include <gtest/gtest.h>

#include "gfx/lines.h"
#include "gfx/state.h"
#include "gfx/vesa.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

using gfx::lib;
using gfx_test::Screen;

TEST(SelectScreenPageCount, ManyPagesAreComparedAsACount) {
    Screen screen;
    screen.SetMode(320, 200, 8);
    ASSERT_EQ(lib.imagePages, 255);
    struct Case {
        uint16_t page;
        uint16_t drawPage;
    } cases[] = {{0, 0}, {1, 1}, {127, 127}, {300, 44}, {200, 0}, {0xFF, 0}, {0x80, 0}, {0x017F, 127}};
    for (const auto& c : cases) {
        gfx::SelectScreenPage(c.page);
        EXPECT_EQ(lib.drawPage, c.drawPage) << c.page;
        EXPECT_EQ(lib.originY, c.drawPage * 200) << c.page;
    }
    // Page 0: the pixel lands where it was asked for, not 65535 pages further on.
    gfx::SelectScreenPage(0);
    gfx::SetPixel(10, 10, 9);
    EXPECT_EQ(screen.Vram()[10 * 320 + 10], 9);
    EXPECT_EQ(screen.Vram()[14 * 320 + 266], 0);
    gfx::SelectScreenPage(3);
    gfx::SetPixel(10, 10, 4);
    EXPECT_EQ(screen.Vram()[(3 * 200 + 10) * 320 + 10], 4);
}

} // namespace
