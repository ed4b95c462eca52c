// The desktop program run headless from input scripts: interactions end to end, checked through
// the window table and the screen afterwards, and the start-up failures of each machine profile.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "desktop/painting.h"
#include "desktop/pointer.h"
#include "desktop/windows.h"
#include "host/headless.h"
#include "images/image_blocks.h"
#include "machine/ems_driver.h"
#include "machine/keyboard.h"
#include "machine/mouse_driver.h"
#include "machine/palette.h"
#include "machine/video_adapter.h"
#include "platform/platform.h"
#include "tests/desktop/desktop_rig.h"
#include "tests/support/test_machine.h"
#include "tests/support/text_reading.h"

namespace {

using namespace desktop_test;

// What the event loop left behind after each iteration in which something changed.
struct Observation {
    int16_t active;
    int16_t shape;
    std::array<int16_t, 4> stack;
    int16_t sizeState1;
    bool operator==(const Observation&) const = default;
};

// The desktop program on a machine of the given profile, driven by a script.  `observe` runs
// the same sequence as RunDesktop and records every change of the loop's visible state.
struct Scenario {
    TestMachine machine;
    host::HeadlessResult result;
    std::vector<Observation> observations;

    explicit Scenario(std::string_view script, std::string_view profile = "svga", bool observe = false)
        : machine(profile) {
        auto traced = [this] {
            desktop::ReservePointerBuffers(images::ImageSize(16, 20));
            desktop::StartDesktop();
            record();
            while (desktop::RunEventLoopIteration() == 0) record();
            desktop::EndDesktop();
        };
        if (observe)
            result = host::RunHeadless(*machine, script, traced, ResetEverything);
        else
            result = host::RunHeadless(*machine, script, desktop::RunDesktop, ResetEverything);
    }
    void record() {
        Observation o{desktop::activeWindow,
                      desktop::currentShape,
                      {desktop::WindowStack[1], desktop::WindowStack[2], desktop::WindowStack[3],
                       desktop::WindowStack[4]},
                      desktop::WindowTable[1].sizeState};
        if (observations.empty() || !(observations.back() == o)) observations.push_back(o);
    }
    std::vector<int16_t> activeSequence() const {
        std::vector<int16_t> sequence;
        for (const Observation& o : observations)
            if (sequence.empty() || sequence.back() != o.active) sequence.push_back(o.active);
        return sequence;
    }
    const host::Screenshot& shot(size_t i) const { return result.screenshots.at(i); }
    bool inTextMode() { return machine->video().layout().kind == machine::ScreenKind::Text; }
};

struct Rect {
    int16_t left, right, top, bottom;
    bool operator==(const Rect&) const = default;
};
Rect RectOf(int w) {
    const desktop::WindowRecord& r = desktop::WindowTable[w];
    return {r.left, r.right, r.top, r.bottom};
}
Rect SavedRectOf(int w) {
    const desktop::WindowRecord& r = desktop::WindowTable[w];
    return {r.savedLeft, r.savedRight, r.savedTop, r.savedBottom};
}
std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << "(" << r.left << ".." << r.right << " x " << r.top << ".." << r.bottom << ")";
}

// The pixels of `text` in the 8 x 16 ROM font with its first cell at (x, y), background included.
std::string TextDiffers(const host::Screenshot& shot, machine::Machine& machine, int x, int y,
                        std::string_view text, int foreground, int background) {
    const auto font = machine.video().font(16);
    int differences = 0;
    for (size_t i = 0; i < text.size(); ++i)
        for (int row = 0; row < 16; ++row)
            for (int column = 0; column < 8; ++column) {
                const bool set = font[size_t(uint8_t(text[i])) * 16 + size_t(row)] & (0x80 >> column);
                differences +=
                    shot.index(x + int(i) * 8 + column, y + row) != (set ? foreground : background);
            }
    return differences == 0 ? "" : std::string(text) + ": " + std::to_string(differences) + " pixels differ";
}

// Settles the pointer before a press or a release, so the loop reads one consistent position.
constexpr const char* SETTLE = "wait 12\n";

std::string PressAt(int x, int y) {
    return "move " + std::to_string(x) + " " + std::to_string(y) + "\n" + SETTLE + "press\n" + SETTLE;
}
std::string MoveTo(int x, int y) {
    return "move " + std::to_string(x) + " " + std::to_string(y) + "\n" + SETTLE;
}
std::string Release() {
    return std::string("release\n") + SETTLE;
}
std::string ClickAt(int x, int y) {
    return PressAt(x, y) + Release();
}

TEST(DesktopProgram, StartupScreenshotIsThePaintedScene) {
    // Also with 4 KB window granularity, where every 64 KB block is a different window position.
    for (const char* profile : {"svga", "granularity-4k"}) {
        SCOPED_TRACE(profile);
        Scenario run("screenshot\n", profile);
        ASSERT_EQ(run.result.screenshots.size(), 1u);
        const host::Screenshot& shot = run.shot(0);
        const int mx = run.machine->mouse().x() / 8, my = run.machine->mouse().y() / 8;
        EXPECT_EQ(
            CompareWithScreenshot(ExpectedScene(StartupWindows(), *run.machine), shot, PointerMask(mx, my)),
            "");
        EXPECT_EQ(TextDiffers(shot, *run.machine, 208, 52, "A Window", 15, 1), "");
        // The palette is the BIOS default, which the program never changes.
        const auto& dac = machine::DefaultPalette()[130];
        EXPECT_EQ(shot.rgb(639, 479), uint32_t(host::DacToEight(dac[0])) << 16 |
                                          uint32_t(host::DacToEight(dac[1])) << 8 | host::DacToEight(dac[2]));
        EXPECT_EQ(run.result.exitCode, 0);
        EXPECT_FALSE(run.result.forcedEnd);
    }
}

TEST(DesktopProgram, EscEndsTheProgramAndRestoresTheMachine) {
    Scenario run("wait 20\nkey ESC\nwait 40\nscreenshot\n");
    EXPECT_TRUE(run.result.screenshots.empty())
        << "the program must end at the ESC, not at the end of the input";
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_FALSE(run.result.forcedEnd);
    EXPECT_TRUE(run.result.printedLines.empty());
    EXPECT_TRUE(run.inTextMode());
    EXPECT_EQ(run.machine->ems().freePages(), run.machine->ems().totalPages())
        << "the virtual screen is released";
    EXPECT_EQ(run.machine->mouse().sensitivity().horizontal, 50);
    EXPECT_EQ(run.machine->mouse().sensitivity().vertical, 50);
    EXPECT_EQ(run.machine->mouse().sensitivity().threshold, 2);
}

TEST(DesktopProgram, TabStepsThroughTheWindowsByIndexWhateverTheStacking) {
    // A click on the part of window 3 that nothing covers raises it first.
    Scenario run(ClickAt(580, 125) + "key TAB\n" + SETTLE + "key TAB\n" + SETTLE + "key TAB\n" + SETTLE +
                     "screenshot\n",
                 "svga", true);
    EXPECT_EQ(run.activeSequence(), (std::vector<int16_t>{1, 3, 1, 2, 3}));
    EXPECT_EQ(run.observations.back().stack, (std::array<int16_t, 4>{3, 2, 1, 0}));
    for (int w = 1; w <= 3; ++w) EXPECT_EQ(desktop::WindowTable[w].stackPosition, 4 - w) << w;
    EXPECT_EQ(CompareWithScreenshot(ExpectedScene(WindowsFromTable(), *run.machine), run.shot(0),
                                    PointerMask(580, 125)),
              "");
}

TEST(DesktopProgram, APressOnTheActiveWindowsOuterFrameLineResizesIt) {
    // (200, 304) is window 1's outermost line: HitTest finds nothing there, so the point is
    // classified against the active window, on its bottom edge.
    EXPECT_EQ(desktop::HitTest(200, 304), 0);
    Scenario run(PressAt(200, 304) + MoveTo(200, 350) + Release());
    EXPECT_EQ(RectOf(1), (Rect{50, 450, 50, 346}));
    EXPECT_EQ(desktop::resizeDirection, desktop::RESIZE_BOTTOM);
}

TEST(DesktopProgram, AHeldButtonRaisesTheWindowItEntersWithoutDraggingIt) {
    // Pressed over the desktop, then moved onto window 2's title bar and on, still held.
    Scenario run(PressAt(620, 300) + MoveTo(300, 15) + MoveTo(340, 40) + "screenshot\n" + Release() +
                 MoveTo(580, 125) + "screenshot\n");
    EXPECT_EQ(desktop::activeWindow, 2);
    EXPECT_EQ(desktop::WindowStack[1], 2);
    EXPECT_EQ(RectOf(1), (Rect{50, 450, 50, 300}));
    EXPECT_EQ(RectOf(2), (Rect{10, 500, 10, 200}));
    EXPECT_EQ(RectOf(3), (Rect{100, 600, 100, 150}));
    EXPECT_EQ(CompareWithScreenshot(ExpectedScene(WindowsFromTable(), *run.machine), run.shot(0),
                                    PointerMask(340, 40)),
              "");
    // The release started nothing either; hovering over window 3 only changes the pointer.
    EXPECT_EQ(CompareWithScreenshot(ExpectedScene(WindowsFromTable(), *run.machine), run.shot(1),
                                    PointerMask(580, 125)),
              "");
}

TEST(DesktopProgram, TheLeftEdgePointOfAThirtyPixelWindowResizesBottomLeft) {
    // First the bottom edge up to make window 1 thirty pixels high, then a press at (L-2, T+15).
    Scenario run(PressAt(200, 302) + MoveTo(200, 82) + Release() + PressAt(48, 65) + MoveTo(38, 75) +
                 Release());
    EXPECT_EQ(desktop::resizeDirection, desktop::RESIZE_BOTTOM_LEFT);
    EXPECT_EQ(RectOf(1), (Rect{40, 450, 50, 90}));
}

TEST(DesktopProgram, DraggingAWindowByTheTitleBarMovesItWithTheMouse) {
    Scenario run(PressAt(200, 60) + MoveTo(250, 80) + MoveTo(300, 100) + Release() + MoveTo(300, 200) +
                 "screenshot\n");
    EXPECT_EQ(RectOf(1), (Rect{150, 550, 90, 340}));
    EXPECT_EQ(SavedRectOf(1), (Rect{50, 450, 50, 300})) << "a drag keeps the saved rectangle";
    EXPECT_EQ(desktop::activeWindow, 1);
    EXPECT_EQ(CompareWithScreenshot(ExpectedScene(WindowsFromTable(), *run.machine), run.shot(0),
                                    PointerMask(300, 200)),
              "");
    EXPECT_EQ(TextDiffers(run.shot(0), *run.machine, 308, 92, "A Window", 15, 1), "");
}

TEST(DesktopProgram, EscDuringADragIsReadOnlyAfterTheRelease) {
    Scenario run(PressAt(200, 60) + MoveTo(250, 80) + "key ESC\n" + SETTLE + MoveTo(300, 100) + Release() +
                 "wait 40\nscreenshot\n");
    EXPECT_EQ(RectOf(1), (Rect{150, 550, 90, 340})) << "the drag must follow the mouse until the release";
    EXPECT_TRUE(run.result.screenshots.empty()) << "the program must end right after the release";
    EXPECT_FALSE(run.result.forcedEnd);
    EXPECT_TRUE(run.inTextMode());
}

TEST(DesktopProgram, ResizingStopsAtTheMinimumsAndFollowsStraightBackOut) {
    // The right edge 350 pixels to the left, then 10 back.
    Scenario run(PressAt(452, 200) + MoveTo(102, 200) + "screenshot\n" + MoveTo(112, 200) + Release() +
                 // The top-left corner past both minimums, then 10 back on both axes.
                 PressAt(47, 47) + MoveTo(600, 400) + "screenshot\n" + MoveTo(590, 390) + Release() +
                 "screenshot\n");
    EXPECT_EQ(RectOf(1), (Rect{50, 154, 273, 300}));
    EXPECT_EQ(SavedRectOf(1), (Rect{50, 450, 50, 300}));
    ASSERT_EQ(run.result.screenshots.size(), 3u);
    // While held at the minimum: right = left + 94, and top = bottom - 17 with right and bottom
    // in place.  Build those scenes from the literal rectangles.
    auto scene = [&](Rect r1) {
        auto windows = StartupWindows();
        windows[2].left = r1.left;
        windows[2].right = r1.right;
        windows[2].top = r1.top;
        windows[2].bottom = r1.bottom;
        return ExpectedScene(windows, *run.machine);
    };
    // The pointer is not drawn while the button is held, so nothing is masked there.
    EXPECT_EQ(CompareWithScreenshot(scene({50, 144, 50, 300}), run.shot(0)), "");
    EXPECT_EQ(CompareWithScreenshot(scene({60, 154, 283, 300}), run.shot(1)), "");
    EXPECT_EQ(CompareWithScreenshot(scene({50, 154, 273, 300}), run.shot(2), PointerMask(590, 390)), "");
}

TEST(DesktopProgram, TheMaximiseButtonActsOnlyWhenReleasedOverIt) {
    // Window 1's maximise button is (433..450, 50..67).
    Scenario run(PressAt(441, 59) + "screenshot\n" + MoveTo(300, 200) + "screenshot\n" + Release() +
                 "screenshot\n" + PressAt(441, 59) + MoveTo(300, 200) + MoveTo(441, 59) + "screenshot\n" +
                 Release() + "screenshot\n");
    ASSERT_EQ(run.result.screenshots.size(), 5u);
    auto buttonIs = [&](const host::Screenshot& shot, Look look, const Mask& pointer) {
        Picture want;
        DrawLook(want, look, 433, 50);
        int differences = 0;
        for (int y = 50; y < 68; ++y)
            for (int x = 433; x <= 450; ++x)
                if (!pointer.contains(x, y)) differences += shot.index(x, y) != want.at(x, y);
        return differences;
    };
    EXPECT_EQ(buttonIs(run.shot(0), Look::MaximiseDown, PointerMask(441, 59)), 0);
    EXPECT_EQ(buttonIs(run.shot(1), Look::MaximiseUp, {}), 0) << "moved off: drawn up";
    EXPECT_EQ(buttonIs(run.shot(2), Look::MaximiseUp, {}), 0) << "released off: still up";
    EXPECT_EQ(buttonIs(run.shot(3), Look::MaximiseDown, PointerMask(441, 59)), 0) << "moved back: down again";
    // The first release changed nothing: the scene of the third picture is the start-up scene.
    EXPECT_EQ(CompareWithScreenshot(ExpectedScene(StartupWindows(), *run.machine), run.shot(2),
                                    PointerMask(300, 200)),
              "");
    EXPECT_EQ(RectOf(1), (Rect{0, 639, 0, 479}));
    EXPECT_EQ(SavedRectOf(1), (Rect{50, 450, 50, 300}));
    EXPECT_EQ(desktop::WindowTable[1].sizeState, desktop::WINDOW_MAXIMISED);
    EXPECT_EQ(CompareWithScreenshot(ExpectedScene(WindowsFromTable(), *run.machine), run.shot(4),
                                    PointerMask(441, 59)),
              "");
}

TEST(DesktopProgram, AMaximisedWindowShowsTheArrowIgnoresItsTitleBarRestoresAndMinimises) {
    std::string script = ClickAt(441, 59); // maximise window 1
    // Its edges and corners: the arrow everywhere.
    for (auto [x, y] : {std::pair{639, 200}, {0, 0}, {320, 479}, {0, 300}, {639, 479}})
        script += MoveTo(x, y);
    script += "screenshot\n";
    // A press on the title bar dragged away does nothing.
    script += PressAt(300, 5) + MoveTo(350, 60) + Release() + "screenshot\n";
    // The rightmost button restores, the maximise button maximises again.
    script += ClickAt(630, 5) + "screenshot\n" + ClickAt(441, 59);
    // The second button minimises; sizeState stays maximised.
    script += ClickAt(612, 5) + "screenshot\n";
    Scenario run(script, "svga", true);
    ASSERT_EQ(run.result.screenshots.size(), 4u);
    for (const Observation& o : run.observations)
        if (o.sizeState1 == desktop::WINDOW_MAXIMISED) {
            EXPECT_EQ(o.shape, 1);
        }
    EXPECT_EQ(
        CompareWithScreenshot(ExpectedScene({{1, 0, 639, 0, 479, "A Window", true, true}}, *run.machine),
                              run.shot(0), PointerMask(639, 479)),
        "");
    EXPECT_EQ(
        CompareWithScreenshot(ExpectedScene({{1, 0, 639, 0, 479, "A Window", true, true}}, *run.machine),
                              run.shot(1), PointerMask(350, 60)),
        "")
        << "the title bar of a maximised window is inert";
    EXPECT_EQ(CompareWithScreenshot(ExpectedScene(StartupWindows(), *run.machine), run.shot(2),
                                    PointerMask(630, 5)),
              "");
    EXPECT_EQ(desktop::WindowTable[1].isMinimised, -1);
    EXPECT_EQ(desktop::WindowTable[1].sizeState, desktop::WINDOW_MAXIMISED);
    EXPECT_EQ(RectOf(1), (Rect{0, 639, 0, 479}));
    EXPECT_EQ(desktop::activeWindow, 1) << "a minimised window stays active";
    auto windows = StartupWindows();
    windows[2] = {1, 0, 639, 0, 479, "A Window", true, true, true};
    EXPECT_EQ(CompareWithScreenshot(ExpectedScene(windows, *run.machine), run.shot(3), PointerMask(612, 5)),
              "");
}

TEST(DesktopProgram, AMinimisedMaximisedWindowIsRestoredByAPressWhereItsRestoreButtonWas) {
    Scenario run(ClickAt(441, 59) + ClickAt(612, 5) + "key TAB\n" + SETTLE + "key TAB\n" + SETTLE +
                     "key TAB\n" + SETTLE + ClickAt(630, 5) + "screenshot\n",
                 "svga", true);
    EXPECT_EQ(run.activeSequence(), (std::vector<int16_t>{1, 2, 3, 1}));
    EXPECT_EQ(desktop::WindowTable[1].isMinimised, 0);
    EXPECT_EQ(desktop::WindowTable[1].sizeState, desktop::WINDOW_NORMAL);
    EXPECT_EQ(RectOf(1), (Rect{50, 450, 50, 300}));
    EXPECT_EQ(CompareWithScreenshot(ExpectedScene(WindowsFromTable(), *run.machine), run.shot(0),
                                    PointerMask(630, 5)),
              "");
}

TEST(DesktopProgram, MinimisedWindowsBecomeIconsWithOneOrTwoLineLabels) {
    // The minimise buttons of windows 1, 2 and 3, each reachable once the one above is an icon.
    Scenario run(ClickAt(422, 59) + ClickAt(472, 19) + ClickAt(572, 109) + MoveTo(320, 240) + "screenshot\n" +
                 "key TAB\n" + SETTLE + "screenshot\n");
    ASSERT_EQ(run.result.screenshots.size(), 2u);
    for (int w = 1; w <= 3; ++w) EXPECT_EQ(desktop::WindowTable[w].isMinimised, -1) << w;
    const host::Screenshot& three = run.shot(0);
    // Squares at x0 = 40, 115, 190 on y0 = 390.
    for (int x0 : {40, 115, 190}) {
        for (int y = 390; y <= 421; ++y)
            for (int x = x0; x <= x0 + 31; ++x) ASSERT_EQ(three.index(x, y), 119) << x << "," << y;
        EXPECT_EQ(three.index(x0 - 1, 390), 130);
    }
    // Labels: one line for "A Window" (shorter than 9), "Another" / "Window", and the split at
    // the blank at position 18; window 3 is active (blue), the others black.
    EXPECT_EQ(TextDiffers(three, *run.machine, 24, 422, "A Window", 15, 0), "");
    EXPECT_EQ(three.index(24, 438), 130) << "one line only";
    // Window 3's label box, painted later, covers the right part of window 2's label.
    EXPECT_EQ(TextDiffers(three, *run.machine, 103, 422, "Anot", 15, 0), "");
    EXPECT_EQ(TextDiffers(three, *run.machine, 107, 438, "Win", 15, 0), "");
    EXPECT_EQ(TextDiffers(three, *run.machine, 138, 422, "I wonder if I can", 15, 1), "");
    EXPECT_EQ(TextDiffers(three, *run.machine, 142, 438, "do 3 Windows????", 15, 1), "");
    EXPECT_EQ(three.index(138, 438), 1) << "the label box spans the longer line";
    EXPECT_EQ(three.index(274, 453), 1);
    EXPECT_EQ(three.index(275, 453), 130);
    EXPECT_EQ(CompareWithScreenshot(ExpectedScene(WindowsFromTable(), *run.machine), run.shot(1),
                                    PointerMask(320, 240)),
              "");
    // After TAB window 1 is active: its label turns blue, window 3's black.
    EXPECT_EQ(desktop::activeWindow, 1);
    EXPECT_EQ(TextDiffers(run.shot(1), *run.machine, 24, 422, "A Window", 15, 1), "");
    EXPECT_EQ(TextDiffers(run.shot(1), *run.machine, 138, 422, "I wonder if I can", 15, 0), "");
}

// Start-up failures: each profile ends the program with its message and the fatal exit code.
TEST(DesktopProgram, StartupFailuresOfEachProfile) {
    struct Case {
        const char* profile;
        const char* message;
        bool textMode;
    } cases[] = {
        {"small-ems", "Error:Out of expanded memory", false}, // not enough pages in all (87h)
        {"busy-ems", "Error:Out of expanded memory", false},  // not enough free: AllocateEms gives 0
        {"no-ems", "Error:Out of expanded memory", false},    // no driver answers at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        Scenario run("wait 40\nscreenshot\n", c.profile);
        EXPECT_EQ(run.result.printedLines, (std::vector<std::string>{c.message}));
        EXPECT_EQ(run.result.exitCode, platform::FATAL_EXIT_CODE);
        EXPECT_FALSE(run.result.forcedEnd);
        EXPECT_TRUE(run.result.screenshots.empty()) << "the program ends at start-up";
        EXPECT_EQ(run.inTextMode(), c.textMode);
        // The graphics mode is still set, but the end screen is the text page with the message.
        EXPECT_EQ(testing_support::ReadTextRow(run.result.endScreen, run.machine->video().font(16), 0),
                  c.message);
        // Nothing was drawn: not the desktop, not a window.
        const auto screen = VisibleScreen(*run.machine);
        EXPECT_EQ(std::count(screen.begin(), screen.end(), uint8_t(130)), 0);
        if (run.machine->ems().present()) {
            EXPECT_EQ(run.machine->ems().freePages() + run.machine->profile().emsPagesInUse,
                      run.machine->ems().totalPages());
        }
    }
}

TEST(DesktopProgram, WithoutVesaItSaysSoWaitsForAKeyAndReturnsToTextMode) {
    // The screenshot can only be taken while the program waits for the key that follows it.
    Scenario run("screenshot\nkey SPACE\nwait 40\nscreenshot\n", "vga-only");
    EXPECT_EQ(run.result.printedLines, (std::vector<std::string>{"VESA not supported"}));
    EXPECT_EQ(run.result.screenshots.size(), 1u);
    EXPECT_TRUE(run.machine->keyboard().empty()) << "the key was taken by the wait";
    EXPECT_TRUE(run.inTextMode());
    EXPECT_EQ(run.result.exitCode, platform::FATAL_EXIT_CODE);
    EXPECT_FALSE(run.result.forcedEnd);
    EXPECT_EQ(testing_support::ReadTextRow(run.shot(0), run.machine->video().font(16), 0),
              "VESA not supported");
}

TEST(DesktopProgram, WithoutAMouseTheDesktopStartsAndTabAndEscWork) {
    Scenario run("wait 40\nkey TAB\n" + std::string(SETTLE) + "screenshot\nkey TAB\n" + SETTLE +
                     "key ESC\nwait 40\nscreenshot\n",
                 "no-mouse", true);
    ASSERT_EQ(run.result.screenshots.size(), 1u) << "ESC ends the program before the second screenshot";
    EXPECT_EQ(run.activeSequence(), (std::vector<int16_t>{1, 2, 3}));
    EXPECT_EQ(CompareWithScreenshot(
                  ExpectedScene(std::vector<ExpectedWindow>{StartupWindows()[0],
                                                            StartupWindows()[2],
                                                            {2, 10, 500, 10, 200, "Another Window", true}},
                                *run.machine),
                  run.shot(0), PointerMask(0, 0)),
              "");
    EXPECT_TRUE(run.result.printedLines.empty());
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_FALSE(run.result.forcedEnd);
    EXPECT_TRUE(run.inTextMode());
    EXPECT_EQ(run.machine->ems().freePages(), run.machine->ems().totalPages());
}

} // namespace
