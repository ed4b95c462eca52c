// The built programs on each machine profile: the exit status, what they print, and the end
// screenshot, which shows the message of a program that ended on a failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/screenshot.h"
#include "machine/video_adapter.h"
#include "tests/support/test_machine.h"
#include "tests/support/text_reading.h"
#include "tests/usage/shell.h"

namespace {

struct ProfileCase {
    const char* program;
    const char* profile;
    int status;
    const char* message; // the first printed line; "" for none
    bool failsAtStart;   // ends before its input does: the end screen is the text page with the message
};

TEST(ExitStatus, EachProgramOnEachFailingProfile) {
    const ProfileCase cases[] = {
        {"desktop", "svga", 0, "", false},
        {"desktop", "no-mouse", 0, "", false},
        {"desktop", "granularity-4k", 0, "", false},
        {"desktop", "faulty", 0, "", false},
        {"desktop", "vga-only", 1, "VESA not supported", true},
        {"desktop", "no-ems", 1, "Error:Out of expanded memory", true},
        {"desktop", "small-ems", 1, "Error:Out of expanded memory", true},
        {"desktop", "busy-ems", 1, "Error:Out of expanded memory", true},
        {"gallery", "svga", 0, "", false},
        {"gallery", "vga-only", 1, "VESA not supported", true},
        // Its texture pages say that expanded memory is missing.
        {"gallery", "no-ems", 0, "", false},
        {"primitives", "svga", 0, "", false},
        {"primitives", "vga-only", 1, "VESA not supported", true},
        {"modes", "vga-only", 1, "VESA not supported", true},
        {"modes", "svga", 0, "640x400 8 Bits (100h)", false},
    };
    const std::filesystem::path build = std::filesystem::current_path();
    usage_test::TemporaryDirectory work;
    testing_support::TestMachine fonts;
    for (const ProfileCase& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " --profile " + c.profile);
        const std::filesystem::path shot = work.path / "end.png";
        std::filesystem::remove(shot);
        usage_test::CommandResult run =
            usage_test::RunShell(usage_test::ShellQuote((build / c.program).string()) + " --profile " +
                                     c.profile + " --headless --screenshot end.png",
                                 work.path);
        EXPECT_EQ(run.status, c.status) << run.output;
        const std::string firstLine = run.output.substr(0, run.output.find('\n'));
        EXPECT_EQ(firstLine, c.message);
        ASSERT_TRUE(std::filesystem::exists(shot)) << run.output;
        host::Screenshot end = host::ReadPng(shot);
        if (c.failsAtStart) {
            EXPECT_EQ(testing_support::ReadTextRow(end, fonts->video().font(16), 0), c.message);
        } else if (std::string(c.program) == "desktop") {
            EXPECT_EQ(end.index(320, 400), 130) << "the desktop as the input ended";
        }
    }
}

} // namespace
