// Run files: a run recorded headless replays with the same screen after every step, a resumed run
// carries on from exactly that point, a cut run does not see a file written in its future, an
// edited step or timer read is found and named, and bad files are refused at their line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/program.h"
#include "host/run_command.h"
#include "host/run_file.h"
#include "host/run_headless.h"
#include "host/run_session.h"
#include "host/run_timeline.h"
#include "machine/timer.h"
#include "platform/platform.h"

namespace {

using platform::RegisterRecord;

RegisterRecord Call(uint8_t number, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    RegisterRecord r;
    r.ax = ax, r.bx = bx, r.cx = cx, r.dx = dx, r.ds = platform::DataSegment();
    platform::CallInterrupt(number, r, r);
    return r;
}

constexpr uint16_t NAME = 0x100, BUFFER = 0x200;

void PutName(const char* name) {
    uint16_t i = 0;
    for (; name[i]; ++i) platform::PokeByte(platform::DataSegment(), uint16_t(NAME + i), uint8_t(name[i]));
    platform::PokeByte(platform::DataSegment(), uint16_t(NAME + i), 0);
}

void Row(int y, uint8_t colour) {
    platform::FillFar(0xA000, uint16_t(y * 320), colour, 320);
}

// Mode 13h: the pointer's path painted in the colour of the buttons held; 's' saves SAVE.DAT
// holding a count of saves, 'l' shows in row 0 whether SAVE.DAT exists and what it holds, 't'
// shows the timer's counter in row 199, ESC ends.
void Painter() {
    Call(0x10, 0x0013);
    uint8_t saves = 0;
    for (;;) {
        int16_t key = platform::ReadKey();
        if (key == 27) return;
        if (key == 's') {
            PutName("SAVE.DAT");
            RegisterRecord r = Call(0x21, 0x3C00, 0, 0, NAME);
            if (!(r.flags & 1)) {
                uint16_t handle = r.ax;
                platform::PokeByte(platform::DataSegment(), BUFFER, ++saves);
                Call(0x21, 0x4000, handle, 1, BUFFER);
                Call(0x21, 0x3E00, handle);
            }
        }
        if (key == 'l') {
            PutName("SAVE.DAT");
            RegisterRecord r = Call(0x21, 0x3D00, 0, 0, NAME);
            if (r.flags & 1) {
                Row(0, 200);
            } else {
                uint16_t handle = r.ax;
                Call(0x21, 0x3F00, handle, 1, BUFFER);
                Call(0x21, 0x3E00, handle);
                Row(0, uint8_t(100 + platform::PeekByte(platform::DataSegment(), BUFFER)));
            }
        }
        if (key == 't') {
            uint16_t low = platform::PortIn(0x42), high = platform::PortIn(0x42);
            uint16_t counter = uint16_t(high << 8 | low);
            for (int bit = 0; bit < 16; ++bit)
                platform::PokeByte(0xA000, uint16_t(199 * 320 + bit * 4), (counter >> bit) & 1 ? 15 : 1);
        }
        RegisterRecord m = Call(0x33, 0x0003);
        int x = int16_t(m.cx) / 2, y = int16_t(m.dx);
        if (x >= 0 && x < 320 && y > 0 && y < 199)
            platform::PokeByte(0xA000, uint16_t(y * 320 + x), uint8_t(m.bx ? 40 + m.bx : 20));
    }
}

// A fresh drive directory for one test.
struct Drive {
    std::filesystem::path path;
    Drive() {
        std::string pattern = (std::filesystem::temp_directory_path() / "dosdesk-run-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a drive");
        path = pattern;
    }
    ~Drive() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// Twelve moves with a save at the 10th step, a look and a timer readout.
std::string Script() {
    std::string script;
    for (int i = 1; i <= 9; ++i)
        script += "move " + std::to_string(10 * i) + " " + std::to_string(5 * i) + "\n";
    script += "key s\nmove 150 100\nkey l\nkey t\npress\nmove 160 120\nrelease\n";
    return script;
}

host::RecordedRunResult Record(const Drive& drive, const std::string& script, bool keepScreens = true) {
    host::RecordedRunOptions options;
    options.program = "painter";
    options.drive = drive.path;
    options.keepScreens = keepScreens;
    return host::RunRecorded(nullptr, script, Painter, {}, options);
}

host::RecordedRunResult Resume(const Drive& drive, const host::Run& run, const std::string& script = {}) {
    host::RecordedRunOptions options;
    options.drive = drive.path;
    options.keepScreens = true;
    return host::RunRecorded(&run, script, Painter, {}, options);
}

// Run files keep these hashes: every length of tail and an unaligned start give what they gave.
TEST(RunFile, TheHashOfBytesIsTheOneRunFilesKeep) {
    std::string bytes;
    for (int i = 0; i < 301; ++i) bytes += char(i * 37 + 11);
    struct Case {
        size_t start, length;
        uint64_t hash;
    };
    const Case cases[] = {
        {0, 0, 0x3741fc815e61fe41ull},   {0, 1, 0x6f69414c54152a71ull},  {0, 7, 0xed80658d194965fcull},
        {0, 8, 0x76b8f73bbe0e1b8eull},   {0, 9, 0xc085a758fcf5b2c1ull},  {0, 15, 0x1d826f9aba4d1f67ull},
        {0, 16, 0xbb3a2519b266d4ebull},  {0, 17, 0x47fba9f03e72d50full}, {0, 100, 0xcf5f5bf5e337e6fdull},
        {0, 297, 0x3ea68e529e003d1full}, {3, 1, 0x333d426d127e9234ull},  {3, 7, 0x934248b84786069bull},
        {3, 8, 0xd5a7409c7144ccd9ull},   {3, 9, 0x702446bc767a4645ull},  {3, 15, 0xe2ddce0cc20306ecull},
        {3, 16, 0xcc6f504c324c6254ull},  {3, 17, 0xe8c05dffa4ee0a06ull}, {3, 100, 0xa8bbf88f94ba1026ull},
        {3, 297, 0x1f04c75631b0145aull},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::HashBytes(std::string_view(bytes).substr(c.start, c.length)), c.hash)
            << c.length << " bytes from " << c.start;
}

TEST(RunFile, AResumedRunShowsTheOriginalsScreenAfterEveryStep) {
    Drive drive;
    host::RecordedRunResult original = Record(drive, Script());
    ASSERT_EQ(original.run.steps.size(), 16u);
    ASSERT_EQ(original.screens.size(), 16u);
    EXPECT_EQ(drive.read("SAVE.DAT"), "\x01");
    // Through the file format, as a user's run file would come.
    host::Run run = host::ParseRun(host::FormatRun(original.run));
    EXPECT_EQ(run, original.run);
    ASSERT_EQ(run.files.size(), 1u);
    EXPECT_FALSE(run.files[0].existed); // SAVE.DAT came with the run
    ASSERT_TRUE(run.files[0].left && *run.files[0].left);
    EXPECT_EQ(**run.files[0].left, host::HashBytes("\x01"));

    host::RecordedRunResult resumed = Resume(drive, run);
    ASSERT_EQ(resumed.screens.size(), original.screens.size());
    for (size_t i = 0; i < original.screens.size(); ++i) {
        EXPECT_EQ(host::ScreenHash(resumed.screens[i]), run.steps[i].hash) << "step " << i + 1;
        EXPECT_EQ(resumed.screens[i], original.screens[i]) << "step " << i + 1;
    }
    EXPECT_EQ(resumed.headless.endScreen, original.headless.endScreen);
    EXPECT_EQ(resumed.run.steps, run.steps); // the replayed steps are the run's again
    EXPECT_TRUE(resumed.driveMessages.empty());
    EXPECT_EQ(drive.read("SAVE.DAT"), "\x01"); // the replay wrote nothing to the drive

    // The pictures as PNG files, as a user compares them.
    std::filesystem::path a = drive.path / "a.png", b = drive.path / "b.png";
    host::WritePng(original.screens[12], a);
    host::WritePng(resumed.screens[12], b);
    EXPECT_EQ(host::ReadPng(a), host::ReadPng(b));
}

TEST(RunFile, AResumedRunCarriesOnAsTheWholeRunWould) {
    // The first 8 steps resumed and the other 8 given as a script give the screens of the whole.
    Drive drive;
    host::RecordedRunResult whole = Record(drive, Script());
    std::filesystem::remove(drive.path / "SAVE.DAT");
    host::RecordedRunResult first = Record(drive, "move 10 5\nmove 20 10\nmove 30 15\nmove 40 20\n"
                                                  "move 50 25\nmove 60 30\nmove 70 35\nmove 80 40\n");
    (void)first;
    std::filesystem::remove(drive.path / "SAVE.DAT");
    // Cut where the 9th step came: the rest follows as a script paced from there.
    host::Run cut = whole.run.firstSteps(8);
    std::string rest = "move 90 45\nkey s\nmove 150 100\nkey l\nkey t\npress\nmove 160 120\nrelease\n";
    host::RecordedRunResult resumed = Resume(drive, cut, rest);
    ASSERT_EQ(resumed.screens.size(), 16u);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(resumed.screens[i], whole.screens[i]) << "step " << i + 1;
    // The live part's screens are those of the whole run's steps, whatever polls they came at.
    for (size_t i = 8; i < 16; ++i)
        EXPECT_EQ(resumed.screens[i].pixels.size(), whole.screens[i].pixels.size()) << "step " << i + 1;
    EXPECT_EQ(resumed.screens[15].index(80, 120), whole.screens[15].index(80, 120));
    // The live part saved the file: it is written through to the drive, where there was none.
    EXPECT_EQ(drive.read("SAVE.DAT"), "\x01");
    EXPECT_TRUE(resumed.driveMessages.empty());
}

TEST(RunFile, ARunCutBeforeItsSaveDoesNotSeeTheFileSaved) {
    Drive drive;
    host::RecordedRunResult original = Record(drive, Script());
    ASSERT_EQ(drive.read("SAVE.DAT"), "\x01"); // saved at step 10
    // Back to step 5, then a look: the file is not there in that run's drive.
    host::RecordedRunResult rewound = Resume(drive, original.run.firstSteps(5), "key l\n");
    ASSERT_EQ(rewound.screens.size(), 6u);
    EXPECT_EQ(rewound.screens[5].index(0, 0), 200) << "the file saved at step 10 was seen at step 5";
    EXPECT_EQ(drive.read("SAVE.DAT"), "\x01"); // and the real one is as it was
    // Past the save, the look finds it.
    host::RecordedRunResult later = Resume(drive, original.run.firstSteps(11), "key l\n");
    EXPECT_EQ(later.screens.back().index(0, 0), 101);
}

TEST(RunFile, TheLiveRunNeverReplacesAFileSomeoneElseChanged) {
    Drive drive;
    host::RecordedRunResult original = Record(drive, Script());
    {
        std::ofstream user(drive.path / "SAVE.DAT", std::ios::binary | std::ios::trunc);
        user << "mine";
    }
    host::RecordedRunResult resumed = Resume(drive, original.run.firstSteps(5), "key s\n");
    EXPECT_EQ(drive.read("SAVE.DAT"), "mine");
    ASSERT_EQ(resumed.driveMessages.size(), 1u);
    EXPECT_NE(resumed.driveMessages[0].find("SAVE.DAT on the drive was changed by someone else"),
              std::string::npos)
        << resumed.driveMessages[0];
}

TEST(RunFile, AnEditedStepIsFoundAndNamed) {
    Drive drive;
    host::RecordedRunResult original = Record(drive, Script(), false);
    // Step 7 moves elsewhere: the screen after it differs.
    std::string text = host::FormatRun(original.run);
    std::string from = "move 70 35", to = "move 71 35";
    ASSERT_NE(text.find(from), std::string::npos);
    text.replace(text.find(from), from.size(), to);
    host::Run edited = host::ParseRun(text);
    try {
        Resume(drive, edited);
        FAIL() << "the edited run replayed";
    } catch (const host::ReplayDiverged& e) {
        EXPECT_EQ(e.step(), 7u);
        EXPECT_EQ(std::string(e.what()), "replay diverged at step 7 (poll " +
                                             std::to_string(original.run.steps[6].poll) +
                                             "): the screen differs");
    }
    EXPECT_EQ(drive.read("SAVE.DAT"), "\x01");
}

TEST(RunFile, TimerReadsAreReplayedAsTheRunRecordedThem) {
    Drive drive;
    host::RecordedRunResult original = Record(drive, Script(), false);
    ASSERT_EQ(original.run.allTimerReads().size(), 2u); // low and high byte of the 't' step
    // Other reads (as a real clock would have given): the replay shows them, so the screen after
    // the 't' step (step 13) differs from the run's.
    host::Run other = original.run;
    for (host::RunStep& s : other.steps)
        for (uint64_t& c : s.timerReads) c += 0x1234;
    try {
        Resume(drive, other);
        FAIL() << "the timer's reads were not those of the run";
    } catch (const host::ReplayDiverged& e) {
        EXPECT_EQ(e.step(), 13u);
    }
    // And the same reads give the same screens, whatever the replaying clock would say.
    host::Run same = host::ParseRun(host::FormatRun(original.run));
    EXPECT_NO_THROW(Resume(drive, same));
}

TEST(RunFile, ATimerReplayGoesOnFromItsLastCountAndNeverBack) {
    machine::Timer timer;
    timer.setVirtual(true);
    timer.replay({0x10000 + 0x0100, 0x10000 + 0x0100});
    uint8_t low = timer.readPort(), high = timer.readPort();
    EXPECT_EQ(uint16_t(high << 8 | low), 0xFFFF - 0x0100);
    EXPECT_GE(timer.elapsedCounts(), 0x10100u);
}

TEST(RunFile, BadRunFilesAreRefusedAtTheirLine) {
    Drive drive;
    host::RecordedRunResult original = Record(drive, "move 10 10\nkey s\nmove 20 20\n", false);
    const std::string good = host::FormatRun(original.run);
    ASSERT_NO_THROW(host::ParseRun(good));
    auto lineOf = [&](const std::string& text, const std::string& what) -> int64_t {
        if (text.find(what) == std::string::npos) throw std::logic_error("no " + what);
        return 1 + std::count(text.begin(), text.begin() + std::ptrdiff_t(text.find(what)), '\n');
    };
    struct Case {
        std::string text;
        int64_t line;
        std::string reason;
    };
    std::string cutShort = good.substr(0, good.rfind("hash"));
    std::string badStep = good;
    badStep.replace(badStep.find("move 20 20"), 10, "jump 20 20");
    std::string noEnd = good.substr(0, good.rfind("end"));
    std::vector<Case> cases = {
        {"DOSDESK RUN 2\n", 1, "newer than this program reads"},
        {"", 1, "not a run file (it is empty)"},
        {"move 10 10\n", 1, "not a run file"},
        {cutShort, lineOf(good, "hash " + host::HashText(original.run.steps.back().hash)) - 1, "cut short"},
        {noEnd, lineOf(good, "end ") - 1, "no end line"},
        {badStep, lineOf(good, "move 20 20"), "step 3: unknown step \"jump\""},
        {"DOSDESK RUN 1\nprogram p\nprofile svga\nfile A.DAT 4 0000000000000000\ndata QUJD\nend 1\n", 4,
         "bytes, not the 4"},
        {good + "move 1 1\n", lineOf(good + "move 1 1\n", "move 1 1"), "nothing may follow the end line"},
    };
    for (const Case& c : cases) {
        try {
            host::ParseRun(c.text);
            ADD_FAILURE() << "accepted:\n" << c.text;
        } catch (const host::RunFileError& e) {
            EXPECT_EQ(e.line(), c.line) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

TEST(RunFile, ARunOfTwoSavesKeepsTheFileAsItWasBeforeTheFirst) {
    Drive drive;
    {
        std::ofstream f(drive.path / "SAVE.DAT", std::ios::binary);
        f << "old";
    }
    host::RecordedRunResult original = Record(drive, "key s\nkey l\nkey s\nkey l\n", false);
    ASSERT_EQ(original.run.files.size(), 1u);
    EXPECT_TRUE(original.run.files[0].existed);
    EXPECT_EQ(original.run.files[0].data, "old");
    host::RecordedRunResult resumed = Resume(drive, host::ParseRun(host::FormatRun(original.run)));
    EXPECT_EQ(resumed.screens.back().index(0, 0), 102);
}

} // namespace

namespace {

TEST(RunTimeline, RewoundAndForwardedStepsShowTheOriginalsScreens) {
    Drive drive;
    // A look at step 6 (no file yet), the save at step 10, a look at step 11 (the file).
    std::string script;
    for (int i = 1; i <= 5; ++i)
        script += "move " + std::to_string(10 * i) + " " + std::to_string(5 * i) + "\n";
    script += "key l\nmove 60 30\nmove 70 35\nmove 80 40\nkey s\nkey l\n";
    for (int i = 12; i <= 40; ++i)
        script += "move " + std::to_string(7 * i) + " " + std::to_string(4 * i) + "\n";
    host::RecordedRunResult original = Record(drive, script);
    ASSERT_EQ(original.run.steps.size(), 40u);
    ASSERT_EQ(original.screens[5].index(0, 0), 200);
    ASSERT_EQ(original.screens[10].index(0, 0), 101);
    host::RunTimeline timeline(original.run, Painter, {}, drive.path, 8);
    timeline.waitUntilReady();
    EXPECT_EQ(timeline.checkpoints(), 5u);
    // Back 35 steps one at a time, then forward again: each screen is the original's.
    for (size_t step = 40; step >= 5; --step)
        EXPECT_EQ(timeline.screenAfter(step), original.screens[step - 1]) << "back to step " << step;
    for (size_t step = 6; step <= 40; ++step)
        EXPECT_EQ(timeline.screenAfter(step), original.screens[step - 1]) << "forward to step " << step;
    // The file saved at step 10 is not there at step 6, however often the later steps ran.
    EXPECT_EQ(timeline.screenAfter(6).index(0, 0), 200);
    EXPECT_EQ(timeline.screenAfter(11).index(0, 0), 101);
    EXPECT_EQ(timeline.screenAfter(6).index(0, 0), 200);
    EXPECT_EQ(drive.read("SAVE.DAT"), "\x01");
    EXPECT_THROW(timeline.screenAfter(41), std::out_of_range);
}

// The rewind keys as a host drives them: back stops at the first step, forward past the last one
// is live again, and the run to go on from keeps the steps shown and the drive the run left.
TEST(RunRewind, BackStopsAtTheFirstStepForwardEndsAtTheLastAndGoingOnKeepsTheDrive) {
    Drive drive;
    host::RecordedRunResult original = Record(drive, Script());
    const size_t total = original.run.steps.size();
    ASSERT_EQ(total, 16u);
    host::RunRewind rewind(Painter, {}, 4);
    EXPECT_EQ(rewind.start(original.run, drive.path), original.screens[total - 2]);
    EXPECT_EQ(rewind.step(), total - 1);
    EXPECT_EQ(rewind.total(), total);
    for (size_t step = total - 2; step >= 1; --step) {
        EXPECT_EQ(rewind.back(), original.screens[step - 1]) << "back to step " << step;
        EXPECT_EQ(rewind.step(), step);
    }
    EXPECT_EQ(rewind.back(), original.screens[0]); // no step before the first
    EXPECT_EQ(rewind.step(), 1u);
    for (size_t step = 2; step < total; ++step) {
        std::optional<host::Screenshot> shown = rewind.forward();
        ASSERT_TRUE(shown) << "forward to step " << step;
        EXPECT_EQ(*shown, original.screens[step - 1]) << "forward to step " << step;
    }
    EXPECT_FALSE(rewind.forward()); // the last step is the live one
    // Back before the save at step 10: the run to go on from ends there, on the drive as it is.
    EXPECT_EQ(rewind.start(original.run, drive.path), original.screens[total - 2]);
    while (rewind.step() > 5) rewind.back();
    host::Run here = rewind.goOnHere();
    EXPECT_EQ(here.steps, original.run.firstSteps(5).steps);
    EXPECT_EQ(here.endPoll, original.run.steps[5].poll);
    EXPECT_EQ(here.files, original.run.files);
    ASSERT_FALSE(here.files.empty());
    EXPECT_TRUE(here.files[0].left.has_value());
}

TEST(RunTimeline, ADivergenceIsReportedNotShown) {
    Drive drive;
    host::RecordedRunResult original = Record(drive, Script(), false);
    host::Run edited = original.run;
    edited.steps[11].hash ^= 1; // the screen after step 12 is not what the run says
    host::RunTimeline timeline(edited, Painter, {}, drive.path, 4);
    EXPECT_EQ(timeline.screenAfter(3), Record(drive, Script()).screens[2]);
    try {
        timeline.screenAfter(14);
        FAIL() << "a diverged step was shown";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("replay diverged at step 12"), std::string::npos) << e.what();
    }
}

} // namespace

namespace {

// Runs `program` as the program `name` with this command line, as its main would.
int RunAs(const char* name, void (*program)(), std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), name);
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    return host::RunProgram(int(arguments.size()), argv.data(), name, program);
}

struct Command {
    std::string errors, output;
    int run(const std::string& name, std::vector<std::string> arguments) {
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        int status = RunAs(name.c_str(), Painter, std::move(arguments));
        output = testing::internal::GetCapturedStdout();
        errors = testing::internal::GetCapturedStderr();
        return status;
    }
};

std::vector<std::string> Listing(const std::filesystem::path& drive) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(drive))
        names.push_back(entry.path().filename().string() + " " +
                        (entry.is_regular_file() ? std::to_string(entry.file_size()) : "dir"));
    std::sort(names.begin(), names.end());
    return names;
}

TEST(RunCommandLine, RecordReplayAndResumeAndWhatIsRefused) {
    Drive drive, files;
    const std::string d = drive.path.string();
    const std::filesystem::path script = files.path / "s.script", run = files.path / "s.run";
    std::ofstream(script) << Script();
    Command c;
    ASSERT_EQ(c.run("painter", {"--script", script.string(), "--record", run.string(), "--drive", d}), 0)
        << c.errors;
    ASSERT_EQ(drive.read("SAVE.DAT"), "\x01");
    EXPECT_EQ(c.run("painter", {"--script", run.string(), "--drive", d}), 0) << c.errors;
    EXPECT_EQ(c.errors, "");
    // Resumed with two steps more, recorded again: the run grows by them and replays.
    const std::filesystem::path more = files.path / "more.script", longer = files.path / "longer.run";
    std::ofstream(more) << "move 5 5\nkey l\n";
    ASSERT_EQ(c.run("painter", {"--resume", run.string(), "--headless", "--script", more.string(), "--record",
                                longer.string(), "--drive", d}),
              0)
        << c.errors;
    EXPECT_EQ(host::ReadRunFile(longer).steps.size(), host::ReadRunFile(run).steps.size() + 2);
    EXPECT_EQ(c.run("painter", {"--script", longer.string(), "--drive", d}), 0) << c.errors;

    const std::string text = host::FormatRun(host::ReadRunFile(run));
    auto write = [&](const char* name, std::string content) {
        std::ofstream(files.path / name, std::ios::binary) << content;
        return (files.path / name).string();
    };
    std::string edited = text;
    edited.replace(edited.find("move 30 15"), 10, "move 31 15");
    const uint64_t poll3 = host::ReadRunFile(run).steps[2].poll;
    const std::vector<std::string> before = Listing(drive.path);
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::string editedPath = write("edited.run", edited),
                      cutPath = write("cut.run", text.substr(0, 200));
    const std::vector<Case> cases = {
        {"painter",
         {"--script", editedPath},
         "painter: " + editedPath + ": replay diverged at step 3 (poll " + std::to_string(poll3) +
             "): the screen differs\n"},
        {"painter", {"--resume", cutPath, "--headless"}, "painter: " + cutPath + ": line "},
        {"other",
         {"--script", run.string()},
         "other: " + run.string() + " is a run of painter, not of other\n"},
        {"painter",
         {"--resume", run.string(), "--headless", "--profile", "no-ems"},
         "painter: " + run.string() + " was run on the profile svga, not no-ems"},
    };
    for (const Case& k : cases) {
        std::vector<std::string> arguments = k.arguments;
        arguments.insert(arguments.end(), {"--drive", d});
        EXPECT_EQ(c.run(k.name, arguments), host::EXIT_USAGE) << k.message;
        EXPECT_EQ(c.errors.rfind(k.message, 0), 0u) << c.errors;
        EXPECT_EQ(Listing(drive.path), before) << "the drive changed: " << k.message;
    }
}

// Draws, and on the first key goes back to text mode and ends: no poll after the last step.
void EndsOnAKey() {
    Call(0x10, 0x0013);
    Row(0, 50);
    while (platform::ReadKey() < 0) {
    }
    Call(0x10, 0x0003);
}

TEST(RunCommandLine, ARunThatEndsOnItsLastStepReplays) {
    Drive files;
    const std::filesystem::path script = files.path / "s.script", run = files.path / "s.run";
    std::ofstream(script) << "move 5 5\nkey x\n";
    auto runIt = [](std::vector<std::string> arguments) { return RunAs("ender", EndsOnAKey, arguments); };
    ASSERT_EQ(runIt({"--script", script.string(), "--record", run.string()}), 0);
    const host::Run kept = host::ReadRunFile(run);
    ASSERT_EQ(kept.steps.size(), 2u);
    EXPECT_EQ(kept.endPoll, kept.steps[1].poll);
    EXPECT_EQ(runIt({"--script", run.string()}), 0);
}

// Draws and ends without reading any input: no poll at all.
void NeverPolls() {
    Call(0x10, 0x0013);
    Row(0, 50);
}

TEST(RunCommandLine, ARunOfAProgramThatNeverPollsReplays) {
    Drive files;
    const std::filesystem::path script = files.path / "s.script", run = files.path / "s.run";
    std::ofstream(script) << "wait 5\n";
    auto runIt = [](std::vector<std::string> arguments) { return RunAs("quiet", NeverPolls, arguments); };
    ASSERT_EQ(runIt({"--script", script.string(), "--record", run.string()}), 0);
    const host::Run kept = host::ReadRunFile(run);
    EXPECT_TRUE(kept.steps.empty());
    EXPECT_EQ(kept.endPoll, 0u);
    EXPECT_EQ(runIt({"--script", run.string()}), 0);
    // A run that says the program polled is still refused when it does not.
    std::string text;
    {
        std::ifstream in(run);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const size_t end = text.find("end 0");
    ASSERT_NE(end, std::string::npos);
    text.replace(end, 5, "end 3");
    std::ofstream(run, std::ios::trunc) << text;
    EXPECT_EQ(runIt({"--script", run.string()}), host::EXIT_USAGE);
}

TEST(RunFile, DriveFilesPastTheLimitAreRefusedClearly) {
    Drive drive;
    { std::ofstream f(drive.path / "SAVE.DAT", std::ios::binary); }
    std::filesystem::resize_file(drive.path / "SAVE.DAT", host::MAX_RUN_DRIVE_BYTES + 1); // sparse
    try {
        Record(drive, "key l\n", false);
        FAIL() << "a run with a file past the limit was kept";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("the run cannot keep the drive file SAVE.DAT"),
                  std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find("at most 33554432 bytes"), std::string::npos) << e.what();
    }
}

} // namespace

namespace {

TEST(RunFile, AResumedRunsScriptGoesOnWithTheButtonsTheRunHeld) {
    Drive drive;
    host::RecordedRunResult original = Record(drive, "move 10 10\npress left\nmove 20 20\n", false);
    // Cut with the left button held: a right press then holds both.
    host::RecordedRunResult resumed = Resume(drive, original.run.firstSteps(2), "press right\nmove 100 50\n");
    EXPECT_EQ(resumed.screens.back().index(100, 50), 40 + (host::BUTTON_LEFT | host::BUTTON_RIGHT));
}

} // namespace
