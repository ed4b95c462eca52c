// What a live session keeps of itself: the recorder's file (each step on disk as soon as it is
// applied, replaying as the steps recorded, a failed write reported), the numbered names of what is
// saved, and the drive a run cut at an earlier step goes on from.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/input_script.h"
#include "host/recording.h"
#include "host/run_session.h"
#include "host/settling.h"
#include "tests/support/test_machine.h"

namespace {

using host::ScriptStep;
using host::StepKind;

std::string Contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ScriptStep Make(StepKind kind, int x = 0, int y = 0) {
    ScriptStep s;
    s.kind = kind;
    s.x = x, s.y = y;
    return s;
}

TEST(ScriptFileRecorder, EachStepIsInTheFileAtOnceAndReplaysAsRecorded) {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("recording_test_" + std::to_string(::getpid()) + ".txt");
    ScriptStep press = Make(StepKind::Press);
    press.button = host::BUTTON_RIGHT;
    ScriptStep key = Make(StepKind::Key);
    key.key = *host::KeyByName("F3");
    struct Entry {
        ScriptStep step;
        uint64_t poll;
        bool settled;
        const char* linesAfter; // the file's text after the header, once this step is recorded
    } entries[] = {
        {Make(StepKind::Move, 10, 20), 5, true, "move 10 20\n"},
        {press, 6, true, "move 10 20\npress right\n"},
        // Came by the cap, 100 polls after the last: it waits for the polls beyond the cap.
        {key, 106, false, "move 10 20\npress right\nwait 68\nkey F3\n"},
        {Make(StepKind::Mickeys, -3, 4), 107, true,
         "move 10 20\npress right\nwait 68\nkey F3\nmickeys -3 4\n"},
    };
    static_assert(host::STEP_CAP_POLLS == 32, "the wait above is 100 - 32");
    const std::string header = "# input script recorded by the window host\n";
    {
        host::ScriptFileRecorder recorder(path);
        EXPECT_EQ(Contents(path), header);
        for (const Entry& e : entries) {
            recorder.step(e.step, e.poll, e.settled);
            EXPECT_EQ(Contents(path), header + e.linesAfter) << "after " << e.linesAfter;
        }
        EXPECT_EQ(recorder.error(), "");
    }
    std::vector<ScriptStep> replayed = host::ParseScript(Contents(path));
    std::vector<ScriptStep> expected;
    for (const Entry& e : entries) {
        if (e.step.kind == StepKind::Key) {
            ScriptStep wait = Make(StepKind::Wait);
            wait.polls = 68;
            expected.push_back(wait);
        }
        expected.push_back(e.step);
    }
    ASSERT_EQ(replayed.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        replayed[i].line = expected[i].line = 0;
        EXPECT_EQ(replayed[i], expected[i]) << "step " << i + 1;
    }
    std::filesystem::remove(path);
}

TEST(ScriptFileRecorder, AWriteThatFailsIsReportedAtTheEnd) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    host::ScriptFileRecorder recorder("/dev/full");
    recorder.step(Make(StepKind::Move, 1, 2), 1, true);
    recorder.step(Make(StepKind::Move, 3, 4), 2, true); // after a failure: not tried, no crash
    EXPECT_EQ(recorder.error(), "cannot write the recording /dev/full: it is incomplete");
}

TEST(ScriptFileRecorder, AFileThatCannotBeMadeIsRefusedWithTheReason) {
    try {
        host::ScriptFileRecorder recorder("/nonexistent-dosdesk/session.txt");
        FAIL() << "made";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(
            e.what(),
            "cannot write the recording /nonexistent-dosdesk/session.txt: No such file or directory");
    }
}

} // namespace

namespace {

TEST(FirstFreeNumbered, TakesTheFirstGapAndNeverAnExistingName) {
    std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("recording_test_dir_" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    const std::string prefix = (directory / "demo").string();
    auto make = [&](const char* name) { std::ofstream(directory / name) << "kept"; };
    EXPECT_EQ(host::FirstFreeNumbered(prefix, ".png"), directory / "demo-1.png");
    make("demo-1.png");
    make("demo-3.png");
    make("demo-2.run"); // another kind does not take the number
    EXPECT_EQ(host::FirstFreeNumbered(prefix, ".png"), directory / "demo-2.png");
    EXPECT_EQ(host::FirstFreeNumbered(prefix, ".run"), directory / "demo-1.run");
    make("demo-2.png");
    EXPECT_EQ(host::FirstFreeNumbered(prefix, ".png"), directory / "demo-4.png");
    EXPECT_EQ(Contents(directory / "demo-1.png"), "kept");
    std::filesystem::remove_all(directory);
}

} // namespace

namespace {

host::RunDriveFile File(const char* name, std::optional<std::optional<uint64_t>> left) {
    host::RunDriveFile f;
    f.name = name;
    f.left = left;
    return f;
}

// A run cut at an earlier step goes on from the drive the whole run left: the cut forgets what
// its files were left as, WithDriveOf gives it back, and files opened only later come with it.
TEST(WithDriveOf, TheEarlierRunTakesTheDriveTheLaterOneLeft) {
    host::Run now;
    now.program = "demo";
    now.files = {File("A.DAT", std::optional<uint64_t>(7)), File("NEW.DAT", std::nullopt),
                 File("LATE.DAT", std::optional<uint64_t>(9))};
    for (uint64_t poll : {10, 20, 30}) {
        host::RunStep s;
        s.poll = poll;
        now.steps.push_back(s);
    }
    now.endPoll = 40;
    host::Run cut = now.firstSteps(2);
    ASSERT_FALSE(cut.files[0].left.has_value()); // what the fix is for
    host::Run restarted = host::WithDriveOf(cut, now);
    EXPECT_EQ(restarted.steps.size(), 2u);
    EXPECT_EQ(restarted.endPoll, 30u);
    EXPECT_EQ(restarted.files, now.files);

    host::Run early = now.firstSteps(1);
    early.files.resize(1); // kept before the program opened the other two
    host::Run whole = host::WithDriveOf(early, now);
    ASSERT_EQ(whole.files.size(), 3u);
    EXPECT_EQ(whole.files, now.files);
    EXPECT_EQ(whole.steps.size(), 1u);
}

} // namespace

namespace {

// Both kinds of --record keep the same input: the live run gets the input steps only, a script
// gets every step, and the run file is written when the session ends.
TEST(SessionRecording, TheRunGetsTheInputStepsAndTheFileWhatItsKindKeeps) {
    testing_support::TestMachine pc;
    ScriptStep shot = Make(StepKind::Screenshot);
    shot.path = "a.png";
    ScriptStep key = Make(StepKind::Key);
    key.key = *host::KeyByName("ENTER");
    const std::vector<ScriptStep> steps = {Make(StepKind::Move, 3, 4), shot, key};
    struct Case {
        const char* name;
        bool isRun;
    } cases[] = {{"session.run", true}, {"session.txt", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::path path = c.name[0] ? pc.drive / c.name : std::filesystem::path();
        host::LiveRun live(*pc, "demo");
        host::SessionRecording recording(path, live);
        uint64_t poll = 1;
        for (const ScriptStep& s : steps) recording.step(s, poll++, true);
        EXPECT_EQ(live.steps(), 2u); // the move and the key
        if (!path.empty() && c.isRun) {
            EXPECT_FALSE(std::filesystem::exists(path)); // at the end only
        }
        EXPECT_EQ(recording.finish(poll), "");
        if (path.empty()) continue;
        std::string text = Contents(path);
        if (c.isRun) {
            host::Run run = host::ParseRun(text);
            ASSERT_EQ(run.steps.size(), 2u);
            EXPECT_EQ(run.steps[0].step.kind, StepKind::Move);
            EXPECT_EQ(run.steps[1].step.key, key.key);
            EXPECT_EQ(run.steps[1].poll, 3u);
        } else {
            EXPECT_EQ(text,
                      "# input script recorded by the window host\nmove 3 4\nscreenshot a.png\nkey ENTER\n");
        }
    }
}

} // namespace
