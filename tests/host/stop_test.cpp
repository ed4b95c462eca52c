// Programs that will not end are stopped, whatever they do: one that never polls and one that only
// reads what the mouse driver's event handler stored (no request at all), stopped by SIGTERM and
// SIGINT headless and by Ctrl+Q, the close button and SIGTERM in a window on a real X server, each
// within a second and with the status for a stop; and a program that ignores the end of its input
// ends with the status for that.  The programs run as processes of their own: this test binary,
// started again on a disabled test that runs one of them.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cursor/cursor.h"
#include "host/headless.h"
#include "host/program.h"
#include "host/stopping.h"
#include "platform/platform.h"
#include "tests/support/test_machine.h"
#include "tests/support/xvfb_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::RegisterRecord;

void SetMode13() {
    RegisterRecord r;
    r.ax = 0x0013;
    platform::CallInterrupt(0x10, r, r);
}

// Draws for ever and never reads the keyboard or the mouse.
void NeverPolls() {
    SetMode13();
    for (uint32_t i = 0;; ++i) {
        RegisterRecord r;
        r.ax = 0x0C00 | (i & 0xFF), r.cx = uint16_t(i % 320), r.dx = uint16_t(i / 320 % 200);
        platform::CallInterrupt(0x10, r, r);
    }
}

// Reads only the last mouse event the driver's handler stored: no request at all.
void MouseEventsOnly() {
    SetMode13();
    volatile int sink = 0;
    for (;;) sink = sink + cursor::GetMouseEventX() + cursor::GetMouseEventButtons();
}

// The child's side: runs the program DOSDESK_STOP_PROGRAM names with the arguments in
// DOSDESK_STOP_ARGUMENTS (blank-separated) and exits with its status.
TEST(StopChild, DISABLED_Run) {
    const char* which = std::getenv("DOSDESK_STOP_PROGRAM");
    if (!which) GTEST_SKIP();
    std::vector<std::string> words{"stoptest"};
    std::istringstream arguments(std::getenv("DOSDESK_STOP_ARGUMENTS"));
    for (std::string w; arguments >> w;) words.push_back(w);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    void (*program)() = std::string(which) == "never-polls" ? NeverPolls : MouseEventsOnly;
    int status = host::RunProgram(int(words.size()), argv.data(), "stoptest", program);
    std::fflush(nullptr);
    std::_Exit(status);
}

struct Child {
    pid_t pid = -1;
    std::filesystem::path errors;
};

Child Start(const std::string& program, const std::string& arguments, const std::filesystem::path& errors) {
    Child child;
    child.errors = errors;
    child.pid = ::fork();
    if (child.pid == 0) {
        ::setenv("DOSDESK_STOP_PROGRAM", program.c_str(), 1);
        ::setenv("DOSDESK_STOP_ARGUMENTS", arguments.c_str(), 1);
        std::freopen("/dev/null", "w", stdout);
        std::freopen(errors.c_str(), "w", stderr);
        ::execl("/proc/self/exe", "test_host", "--gtest_filter=StopChild.DISABLED_Run",
                "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return child;
}

// Waits up to `ms` for the child; its exit status, or -1 (then it is killed).
int Wait(const Child& child, int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    int status = 0;
    while (Clock::now() < until) {
        if (::waitpid(child.pid, &status, WNOHANG) == child.pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child.pid, SIGKILL);
    ::waitpid(child.pid, &status, 0);
    return -1;
}

std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Temporary {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("dosdesk-stop-" + std::to_string(::getpid()) + ".err");
    ~Temporary() { std::filesystem::remove(path); }
};

// Stops the child with `stop` once it has run a while; expects the stop's status within 1 s.
void ExpectStopped(const Child& child, const std::function<void()>& stop, const char* cause) {
    const auto start = Clock::now();
    stop();
    const int status = Wait(child, 5000);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(status, host::EXIT_STOPPED) << Read(child.errors);
    EXPECT_LT(took, 1000) << "ms to stop";
    EXPECT_NE(Read(child.errors).find(cause), std::string::npos) << Read(child.errors);
}

const char* const PROGRAMS[] = {"never-polls", "mouse-events-only"};

TEST(Stopping, SignalsStopAHeadlessProgramWhateverItDoes) {
    Temporary errors;
    for (const char* program : PROGRAMS)
        for (int signal : {SIGTERM, SIGINT}) {
            SCOPED_TRACE(std::string(program) + (signal == SIGTERM ? " SIGTERM" : " SIGINT"));
            Child child = Start(program, "--headless", errors.path);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ExpectStopped(
                child, [&] { ::kill(child.pid, signal); }, signal == SIGTERM ? "SIGTERM" : "SIGINT");
        }
}

TEST(Stopping, AProgramMakingNoRequestIsReportedAndStillStops) {
    Temporary errors;
    Child child = Start("mouse-events-only", "--headless", errors.path);
    std::this_thread::sleep_for(std::chrono::milliseconds(host::NO_REQUEST_REPORT_MS + 500));
    EXPECT_EQ(Read(errors.path),
              "stoptest: makes no request to the PC for 5 s; Ctrl+C or SIGTERM stops it\n");
    ExpectStopped(
        child, [&] { ::kill(child.pid, SIGTERM); }, "it made no request to the PC");
}

// A program that keeps polling after its script ended is stopped with a status of its own.
TEST(Stopping, AProgramThatIgnoresTheEndOfItsInputDoesNotEndWithZero) {
    testing_support::TestMachine pc;
    auto program = [] {
        for (;;) platform::ReadKey();
    };
    host::HeadlessResult result = host::RunHeadless(*pc, "key a\n", program);
    EXPECT_TRUE(result.forcedEnd);
    EXPECT_EQ(result.exitCode, host::EXIT_INPUT_IGNORED);
    EXPECT_NE(host::EXIT_INPUT_IGNORED, host::EXIT_STOPPED);
}

bool OnPath(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Output(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
        ::pclose(pipe);
    }
    return text;
}

// What a window manager sends for the close button: WM_DELETE_WINDOW, through libX11 loaded here.
void SendCloseButton(unsigned long window) {
    void* x11 = ::dlopen("libX11.so.6", RTLD_NOW);
    ASSERT_NE(x11, nullptr);
    auto open = reinterpret_cast<Display* (*)(const char*)>(::dlsym(x11, "XOpenDisplay"));
    auto atom = reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(::dlsym(x11, "XInternAtom"));
    auto send =
        reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(::dlsym(x11, "XSendEvent"));
    auto flush = reinterpret_cast<int (*)(Display*)>(::dlsym(x11, "XFlush"));
    auto close = reinterpret_cast<int (*)(Display*)>(::dlsym(x11, "XCloseDisplay"));
    Display* display = open(nullptr);
    ASSERT_NE(display, nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(atom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    send(display, window, False, NoEventMask, &event);
    flush(display);
    close(display);
}

class StoppingOnX : public testing::Test {
  protected:
    void SetUp() override {
        if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
        xvfb_ = std::make_unique<test_support::XvfbServer>(200, 50, 300, "1024x768x24");
        if (!xvfb_->running()) GTEST_SKIP() << "Xvfb did not start";
    }
    void TearDown() override {
        xvfb_.reset();
        ::unsetenv("SDL_VIDEODRIVER");
    }
    // The child's window, once it is shown.
    unsigned long WindowOf() {
        for (int i = 0; i < 100; ++i) {
            std::string id = Output("xdotool search --onlyvisible --name '^stoptest' 2>/dev/null | head -1");
            if (!id.empty()) return std::stoul(id);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return 0;
    }
    std::unique_ptr<test_support::XvfbServer> xvfb_;
};

TEST_F(StoppingOnX, CtrlQTheCloseButtonAndSigtermStopAWindowedProgramWhateverItDoes) {
    Temporary errors;
    for (const char* program : PROGRAMS)
        for (const char* way : {"Ctrl+Q", "the close button", "SIGTERM"}) {
            SCOPED_TRACE(std::string(program) + ", " + way);
            Child child = Start(program, "", errors.path);
            unsigned long window = WindowOf();
            ASSERT_NE(window, 0u) << Read(errors.path);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const std::string w = std::to_string(window);
            if (std::string(way) == "Ctrl+Q") {
                ASSERT_EQ(std::system(("xdotool mousemove --window " + w + " 20 20").c_str()), 0);
            }
            ExpectStopped(
                child,
                [&] {
                    if (std::string(way) == "Ctrl+Q")
                        std::system("xdotool key ctrl+q");
                    else if (std::string(way) == "SIGTERM")
                        ::kill(child.pid, SIGTERM);
                    else
                        SendCloseButton(window);
                },
                way);
        }
}

} // namespace
