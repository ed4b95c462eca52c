// The desktop started directly on a test machine: the start-up scene, painting rules, the pointer,
// hit-testing and zones, the mouse requests, and what the machine's statistics say about drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "desktop/buttons.h"
#include "desktop/move_resize.h"
#include "desktop/painting.h"
#include "desktop/pointer.h"
#include "desktop/windows.h"
#include "gfx/state.h"
#include "images/image_blocks.h"
#include "platform/platform.h"
#include "tests/desktop/desktop_rig.h"
#include "tests/support/test_machine.h"

namespace {

using namespace desktop_test;

// A machine with the desktop started as RunDesktop starts it; the event loop is run by hand.
struct StartedDesktop : ::testing::Test {
    TestMachine machine;
    void SetUp() override {
        ResetEverything();
        desktop::ReservePointerBuffers(images::ImageSize(16, 20));
        desktop::StartDesktop();
    }
    machine::Statistics& statistics() { return machine->statistics(); }
    std::vector<uint8_t> screen() {
        auto s = VisibleScreen(*machine);
        return {s.begin(), s.end()};
    }
    // The 64 KB of the EMS page frame as the bus shows it now.
    std::vector<uint8_t> pageFrame() {
        std::vector<uint8_t> bytes(65536);
        machine.bus().read(0xE000, 0, bytes);
        return bytes;
    }
    void moveMouse(int x, int y) { machine->mouse().moveTo(x * 8, y * 8); }
    void setLeftButton(bool down) { machine->mouse().setButtons(down ? 1 : 0); }
    // The pointer image slot as bytes (4-byte header, then 16 x 20 pixels).
    std::vector<uint8_t> block(platform::FarAddress address) {
        std::vector<uint8_t> bytes(324);
        machine.bus().read(address.segment, address.offset, bytes);
        return bytes;
    }
    void repaint() { desktop::RedrawDesktop(); }
};

TEST_F(StartedDesktop, StartupSceneIsExactlyThePaintingRules) {
    // Nothing has drawn the pointer yet, so every pixel is the scene's.
    EXPECT_EQ(ComparePictures(ExpectedScene(StartupWindows(), *machine), screen()), "");
    const auto s = screen();
    EXPECT_EQ(std::count(s.begin(), s.end(), uint8_t(255)), 0)
        << "the scene must not use the transparent colour";
}

TEST_F(StartedDesktop, StartupFillsTheTableAndTheStack) {
    struct Row {
        int16_t left, right, top, bottom;
        const char* title;
    } rows[] = {{50, 450, 50, 300, "A Window"},
                {10, 500, 10, 200, "Another Window"},
                {100, 600, 100, 150, "I wonder if I can do 3 Windows????"}};
    for (int16_t w = 1; w <= 3; ++w) {
        const auto& r = rows[w - 1];
        const desktop::WindowRecord& window = desktop::WindowTable[w];
        EXPECT_EQ(window.left, r.left);
        EXPECT_EQ(window.right, r.right);
        EXPECT_EQ(window.top, r.top);
        EXPECT_EQ(window.bottom, r.bottom);
        EXPECT_EQ(window.savedLeft, r.left);
        EXPECT_EQ(window.savedRight, r.right);
        EXPECT_EQ(window.savedTop, r.top);
        EXPECT_EQ(window.savedBottom, r.bottom);
        EXPECT_EQ(window.sizeState, desktop::WINDOW_NORMAL);
        EXPECT_EQ(window.isOpen, -1);
        EXPECT_EQ(window.isMinimised, 0);
        EXPECT_EQ(window.stackPosition, w);
        EXPECT_EQ(desktop::WindowStack[w], w);
        std::string title(r.title);
        title.resize(40, ' ');
        EXPECT_EQ(std::string(window.title, 40), title);
    }
    for (int p = 4; p <= desktop::MAX_WINDOWS; ++p) {
        EXPECT_EQ(desktop::WindowStack[p], 0);
        EXPECT_EQ(desktop::WindowTable[p].isOpen, 0);
    }
    EXPECT_EQ(desktop::activeWindow, 1);
    EXPECT_EQ(desktop::currentShape, 1);
    EXPECT_EQ(desktop::hotSpotX, 0);
    EXPECT_EQ(desktop::hotSpotY, 0);
    EXPECT_EQ(desktop::pointerSaved, 0) << "the pointer is not drawn by start-up";
    // The mouse is set up in driver units, 8 per pixel.
    const auto range = machine->mouse().range();
    EXPECT_EQ(range.minX, 0);
    EXPECT_EQ(range.maxX, 5112);
    EXPECT_EQ(range.minY, 0);
    EXPECT_EQ(range.maxY, 3832);
    EXPECT_EQ(machine->mouse().sensitivity().threshold, 2);
    EXPECT_GT(machine->mouse().sensitivity().horizontal, 50);
    EXPECT_EQ(machine->ems().handlePages(uint16_t(desktop::screenHandle)), 19);
}

// Title placement: centred on the title area with halves to even, never left of L + 25, cut to
// what fits in R - L - 70 pixels.
TEST_F(StartedDesktop, TitlesAreCentredRoundedAndCut) {
    struct Case {
        int16_t left, right;
        const char* title;
        int x;             // where the first glyph must start
        const char* shown; // what must be drawn
    } cases[] = {
        {51, 450, "A Window", 208, "A Window"}, // 208.5 goes to 208
        {53, 450, "A Window", 210, "A Window"}, // 209.5 goes to 210
        {50, 144, "Another Window", 75, "Ano"}, // 94 wide: 3 characters at L + 25
        {10, 200, "I wonder if I can do 3 Windows????", 35, "I wonder if I c"}, // 15 characters fit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        desktop::WindowRecord& window = desktop::WindowTable[1];
        window.left = c.left;
        window.right = c.right;
        std::memset(window.title, ' ', 40);
        std::memcpy(window.title, c.title, std::strlen(c.title));
        repaint();
        EXPECT_EQ(ComparePictures(ExpectedScene(WindowsFromTable(), *machine), screen()), "");
        // The same text drawn alone at the literal position must match the title bar.
        Picture alone;
        alone.pixels = screen();
        alone.fill(c.left + 19, 50, c.right - 38, 67, 1);
        const auto font = machine->video().font(16);
        for (size_t i = 0; i < std::strlen(c.shown); ++i)
            for (int row = 0; row < 16; ++row)
                for (int column = 0; column < 8; ++column)
                    if (font[size_t(uint8_t(c.shown[i])) * 16 + size_t(row)] & (0x80 >> column))
                        alone.set(c.x + int(i) * 8 + column, 52 + row, 15);
        EXPECT_EQ(ComparePictures(alone, screen()), "");
    }
}

TEST_F(StartedDesktop, FindTitleSplitTakesTheBlankNearestTheMiddle) {
    struct Case {
        const char* text;
        int16_t position;
    } cases[] = {
        {"I wonder if I can do 3 Windows????", 18},
        {"Another Window", 8},
        {"A Window", 2},
        {"ab cd ef", 3}, // blanks at 3 and 6 are equally near 4.5: the first wins
        {"NoBlanksAtAll", -1},
        {"", -1},
        {" ", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(desktop::FindTitleSplit(c.text), c.position) << c.text;
}

TEST_F(StartedDesktop, HitTestLeavesOutTheOutermostFrameLineAndMinimisedWindows) {
    struct Case {
        int16_t x, y, window;
    } cases[] = {
        {46, 150, 2},                 // window 1's outermost line lies on window 2
        {47, 150, 1},                 // its next line belongs to it
        {454, 250, 0},                // right outermost line over the desktop
        {453, 250, 1}, {200, 304, 0}, // bottom outermost line
        {200, 303, 1}, {300, 46, 2},  // top outermost line of 1 is inside 2
        {550, 125, 3},                // only window 3 reaches there
        {604, 125, 0},                // 3's right outermost line
        {5, 5, 0},     {639, 479, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(desktop::HitTest(c.x, c.y), c.window) << c.x << "," << c.y;
    desktop::WindowTable[1].isMinimised = -1;
    EXPECT_EQ(desktop::HitTest(300, 250), 0);
    EXPECT_EQ(desktop::HitTest(300, 150), 2);
    desktop::WindowTable[1].isMinimised = 0;
    desktop::WindowTable[1].isOpen = 0;
    EXPECT_EQ(desktop::HitTest(300, 250), 0);
}

TEST_F(StartedDesktop, PointerZonesAndResizeDirections) {
    // Window 1: L 50, R 450, T 50, B 300.
    struct Case {
        int16_t x, y, zone, direction;
    } cases[] = {
        {200, 150, 1, 0},
        {46, 46, 4, 3},
        {68, 46, 4, 3},
        {69, 46, 2, 4},
        {46, 68, 4, 3},
        {46, 69, 3, 2},
        {454, 304, 4, 7},
        {432, 304, 4, 7},
        {431, 304, 2, 8},
        {454, 282, 4, 7},
        {46, 304, 5, 1},
        {454, 46, 5, 5},
        {300, 300, 2, 8},
        {300, 50, 2, 4},
        {50, 200, 3, 2},
        {454, 200, 3, 6},
        {45, 200, 1, 0},
        {300, 305, 1, 0},
        {51, 200, 1, 0},
        // The far ends of the corner zones along each edge.
        {432, 46, 5, 5},
        {454, 68, 5, 5},
        {68, 304, 5, 1},
        {46, 282, 5, 1},
        {432, 50, 5, 5},
        {431, 46, 2, 4},
        {454, 69, 3, 6},
        {69, 304, 2, 8},
        {46, 281, 3, 2},
    };
    for (const Case& c : cases) {
        const int16_t zone = desktop::ClassifyPointerZone(c.x, c.y, 50, 450, 50, 300);
        EXPECT_EQ(zone, c.zone) << c.x << "," << c.y;
        EXPECT_EQ(desktop::ResizeDirectionFor(zone, c.x, c.y, 50, 450, 50, 300), c.direction)
            << c.x << "," << c.y;
    }
    // On a window 30 pixels high the left-edge point (L - 2, T + 15) lies in both left corner
    // zones; the bottom-left one is tested later and wins.
    EXPECT_EQ(desktop::ClassifyPointerZone(48, 65, 50, 450, 50, 80), 5);
    EXPECT_EQ(desktop::ResizeDirectionFor(5, 48, 65, 50, 450, 50, 80), desktop::RESIZE_BOTTOM_LEFT);
}

TEST_F(StartedDesktop, MouseReadingsAreDriverUnitsOverEight) {
    desktop::SetMouseRange(0, 0, 4000, 4000); // room for raw units beyond the screen
    struct Case {
        int units, pixels;
    } cases[] = {{4, 0}, {12, 2}, {20, 2}, {5112, 639}, {3, 0}, {5, 1}};
    for (const Case& c : cases) {
        machine->mouse().moveTo(c.units, c.units);
        EXPECT_EQ(desktop::MouseX(), c.pixels) << c.units;
        EXPECT_EQ(desktop::MouseY(), c.pixels) << c.units;
    }
    desktop::SetMouseRange(0, 0, 639, 479);
    desktop::SetMousePosition(320, 240);
    EXPECT_EQ(desktop::MouseX(), 40);
    EXPECT_EQ(desktop::MouseY(), 30);
    EXPECT_EQ(desktop::LeftButtonDown(), 0);
    machine->mouse().setButtons(1);
    EXPECT_EQ(desktop::LeftButtonDown(), -1);
    EXPECT_EQ(desktop::RightButtonDown(), 0);
    machine->mouse().setButtons(2);
    EXPECT_EQ(desktop::LeftButtonDown(), 0);
    EXPECT_EQ(desktop::RightButtonDown(), -1);
    EXPECT_EQ(desktop::MiddleButtonDown(), 0);
    machine->mouse().setButtons(4);
    EXPECT_EQ(desktop::MiddleButtonDown(), -1);
    desktop::SetMouseSpeed(30, 70);
    int16_t h = 0, v = 0;
    desktop::GetMouseSpeed(h, v);
    EXPECT_EQ(h, 30);
    EXPECT_EQ(v, 70);
    EXPECT_EQ(machine->mouse().sensitivity().threshold, 2);
    int16_t present = 0, buttons = 0;
    desktop::ResetMouse(present, buttons);
    EXPECT_EQ(present, -1);
    EXPECT_EQ(buttons, 3);
}

TEST_F(StartedDesktop, PointerShapesAreCapturedWithTheirTransparentBackground) {
    for (int n = 1; n <= 5; ++n) {
        const auto bytes = block(desktop::pointerShapes[n]);
        EXPECT_EQ(bytes[0] | bytes[1] << 8, 15) << n;
        EXPECT_EQ(bytes[2] | bytes[3] << 8, 19) << n;
        int black = 0, white = 0, clear = 0;
        for (size_t i = 4; i < bytes.size(); ++i) {
            black += bytes[i] == 0;
            white += bytes[i] == 15;
            clear += bytes[i] == 255;
        }
        EXPECT_EQ(black + white + clear, 320) << n;
        EXPECT_GT(black, 20) << n;
        EXPECT_GT(white, 10) << n;
        EXPECT_GT(clear, 100) << n;
    }
    // The arrow: a white triangle below the diagonal, a black left edge and top diagonal.
    const auto arrow = block(desktop::pointerShapes[1]);
    auto at = [&](int x, int y) { return arrow[size_t(4 + y * 16 + x)]; };
    for (int y = 0; y <= 15; ++y) EXPECT_EQ(at(0, y), 0) << y;
    for (int i = 0; i <= 10; ++i) EXPECT_EQ(at(i + 1, i), 0) << i;
    for (int y = 1; y <= 9; ++y)
        for (int x = 1; x < y; ++x) EXPECT_EQ(at(x, y), 15) << x << "," << y;
    for (int x = 7; x <= 11; ++x) EXPECT_EQ(at(x, 10), 0) << x;
    EXPECT_EQ(at(15, 0), 255);
    EXPECT_EQ(at(0, 19), 255);
    EXPECT_EQ(at(12, 5), 255);
    // The resize shapes leave the bottom two rows of the cell transparent.
    for (int n = 2; n <= 5; ++n) {
        const auto shape = block(desktop::pointerShapes[n]);
        for (int y = 18; y < 20; ++y)
            for (int x = 0; x < 16; ++x)
                EXPECT_EQ(shape[size_t(4 + y * 16 + x)], 255) << n << ":" << x << "," << y;
    }
}

TEST_F(StartedDesktop, PointerIsPutOverTheSceneAndErasedExactly) {
    const auto before = screen();
    moveMouse(200, 150);
    desktop::UpdatePointer();
    const auto drawn = screen();
    const auto arrow = block(desktop::pointerShapes[1]);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const int cx = x - 200, cy = y - 150;
            uint8_t want = before[size_t(y * 640 + x)];
            if (cx >= 0 && cx < 16 && cy >= 0 && cy < 20 && arrow[size_t(4 + cy * 16 + cx)] != 255)
                want = arrow[size_t(4 + cy * 16 + cx)];
            ASSERT_EQ(drawn[size_t(y * 640 + x)], want) << x << "," << y;
        }
    desktop::ErasePointer();
    EXPECT_TRUE(screen() == before);

    // Switching to the vertical double arrow moves the cell by its hot spot (5, 8).
    desktop::DrawPointer();
    desktop::ChangePointerShape(2);
    EXPECT_EQ(desktop::currentShape, 2);
    EXPECT_EQ(desktop::hotSpotX, 5);
    EXPECT_EQ(desktop::hotSpotY, 8);
    const auto shape = block(desktop::pointerShapes[2]);
    const auto now = screen();
    for (int cy = 0; cy < 20; ++cy)
        for (int cx = 0; cx < 16; ++cx) {
            const uint8_t p = shape[size_t(4 + cy * 16 + cx)];
            const size_t at = size_t((150 - 8 + cy) * 640 + 200 - 5 + cx);
            EXPECT_EQ(now[at], p == 255 ? before[at] : p) << cx << "," << cy;
        }
    desktop::ErasePointer();
    EXPECT_TRUE(screen() == before);
    // A number outside 1..5 keeps the shape.
    desktop::ChangePointerShape(9);
    EXPECT_EQ(desktop::currentShape, 2);
    desktop::ErasePointer();

    // Clipped at the bottom-right corner, the background restores only what is on the screen.
    moveMouse(639, 479);
    desktop::ChangePointerShape(1);
    desktop::UpdatePointer();
    EXPECT_EQ(screen()[479 * 640 + 639], 0);
    desktop::ErasePointer();
    EXPECT_TRUE(screen() == before);

    desktop::HidePointer();
    desktop::DrawPointer();
    EXPECT_TRUE(screen() == before) << "a hidden pointer saves but does not put";
    desktop::UnhidePointer();
}

TEST_F(StartedDesktop, AnIdleIterationWritesNothing) {
    moveMouse(300, 200);
    ASSERT_EQ(desktop::RunEventLoopIteration(), 0); // draws the pointer and its shape
    ASSERT_EQ(desktop::RunEventLoopIteration(), 0);
    const auto screenBefore = screen();
    const auto frameBefore = pageFrame();
    const machine::Statistics before = statistics();
    for (int i = 0; i < 5; ++i) ASSERT_EQ(desktop::RunEventLoopIteration(), 0);
    const machine::Statistics& after = statistics();
    EXPECT_TRUE(screen() == screenBefore);
    EXPECT_TRUE(pageFrame() == frameBefore);
    EXPECT_EQ(after.emsMaps, before.emsMaps);
    EXPECT_EQ(after.emsMoves, before.emsMoves);
    EXPECT_EQ(after.bankSwitches, before.bankSwitches);
    EXPECT_EQ(after.mousePolls - before.mousePolls, 5u * 5u) << "x, y, x, y and the button per iteration";
    EXPECT_EQ(after.keyboardPolls - before.keyboardPolls, 5u);
}

TEST_F(StartedDesktop, APointerMoveWritesOnlyThePointerCells) {
    // Both cells lie in the third 64 KB block of the screen (rows 205 to 306).
    moveMouse(300, 250);
    desktop::RunEventLoopIteration();
    const auto before = screen();
    const machine::Statistics stats = statistics();
    moveMouse(310, 257);
    desktop::RunEventLoopIteration();
    const auto after = screen();
    int changed = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            if (before[size_t(y * 640 + x)] == after[size_t(y * 640 + x)]) continue;
            ++changed;
            const bool inOld = x >= 300 && x < 316 && y >= 250 && y < 270;
            const bool inNew = x >= 310 && x < 326 && y >= 257 && y < 277;
            EXPECT_TRUE(inOld || inNew) << x << "," << y;
        }
    EXPECT_GT(changed, 0);
    EXPECT_EQ(statistics().emsMoves, stats.emsMoves);
    EXPECT_EQ(statistics().emsMaps, stats.emsMaps);
    // Restore, save and put within one block: at most one window move (A and B).
    EXPECT_LE(statistics().vbe[0x05] - stats.vbe[0x05], 2u);
}

TEST_F(StartedDesktop, RedrawMovesEachEmsPageOnceAndTheWindowOncePerBlock) {
    const machine::Statistics before = statistics();
    desktop::RedrawDesktop();
    const machine::Statistics& after = statistics();
    EXPECT_EQ(after.emsMoves - before.emsMoves, 19u);
    EXPECT_EQ(after.emsBytesMoved - before.emsBytesMoved, 19u * 16384u);
    // Windows A and B move together: two requests per 64 KB block of the screen, five blocks.
    EXPECT_LE(after.vbe[0x05] - before.vbe[0x05], 10u);
    EXPECT_EQ(ComparePictures(ExpectedScene(StartupWindows(), *machine), screen()), "");
}

TEST_F(StartedDesktop, PressAndReleaseWithoutMovementDoesOneStep) {
    moveMouse(200, 60);
    setLeftButton(false); // released before the first step reads it
    desktop::pointerX = 200;
    desktop::pointerY = 60;
    for (int16_t direction :
         {int16_t(0), int16_t(desktop::RESIZE_TOP_LEFT), int16_t(desktop::RESIZE_BOTTOM)}) {
        SCOPED_TRACE(direction);
        const machine::Statistics before = statistics();
        desktop::buttonWasDown = 0;
        int16_t x = 200, y = 60;
        if (direction == 0)
            desktop::DragWindow(x, y, 1);
        else
            desktop::ResizeWindow(x, y, direction, 1);
        EXPECT_EQ(statistics().emsMoves - before.emsMoves, 19u) << "one redraw";
        EXPECT_EQ(statistics().mousePolls - before.mousePolls, 3u) << "x, y and the button, once";
        const desktop::WindowRecord& w = desktop::WindowTable[1];
        EXPECT_EQ(w.left, 50);
        EXPECT_EQ(w.right, 450);
        EXPECT_EQ(w.top, 50);
        EXPECT_EQ(w.bottom, 300);
        EXPECT_EQ(desktop::pointerSaved, -1);
        if (direction == 0) {
            EXPECT_EQ(desktop::buttonWasDown, -1);
        }
        // The pointer is drawn again at the mouse position over the redrawn scene.
        EXPECT_EQ(ComparePictures(ExpectedScene(StartupWindows(), *machine), screen(), PointerMask(200, 60)),
                  "");
        EXPECT_EQ(screen()[60 * 640 + 200], 0) << "the arrow's tip";
    }
}

TEST_F(StartedDesktop, ButtonLooksAreDrawnOnTheScreenOnly) {
    const auto frameBefore = pageFrame();
    const machine::Statistics before = statistics();
    struct Case {
        void (*draw)(int16_t);
        Look look;
        int x;
    } cases[] = {
        {desktop::DrawMinimiseButtonDown, Look::MinimiseDown, 450 - 36},
        {desktop::DrawMinimiseButtonUp, Look::MinimiseUp, 450 - 36},
        {desktop::DrawMaximiseButtonDown, Look::MaximiseDown, 450 - 17},
        {desktop::DrawMaximiseButtonUp, Look::MaximiseUp, 450 - 17},
        {desktop::DrawRestoreButtonDown, Look::RestoreDown, 450 - 17},
        {desktop::DrawRestoreButtonUp, Look::RestoreUp, 450 - 17},
    };
    Picture expected = ExpectedScene(StartupWindows(), *machine);
    for (const Case& c : cases) {
        c.draw(1);
        DrawLook(expected, c.look, c.x, 50);
        EXPECT_EQ(ComparePictures(expected, screen(), PointerMask(0, 0)), "") << int(c.look);
    }
    EXPECT_TRUE(pageFrame() == frameBefore);
    EXPECT_EQ(statistics().emsMoves, before.emsMoves);
    EXPECT_EQ(statistics().emsMaps, before.emsMaps);
}

TEST_F(StartedDesktop, RaiseWindowReordersTheStackAndRedraws) {
    desktop::RaiseWindow(3);
    EXPECT_EQ(desktop::activeWindow, 3);
    const int16_t order1[] = {3, 1, 2};
    for (int p = 1; p <= 3; ++p) {
        EXPECT_EQ(desktop::WindowStack[p], order1[p - 1]);
        EXPECT_EQ(desktop::WindowTable[order1[p - 1]].stackPosition, p);
    }
    desktop::RaiseWindow(2);
    const int16_t order2[] = {2, 3, 1};
    for (int p = 1; p <= 3; ++p) {
        EXPECT_EQ(desktop::WindowStack[p], order2[p - 1]);
        EXPECT_EQ(desktop::WindowTable[order2[p - 1]].stackPosition, p);
    }
    EXPECT_EQ(desktop::WindowStack[4], 0);
    const machine::Statistics before = statistics();
    desktop::RaiseWindow(2); // already on top: same stack, still a redraw
    EXPECT_EQ(statistics().emsMoves - before.emsMoves, 19u);
    EXPECT_EQ(desktop::WindowStack[1], 2);
    EXPECT_EQ(desktop::WindowStack[2], 3);
    EXPECT_EQ(ComparePictures(ExpectedScene(WindowsFromTable(), *machine), screen(), PointerMask(0, 0)), "");
    desktop::RaiseWindow(0); // not a window: nothing at all
    desktop::RaiseWindow(49);
    EXPECT_EQ(desktop::WindowStack[1], 2);
}

TEST_F(StartedDesktop, WindowsOffTheScreenAreClipped) {
    desktop::WindowRecord& w = desktop::WindowTable[1];
    w.left = -300;
    w.right = 100;
    w.top = 400;
    w.bottom = 650;
    repaint();
    EXPECT_EQ(ComparePictures(ExpectedScene(WindowsFromTable(), *machine), screen()), "");
    desktop::MaximiseWindow(1);
    repaint();
    EXPECT_EQ(ComparePictures(ExpectedScene(WindowsFromTable(), *machine), screen()), "");
    // The maximised window covers everything; its restore glyph sits at the top right.
    Picture look;
    DrawLook(look, Look::RestoreUp, 622, 0);
    for (int y = 0; y < 18; ++y)
        for (int x = 622; x < 640; ++x)
            EXPECT_EQ(screen()[size_t(y * 640 + x)], look.at(x, y)) << x << "," << y;
}

} // namespace

namespace {

// Extended keys read as two characters; their scan code must not pass for TAB or ESC.
TEST_F(StartedDesktop, OnlyTheSingleCharactersTabAndEscAct) {
    machine->keyboard().push(0, 27); // an extended key whose scan code is ESC's character
    machine->keyboard().push(0, 9);  // ... and TAB's
    for (int i = 0; i < 4; ++i) EXPECT_EQ(desktop::RunEventLoopIteration(), 0);
    EXPECT_EQ(desktop::activeWindow, 1);
    machine->keyboard().push(9, 15);
    EXPECT_EQ(desktop::RunEventLoopIteration(), 0);
    EXPECT_EQ(desktop::activeWindow, 2);
    machine->keyboard().push(27, 1);
    EXPECT_EQ(desktop::RunEventLoopIteration(), -1);
}

} // namespace
