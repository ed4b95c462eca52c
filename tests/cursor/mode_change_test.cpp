// The cursor across a mode set: the set clears the screen it was drawn on, so nothing of the old
// screen's saved background comes back, whatever the first cursor operation afterwards is.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "cursor/cursor.h"
#include "gfx/lines.h"
#include "gfx/state.h"
#include "machine/mouse_driver.h"
#include "machine/video_adapter.h"
#include "tests/support/test_machine.h"
#include "video/mode_select.h"

namespace {

using gfx::lib;

// The default arrow: B black, W white, . not drawn (black too on a cleared screen).
constexpr std::array<const char*, 16> ARROW = {
    "BB..............", "BWB.............", "BWWB............", "BWWWB...........",
    "BWWWWB..........", "BWWWWWB.........", "BWWWWWWB........", "BWWWWWWWB.......",
    "BWWWWWWWWB......", "BWWWWBBBBB......", "BWWBWWB.........", "BWB.BWWB........",
    "BB..BWWB........", ".....BWWB.......", ".....BWWB.......", "......BBB.......",
};

enum class After { Show, Hide, Move, SetPosition };

struct Case {
    const char* name;
    After operation;
    bool arrowShown; // where: the mouse position at the time of the operation
};

class CursorAcrossModeSet : public testing::TestWithParam<Case> {};

TEST_P(CursorAcrossModeSet, NoOldBackgroundReachesTheNewScreen) {
    const Case c = GetParam();
    TestMachine machine;
    gfx::ResetLibraryState();
    video::ResetVideoState();
    video::SetResolution(640, 480, 8);
    gfx::FillBox(0, 0, 639, 479, 0x5A); // the old screen's background under the cursor
    machine->mouse().moveTo(100, 50);
    cursor::ShowCursor();
    ASSERT_EQ(lib.cursorVisible, 1);

    video::SetResolution(640, 480, 16); // clears video memory
    machine->mouse().moveTo(200, 120);
    switch (c.operation) {
    case After::Show: cursor::ShowCursor(); break;
    case After::Hide: cursor::HideCursor(); break;
    case After::Move: cursor::MoveCursor(); break;
    case After::SetPosition: cursor::SetCursorPosition(200, 120); break;
    }

    auto memory = machine->video().memory();
    const size_t line = lib.bytesPerLine;
    int wrong = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const int column = x - 200, row = y - 120;
            const bool white = c.arrowShown && column >= 0 && column < 16 && row >= 0 && row < 16 &&
                               ARROW[size_t(row)][column] == 'W';
            const uint16_t expected = white ? 0xFFFF : 0x0000;
            const size_t at = size_t(y) * line + size_t(x) * 2;
            const uint16_t got = uint16_t(memory[at] | memory[at + 1] << 8);
            if (got != expected && ++wrong <= 5)
                ADD_FAILURE() << "(" << x << ", " << y << "): " << got << " instead of " << expected;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(lib.cursorVisible, c.arrowShown ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(FirstOperations, CursorAcrossModeSet,
                         testing::Values(Case{"Show", After::Show, true}, Case{"Hide", After::Hide, false},
                                         Case{"Move", After::Move, false},
                                         Case{"SetPosition", After::SetPosition, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
