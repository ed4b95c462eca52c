// The window host on SDL's dummy display: host events reach the program one step at a time when it
// has settled, each move seen whole, and the recorded session replays headless to the same input.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "host/headless.h"
#include "host/window.h"
#include "platform/platform.h"
#include "tests/support/test_machine.h"

namespace {

struct State {
    int x, y, buttons;
    bool operator==(const State&) const = default;
};

uint16_t Mouse(int which) {
    platform::RegisterRecord r;
    r.ax = 3;
    platform::CallInterrupt(0x33, r, r);
    return which == 0 ? r.cx : which == 1 ? r.dx : r.bx;
}

void PushButton(uint32_t type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x, e.button.y = y;
    SDL_PushEvent(&e);
}

// A loop shaped like the desktop's (x, y, key, button), ending at ESC.  `live`: it gives the host
// its input as SDL events, and closes the window once it has seen the last move.
void Loop(bool live, std::vector<State>& seen) {
    platform::RegisterRecord r;
    r.ax = 0x4F02, r.bx = 0x101;
    platform::CallInterrupt(0x10, r, r);
    r.ax = 7, r.cx = 0, r.dx = 5112;
    platform::CallInterrupt(0x33, r, r);
    r.ax = 8, r.cx = 0, r.dx = 3832;
    platform::CallInterrupt(0x33, r, r);
    bool closing = false;
    for (int i = 0; i < 3000; ++i) {
        // By now the window has been sized to the 640 x 480 screen, one window pixel a pixel.
        if (live && i == 30) {
            SDL_Event motion{};
            motion.type = SDL_MOUSEMOTION;
            motion.motion.x = 100, motion.motion.y = 50;
            SDL_PushEvent(&motion);
            PushButton(SDL_MOUSEBUTTONDOWN, 100, 50);
            PushButton(SDL_MOUSEBUTTONUP, 100, 50);
            motion.motion.x = 300, motion.motion.y = 200;
            SDL_PushEvent(&motion);
        }
        State s{int16_t(Mouse(0)), int16_t(Mouse(1)), 0};
        int16_t key = platform::ReadKey();
        s.buttons = Mouse(2);
        if (seen.empty() || !(seen.back() == s)) seen.push_back(s);
        if (key == 0x1B) return;
        if (live && !closing && s.x == 2400 && s.y == 1600) {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            closing = true;
        }
    }
}

TEST(Window, HostEventsArriveOneStepAtATimeAndTheRecordingReplaysThem) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    testing_support::TestMachine live;
    std::filesystem::path recording = live.drive / "session.txt";
    host::WindowOptions options;
    options.recordPath = recording;
    std::vector<State> seenLive;
    host::WindowResult result = host::RunWindow(
        *live, [&] { Loop(true, seenLive); }, {}, options);
    ASSERT_TRUE(result.opened) << result.error;
    EXPECT_FALSE(result.forcedEnd);
    // The press and the release each came in a pass of their own, at the position given first.
    ASSERT_GE(seenLive.size(), 4u);
    const std::vector<State> expected{{800, 400, 0}, {800, 400, 1}, {800, 400, 0}, {2400, 1600, 0}};
    EXPECT_EQ(std::vector<State>(seenLive.end() - 4, seenLive.end()), expected);

    std::ifstream in(recording);
    std::stringstream script;
    script << in.rdbuf();
    EXPECT_EQ(script.str(), "# input script recorded by the window host\nmove 100 50\npress left\nrelease "
                            "left\nmove 300 200\n");
    testing_support::TestMachine replay;
    std::vector<State> seenReplay;
    host::RunHeadless(*replay, script.str(), [&] { Loop(false, seenReplay); });
    EXPECT_EQ(seenReplay, seenLive);
}

} // namespace

namespace {

// A program that draws in mode 13h, waits for ESC from the window's keyboard and goes back to
// text mode, printing `message` there if it is set.
void DrawThenLeaveOnEsc(const char* message) {
    platform::RegisterRecord r;
    r.ax = 0x0013;
    platform::CallInterrupt(0x10, r, r);
    platform::PokeByte(0xA000, 0, 42);
    for (int i = 0; i < 100000; ++i) {
        if (i == 50) {
            SDL_Event key{};
            key.type = SDL_KEYDOWN;
            key.key.keysym.sym = SDLK_ESCAPE;
            SDL_PushEvent(&key);
        }
        if (platform::ReadKey() == 0x1B) break;
    }
    r.ax = 0x0003;
    platform::CallInterrupt(0x10, r, r);
    if (message) {
        platform::PrintLine(message);
        // The message stays up until a key: give it one.
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.keysym.sym = SDLK_a;
        SDL_PushEvent(&key);
    }
}

TEST(Window, TheEndScreenshotAfterEscIsTheLastGraphicsScreenUnlessAMessageWasPrinted) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    for (const char* message : {static_cast<const char*>(nullptr), "it failed"}) {
        SCOPED_TRACE(message ? message : "no message");
        testing_support::TestMachine pc;
        host::WindowOptions options;
        options.screenshotPath = pc.drive / "end.png";
        host::WindowResult result = host::RunWindow(
            *pc, [&] { DrawThenLeaveOnEsc(message); }, {}, options);
        ASSERT_TRUE(result.opened) << result.error;
        host::Screenshot shot = host::ReadPng(options.screenshotPath);
        if (!message) {
            EXPECT_TRUE(shot.indexed);
            EXPECT_EQ(shot.width, 320);
            EXPECT_EQ(shot.height, 200);
            EXPECT_EQ(shot.index(0, 0), 42);
        } else {
            EXPECT_FALSE(shot.indexed) << "the text screen with the message";
            EXPECT_EQ(shot.width, 720);
            EXPECT_EQ(shot.height, 400);
        }
    }
}

} // namespace

namespace {

struct MickeyCase {
    int minimum, maximum, pixels;
    bool vertical;
    double unitsPerPixel; // what one host pixel must move the pointer, in driver units
};

// The default relative speed: one host pixel moves the pointer one screen pixel, across and down,
// whatever the range (the driver moves 8 units per 8 mickeys across and per 16 down).
TEST(Window, TheDefaultMouseSpeedMovesOneScreenPixelPerHostPixel) {
    const MickeyCase cases[] = {
        {0, 639, 640, false, 1}, {0, 479, 480, true, 1},  {0, 5112, 640, false, 8},
        {0, 3832, 480, true, 8}, {0, 638, 320, false, 2}, {100, 299, 200, true, 1},
    };
    const float coefficient =
        machine::MouseDriver::SpeedCoefficient(machine::MouseDriver::DEFAULT_SENSITIVITY);
    for (const MickeyCase& c : cases) {
        double mickeys = host::DefaultMickeys(c.minimum, c.maximum, c.pixels, c.vertical);
        double units = mickeys * (c.vertical ? 8.0 / 16.0 : 1.0) * coefficient;
        EXPECT_NEAR(units, c.unitsPerPixel, 1e-6) << c.minimum << ".." << c.maximum << " over " << c.pixels;
    }
    EXPECT_GT(host::DefaultMickeys(0, 0, 1, false), 0) << "a one-pixel screen still moves";
}

} // namespace

namespace {

// A script replayed in the window reaches the program as it does headless, its screenshot without
// a path is numbered beside it, and the window stays open afterwards until it is closed.
TEST(Window, AScriptPlaysInTheWindowAndTheWindowStaysOpenAfterIt) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    testing_support::TestMachine pc;
    host::WindowOptions options;
    options.scriptPath = pc.drive / "watch.txt";
    options.script = host::ParseScript("move 100 50\nclick\nwait 3\nscreenshot\nmove 300 200\n");
    std::vector<State> seen;
    int passesAfterScript = 0;
    std::string titleDuring, titleAfter;
    host::WindowResult result = host::RunWindow(
        *pc,
        [&] {
            if (SDL_Window* w = SDL_GetWindowFromID(1)) titleDuring = SDL_GetWindowTitle(w);
            platform::RegisterRecord r;
            r.ax = 0x4F02, r.bx = 0x101;
            platform::CallInterrupt(0x10, r, r);
            r.ax = 7, r.cx = 0, r.dx = 639;
            platform::CallInterrupt(0x33, r, r);
            r.ax = 8, r.cx = 0, r.dx = 479;
            platform::CallInterrupt(0x33, r, r);
            for (int i = 0; i < 100000; ++i) {
                State s{int16_t(Mouse(0)), int16_t(Mouse(1)), 0};
                int16_t key = platform::ReadKey();
                s.buttons = Mouse(2);
                if (seen.empty() || !(seen.back() == s)) seen.push_back(s);
                if (key == 0x1B) return;
                // The script is over: the window is still there, with nothing more to give, until
                // it is closed.
                if (s.x == 300 && s.y == 200 && ++passesAfterScript == 200) {
                    if (SDL_Window* w = SDL_GetWindowFromID(1)) titleAfter = SDL_GetWindowTitle(w);
                    SDL_Event quit{};
                    quit.type = SDL_QUIT;
                    SDL_PushEvent(&quit);
                }
            }
        },
        {}, options);
    ASSERT_TRUE(result.opened) << result.error;
    EXPECT_FALSE(result.forcedEnd);
    EXPECT_GE(passesAfterScript, 200) << "the window closed at the end of the script";
    EXPECT_EQ(titleDuring, "dosdesk - replaying watch.txt");
    EXPECT_EQ(titleAfter, "dosdesk - replay finished");
    ASSERT_GE(seen.size(), 4u);
    const std::vector<State> expected{{100, 50, 0}, {100, 50, 1}, {100, 50, 0}, {300, 200, 0}};
    EXPECT_EQ(std::vector<State>(seen.end() - 4, seen.end()), expected);
    host::Screenshot shot = host::ReadPng(pc.drive / "watch-1.png");
    EXPECT_EQ(shot.width, 640);
    EXPECT_EQ(shot.height, 480);
}

} // namespace

namespace {

// A loop that reads the position and the keyboard and, when `live`, moves the captured mouse 400
// host pixels at a time at 100 mickeys a pixel, then closes the window.
void RelativeLoop(bool live, std::vector<State>& seen) {
    platform::RegisterRecord r;
    r.ax = 7, r.cx = 0, r.dx = 32767;
    platform::CallInterrupt(0x33, r, r);
    r.ax = 8, r.cx = 0, r.dx = 32767;
    platform::CallInterrupt(0x33, r, r);
    for (int i = 0; i < 5000; ++i) {
        if (live && (i == 20 || i == 60)) {
            SDL_Event motion{};
            motion.type = SDL_MOUSEMOTION;
            motion.motion.xrel = i == 20 ? 400 : -300, motion.motion.yrel = i == 20 ? 100 : -500;
            SDL_PushEvent(&motion);
        }
        if (live && i == 120) {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
        State s{int16_t(Mouse(0)), int16_t(Mouse(1)), 0};
        if (seen.empty() || !(seen.back() == s)) seen.push_back(s);
        if (platform::ReadKey() == 0x1B) return;
    }
}

TEST(Window, AFastRelativeMotionIsRecordedSoThatItReplays) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    testing_support::TestMachine live;
    std::filesystem::path recording = live.drive / "session.txt";
    host::WindowOptions options;
    options.recordPath = recording;
    options.relativeMouse = true;
    options.mouseSpeed = 100;
    std::vector<State> seenLive;
    host::WindowResult result = host::RunWindow(
        *live, [&] { RelativeLoop(true, seenLive); }, {}, options);
    ASSERT_TRUE(result.opened) << result.error;
    ASSERT_GE(seenLive.size(), 3u) << "the motion never came";

    std::ifstream in(recording);
    std::stringstream script;
    script << in.rdbuf();
    std::vector<host::ScriptStep> steps;
    ASSERT_NO_THROW(steps = host::ParseScript(script.str())) << script.str();
    int64_t dx = 0, dy = 0;
    for (const host::ScriptStep& s : steps) dx += s.x, dy += s.y;
    EXPECT_EQ(dx, 10000);
    EXPECT_EQ(dy, -40000);
    testing_support::TestMachine replay;
    std::vector<State> seenReplay;
    host::RunHeadless(*replay, script.str(), [&] { RelativeLoop(false, seenReplay); });
    EXPECT_EQ(seenReplay, seenLive);
}

} // namespace
