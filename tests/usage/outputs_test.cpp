// Where the built programs' outputs go, and what a failure to write one does: the picture on
// standard output alone, screenshots beside a script or in the current directory, outputs that
// would overwrite one another refused, lost output reported, bad targets found before the run,
// and no temporary left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/screenshot.h"
#include "host/stopping.h"
#include "tests/usage/shell.h"

namespace {

using usage_test::CommandResult;
using usage_test::RunShell;
using usage_test::ShellQuote;

// The tests run in the build directory while the commands run in a temporary one, so the path has
// to be absolute; it comes back quoted, ready to be joined to a command line.
std::string Program(const char* name) {
    return ShellQuote((std::filesystem::current_path() / name).string());
}

// Replaces what the file held; the temporary stream closes at the end of the statement, so a
// program started next reads the whole text.
void Write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

// Files whose names start with a dot: the temporaries of screenshots.
int Temporaries(const std::filesystem::path& directory) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        count += entry.path().filename().string().starts_with(".");
    return count;
}

// An exception from the reader counts as "not a picture", so a missing or damaged file fails an
// expectation instead of ending the test.
bool IsPng(const std::filesystem::path& path) {
    try {
        return host::ReadPng(path).width > 0;
    } catch (const std::exception&) {
        return false;
    }
}

TEST(Outputs, APictureOnStandardOutputGetsNoTextMixedIn) {
    usage_test::TemporaryDirectory work;
    Write(work.path / "s.txt", "screenshot\nkey a\n");
    // Standard output is a pipe in two of these and a regular file in the other, and the picture
    // comes from a headless run or from a script.
    const char* commands[] = {
        " --headless --screenshot /dev/stdout | cat > x.png",
        " --headless --screenshot /dev/stdout > x.png",
        " --script s.txt --screenshot /dev/stdout | cat > x.png",
    };
    for (const char* tail : commands) {
        SCOPED_TRACE(tail);
        // A picture left by the previous command must not pass for this one's.
        std::filesystem::remove(work.path / "x.png");
        CommandResult run = RunShell(Program("machine_check") + tail, work.path);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(IsPng(work.path / "x.png")) << "the text went into the picture";
        // Standard output went into x.png, so text found in the captured output can only have come
        // by standard error.
        EXPECT_NE(run.output.find("Video BIOS: VBE 2.0"), std::string::npos) << "the text went to stderr";
    }
}

TEST(Outputs, AScriptFromAPipeNumbersItsScreenshotsInTheCurrentDirectory) {
    usage_test::TemporaryDirectory work;
    CommandResult run =
        RunShell("echo screenshot | " + Program("machine_check") + " --script /dev/stdin", work.path);
    EXPECT_EQ(run.status, 0) << run.output;
    // The name is built from the script's file name and a count: /dev/stdin gives stdin-1.png,
    // placed in the working directory and not in /dev.
    EXPECT_TRUE(IsPng(work.path / "stdin-1.png")) << run.output;
    EXPECT_NE(run.output.find("screenshot saved as ./stdin-1.png"), std::string::npos) << run.output;
}

TEST(Outputs, OutputsThatWouldOverwriteOneAnotherAreRefusedBeforeTheRun) {
    usage_test::TemporaryDirectory work;
    // The first step names the script file itself, which the third case must refuse.
    Write(work.path / "s.txt", "screenshot s.txt\nkey a\n");
    Write(work.path / "t.txt", "key a\n");
    struct Case {
        std::string arguments, message;
    };
    // The second case spells one file in two ways, ./x and x, so comparing the names as text would
    // not find the clash.
    const Case cases[] = {
        {"--record x --screenshot x", "--record and --screenshot both name x"},
        {"--record ./x --screenshot x", "--record and --screenshot both name ./x"},
        {"--script s.txt", "s.txt: line 1: the screenshot s.txt would overwrite the script itself"},
        {"--script t.txt --screenshot t.txt", "--screenshot t.txt would overwrite the script"},
        {"--script t.txt --window --record t.txt", "--record t.txt would overwrite the script"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        CommandResult run = RunShell(Program("machine_check") + " " + c.arguments, work.path);
        EXPECT_EQ(run.status, 2) << run.output;
        // rfind with position 0 matches only at the start, so the message has to be the first
        // thing printed.
        EXPECT_EQ(run.output.rfind("machine_check: " + c.message, 0), 0u) << run.output;
        // The refusal comes before either output is opened, so not even an empty x may appear.
        EXPECT_FALSE(std::filesystem::exists(work.path / "x"));
    }
    // Reads the script back after all the cases, since a screenshot written over it would have
    // destroyed its first line.
    std::ifstream in(work.path / "s.txt");
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "screenshot s.txt") << "the script was replaced";
}

TEST(Outputs, LostStandardOutputIsAFailure) {
    // Writes to this device fail as on a full disk.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    usage_test::TemporaryDirectory work;
    for (const char* tail : {" --headless > /dev/full", " --help > /dev/full"}) {
        SCOPED_TRACE(tail);
        // Only standard error is left to capture here, so the output must begin with the report of
        // the loss. The help text is checked as well as a normal run.
        CommandResult run = RunShell(Program("modes") + tail, work.path);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output.rfind("modes: cannot write the standard output", 0), 0u) << run.output;
    }
}

TEST(Outputs, ABadScreenshotTargetIsFoundBeforeTheRun) {
    // No shots directory is ever made in here, so the target cannot be opened.
    usage_test::TemporaryDirectory work;
    // In the window (SDL's dummy display, which types nothing) the program would wait for a key.
    for (const char* environment : {"", "SDL_VIDEODRIVER=dummy"}) {
        SCOPED_TRACE(environment);
        // A program that did wait for a key would be ended by timeout with status 124 and fail the
        // check below, not hang the tests.
        CommandResult run = RunShell("timeout 20 " + Program("machine_check") +
                                         (*environment ? "" : " --headless") + " --screenshot shots/end.png",
                                     work.path, environment);
        EXPECT_EQ(run.status, 1);
        // Compared whole: any text of the program's own before the message would show that the run
        // had begun.
        EXPECT_EQ(run.output, "machine_check: cannot write shots/end.png: No such file or directory\n");
    }
}

TEST(Outputs, AFailedScreenshotStepEndsAWindowReplayAsItEndsAHeadlessRun) {
    usage_test::TemporaryDirectory work;
    // The bad path is in a step of the script, not in an option, so the failure comes up while the
    // script is replayed.
    Write(work.path / "s.txt", "screenshot shots/x.png\nkey a\n");
    for (const char* tail : {" --script s.txt", " --script s.txt --window"}) {
        SCOPED_TRACE(tail);
        // Both runs get the dummy display, though only the one with --window needs it; timeout
        // keeps a replay that fails to end from blocking the tests.
        CommandResult run =
            RunShell("timeout 20 " + Program("machine_check") + tail, work.path, "SDL_VIDEODRIVER=dummy");
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("shots/x.png: No such file or directory\n"), std::string::npos)
            << run.output;
    }
}

TEST(Outputs, AFileSizeLimitIsReportedAndLeavesNoTemporary) {
    usage_test::TemporaryDirectory work;
    // The limit of one block is too small for the picture. Passing it raises SIGXFSZ, whose
    // default action kills the process, so status 1 with a message shows that the program got as
    // far as reporting the failed write.
    CommandResult run =
        RunShell("ulimit -f 1; " + Program("machine_check") + " --headless --screenshot big.png >/dev/null",
                 work.path);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("machine_check: cannot write ./big.png: File too large\n"), std::string::npos)
        << run.output;
    // Neither a cut-off picture under the final name nor its temporary may remain.
    EXPECT_FALSE(std::filesystem::exists(work.path / "big.png"));
    EXPECT_EQ(Temporaries(work.path), 0);
}

// Signals during a run of screenshots end it (the first ends the input there: the program takes
// the ESC and ends by itself; a second ends the process at once) and leave no temporary.
TEST(Outputs, SignalsDuringScreenshotsLeaveNoTemporary) {
    usage_test::TemporaryDirectory work;
    std::string script;
    // Many screenshots to one name keep the program writing when the signal comes half a second
    // later.
    for (int i = 0; i < 3000; ++i) script += "screenshot x.png\n";
    Write(work.path / "s.txt", script + "key a\n");
    for (const char* signals : {"kill -TERM $p", "kill -TERM $p; kill -TERM $p"}) {
        SCOPED_TRACE(signals);
        // The program runs in the background so that the shell can signal it by its process
        // number; wait then hands its status on as the status of the whole command.
        CommandResult run =
            RunShell(Program("machine_check") + " --script s.txt >/dev/null & p=$!; sleep 0.5; " + signals +
                         "; wait $p",
                     work.path);
        // Both endings are accepted because the timing decides: status 0 if the program finished
        // by itself, EXIT_STOPPED if it was stopped.
        EXPECT_TRUE(run.status == 0 || run.status == host::EXIT_STOPPED) << run.status << run.output;
        EXPECT_EQ(Temporaries(work.path), 0);
        // The file under the final name must be a whole picture even if a later screenshot was
        // interrupted.
        EXPECT_TRUE(IsPng(work.path / "x.png"));
    }
}

TEST(Outputs, AScreenshotNameOfTheLongestLengthCanBeWritten) {
    usage_test::TemporaryDirectory work;
    // 251 letters and the 4 of ".png" make 255, the usual limit for one file name, so a temporary
    // named by adding to the full target name would be too long to create.
    const std::string name = std::string(251, 'n') + ".png"; // 255 bytes
    CommandResult run = RunShell(Program("machine_check") + " --headless --screenshot " + name, work.path);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(IsPng(work.path / name));
    EXPECT_EQ(Temporaries(work.path), 0);
}

TEST(Outputs, AScriptTooLargeForTheMemoryEndsWithAMessage) {
    usage_test::TemporaryDirectory work;
    // A sanitizer build cannot start under a small address space at all.
    if (RunShell("ulimit -v 150000; " + Program("modes") + " --help", work.path).status != 0)
        GTEST_SKIP() << "the programs do not start under ulimit -v";
    // Each step is 9 bytes, so the loop stops after 777,778 lines with 7,000,002 bytes.
    std::string text;
    while (text.size() < 7'000'000) text += "move 1 2\n";
    Write(work.path / "big.txt", text);
    // The same limit of 150000 KiB under which --help has just been shown to start, so a failure
    // here comes from the script's size.
    CommandResult run = RunShell("ulimit -v 150000; " + Program("modes") + " --script big.txt", work.path);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(run.output.rfind("modes: ", 0), 0u) << run.output;
    // The C++ runtime prints these words when an exception is not caught; running out of memory
    // has to end in the program's own message instead.
    EXPECT_EQ(run.output.find("terminate called"), std::string::npos) << run.output;
}

} // namespace
