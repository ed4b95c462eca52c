// Input scripts: malformed lines and their messages, what good lines become, key codes, the mouse
// mapping and the recorder's pacing.
#include <gtest/gtest.h>

#include "host/input_script.h"

namespace {

using host::ParseScript;
using host::ScriptError;
using host::ScriptStep;
using host::StepKind;

// One refused script and the error expected for it. `line` counts from 1, and `reason` is the
// exact message without the "line N: " prefix, so rewording a parser message means changing its
// row here too.
struct BadLine {
    const char* script;
    int line;
    const char* reason;
};

// Holds no state of its own: it only ties the rows below to the test body, so one failing row does
// not hide the others.
class BadScript : public testing::TestWithParam<BadLine> {};

// FAIL() returns from the test body at once, so the checks in the handler run only when a
// ScriptError was thrown. An exception of another type is not caught here and fails the test.
TEST_P(BadScript, IsRefusedWithLineAndReason) {
    const BadLine& c = GetParam();
    try {
        ParseScript(c.script);
        FAIL() << "accepted: " << c.script;
    } catch (const ScriptError& e) {
        EXPECT_EQ(e.line(), c.line);
        EXPECT_EQ(e.reason(), c.reason);
        // what() is checked as the line and the reason joined, so the two accessors and the
        // printed text cannot drift apart.
        EXPECT_EQ(std::string(e.what()), "line " + std::to_string(c.line) + ": " + c.reason);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Parser, BadScript,
    testing::Values(
        BadLine{
            "jump 1 2", 1,
            "unknown step \"jump\" (move, mickeys, press, release, click, drag, key, type, wait, screenshot, "
            "end)"},
        BadLine{"move 1 2\n\n# fine so far\nmove 3", 4, "\"move\" expects: move X Y"},
        BadLine{"move 1 2 3", 1, "\"move\" expects: move X Y"},
        BadLine{"move a 2", 1, "X must be a whole number from 0 to 32767, not \"a\""},
        BadLine{"move 1 -2", 1, "Y must be a whole number from 0 to 32767, not \"-2\""},
        BadLine{"move 1.5 2", 1, "X must be a whole number from 0 to 32767, not \"1.5\""},
        BadLine{"move 40000 2", 1, "X must be a whole number from 0 to 32767, not \"40000\""},
        BadLine{"mickeys 5", 1, "\"mickeys\" expects: mickeys DX DY"},
        BadLine{"mickeys 5 40000", 1, "DY must be a whole number from -32768 to 32767, not \"40000\""},
        BadLine{"press up", 1, "unknown button \"up\" (left, right or middle)"},
        BadLine{"release left right", 1, "\"release\" expects: release [left|right|middle]"},
        BadLine{"click 3", 1, "unknown button \"3\" (left, right or middle)"},
        BadLine{"drag 1 2 3", 1, "\"drag\" expects: drag X1 Y1 X2 Y2 [STEPS]"},
        BadLine{"drag 1 2 3 4 0", 1, "STEPS must be a whole number from 1 to 10000, not \"0\""},
        BadLine{"key", 1, "\"key\" expects: key NAME|CHAR"},
        BadLine{"key a b", 1, "\"key\" expects: key NAME|CHAR"},
        BadLine{"key #", 1, "\"key\" expects: key NAME|CHAR"}, // a comment: the key is HASH
        BadLine{"key ESCAPE", 1,
                "unknown key \"ESCAPE\" (a single character, or ESC, TAB, ENTER, SPACE, BACKSPACE, HASH, UP, "
                "DOWN, LEFT, RIGHT, HOME, END, PGUP, PGDN, INS, DEL, F1..F12)"},
        BadLine{"key F13", 1,
                "unknown key \"F13\" (a single character, or ESC, TAB, ENTER, SPACE, BACKSPACE, HASH, UP, "
                "DOWN, LEFT, RIGHT, HOME, END, PGUP, PGDN, INS, DEL, F1..F12)"},
        BadLine{"type", 1, "\"type\" expects: type TEXT"},
        BadLine{"type   # only a comment", 1, "\"type\" expects: type TEXT"},
        BadLine{"wait", 1, "\"wait\" expects: wait N"},
        BadLine{"wait -1", 1, "N must be a whole number from 0 to 1000000000, not \"-1\""},
        BadLine{"wait 99999999999", 1, "N must be a whole number from 0 to 1000000000, not \"99999999999\""},
        BadLine{"end now", 1, "\"end\" expects: end"},
        BadLine{"wait 60000000\nkey a\nwait 40000001", 3,
                "the script waits more than 100000000 polls in all (--max-wait N raises the bound)"},
        BadLine{"move 1 2\r\nkey \x01", 2, "unexpected character (code 1): scripts are plain ASCII text"},
        BadLine{"type caf\xc3\xa9", 1, "unexpected character (code 195): scripts are plain ASCII text"}));

// Fields not set here keep the defaults of ScriptStep. The expected steps are compared as wholes,
// so a parser that filled in an extra field would show up if equality covers it.
ScriptStep Step(StepKind kind, int line) {
    ScriptStep s;
    s.kind = kind;
    s.line = line;
    return s;
}
ScriptStep Move(int x, int y, int line) {
    ScriptStep s = Step(StepKind::Move, line);
    s.x = x, s.y = y;
    return s;
}
// `kind` is Press or Release; a click has no kind of its own and is expected as one of each on the
// same line.
ScriptStep Button(StepKind kind, uint16_t button, int line) {
    ScriptStep s = Step(kind, line);
    s.button = button;
    return s;
}
// The character code comes first, then the scan code; `ascii` is 0 for keys that give no
// character, such as UP.
ScriptStep Key(uint8_t ascii, uint8_t scan, int line) {
    ScriptStep s = Step(StepKind::Key, line);
    s.key = {ascii, scan};
    return s;
}

// Each case must be refused at the line where its limit is crossed, and a script just inside the
// byte limit must still be taken.
TEST(Parser, LimitsRefuseScriptsThatWouldExhaustMemory) {
    std::string drags;
    for (int i = 0; i < 200; ++i) drags += "drag 0 0 9 9 10000\n"; // 10,003 steps a line
    // Four bytes short of the limit, so that adding "jump" gives exactly MAX_SCRIPT_BYTES. That
    // script must fail for its unknown word and not for its length, at line (MAX_SCRIPT_BYTES - 4)
    // + 1.
    std::string longest(host::MAX_SCRIPT_BYTES - 4, '\n');
    struct Case {
        std::string script;
        int64_t line;
        std::string reason;
    };
    const Case cases[] = {
        {drags, 100, "the script makes more than 1000000 steps (drag, type and click lines make several)"},
        {std::string(host::MAX_SCRIPT_BYTES + 1, '\n'), int64_t(host::MAX_SCRIPT_BYTES) + 1,
         "the script is longer than 8388608 bytes"},
        {longest + "jump", int64_t(host::MAX_SCRIPT_BYTES) - 3,
         "unknown step \"jump\" (move, mickeys, press, release, click, drag, key, type, wait, screenshot, "
         "end)"},
    };
    for (const Case& c : cases) {
        try {
            ParseScript(c.script);
            ADD_FAILURE() << "accepted: " << c.reason;
        } catch (const ScriptError& e) {
            EXPECT_EQ(e.line(), c.line) << c.reason;
            EXPECT_EQ(e.reason(), c.reason);
        }
    }
    EXPECT_EQ(ParseScript(longest).size(), 0u) << "a script just within the limit is taken";
    // Line numbers past 2^31 are counted and written soundly.
    EXPECT_STREQ(ScriptError(3000000000ll, "x").what(), "line 3000000000: x");
}

// Mixed case, default buttons, comments and a last line without a newline in one script. Inserting
// a line shifts the line numbers in the expected steps after it.
TEST(Parser, TurnsLinesIntoSteps) {
    const char* script = "# a comment line\n"
                         "MOVE 10 20   # trailing comment\n"
                         "\n"
                         "press\n"
                         "release Right\n"
                         "click middle\n"
                         "drag 0 0 10 5 3\n"
                         "key esc\n"
                         "key HASH\n"
                         "key UP\n"
                         "type a B#\n"
                         "mickeys -3 4\n"
                         "wait 0\n"
                         "screenshot shots/one.png\n"
                         "screenshot\n"
                         "end";
    // One source line can give several steps, which then share its number: the click gives two,
    // the drag six, and "type a B#" four, the blank between its words included. The drag's second
    // point is 20/3 and 10/3, rounded to 7 and 3, and its last is exactly the end point.
    std::vector<ScriptStep> expected{
        Move(10, 20, 2),
        Button(StepKind::Press, host::BUTTON_LEFT, 4),
        Button(StepKind::Release, host::BUTTON_RIGHT, 5),
        Button(StepKind::Press, host::BUTTON_MIDDLE, 6),
        Button(StepKind::Release, host::BUTTON_MIDDLE, 6),
        Move(0, 0, 7),
        Button(StepKind::Press, host::BUTTON_LEFT, 7),
        Move(3, 2, 7), // 10/3 and 5/3 rounded
        Move(7, 3, 7),
        Move(10, 5, 7),
        Button(StepKind::Release, host::BUTTON_LEFT, 7),
        Key(0x1B, 0x01, 8),
        Key('#', 0x04, 9),
        Key(0, 0x48, 10),
        Key('a', 0x1E, 11),
        Key(' ', 0x39, 11),
        Key('B', 0x30, 11),
        Key('#', 0x04, 11), // '#' inside a word is not a comment
    };
    // Relative motion uses the same x and y as a move, but may be negative.
    ScriptStep mickeys = Step(StepKind::Mickeys, 12);
    mickeys.x = -3, mickeys.y = 4;
    expected.push_back(mickeys);
    expected.push_back(Step(StepKind::Wait, 13));
    ScriptStep shot = Step(StepKind::Screenshot, 14);
    shot.path = "shots/one.png";
    expected.push_back(shot);
    expected.push_back(Step(StepKind::Screenshot, 15));
    expected.push_back(Step(StepKind::End, 16));
    std::vector<ScriptStep> steps = ParseScript(script);
    // Stops here on a wrong count, since the loop below indexes both vectors by the same i.
    ASSERT_EQ(steps.size(), expected.size());
    for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i], expected[i]) << "step " << i;
}

TEST(Parser, EmptyAndCommentOnlyScriptsHaveNoSteps) {
    EXPECT_TRUE(ParseScript("").empty());
    EXPECT_TRUE(ParseScript("\n\n  # nothing\n\t\n").empty());
}

// An editor's byte order mark before the first line is not part of it; anywhere else it is.
TEST(Parser, AByteOrderMarkStartingTheScriptIsSkipped) {
    // A hex escape in a C++ literal takes in every hex digit that follows it. This works because
    // 'm' and the 'k' below are not hex digits; a word starting with a to f would need the literal
    // split.
    std::vector<ScriptStep> steps = ParseScript("\xEF\xBB\xBFmove 3 4\r\nkey TAB\r\n");
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].kind, StepKind::Move);
    EXPECT_EQ(steps[0].x, 3);
    EXPECT_EQ(steps[0].line, 1);
    EXPECT_EQ(steps[1].kind, StepKind::Key);
    EXPECT_THROW(ParseScript("move 3 4\n\xEF\xBB\xBFkey TAB\n"), ScriptError);
}

// The script uses only lines that make a single step, as a step is written back as one line. HASH
// and SPACE are in it because their characters cannot stand bare after "key": "#" would start a
// comment there.
TEST(Parser, FormattedStepsParseBack) {
    std::vector<ScriptStep> steps = ParseScript("move 5 6\nmickeys -7 8\npress right\nrelease middle\n"
                                                "key F12\nkey z\nkey HASH\nkey SPACE\nkey BACKSPACE\n"
                                                "wait 12\nscreenshot a.png\nscreenshot\nend\n");
    std::string text;
    for (const ScriptStep& s : steps) text += host::FormatStep(s) + "\n";
    std::vector<ScriptStep> again = ParseScript(text);
    ASSERT_EQ(again.size(), steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        steps[i].line = again[i].line; // lines may differ, nothing else
        EXPECT_EQ(again[i], steps[i]) << host::FormatStep(steps[i]);
    }
}

struct KeyCase {
    const char* name;
    uint8_t ascii, scan;
};
// Shifted characters share the scan code of their key and differ only in `ascii`: 'a' and 'A' are
// both 0x1E, '1' and '!' both 0x02. F11 and F12 are listed because their codes, 0x85 and 0x86, do
// not follow on from F10's 0x44.
TEST(Keys, NamesAndCharactersGiveBiosCodes) {
    const KeyCase cases[] = {
        {"ESC", 0x1B, 0x01},       {"tab", 0x09, 0x0F},  {"Enter", 0x0D, 0x1C}, {"SPACE", 0x20, 0x39},
        {"BACKSPACE", 0x08, 0x0E}, {"LEFT", 0x00, 0x4B}, {"RIGHT", 0x00, 0x4D}, {"DOWN", 0x00, 0x50},
        {"F1", 0x00, 0x3B},        {"F10", 0x00, 0x44},  {"F11", 0x00, 0x85},   {"F12", 0x00, 0x86},
        {"DEL", 0x00, 0x53},       {"a", 'a', 0x1E},     {"A", 'A', 0x1E},      {"q", 'q', 0x10},
        {"m", 'm', 0x32},          {"1", '1', 0x02},     {"0", '0', 0x0B},      {"!", '!', 0x02},
        {"/", '/', 0x35},          {"\\", '\\', 0x2B},   {"~", '~', 0x29},      {"=", '=', 0x0D},
    };
    for (const KeyCase& c : cases) {
        auto key = host::KeyByName(c.name);
        ASSERT_TRUE(key) << c.name;
        EXPECT_EQ(key->ascii, c.ascii) << c.name;
        EXPECT_EQ(key->scan, c.scan) << c.name;
    }
    // A control character and an empty name give no key at all, rather than one with zero codes.
    EXPECT_FALSE(host::KeyByName("\x01"));
    EXPECT_FALSE(host::KeyByName(""));
}

// `units` is the expected result; the other four are the arguments, in the order the function
// takes them.
struct MappingCase {
    int pixel, minimum, maximum, size, units;
};
TEST(MouseMapping, HostPixelToDriverUnits) {
    // The values fit minimum + pixel * (maximum - minimum) / (size - 1), rounded, so the first and
    // last pixels reach both ends of the range: 320 * 5112 / 639 = 2560. With a size of 1 that
    // divisor would be 0, and the minimum is expected instead.
    const MappingCase cases[] = {
        {0, 0, 5112, 640, 0},    {639, 0, 5112, 640, 5112}, {320, 0, 5112, 640, 2560}, // 8 units a pixel
        {0, 0, 639, 640, 0},     {639, 0, 639, 640, 639},   {100, 0, 639, 640, 100},
        {0, 0, 639, 720, 0},     {719, 0, 639, 720, 639},   {360, 0, 639, 720, 320}, // text screen
        {1, 0, 1, 3, 1},                                                             // 0.5 rounds up
        {-5, 10, 20, 100, 10},   {500, 10, 20, 100, 20}, // outside the screen: clamped
        {0, 100, 200, 1, 100},   {5, 7, 7, 640, 7},      // degenerate screen or range
        {50, -100, 100, 101, 0},
    };
    for (const MappingCase& c : cases)
        EXPECT_EQ(host::PixelToDriverUnits(c.pixel, c.minimum, c.maximum, c.size), c.units)
            << c.pixel << " in " << c.minimum << ".." << c.maximum << " over " << c.size;
}

// The recorder writes a wait only for the polls that a replay, which gives the next step after at
// most 32 unsettled polls, would not spend by itself.
TEST(Recorder, WaitsOnlyForPollsBeyondTheCapWhenTheProgramHadNotSettled) {
    host::ScriptRecorder recorder(32);
    ScriptStep move = Move(1, 2, 0);
    ScriptStep press = Button(StepKind::Press, host::BUTTON_LEFT, 0);
    struct Case {
        const ScriptStep& step;
        uint64_t poll;
        bool settled;
        const char* lines;
    };
    // The rows share one recorder, so their order matters: a row's polls are counted from the row
    // before. At 600 the step came 48 polls after 552, 16 more than the cap. The last row is
    // 2000000005 polls beyond it, split because one wait line holds at most 1000000000.
    const Case cases[] = {
        {move, 10, true, "move 1 2\n"},            // settled: the replay finds the same point
        {press, 500, true, "press left\n"},        // however long the program sat settled
        {move, 520, false, "move 1 2\n"},          // before the cap: the replay's cap comes later
        {press, 552, false, "press left\n"},       // exactly at the cap
        {move, 600, false, "wait 16\nmove 1 2\n"}, // replay: 552 + 16 + 32
        {press, 600 + 32 + 2000000000ull + 5, false,
         "wait 1000000000\nwait 1000000000\nwait 5\npress left\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(recorder.record(c.step, c.poll, c.settled), c.lines) << c.poll;
}

// A motion beyond what one line holds is written as several lines, each one a script accepts.
TEST(Recorder, SplitsAMotionThatOneLineCannotHold) {
    // Both axes are cut to the range of a mickeys line separately: 32767 + 7233 = 40000 and -32768
    // - 32768 - 4464 = -70000. The longer axis decides the number of lines, and the finished one
    // is written as 0. The step is recorded as settled, so no wait line comes first.
    host::ScriptRecorder recorder(32);
    ScriptStep motion;
    motion.kind = StepKind::Mickeys;
    motion.x = 40000, motion.y = -70000;
    std::string lines = recorder.record(motion, 1, true);
    EXPECT_EQ(lines, "mickeys 32767 -32768\nmickeys 7233 -32768\nmickeys 0 -4464\n");
    std::vector<ScriptStep> steps = host::ParseScript(lines);
    ASSERT_EQ(steps.size(), 3u);
}

} // namespace
