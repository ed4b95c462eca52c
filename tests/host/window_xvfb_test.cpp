// The window host on a real X server (Xvfb), driven by xdotool as a user's mouse and keyboard: a
// press lands on the screen pixel under the host pointer whatever the window's size, Alt+Enter
// switches fullscreen without reaching the program, and the captured mouse moves as far down as
// across.  Skipped where Xvfb or xdotool is missing.
#include <gtest/gtest.h>

#include <SDL.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "host/host_keys.h"
#include "host/input_script.h"
#include "host/inspector.h"
#include "host/screenshot.h"
#include "host/window.h"
#include "host/window_geometry.h"
#include "platform/platform.h"
#include "tests/support/test_machine.h"
#include "tests/support/xvfb_server.h"

namespace {

// Asks the shell itself: `command -v` exits 0 when the name is found, and its output is thrown
// away. The name goes into the command line unquoted, so pass a plain word.
bool OnPath(const char* tool) {
    std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// An X server of its own for the test, on a free display number, stopped at the end.
struct Xvfb : test_support::XvfbServer {
    // The fullscreen tests compare the window with these two numbers, and the table of opening
    // sizes is worked out for them, down to the text of its notes. Change them together.
    static constexpr int WIDTH = 1280, HEIGHT = 1024;
    Xvfb() : XvfbServer(70, 50, 200, std::to_string(WIDTH) + "x" + std::to_string(HEIGHT) + "x24") {}
};

// One INT 33h call with the function in AX. Function 3 gives the position in CX and DX. Function 5
// gives button BX's press count in BX and the place of its last press in CX and DX; by the INT 33h
// convention, reading the count clears it.
platform::RegisterRecord Mouse(uint16_t function, uint16_t bx = 0) {
    platform::RegisterRecord r;
    r.ax = function, r.bx = bx;
    platform::CallInterrupt(0x33, r, r);
    return r;
}

// Blocks until xdotool has exited, and the program makes no requests meanwhile, so callers poll
// afterwards to see the effect. A failing command is reported with its text, but the test goes on.
void Xdotool(const std::string& arguments) {
    std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// Mode 101h (640 x 480) or 13h (320 x 200), with the driver's range `unitsPerPixel` a pixel (1:
// units are screen pixels).
host::Extent SetMode(uint16_t mode = 0x101, int unitsPerPixel = 1) {
    platform::RegisterRecord r;
    host::Extent screen{640, 480};
    if (mode == 0x13) {
        r.ax = 0x0013;
        screen = {320, 200};
    } else {
        r.ax = 0x4F02, r.bx = mode;
    }
    platform::CallInterrupt(0x10, r, r);
    // Mode 13h reports x in even units (two a pixel), as the driver's granularity there has it.
    int across = mode == 0x13 ? 2 * unitsPerPixel : unitsPerPixel;
    // The range runs from 0 to the last pixel: 639 by 479 in mode 101h, and 319 * 2 = 638 by 199
    // in mode 13h at one unit a pixel. The registers are filled anew before each call because the
    // answer is written back into `r`.
    r.ax = 7, r.cx = 0, r.dx = uint16_t((screen.width - 1) * across);
    platform::CallInterrupt(0x33, r, r);
    r.ax = 8, r.cx = 0, r.dx = uint16_t((screen.height - 1) * unitsPerPixel);
    platform::CallInterrupt(0x33, r, r);
    return screen;
}

// PollUntil writes both of these. A test zeroes `keysRead` just before the stretch it checks;
// `escRead` stays set once an ESC was seen, until CloseWindow clears it.
int keysRead = 0;
bool escRead = false;

// Polls as the desktop does (x, y, key, button) until `done` or about 5 seconds; counts the keys.
bool PollUntil(const std::function<bool()>& done, uint32_t ms = 5000) {
    // Unsigned subtraction keeps the elapsed time right even if the tick counter wraps.
    uint32_t start = SDL_GetTicks();
    while (SDL_GetTicks() - start < ms) {
        Mouse(3);
        // -1 means no key was waiting. A key read here is consumed, so it shows up afterwards only
        // in the count and, for ESC, in the flag.
        if (int16_t key = platform::ReadKey(); key != -1) ++keysRead, escRead |= key == 0x1B;
        Mouse(3);
        if (done()) return true;
    }
    // Time ran out. Callers that pass a condition which is never true use this as a fixed wait
    // that keeps making requests, which a plain sleep would not do.
    return false;
}

// Tries a range of ids instead of counting on the window being number 1, since this process opens
// several windows one after another. Gives null if none is found, so callers assert on it before
// use.
SDL_Window* TheWindow() {
    for (uint32_t id = 1; id < 16; ++id)
        if (SDL_Window* w = SDL_GetWindowFromID(id)) return w;
    return nullptr;
}

// Called as the last step inside the program, which then returns. The flag is cleared first so
// that an earlier ESC can't end the wait; the wait itself gives up after about 5 seconds.
void CloseWindow() {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    escRead = false;
    PollUntil([] { return escRead; }); // the host types ESC
}

// Starts a fresh X server for each test, so no window, focus or pointer position carries over from
// the one before. A skip in SetUp keeps the test body from running.
class WindowOnX : public testing::Test {
  protected:
    void SetUp() override {
        if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
        xvfb_ = std::make_unique<Xvfb>();
        if (!xvfb_->running()) GTEST_SKIP() << "Xvfb did not start";
    }
    // Also runs after a skipped SetUp, when the pointer may still be null; the reset then does
    // nothing.
    void TearDown() override { xvfb_.reset(); }
    std::unique_ptr<Xvfb> xvfb_;
};

struct PressCase {
    uint16_t mode;
    int width, height; // the window's drawable size
    int x, y;          // the host pixel pressed, inside the window
};

// Sizes the window, clicks one host pixel with xdotool and compares the press the driver reports
// with the pixel that PlacePicture and ScreenPixelUnder work out. For 640 x 480 in a 1000 x 600
// window the picture sits at (180, 60), so host pixel (819, 539) is screen pixel (639, 479), and
// (10, 300) on the left bar counts as (0, 240). In a 500 x 500 window the picture is 500 x 375
// from row 62, so its last row is 436.
TEST_F(WindowOnX, APressLandsOnTheScreenPixelUnderItAtEverySize) {
    const PressCase cases[] = {
        {0x101, 640, 480, 0, 0},
        {0x101, 640, 480, 639, 479},
        {0x101, 640, 480, 317, 211}, // scale 1
        {0x101, 1280, 960, 1, 1},
        {0x101, 1280, 960, 1279, 959},
        {0x101, 1280, 960, 633, 421}, // scale 2
        {0x101, 1000, 600, 180, 60},
        {0x101, 1000, 600, 819, 539},
        {0x101, 1000, 600, 10, 300}, // pillarboxed
        {0x101, 500, 500, 0, 62},
        {0x101, 500, 500, 499, 436},
        {0x101, 500, 500, 250, 250}, // smaller
        // 320 x 200 shown at 4:3 (320 x 240 a scale): 2.4 host rows a screen row at scale 2.
        {0x13, 640, 480, 0, 0},
        {0x13, 640, 480, 639, 479},
        {0x13, 640, 480, 321, 241},
        {0x13, 640, 480, 5, 2},
        {0x13, 640, 480, 5, 3},
        {0x13, 800, 500, 300, 250},
    };
    // One window and one machine per mode; the loop inside skips the cases of the other mode.
    for (uint16_t mode : {uint16_t(0x101), uint16_t(0x13)}) {
        testing_support::TestMachine pc;
        host::WindowOptions options;
        options.title = "xvfb-press";
        // The lambda is the program that runs in the window. An ASSERT that fails inside it leaves
        // the lambda, not the test.
        host::WindowResult result = host::RunWindow(
            *pc,
            [&] {
                host::Extent screen = SetMode(mode);
                host::Extent picture = host::PictureExtent(screen, host::PixelAspect::Monitor);
                SDL_Window* window = TheWindow();
                ASSERT_NE(window, nullptr);
                for (const PressCase& c : cases) {
                    if (c.mode != mode) continue;
                    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                                 std::to_string(c.x) + "," + std::to_string(c.y));
                    SDL_SetWindowSize(window, c.width, c.height);
                    SDL_SetWindowPosition(window, 0, 0); // all of it on the X screen
                    // The X server may carry out a resize or move some time after the call, so
                    // wait until both have taken effect. The position starts at -1 so that it
                    // can't match by accident.
                    ASSERT_TRUE(PollUntil([&] {
                        int w = 0, h = 0, x = -1, y = -1;
                        SDL_GetWindowSize(window, &w, &h);
                        SDL_GetWindowPosition(window, &x, &y);
                        return w == c.width && h == c.height && x == 0 && y == 0;
                    }));
                    PollUntil([] { return false; }, 300); // let the host see its new size
                    int left = 0, top = 0;
                    SDL_GetWindowPosition(window, &left, &top);
                    uint16_t pressesBefore = Mouse(5, 0).bx;
                    // xdotool counts from the corner of the X screen, hence the window's position
                    // is added. Moving and clicking in one command keeps them in order.
                    Xdotool("mousemove " + std::to_string(left + c.x) + " " + std::to_string(top + c.y) +
                            " click 1");
                    ASSERT_TRUE(PollUntil([&] { return Mouse(5, 0).bx != pressesBefore; }));
                    // Just the position is taken from this call; the poll above has already read
                    // the new press count.
                    platform::RegisterRecord press = Mouse(5, 0);
                    host::Placement shown = host::PlacePicture(picture, {c.width, c.height});
                    host::ScreenPoint expected = host::ScreenPixelUnder(shown, screen, c.x, c.y);
                    // 638 and 639 are the range ends that SetMode gave the driver for these modes.
                    // Down the screen a unit is one pixel in both, so the row is compared as it
                    // stands.
                    EXPECT_EQ(press.cx, host::PixelToDriverUnits(expected.x, 0, mode == 0x13 ? 638 : 639,
                                                                 screen.width));
                    EXPECT_EQ(press.dx, expected.y);
                }
                CloseWindow();
            },
            {}, options);
        ASSERT_TRUE(result.opened) << result.error;
    }
}

TEST_F(WindowOnX, AltEnterSwitchesFullscreenAndNeverReachesTheProgram) {
    testing_support::TestMachine pc;
    host::WindowOptions options;
    options.title = "xvfb-fullscreen";
    bool keyReached = false;
    host::WindowResult result = host::RunWindow(
        *pc,
        [&] {
            SetMode();
            SDL_Window* window = TheWindow();
            ASSERT_NE(window, nullptr);
            // The desktop flag is made of more than one bit and includes the plain fullscreen bit,
            // so the whole mask is compared; a nonzero test would accept the other kind of
            // fullscreen too.
            auto fullscreen = [window] {
                return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
                       SDL_WINDOW_FULLSCREEN_DESKTOP;
            };
            auto size = [window] {
                int w = 0, h = 0;
                SDL_GetWindowSize(window, &w, &h);
                return host::Extent{w, h};
            };
            EXPECT_FALSE(fullscreen());
            // Opened for the text screen (720 x 540 at 4:3), sized anew for the 640 x 480 mode.
            EXPECT_TRUE(PollUntil([&] { return size() == host::Extent{640, 480}; })) << "size for the mode";
            for (bool on : {true, false}) {
                int left = 0, top = 0;
                SDL_GetWindowPosition(window, &left, &top);
                // Puts the pointer inside the window before the key is sent, for a server that
                // gives the keyboard to the window under the pointer.
                Xdotool("mousemove " + std::to_string(left + 20) + " " + std::to_string(top + 20));
                Xdotool("key alt+Return");
                // Nothing has read the keyboard since the key was sent, so zeroing the count here
                // loses no key.
                keysRead = 0;
                EXPECT_TRUE(PollUntil([&] {
                    return fullscreen() == on &&
                           size() == (on ? host::Extent{Xvfb::WIDTH, Xvfb::HEIGHT} : host::Extent{640, 480});
                })) << (on ? "to fullscreen" : "back to the window")
                    << ": fullscreen " << fullscreen() << ", " << size().width << " x " << size().height;
                // The switch may show before a stray key would arrive, so keep reading a little
                // longer before looking at the count.
                PollUntil([] { return false; }, 300);
                keyReached |= keysRead != 0;
            }
            CloseWindow();
        },
        {}, options);
    ASSERT_TRUE(result.opened) << result.error;
    EXPECT_FALSE(keyReached) << "Alt+Enter reached the program";
}

// With speed 4, 10 host pixels make 40 mickeys on both axes: 40 pixels across, but 20 down.
struct SpeedCase {
    double speed; // 0: the default
    int hostPixels;
    int expectedX, expectedY; // screen pixels moved (driver units here)
};

TEST_F(WindowOnX, TheCapturedMouseMovesAsFarDownAsAcross) {
    // The default moves one screen pixel per host pixel on both axes; an explicit speed gives the
    // same mickeys on both, which the driver moves half as far down (16 mickeys per 8 pixels).
    // Xvfb accelerates pointer motion past 4 pixels twofold (xset q: 2/1, threshold 4), which
    // changes nothing here: the captured mouse reads the unaccelerated motion.
    const SpeedCase cases[] = {
        {0, 40, 40, 40}, {0, 7, 7, 7}, {4, 10, 40, 20}, {1, 10, 10, 5}, {0, 10, 10, 10}};
    for (const SpeedCase& c : cases) {
        SCOPED_TRACE("speed " + std::to_string(c.speed) + ", " + std::to_string(c.hostPixels) + " px");
        testing_support::TestMachine pc;
        host::WindowOptions options;
        options.title = "xvfb-relative";
        options.relativeMouse = true;
        options.mouseSpeed = c.speed;
        host::WindowResult result = host::RunWindow(
            *pc,
            [&] {
                SetMode();
                platform::RegisterRecord r;
                // Function 4 puts the pointer at (100, 100), far enough from the edges that the
                // largest move here, 40 pixels, is not cut off by the range.
                r.ax = 4, r.cx = 100, r.dx = 100;
                platform::CallInterrupt(0x33, r, r);
                PollUntil([] { return false; }, 300);
                platform::RegisterRecord before = Mouse(3);
                Xdotool("mousemove_relative -- " + std::to_string(c.hostPixels) + " " +
                        std::to_string(c.hostPixels));
                // The result is ignored on purpose: if the move falls short, the comparisons below
                // report the distance actually covered.
                PollUntil([&] {
                    platform::RegisterRecord now = Mouse(3);
                    return now.cx - before.cx == c.expectedX && now.dx - before.dx == c.expectedY;
                });
                platform::RegisterRecord after = Mouse(3);
                EXPECT_EQ(after.cx - before.cx, c.expectedX);
                EXPECT_EQ(after.dx - before.dx, c.expectedY);
                CloseWindow();
            },
            {}, options);
        ASSERT_TRUE(result.opened) << result.error;
    }
}

} // namespace

namespace {

struct OpeningCase {
    uint16_t mode; // 0: the text screen it starts in
    int scale;
    host::PixelAspect aspect;
    host::Extent expected; // on a 1280 x 1024 display with no window frame
    const char* note = ""; // on standard error: a reduced scale, said for the screen shown
};

// Scale 0 leaves the choice to the host: mode 13h opens doubled, while the text screen and mode
// 101h open at their own size. A scale that is too large drops to the largest whole one that fits:
// 320 x 240 at 5 needs 1600 x 1200, at 4 it needs 1280 x 960. For text even 2 is too wide (1440),
// which leaves 720 x 540.
TEST_F(WindowOnX, TheWindowTakesThePicturesShapeAndFitsTheDisplay) {
    const OpeningCase cases[] = {
        {0, 0, host::PixelAspect::Monitor, {720, 540}}, // 720 x 400 text at 4:3
        {0, 0, host::PixelAspect::Square, {720, 400}},
        {0x13, 0, host::PixelAspect::Monitor, {640, 480}}, // 320 x 240, twice
        {0x13, 0, host::PixelAspect::Square, {640, 400}},
        {0x13,
         5,
         host::PixelAspect::Monitor,
         {1280, 960}, // 5 does not fit: 4
         "xvfb-size: the 320 x 200 screen: scale 5 gives 1600 x 1200, larger than the usable display (1280 x "
         "1024): the window is 1280 x 960\n"},
        {0x101, 0, host::PixelAspect::Monitor, {640, 480}},
        {0x101,
         3,
         host::PixelAspect::Monitor,
         {1280, 960}, // 3 does not fit: 2
         "xvfb-size: the 640 x 480 screen: scale 3 gives 1920 x 1440, larger than the usable display (1280 x "
         "1024): the window is 1280 x 960\n"},
        {0,
         3,
         host::PixelAspect::Monitor,
         {720, 540}, // the text page stays: its own note
         "xvfb-size: the 720 x 400 screen: scale 3 gives 2160 x 1620, larger than the usable display (1280 x "
         "1024): the window is 720 x 540\n"},
    };
    for (const OpeningCase& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " scale " + std::to_string(c.scale));
        testing_support::TestMachine pc;
        host::WindowOptions options;
        options.title = "xvfb-size";
        options.scale = c.scale;
        options.aspect = c.aspect;
        host::Extent seen;
        // Paired with GetCapturedStderr right after the run and ahead of the ASSERT, so that no
        // early return leaves the capture open; gtest allows one at a time.
        testing::internal::CaptureStderr();
        host::WindowResult result = host::RunWindow(
            *pc,
            [&] {
                if (c.mode) SetMode(c.mode);
                SDL_Window* window = TheWindow();
                ASSERT_NE(window, nullptr);
                PollUntil(
                    [&] {
                        SDL_GetWindowSize(window, &seen.width, &seen.height);
                        return seen == c.expected;
                    },
                    2000);
                CloseWindow();
            },
            {}, options);
        // An exact match: in the cases that set a mode, it also shows that the text screen the
        // window starts with adds no note of its own.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.note);
        ASSERT_TRUE(result.opened) << result.error;
        EXPECT_EQ(seen.width, c.expected.width);
        EXPECT_EQ(seen.height, c.expected.height);
    }
}

// Follows one capture through release and recapture, reading SDL's relative mode for the host's
// side and the driver's position, press count and keys for the program's. The title carries the
// key summary while the mouse is captured and loses it on release.
TEST_F(WindowOnX, CtrlF10ReleasesTheMouseAndAClickCapturesItAgain) {
    testing_support::TestMachine pc;
    host::WindowOptions options;
    options.title = "xvfb-capture";
    options.relativeMouse = true;
    host::WindowResult result = host::RunWindow(
        *pc,
        [&] {
            SetMode();
            SDL_Window* window = TheWindow();
            ASSERT_NE(window, nullptr);
            auto title = [window] { return std::string(SDL_GetWindowTitle(window)); };
            EXPECT_TRUE(SDL_GetRelativeMouseMode());
            EXPECT_NE(title().find(host::HostKeySummary()), std::string::npos) << title();
            platform::RegisterRecord r;
            r.ax = 4, r.cx = 300, r.dx = 200;
            platform::CallInterrupt(0x33, r, r);

            keysRead = 0;
            Xdotool("key ctrl+F10");
            EXPECT_TRUE(PollUntil([] { return !SDL_GetRelativeMouseMode(); })) << "released";
            EXPECT_EQ(title().find(host::HostKeySummary()), std::string::npos) << title();
            Xdotool("mousemove_relative -- 25 25");
            // Nothing is expected to change, so there is no condition to wait for; this gives a
            // wrong motion time to arrive.
            PollUntil([] { return false; }, 300);
            EXPECT_EQ(Mouse(3).cx, 300) << "a released mouse moves nothing";
            EXPECT_EQ(Mouse(3).dx, 200);

            int left = 0, top = 0;
            SDL_GetWindowPosition(window, &left, &top);
            Xdotool("mousemove " + std::to_string(left + 100) + " " + std::to_string(top + 100) + " click 1");
            // The absolute move was made while the mouse was free, so the program's pointer must
            // still be at (300, 200). From there the 10 pixels sent below lead to (310, 210).
            EXPECT_TRUE(PollUntil([] { return SDL_GetRelativeMouseMode() == SDL_TRUE; })) << "captured again";
            PollUntil([] { return false; }, 300);
            EXPECT_EQ(Mouse(5, 0).bx, 0) << "the capturing click reached the program";
            EXPECT_EQ(Mouse(3).cx, 300);
            Xdotool("mousemove_relative -- 10 10");
            EXPECT_TRUE(PollUntil([] { return Mouse(3).cx == 310 && Mouse(3).dx == 210; }))
                << Mouse(3).cx << ", " << Mouse(3).dx;
            // Covers all keys since the count was zeroed before Ctrl+F10, and has to come before
            // CloseWindow, whose ESC is counted as well.
            EXPECT_EQ(keysRead, 0) << "Ctrl+F10 reached the program";
            CloseWindow();
        },
        {}, options);
    ASSERT_TRUE(result.opened) << result.error;
}

} // namespace

namespace {

TEST_F(WindowOnX, FullscreenFromTheStartAndBackToTheSizeOfTheScreenShown) {
    testing_support::TestMachine pc;
    host::WindowOptions options;
    options.title = "xvfb-fullscreen-start";
    options.fullscreen = true;
    host::WindowResult result = host::RunWindow(
        *pc,
        [&] {
            SDL_Window* window = TheWindow();
            ASSERT_NE(window, nullptr);
            auto size = [window] {
                host::Extent e;
                SDL_GetWindowSize(window, &e.width, &e.height);
                return e;
            };
            EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN);
            EXPECT_TRUE(PollUntil([&] { return size() == host::Extent{Xvfb::WIDTH, Xvfb::HEIGHT}; }));
            SetMode(); // 640 x 480 while fullscreen: the window stays as it is
            // A fixed wait, since the size is already the expected one and a poll for it would
            // succeed at once.
            PollUntil([] { return false; }, 300);
            EXPECT_EQ(size(), (host::Extent{Xvfb::WIDTH, Xvfb::HEIGHT}));
            Xdotool("mousemove 20 20 key alt+Return");
            // The window comes back at 640 x 480, the mode set while it was fullscreen, not at the
            // 720 x 540 of the text screen it started with.
            EXPECT_TRUE(PollUntil([&] {
                return size() == host::Extent{640, 480};
            })) << size().width
                << " x " << size().height;
            EXPECT_FALSE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN);
            CloseWindow();
        },
        {}, options);
    ASSERT_TRUE(result.opened) << result.error;
}

} // namespace

namespace {

// Processor time of this process over all its threads. Time spent asleep adds nothing, and neither
// do the shell and xdotool, which are processes of their own.
double CpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A break pauses the program inside the request it was about to make, and the window sleeps
// there: the keys step one request and continue, and never reach the program.
TEST_F(WindowOnX, ABreakPausesWithoutCpuAndTheKeysStepAndContinue) {
    testing_support::TestMachine pc;
    host::InspectorOptions inspecting;
    std::string error;
    inspecting.breaks.push_back(*host::ParseBreak("67h:40h", error));
    // The options hold just the address of the inspector, so it is declared ahead of the run and
    // outlives it.
    host::Inspector inspector(*pc, inspecting);
    host::WindowOptions options;
    options.title = "xvfb-pause";
    options.inspector = &inspector;
    host::WindowResult result = host::RunWindow(
        *pc,
        [&] {
            SetMode();
            SDL_Window* window = TheWindow();
            ASSERT_NE(window, nullptr);
            int left = 0, top = 0;
            SDL_GetWindowPosition(window, &left, &top);
            Xdotool("mousemove " + std::to_string(left + 50) + " " + std::to_string(top + 50));
            PollUntil([] { return false; }, 300);
            keysRead = 0;
            // The keys must come from a background shell, because the program will be stopped
            // inside CallInterrupt and can't send them itself. The trailing & lets `system` return
            // at once; Ctrl+S follows after about 1 second and Ctrl+P after about 2.
            ASSERT_EQ(
                std::system("(sleep 1; xdotool key ctrl+s; sleep 1; xdotool key ctrl+p) >/dev/null 2>&1 &"),
                0);
            const double cpu = CpuSeconds();
            const uint32_t start = SDL_GetTicks();
            const uint64_t before = inspector.requests();
            platform::RegisterRecord r;
            // AH is 40h, which together with interrupt 67h matches the break set above.
            r.ax = 0x4000;
            platform::CallInterrupt(0x67, r, r); // stops here until Ctrl+S
            // 900 and not 1000, because the clock was read slightly after the background shell had
            // started its sleep.
            EXPECT_GE(SDL_GetTicks() - start, 900u);
            EXPECT_EQ(inspector.stopReason(), "break on int 67h AH=40h");
            EXPECT_EQ(inspector.requests(), before + 1);
            // Ctrl+S let one request through, so the very next one stops. A poll or another
            // interrupt call placed between the two would take that stop and upset the counts.
            Mouse(3); // the step stops before this one, until Ctrl+P
            EXPECT_GE(SDL_GetTicks() - start, 1900u);
            EXPECT_EQ(inspector.stopReason(), "stepped one request");
            EXPECT_EQ(inspector.requests(), before + 2);
            // The two pauses last about 2 seconds together; a host that spun while waiting would
            // use far more than half a second of processor time.
            EXPECT_LT(CpuSeconds() - cpu, 0.5) << "the paused window should sleep";
            PollUntil([] { return false; }, 300);
            EXPECT_EQ(keysRead, 0) << "the inspector's keys reached the program";
            CloseWindow();
        },
        {}, options);
    ASSERT_TRUE(result.opened) << result.error;
}

} // namespace
