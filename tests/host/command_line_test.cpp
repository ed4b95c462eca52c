// The command line every program shares: bad options and values refused with status 2 and a usage
// line, good ones reaching the runner, the exit code passed through, and no display reported.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "host/headless.h"
#include "host/host_keys.h"
#include "host/program.h"
#include "machine/video_adapter.h"
#include "platform/platform.h"
#include "tests/support/test_machine.h"
#include "tests/support/text_reading.h"

namespace {

// The arguments go straight to ParseCommandLine, so they leave out the program name, and the error
// is the bare message without the "demo: " prefix that RunProgram puts before it.
struct BadArguments {
    std::vector<const char*> arguments;
    const char* error;
};

TEST(CommandLine, BadOptionsAndValuesAreRefused) {
    // The values sit at or just past the limits: 0 and 9 around the range 1 to 8, 100.5 just above
    // 100. A value that starts with a dash is refused as a forgotten value only when it is an
    // option name. So "-h" after --script gets that message, while "-1" after --scale is read as a
    // value and fails the range check instead.
    const BadArguments cases[] = {
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"--max-wait", "lots"}, "--max-wait must be a whole number of polls, not \"lots\""},
        {{"--version=1"}, "option --version takes no value"},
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
        // An option name where a value belongs is a forgotten value, not a file name.
        {{"--screenshot", "--headless"},
         "option --screenshot needs a value, not the option --headless (write --screenshot=--headless if "
         "that is the value)"},
        {{"--script", "-h"},
         "option --script needs a value, not the option -h (write --script=-h if that is "
         "the value)"},
        {{"--scale", "-1"}, "--scale must be a whole number from 1 to 8, not \"-1\""},
        {{"--mouse-speed"}, "option --mouse-speed needs a value"},
        {{"--mouse-speed", "0"},
         "--mouse-speed must be a number of mickeys per host pixel above 0 and up to 100, not \"0\""},
        {{"--mouse-speed=-2"},
         "--mouse-speed must be a number of mickeys per host pixel above 0 and up to 100, not \"-2\""},
        {{"--mouse-speed", "100.5"},
         "--mouse-speed must be a number of mickeys per host pixel above 0 and up to 100, not \"100.5\""},
        {{"--mouse-speed", "fast"},
         "--mouse-speed must be a number of mickeys per host pixel above 0 and up to 100, not \"fast\""},
        {{"--mouse-speed", "2x"},
         "--mouse-speed must be a number of mickeys per host pixel above 0 and up to 100, not \"2x\""},
        {{"--mouse-speed", "nan"},
         "--mouse-speed must be a number of mickeys per host pixel above 0 and up to 100, not \"nan\""},
        {{"--mouse-speed", "inf"},
         "--mouse-speed must be a number of mickeys per host pixel above 0 and up to 100, not \"inf\""},
        {{"--fullscreen=yes"}, "option --fullscreen takes no value"},
        {{"--square-pixels=1"}, "option --square-pixels takes no value"},
        {{"--window=on"}, "option --window takes no value"},
    };
    for (const BadArguments& c : cases) {
        // A fresh string for each case, so that a message left by the case before cannot pass for
        // this one's.
        std::string error;
        EXPECT_FALSE(host::ParseCommandLine(c.arguments, error)) << c.error;
        // The whole message is compared here, while the RunProgram tests below compare only how it
        // begins.
        EXPECT_EQ(error, c.error);
    }
}

TEST(CommandLine, GoodOptionsAreTaken) {
    // Both ways of giving a value are mixed on purpose, the separate argument ("--scale", "3") and
    // the inline form ("--mouse=relative"), so one parse covers both.
    std::vector<const char*> arguments{"--profile", "no-ems", "--script=s.txt",   "--screenshot", "out.png",
                                       "--scale",   "3",      "--mouse=relative", "--drive",      "/tmp",
                                       "--record",  "r.txt"};
    std::string error;
    auto line = host::ParseCommandLine(arguments, error);
    // This has to be an ASSERT: the lines below dereference the result, which is empty after a
    // refusal.
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(line->profile, "no-ems");
    EXPECT_EQ(line->script, "s.txt");
    EXPECT_TRUE(line->headless) << "a script implies the headless runner";
    EXPECT_EQ(line->screenshot, "out.png");
    EXPECT_EQ(line->scale, 3);
    EXPECT_EQ(line->mouse, host::MouseMode::Relative);
    EXPECT_EQ(line->drive, "/tmp");
    EXPECT_EQ(line->record, "r.txt");
    EXPECT_FALSE(line->fullscreen);
    EXPECT_FALSE(line->squarePixels);
    // Zero stands for "not given". It cannot be confused with a typed value, because --mouse-speed
    // 0 is refused.
    EXPECT_EQ(line->mouseSpeed, 0) << "the default speed";
    // The window's own options, and a script watched in the window rather than headless.
    std::vector<const char*> windowed{"--script", "s.txt",    "--window",          "--fullscreen",
                                      "--mouse",  "relative", "--mouse-speed=2.5", "--square-pixels"};
    auto shown = host::ParseCommandLine(windowed, error);
    ASSERT_TRUE(shown) << error;
    EXPECT_TRUE(shown->window);
    EXPECT_FALSE(shown->headless) << "--window keeps the script in the window";
    EXPECT_TRUE(shown->fullscreen);
    EXPECT_TRUE(shown->squarePixels);
    EXPECT_EQ(shown->mouseSpeed, 2.5);
    // The inline form takes anything as the value, a leading dash included.
    std::vector<const char*> dashed{"--screenshot=--headless", "--script", "-", "--drive", "-1"};
    // The separate form takes dashes too, as long as the value is not an option name: "-" and "-1"
    // pass here, while "--screenshot --headless" without the equals sign is refused above.
    auto named = host::ParseCommandLine(dashed, error);
    ASSERT_TRUE(named) << error;
    EXPECT_EQ(named->screenshot, "--headless");
    EXPECT_EQ(named->script, "-");
    EXPECT_EQ(named->drive, "-1");
    auto defaults = host::ParseCommandLine({}, error);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->profile, "svga");
    EXPECT_FALSE(defaults->headless);
    // As with the mouse speed, 0 means that no scale was asked for; it lies outside the 1 to 8
    // that can be typed.
    EXPECT_EQ(defaults->scale, 0);
    EXPECT_EQ(defaults->mouse, host::MouseMode::Absolute);
}

using platform::RegisterRecord;

// A tiny program for RunProgram: records that it ran after its reset, prints (unless told not
// to), ends with 7.
int resets = 0, runs = 0;
// Set by Program on entry, and meaningful only when the test has zeroed both counters before the
// run.
bool resetBeforeRun = false;
bool printAtEnd = true;
void Reset() {
    ++resets;
}
void Program() {
    ++runs;
    // With both counters at zero before the run, one reset and this run give 1 == 1. A missing
    // reset gives 0 == 1, and a reset that comes only after the program has started is too late to
    // count.
    resetBeforeRun = resets == runs;
    RegisterRecord r;
    // BIOS video function 0 with mode 13h, which is 320 by 200 in 256 colours. The screenshot
    // tests rely on it for an indexed picture 320 pixels wide.
    r.ax = 0x0013;
    platform::CallInterrupt(0x10, r, r);
    // In mode 13h the first byte of segment A000h is the top left pixel, so the tests look for
    // colour 42 at (0, 0).
    platform::PokeByte(0xA000, 0, 42);
    // The program stops here until a key arrives, so a script that is to run to the end needs a
    // key step such as "key a".
    platform::WaitForKey();
    if (printAtEnd) platform::PrintLine("program done");
    // An exit code of 7 differs from the 0 of --help and --version, the 1 of a missing display and
    // the 2 of a refusal, so a test that sees 7 knows the program itself reached its end.
    platform::EndProgram(7);
}

class RunProgramTest : public testing::Test {
  protected:
    // A directory of its own for each test, made before the test body runs. mkdtemp replaces the
    // X's in place, which is why the pattern is a modifiable string and is turned into a path only
    // afterwards.
    std::filesystem::path directory = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "dosdesk-cli-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary directory");
        return std::filesystem::path(pattern);
    }();
    ~RunProgramTest() override { std::filesystem::remove_all(directory); }

    // Runs with the arguments; returns the status, and stderr in `errors`.
    int Run(std::vector<std::string> arguments, std::string& errors) {
        // The program name has to go in before the pointers are taken below, since inserting can
        // move the strings that argv points into.
        arguments.insert(arguments.begin(), "demo");
        std::vector<char*> argv;
        for (std::string& a : arguments) argv.push_back(a.data());
        // As for a real main, argv ends in a null pointer that argc does not count; hence the
        // count passed on is that of arguments, not of argv.
        argv.push_back(nullptr);
        // GoogleTest allows one capture of each stream at a time, so both are started and
        // collected within each call. This is what lets a test call Run repeatedly.
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        int status = host::RunProgram(int(arguments.size()), argv.data(), "demo", Program, Reset);
        output = testing::internal::GetCapturedStdout();
        errors = testing::internal::GetCapturedStderr();
        return status;
    }
    // What the latest Run printed on stdout; the next Run replaces it.
    std::string output;
    std::filesystem::path Write(const char* name, const char* text) {
        // The temporary stream is destroyed at the end of this statement, so the text is flushed
        // and the file closed before a run reads it. An existing file of that name is overwritten.
        std::ofstream(directory / name) << text;
        return directory / name;
    }
};

TEST_F(RunProgramTest, RefusalsExitWithStatusTwoAndAUsageLine) {
    const std::string usage = host::UsageLine("demo") + "\n";
    // The message is only the start of what is expected on stderr, so a case may stop before
    // wording it does not want to fix, as "demo: --drive " does.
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
        {{"--script", (directory / "absent.txt").string()},
         "demo: cannot read the script " + (directory / "absent.txt").string() +
             ": No such file or directory\n"},
        {{"--script", badScript},
         "demo: " + badScript + ": line 2: unknown button \"sideways\" (left, right or middle)\n"},
        {{"--headless", "--record", "r.txt"}, "demo: --record records a window session"},
        // Scripts that would run as empty, or exhaust memory.
        {{"--script", directory.string()}, "demo: the script " + directory.string() + " is a directory\n"},
        {{"--script", ""}, "demo: option --script needs a value\n"},
        {{"--profile", ""}, "demo: option --profile needs a value\n"},
        {{"--script", "/dev/zero"}, "demo: the script /dev/zero is longer than 8388608 bytes\n"},
        {{"--script", drags}, "demo: " + drags + ": line 100: the script makes more than 1000000 steps"},
        {{"--headless", "--scale", "2"}, "demo: --scale sets the size of the window; there is none"},
        {{"--script", Write("ok.txt", "key a\n").string(), "--scale=3"}, "demo: --scale sets the size"},
        {{"--headless", "--fullscreen"}, "demo: --fullscreen shows the window fullscreen; there is none"},
        {{"--headless", "--square-pixels"},
         "demo: --square-pixels shapes the window's picture; there is none"},
        {{"--headless", "--mouse=relative", "--mouse-speed", "2"},
         "demo: --mouse-speed sets the window's mouse"},
        {{"--mouse-speed", "2"},
         "demo: --mouse-speed sets the speed of the captured mouse; it needs --mouse relative"},
        {{"--window"}, "demo: --window needs a --script to replay"},
        {{"--script", Write("ok.txt", "key a\n").string(), "--window", "--headless"},
         "demo: --window replays a script in the window; it cannot be used with --headless"},
    };
    for (const Case& c : cases) {
        runs = 0;
        std::string errors;
        EXPECT_EQ(Run(c.arguments, errors), host::EXIT_USAGE) << c.message;
        // Searching backwards from position 0 can match only at the very start, so nothing may be
        // printed before the message.
        EXPECT_EQ(errors.rfind(c.message, 0), 0u) << errors;
        EXPECT_TRUE(errors.ends_with(usage)) << errors;
        // A refusal has to come before the program is started, not merely change the exit status.
        EXPECT_EQ(runs, 0) << "the program ran after a refusal";
    }
}

TEST_F(RunProgramTest, VersionNamesTheProgramAndTheVersion) {
    std::string errors;
    EXPECT_EQ(Run({"--version"}, errors), 0);
    EXPECT_EQ(output.rfind("demo (dosdesk) ", 0), 0u) << output;
    EXPECT_EQ(runs, 0);
}

// The bound on a script's waits in all is raised by --max-wait.
TEST_F(RunProgramTest, MaxWaitRaisesTheBoundOnAScriptsWaits) {
    std::string script = Write("long.txt", "wait 100000000\nwait 1\nkey a\n").string();
    std::string errors;
    EXPECT_EQ(Run({"--script", script}, errors), host::EXIT_USAGE);
    EXPECT_NE(errors.find("line 2: the script waits more than 100000000 polls in all"), std::string::npos)
        << errors;
    // Raised, the script is taken (a key wait applies the waits at once).
    std::string keyWait = Write("keywait.txt", "wait 100000000\nwait 1\nkey a\n").string();
    // The bound is raised to exactly the script's total, which shows that reaching it is allowed
    // and only going past it is not.
    EXPECT_EQ(Run({"--script", keyWait, "--max-wait", "100000001"}, errors), 7) << errors;
}

TEST_F(RunProgramTest, HelpShowsEveryOption) {
    std::string errors;
    EXPECT_EQ(Run({"--help"}, errors), 0);
    for (const char* option : {"--profile", "--headless", "--script", "--window", "--screenshot", "--scale",
                               "--fullscreen", "--square-pixels", "--mouse", "--mouse-speed", "--drive",
                               "--record", "--max-wait", "--version", "--help", "svga", "no-ems"})
        EXPECT_NE(output.find(option), std::string::npos) << option;
    // Taken from the key table itself, so a key added there must show up in the help as well. The
    // spaces around the name keep a short one from matching inside another word.
    for (const host::HostKey& key : host::HOST_KEYS)
        EXPECT_NE(output.find(std::string("  ") + key.keys + " "), std::string::npos) << key.keys;
}

TEST_F(RunProgramTest, AScriptRunIsHeadlessAndGivesTheProgramsExitCode) {
    std::string script = Write("keys.txt", "key a\n").string();
    std::filesystem::path shot = directory / "end.png";
    // The program ends before its input does: the end screenshot is the screen it left, or the
    // text page when it printed a message.
    for (bool prints : {true, false}) {
        SCOPED_TRACE(prints ? "prints" : "prints nothing");
        printAtEnd = prints;
        // Both counters are cleared together, because Program compares one with the other.
        resets = runs = 0;
        std::string errors;
        EXPECT_EQ(
            Run({"--script", script, "--screenshot", shot.string(), "--drive", directory.string()}, errors),
            7)
            << errors;
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(resetBeforeRun);
        EXPECT_EQ(output.find("program done") != std::string::npos, prints) << "printed lines are echoed";
        host::Screenshot picture = host::ReadPng(shot);
        if (prints) {
            EXPECT_FALSE(picture.indexed);
            // The text page is 80 columns of 9 pixels by 25 rows of 16, which gives 720 by 400.
            EXPECT_EQ(picture.width, 720);
            EXPECT_EQ(picture.height, 400);
            // A separate machine is made only for its 8x16 font, against which the glyphs in the
            // picture are matched to read the row back as text.
            testing_support::TestMachine fonts;
            EXPECT_EQ(testing_support::ReadTextRow(picture, fonts->video().font(16), 0), "program done");
        } else {
            EXPECT_TRUE(picture.indexed);
            EXPECT_EQ(picture.index(0, 0), 42);
        }
    }
    // The flag is shared by the whole file, so it is put back for the tests that run after this
    // one.
    printAtEnd = true;
}

TEST_F(RunProgramTest, WithoutADisplayItSuggestsTheHeadlessRunner) {
    // No display named and no SDL driver asked for, whatever the test machine has.
    const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    // An empty optional marks a variable that was not set, which is different from one set to an
    // empty string.
    std::vector<std::optional<std::string>> saved;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        // The value is copied before unsetenv, since the pointer from getenv need not stay valid
        // once the environment changes.
        saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        ::unsetenv(name);
    }
    runs = 0;
    std::string errors;
    int status = Run({}, errors);
    // The environment is restored before the checks. Setting the saved values is enough here, as
    // the loop above removed all three names; the second restore must also unset, because DISPLAY
    // has been given a value by then.
    for (size_t i = 0; i < saved.size(); ++i)
        if (saved[i]) ::setenv(names[i], saved[i]->c_str(), 1);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(runs, 0);
    EXPECT_NE(errors.find("demo: cannot open a window: no display"), std::string::npos) << errors;
    EXPECT_NE(errors.find("demo --headless"), std::string::npos) << errors;
    EXPECT_NE(errors.find("demo --script PATH"), std::string::npos) << errors;

    // A display that is named but not there is named in the message, with nothing before it.
    ::setenv("DISPLAY", ":97531", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("SDL_VIDEODRIVER");
    status = Run({}, errors);
    for (size_t i = 0; i < saved.size(); ++i)
        if (saved[i])
            ::setenv(names[i], saved[i]->c_str(), 1);
        else
            ::unsetenv(names[i]);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(errors.rfind("demo: cannot open a window: the X display \":97531\" (DISPLAY) cannot be reached", 0),
              0u)
        << errors;
}

} // namespace

namespace {

TEST_F(RunProgramTest, AScreenshotStepWithoutAPathIsNumberedBesideTheScript) {
    // Three screenshot steps, the middle one with a path. If named steps used up numbers too, the
    // last would become shots-3.png, which the end of the test rules out.
    const std::string text =
        "screenshot\nscreenshot " + (directory / "later.png").string() + "\nscreenshot\nkey a\n";
    std::filesystem::path script = Write("shots.txt", text.c_str());
    for (const char* stale : {"shots-1.png", "shots-2.png", "shots-3.png"})
        std::filesystem::remove(directory / stale);
    std::string errors;
    EXPECT_EQ(Run({"--script", script.string(), "--drive", directory.string()}, errors), 7) << errors;
    // Only the steps without a path are numbered, in order, and each is announced on stdout.
    for (const char* name : {"shots-1.png", "shots-2.png"}) {
        std::filesystem::path shot = directory / name;
        EXPECT_NE(output.find("screenshot saved as " + shot.string() + "\n"), std::string::npos) << output;
        host::Screenshot picture = host::ReadPng(shot);
        EXPECT_TRUE(picture.indexed);
        EXPECT_EQ(picture.width, 320);
        // Finding the pixel means the step was played after Program had drawn it, while it was
        // waiting for its key.
        EXPECT_EQ(picture.index(0, 0), 42);
    }
    EXPECT_FALSE(std::filesystem::exists(directory / "shots-3.png"));
    EXPECT_TRUE(std::filesystem::exists(directory / "later.png"));
    EXPECT_EQ(output.find("later.png"), std::string::npos) << "a named screenshot is not announced";
}

} // namespace
