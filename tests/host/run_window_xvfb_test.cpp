// A run recorded in the window on a real X server (Xvfb, keys typed by xdotool) replays headless
// with every screen as the window had it, the timer's readout included, and resumes in the window
// to the same picture; stepping back and forward in the window never reaches the program.  Skipped where Xvfb
// or xdotool is missing.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "host/run_command.h"
#include "host/run_headless.h"
#include "host/run_session.h"
#include "host/window.h"
#include "platform/platform.h"
#include "tests/support/test_machine.h"
#include "tests/support/xvfb_server.h"

namespace {

bool OnPath(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

struct Xvfb : test_support::XvfbServer {
    Xvfb() : XvfbServer(150, 40, 250, "1280x1024x24") {}
};

// Mode 13h: a key paints row 10 + its count in the key's colour; 't' shows the timer's counter
// in row 199; ESC ends.
void KeyPainter() {
    platform::RegisterRecord r;
    r.ax = 0x0013;
    platform::CallInterrupt(0x10, r, r);
    int keys = 0;
    for (;;) {
        int16_t key = platform::ReadKey();
        if (key == 27) return;
        if (key == 't') {
            uint16_t low = platform::PortIn(0x42), high = platform::PortIn(0x42);
            uint16_t counter = uint16_t(high << 8 | low);
            for (int bit = 0; bit < 16; ++bit)
                platform::FillFar(0xA000, uint16_t(199 * 320 + bit * 8), (counter >> bit) & 1 ? 15 : 1, 8);
        }
        if (key > 0) platform::FillFar(0xA000, uint16_t((10 + keys++) * 320), uint8_t(key), 320);
        r.ax = 3;
        platform::CallInterrupt(0x33, r, r);
    }
}

TEST(RunOnX, ARunRecordedInTheWindowReplaysHeadlessAndResumesInTheWindow) {
    if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    Xvfb xvfb;
    if (!xvfb.running()) GTEST_SKIP() << "Xvfb did not start";
    testing_support::TestMachine pc;
    const std::filesystem::path runPath = pc.drive / "session.run";
    host::WindowOptions options;
    options.title = "xvfb-run";
    options.screenshotPrefix = (pc.drive / "painter").string();
    options.recordPath = runPath;
    std::string rewoundTitle, liveTitle;
    auto title = [] {
        std::string text;
        if (FILE* p = ::popen("xdotool search --name xvfb-run getwindowname 2>/dev/null", "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, p)) text += line;
            ::pclose(p);
        }
        return text;
    };
    auto key = [](const std::string& name) {
        std::system(("xdotool search --name xvfb-run key " + name + " >/dev/null 2>&1").c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    };
    std::thread typist([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        for (const char* k : {"a", "t", "b", "t", "c"}) key(k);
        // Two steps back and forward again to live: the program never sees those keys.
        key("ctrl+F11");
        key("ctrl+F11");
        rewoundTitle = title();
        // The host's keys act on the step shown: its picture, and the whole run so far.
        key("F12");
        key("shift+F12");
        key("ctrl+F12");
        key("ctrl+F12");
        liveTitle = title();
        key("d");
        key("ctrl+q");
    });
    host::WindowResult result = host::RunWindow(*pc, KeyPainter, {}, options);
    typist.join();
    ASSERT_TRUE(result.opened) << result.error;
    ASSERT_EQ(result.recordError, "");
    host::Run run = host::ReadRunFile(runPath);
    int keys = 0;
    for (const host::RunStep& s : run.steps) keys += s.step.kind == host::StepKind::Key;
    ASSERT_EQ(keys, 6) << "the keys typed did not all reach the program, or the host keys did";
    EXPECT_NE(rewoundTitle.find("xvfb-run - step 4 of 6"), std::string::npos) << rewoundTitle;
    EXPECT_EQ(liveTitle, "xvfb-run\n");
    EXPECT_EQ(run.allTimerReads().size(), 4u); // two 't', two bytes each, from the host's clock
    const std::filesystem::path rewoundRun = pc.drive / "painter-1.run";
    ASSERT_TRUE(std::filesystem::exists(rewoundRun)) << "Shift+F12 saved no run while stepped back";
    EXPECT_EQ(host::ReadRunFile(rewoundRun).steps.size(), run.steps.size() - 1); // all but the 'd'

    // Headless: every screen checked against the window's hashes (a difference throws).
    host::RecordedRunOptions headless;
    headless.drive = pc.drive;
    headless.keepScreens = true;
    host::RecordedRunResult replayed;
    ASSERT_NO_THROW(replayed = host::RunRecorded(&run, "", KeyPainter, {}, headless));
    ASSERT_EQ(replayed.screens.size(), run.steps.size());
    for (size_t i = 0; i < run.steps.size(); ++i)
        EXPECT_EQ(host::ScreenHash(replayed.screens[i]), run.steps[i].hash) << "step " << i + 1;
    // F12 at step 4 saved that step's picture, not the live one.
    ASSERT_TRUE(std::filesystem::exists(pc.drive / "painter-1.png"))
        << "F12 saved nothing while stepped back";
    EXPECT_EQ(host::ReadPng(pc.drive / "painter-1.png"), replayed.screens[3]);

    // Resumed in the window: the picture it goes live on is the headless one's end.
    host::ScratchDrive scratch(run, pc.drive);
    machine::Machine again(pc.machine->profile(), scratch.path());
    host::WindowOptions resumed;
    resumed.title = "xvfb-resumed";
    resumed.resume = &run;
    resumed.scratch = &scratch;
    resumed.screenshotPath = pc.drive / "resumed.png";
    std::thread closer([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        std::system("xdotool search --name xvfb-resumed key ctrl+q >/dev/null 2>&1");
    });
    host::WindowResult second = host::RunWindow(again, KeyPainter, {}, resumed);
    closer.join();
    platform::Attach(*pc);
    ASSERT_TRUE(second.opened) << second.error;
    EXPECT_EQ(host::ReadPng(pc.drive / "resumed.png"), replayed.headless.endScreen);
}

} // namespace

namespace {

// The gallery program of this build, run as a user runs it.
TEST(RunOnX, InputAtAnEarlierStepGoesOnFromThereAndTheRunKeepsIt) {
    if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    if (!std::filesystem::exists("gallery")) GTEST_SKIP() << "no gallery program in the build directory";
    Xvfb xvfb;
    if (!xvfb.running()) GTEST_SKIP() << "Xvfb did not start";
    testing_support::TestMachine pc; // for its drive directory
    const std::filesystem::path run = pc.drive / "session.run";
    const std::string gallery = std::filesystem::absolute("gallery").string();
    pid_t child = ::fork();
    if (child == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execl(gallery.c_str(), "gallery", "--record", run.c_str(), "--drive", pc.drive.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    auto key = [](const std::string& name, int ms = 300) {
        std::system(("xdotool search --name '^gallery' key " + name + " >/dev/null 2>&1").c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    for (int i = 0; i < 4; ++i) key("space");
    key("ctrl+F11");
    key("ctrl+F11");
    key("space", 1000); // the gallery starts anew from the 3rd key's step, with this one
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 30 && !ended; ++i) { // Ctrl+Q until the new window has taken it
        key("ctrl+q", 500);
        ended = ::waitpid(child, &status, WNOHANG) == child;
    }
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the gallery did not end";
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    host::Run kept = host::ReadRunFile(run);
    int keys = 0;
    for (const host::RunStep& s : kept.steps) keys += s.step.kind == host::StepKind::Key;
    EXPECT_EQ(keys, 3) << "4 keys, 2 stepped back, 1 given there";
    // The run as kept replays headless, every screen checked.
    std::string command =
        gallery + " --script " + run.string() + " --drive " + pc.drive.string() + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

} // namespace
