// Scripts paced by what the program has taken in, on the desktop itself and on small loops: waits
// change no final screen, a move is never seen half (old x with new y), a click needs no wait, and a
// screenshot after a move shows the pointer.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "desktop/buttons.h"
#include "desktop/move_resize.h"
#include "desktop/pointer.h"
#include "desktop/windows.h"
#include "gfx/state.h"
#include "host/headless.h"
#include "host/settling.h"
#include "images/ems_screen.h"
#include "images/image_blocks.h"
#include "platform/platform.h"
#include "tests/support/test_machine.h"
#include "video/mode_select.h"

namespace {

void ResetDesktop() {
    gfx::ResetLibraryState();
    video::ResetVideoState();
    images::ResetEmsTables();
    desktop::ResetDesktopState();
}

struct Rect {
    int16_t left, right, top, bottom;
    bool operator==(const Rect&) const = default;
};

// What a desktop run leaves: the end screen and the window table.
struct DesktopEnd {
    host::Screenshot screen;
    std::array<Rect, 4> rects{};
    std::array<int16_t, 4> stack{}, minimised{}, sizeState{};
    int16_t active = 0, shape = 0;
    bool sameAs(const DesktopEnd& o) const {
        return screen.pixels == o.screen.pixels && screen.palette == o.screen.palette && rects == o.rects &&
               stack == o.stack && minimised == o.minimised && sizeState == o.sizeState &&
               active == o.active && shape == o.shape;
    }
};

DesktopEnd RunDesktop(const std::string& script) {
    testing_support::TestMachine pc;
    host::HeadlessResult r = host::RunHeadless(*pc, script, desktop::RunDesktop, ResetDesktop);
    DesktopEnd end;
    end.screen = r.endScreen;
    for (int w = 1; w <= 3; ++w) {
        const desktop::WindowRecord& record = desktop::WindowTable[w];
        end.rects[size_t(w)] = {record.left, record.right, record.top, record.bottom};
        end.stack[size_t(w)] = desktop::WindowStack[w];
        end.minimised[size_t(w)] = record.isMinimised;
        end.sizeState[size_t(w)] = record.sizeState;
    }
    end.active = desktop::activeWindow;
    end.shape = desktop::currentShape;
    return end;
}

std::string Joined(const std::vector<std::string>& lines, const std::string& between) {
    std::string script;
    for (size_t i = 0; i < lines.size(); ++i) script += (i ? between : "") + lines[i] + "\n";
    return script;
}

constexpr Rect START_1{50, 450, 50, 300};

struct DesktopCase {
    const char* name;
    std::vector<std::string> lines;
    bool (*effect)(const DesktopEnd&); // what the script must have done
};

const DesktopCase DESKTOP_CASES[] = {
    {"minimise by click", {"move 422 59", "click"}, [](const DesktopEnd& e) { return e.minimised[1] == -1; }},
    {"maximise, restore",
     {"move 441 59", "click", "move 630 9", "click"},
     [](const DesktopEnd& e) { return e.rects[1] == START_1 && e.sizeState[1] == desktop::WINDOW_NORMAL; }},
    {"TAB twice",
     {"key TAB", "key TAB"},
     [](const DesktopEnd& e) { return e.active == 3 && e.stack[1] == 3; }},
    {"drag",
     {"drag 200 60 300 100"},
     [](const DesktopEnd& e) {
         return e.rects[1] == Rect{150, 550, 90, 340};
     }},
    {"resize the right edge",
     {"drag 452 150 352 150 4"},
     [](const DesktopEnd& e) {
         return e.rects[1] == Rect{50, 350, 50, 300};
     }},
    {"pointer on an edge",
     {"move 300 300", "move 452 150"},
     [](const DesktopEnd& e) { return e.shape == 3; }},
    {"keys during a drag",
     {"move 200 60", "press", "key TAB", "move 260 80", "key TAB", "move 300 100", "release"},
     [](const DesktopEnd& e) {
         return e.rects[1] == Rect{150, 550, 90, 340} && e.active == 3;
     }},
    // The keys wait until the release; the click comes once the desktop has read them all.
    {"many keys during a press, a click after",
     {"move 200 300", "move 200 60", "press", "key TAB", "key TAB", "key TAB", "key TAB", "key TAB", "key TAB",
      "key TAB", "key TAB", "key TAB", "key TAB", "key TAB", "key TAB", "release", "move 300 280", "click"},
     [](const DesktopEnd& e) {
         return e.active == 1 && e.stack == (std::array<int16_t, 4>{0, 1, 3, 2});
     }},
};

TEST(Pacing, WaitsBetweenStepsChangeNoFinalScreen) {
    for (const DesktopCase& c : DESKTOP_CASES) {
        SCOPED_TRACE(c.name);
        DesktopEnd plain = RunDesktop(Joined(c.lines, ""));
        EXPECT_TRUE(c.effect(plain)) << "the script did not do what it says";
        EXPECT_TRUE(RunDesktop(Joined(c.lines, "wait 500\n")).sameAs(plain)) << "generous waits";
        for (int n = 0; n <= 20; ++n) {
            const std::string wait = "wait " + std::to_string(n) + "\n";
            EXPECT_TRUE(RunDesktop(Joined(c.lines, wait)).sameAs(plain)) << "wait " << n << " everywhere";
            for (size_t gap = 1; gap < c.lines.size(); ++gap) {
                std::vector<std::string> lines = c.lines;
                lines.insert(lines.begin() + long(gap), wait.substr(0, wait.size() - 1));
                EXPECT_TRUE(RunDesktop(Joined(lines, "")).sameAs(plain))
                    << "wait " << n << " before line " << gap;
            }
        }
    }
}

TEST(Pacing, AClickOnEveryTitleBarButtonNeedsNoWait) {
    struct Case {
        int x, y;
        int window;
        bool maximise; // else minimise
    };
    const Case cases[] = {
        {422, 59, 1, false},  {441, 59, 1, true},  // "A Window", on top
        {472, 19, 2, false},  {491, 19, 2, true},  // "Another Window": the press raises it first
        {572, 108, 3, false}, {591, 108, 3, true}, // the third, raised the same way
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "click at " << c.x << ", " << c.y);
        const std::string move = "move " + std::to_string(c.x) + " " + std::to_string(c.y) + "\n";
        DesktopEnd end = RunDesktop(move + "click\n");
        const size_t w = size_t(c.window);
        EXPECT_EQ(end.active, c.window);
        if (c.maximise) {
            EXPECT_EQ(end.sizeState[w], desktop::WINDOW_MAXIMISED);
            EXPECT_EQ(end.rects[w], (Rect{0, 639, 0, 479}));
        } else {
            EXPECT_EQ(end.minimised[w], -1);
        }
        EXPECT_TRUE(RunDesktop(move + "wait 100\npress\nwait 100\nrelease\nwait 100\n").sameAs(end));
    }
}

TEST(Pacing, TheMinimiseButtonOfAWindowBelowWorksAfterAnyWait) {
    // "Another Window" lies below "A Window"; the press raises it, the release minimises it.
    for (int w = 0; w <= 16; ++w) {
        DesktopEnd end = RunDesktop("move 481 19\nwait " + std::to_string(w) + "\nclick\n");
        EXPECT_EQ(end.minimised[2], -1) << "wait " << w;
        EXPECT_EQ(end.active, 2) << "wait " << w;
        EXPECT_EQ(end.stack[1], 2) << "wait " << w;
    }
}

TEST(Pacing, AScreenshotAfterAMoveShowsThePointer) {
    // The arrow's outline is black down its left column and white inside: (0, 5) is 0, (2, 5) is 15.
    const std::array<std::array<int, 2>, 5> places{{{550, 400}, {200, 200}, {5, 470}, {630, 10}, {320, 240}}};
    for (auto [x, y] : places) {
        SCOPED_TRACE(testing::Message() << "move " << x << " " << y);
        testing_support::TestMachine pc;
        std::string script = "move " + std::to_string(x) + " " + std::to_string(y) + "\nscreenshot\n";
        host::HeadlessResult r = host::RunHeadless(*pc, script, desktop::RunDesktop, ResetDesktop);
        ASSERT_EQ(r.screenshots.size(), 1u);
        EXPECT_EQ(r.screenshots[0].index(x, y + 5), 0);
        EXPECT_EQ(r.screenshots[0].index(x + 2, y + 5), 15);
    }
}

TEST(Pacing, AHeldMoveNeverRaisesAWindowByAHalfAppliedPosition) {
    // Held from (550, 300) to (620, 120), both over the desktop; (550, 120), old x with new y, lies
    // in the third window, which a half-seen move would raise.  Whatever the phase of the step
    // among the loop's six polls, nothing is raised.
    for (int n = 0; n <= 12; ++n) {
        DesktopEnd end =
            RunDesktop("move 550 300\npress\nwait " + std::to_string(n) + "\nmove 620 120\nrelease\n");
        EXPECT_EQ(end.stack, (std::array<int16_t, 4>{0, 1, 2, 3})) << "wait " << n;
        EXPECT_EQ(end.active, 1) << "wait " << n;
    }
}

TEST(SettlePolls, SpanTwoPassesOfEveryLoopOfTheDesktop) {
    // One pass of each loop, the button up: the polls it makes.
    struct Case {
        const char* loop;
        std::function<void()> pass;
        int polls;
    };
    int16_t x = 200, y = 60;
    const Case cases[] = {
        {"event loop", [] { desktop::RunEventLoopIteration(); }, 6},
        {"drag", [&] { desktop::DragWindow(x, y, 1); }, 3},
        {"resize", [&] { desktop::ResizeWindow(x, y, desktop::RESIZE_RIGHT, 1); }, 3},
        {"maximise button", [] { desktop::TrackMaximiseButton(1); }, 5},
        {"restore button", [] { desktop::TrackRestoreButton(1); }, 5},
        {"minimise button", [] { desktop::TrackMinimiseButton(1); }, 5},
    };
    for (const Case& c : cases) {
        testing_support::TestMachine pc;
        ResetDesktop();
        desktop::ReservePointerBuffers(images::ImageSize(16, 20));
        desktop::StartDesktop();
        const machine::Statistics& s = pc->statistics();
        uint64_t before = s.mousePolls + s.keyboardPolls;
        c.pass();
        int polls = int(s.mousePolls + s.keyboardPolls - before);
        EXPECT_EQ(polls, c.polls) << c.loop;
        EXPECT_LE(2 * polls, host::SETTLE_POLLS) << c.loop;
    }
}

// Small programs with the loop shapes of the desktop: the position read as x and y in separate
// requests, further polls, and drawing (requests) between polls.
struct Reading {
    int x, y;
};
using Loop = void (*)(std::vector<Reading>&);

int16_t MouseRegister(bool x) {
    platform::RegisterRecord r;
    r.ax = 3;
    platform::CallInterrupt(0x33, r, r);
    return int16_t(x ? r.cx : r.dx);
}

void Draw() {
    platform::RegisterRecord r;
    r.ax = 0x4200; // page counts: a request that changes nothing
    platform::CallInterrupt(0x67, r, r);
}

void EventLoop(std::vector<Reading>& seen) { // x y x y key button
    for (int i = 0; i < 120; ++i) {
        int x = MouseRegister(true), y = MouseRegister(false);
        seen.push_back({x, y});
        x = MouseRegister(true), y = MouseRegister(false);
        seen.push_back({x, y});
        platform::ReadKey();
        MouseRegister(true);
    }
}

void DragLoop(std::vector<Reading>& seen) { // x y (redraw) button
    for (int i = 0; i < 240; ++i) {
        int x = MouseRegister(true), y = MouseRegister(false);
        seen.push_back({x, y});
        Draw();
        MouseRegister(true);
    }
}

void KeyFirstLoop(std::vector<Reading>& seen) { // key x y (draw) x y
    for (int i = 0; i < 150; ++i) {
        platform::ReadKey();
        int x = MouseRegister(true), y = MouseRegister(false);
        seen.push_back({x, y});
        Draw();
        x = MouseRegister(true), y = MouseRegister(false);
        seen.push_back({x, y});
    }
}

TEST(Pacing, AMoveIsSeenWholeAtEveryPhase) {
    struct Case {
        const char* name;
        Loop loop;
    };
    const Case loops[] = {{"event loop", EventLoop}, {"drag loop", DragLoop}, {"key first", KeyFirstLoop}};
    for (const Case& c : loops)
        for (int n = 0; n <= 20; ++n) {
            SCOPED_TRACE(testing::Message() << c.name << ", wait " << n);
            testing_support::TestMachine pc;
            std::vector<Reading> seen;
            auto program = [&] {
                platform::RegisterRecord r;
                r.ax = 0x4F02, r.bx = 0x101; // 640 x 480 x 8
                platform::CallInterrupt(0x10, r, r);
                r.ax = 7, r.cx = 0, r.dx = 5112; // 8 units a pixel
                platform::CallInterrupt(0x33, r, r);
                r.ax = 8, r.cx = 0, r.dx = 3832;
                platform::CallInterrupt(0x33, r, r);
                c.loop(seen);
            };
            std::string wait = "wait " + std::to_string(n) + "\n";
            host::RunHeadless(*pc, "move 100 100\n" + wait + "move 300 200\n" + wait + "move 500 400\n",
                              program);
            ASSERT_FALSE(seen.empty());
            const Reading start = seen[0];
            int moves = 0;
            for (size_t i = 0; i < seen.size(); ++i) {
                const Reading& r = seen[i];
                auto is = [&r](Reading p) { return r.x == p.x && r.y == p.y; };
                EXPECT_TRUE(is(start) || is({800, 800}) || is({2400, 1600}) || is({4000, 3200}))
                    << "reading " << i << ": " << r.x << ", " << r.y;
                moves += i > 0 && !(r.x == seen[i - 1].x && r.y == seen[i - 1].y);
            }
            EXPECT_EQ(moves, 3) << "every move arrives, once";
        }
}

} // namespace
