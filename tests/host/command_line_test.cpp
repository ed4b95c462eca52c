// The command line every program shares: bad options and values refused with status 2 and a usage
// line, good ones reaching the runner, the exit code passed through, and no display reported.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "host/headless.h"
#include "host/program.h"
#include "platform/platform.h"

namespace {

struct BadArguments {
    std::vector<const char*> arguments;
    const char* error;
};

TEST(CommandLine, BadOptionsAndValuesAreRefused) {
    const BadArguments cases[] = {
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"-x"}, "unknown option -x"},
        {{"--frob=1"}, "unknown option --frob"},
        {{"extra"}, "unexpected argument \"extra\""},
        {{"--scale"}, "option --scale needs a value"},
        {{"--scale", "0"}, "--scale must be a whole number from 1 to 8, not \"0\""},
        {{"--scale", "9"}, "--scale must be a whole number from 1 to 8, not \"9\""},
        {{"--scale=2x"}, "--scale must be a whole number from 1 to 8, not \"2x\""},
        {{"--scale="}, "option --scale needs a value"},
        {{"--mouse", "sideways"}, "--mouse must be absolute or relative, not \"sideways\""},
        {{"--profile"}, "option --profile needs a value"},
        {{"--headless=yes"}, "option --headless takes no value"},
        {{"--headless", "--script"}, "option --script needs a value"},
    };
    for (const BadArguments& c : cases) {
        std::string error;
        EXPECT_FALSE(host::ParseCommandLine(c.arguments, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

TEST(CommandLine, GoodOptionsAreTaken) {
    std::vector<const char*> arguments{"--profile", "no-ems", "--script=s.txt",   "--screenshot", "out.png",
                                       "--scale",   "3",      "--mouse=relative", "--drive",      "/tmp",
                                       "--record",  "r.txt"};
    std::string error;
    auto line = host::ParseCommandLine(arguments, error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(line->profile, "no-ems");
    EXPECT_EQ(line->script, "s.txt");
    EXPECT_TRUE(line->headless) << "a script implies the headless runner";
    EXPECT_EQ(line->screenshot, "out.png");
    EXPECT_EQ(line->scale, 3);
    EXPECT_EQ(line->mouse, host::MouseMode::Relative);
    EXPECT_EQ(line->drive, "/tmp");
    EXPECT_EQ(line->record, "r.txt");
    auto defaults = host::ParseCommandLine({}, error);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->profile, "svga");
    EXPECT_FALSE(defaults->headless);
    EXPECT_EQ(defaults->scale, 0);
    EXPECT_EQ(defaults->mouse, host::MouseMode::Absolute);
}

using platform::RegisterRecord;

// A tiny program for RunProgram: records that it ran after its reset, prints, ends with 7.
int resets = 0, runs = 0;
bool resetBeforeRun = false;
void Reset() {
    ++resets;
}
void Program() {
    ++runs;
    resetBeforeRun = resets == runs;
    RegisterRecord r;
    r.ax = 0x0013;
    platform::CallInterrupt(0x10, r, r);
    platform::PokeByte(0xA000, 0, 42);
    platform::WaitForKey();
    platform::PrintLine("program done");
    platform::EndProgram(7);
}

class RunProgramTest : public testing::Test {
  protected:
    std::filesystem::path directory = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "dosdesk-cli-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary directory");
        return std::filesystem::path(pattern);
    }();
    ~RunProgramTest() override { std::filesystem::remove_all(directory); }

    // Runs with the arguments; returns the status, and stderr in `errors`.
    int Run(std::vector<std::string> arguments, std::string& errors) {
        arguments.insert(arguments.begin(), "demo");
        std::vector<char*> argv;
        for (std::string& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        int status = host::RunProgram(int(arguments.size()), argv.data(), "demo", Program, Reset);
        output = testing::internal::GetCapturedStdout();
        errors = testing::internal::GetCapturedStderr();
        return status;
    }
    std::string output;
    std::filesystem::path Write(const char* name, const char* text) {
        std::ofstream(directory / name) << text;
        return directory / name;
    }
};

TEST_F(RunProgramTest, RefusalsExitWithStatusTwoAndAUsageLine) {
    const std::string usage = host::UsageLine("demo") + "\n";
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    std::string badScript = Write("bad.txt", "move 1 2\npress sideways\n").string();
    std::string dragLines;
    for (int i = 0; i < 200; ++i) dragLines += "drag 0 0 9 9 10000\n";
    std::string drags = Write("drags.txt", dragLines.c_str()).string();
    const Case cases[] = {
        {{"--bogus"}, "demo: unknown option --bogus\n"},
        {{"--scale", "zero"}, "demo: --scale must be a whole number from 1 to 8, not \"zero\"\n"},
        {{"--profile", "pdp11", "--headless"}, "demo: unknown profile \"pdp11\" ("},
        {{"--drive", (directory / "nowhere").string(), "--headless"}, "demo: --drive "},
        {{"--script", (directory / "absent.txt").string()}, "demo: cannot read the script "},
        {{"--script", badScript},
         "demo: " + badScript + ": line 2: unknown button \"sideways\" (left, right or middle)\n"},
        {{"--headless", "--record", "r.txt"}, "demo: --record records a window session"},
        // Scripts that would run as empty, or exhaust memory.
        {{"--script", directory.string()}, "demo: the script " + directory.string() + " is a directory\n"},
        {{"--script", ""}, "demo: option --script needs a value\n"},
        {{"--profile", ""}, "demo: option --profile needs a value\n"},
        {{"--script", "/dev/zero"}, "demo: the script /dev/zero is longer than 8388608 bytes\n"},
        {{"--script", drags}, "demo: " + drags + ": line 100: the script makes more than 1000000 steps"},
    };
    for (const Case& c : cases) {
        runs = 0;
        std::string errors;
        EXPECT_EQ(Run(c.arguments, errors), host::EXIT_USAGE) << c.message;
        EXPECT_EQ(errors.rfind(c.message, 0), 0u) << errors;
        EXPECT_TRUE(errors.ends_with(usage)) << errors;
        EXPECT_EQ(runs, 0) << "the program ran after a refusal";
    }
}

TEST_F(RunProgramTest, HelpShowsEveryOption) {
    std::string errors;
    EXPECT_EQ(Run({"--help"}, errors), 0);
    for (const char* option : {"--profile", "--headless", "--script", "--screenshot", "--scale", "--mouse",
                               "--drive", "--record", "--help", "svga", "no-ems"})
        EXPECT_NE(output.find(option), std::string::npos) << option;
}

TEST_F(RunProgramTest, AScriptRunIsHeadlessAndGivesTheProgramsExitCode) {
    std::string script = Write("keys.txt", "key a\n").string();
    std::filesystem::path shot = directory / "end.png";
    resets = runs = 0;
    std::string errors;
    EXPECT_EQ(Run({"--script", script, "--screenshot", shot.string(), "--drive", directory.string()}, errors),
              7)
        << errors;
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(resetBeforeRun);
    EXPECT_NE(output.find("program done"), std::string::npos) << "printed lines are echoed";
    // The program ended before its input did: the end screenshot is the screen it left.
    host::Screenshot picture = host::ReadPng(shot);
    EXPECT_TRUE(picture.indexed);
    EXPECT_EQ(picture.index(0, 0), 42);
}

TEST_F(RunProgramTest, WithoutADisplayItSuggestsTheHeadlessRunner) {
    // No display named and no SDL driver asked for, whatever the test machine has.
    const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    std::vector<std::optional<std::string>> saved;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        ::unsetenv(name);
    }
    runs = 0;
    std::string errors;
    int status = Run({}, errors);
    for (size_t i = 0; i < saved.size(); ++i)
        if (saved[i]) ::setenv(names[i], saved[i]->c_str(), 1);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(runs, 0);
    EXPECT_NE(errors.find("demo: cannot open a window: no display"), std::string::npos) << errors;
    EXPECT_NE(errors.find("demo --headless"), std::string::npos) << errors;
    EXPECT_NE(errors.find("demo --script PATH"), std::string::npos) << errors;
}

} // namespace
