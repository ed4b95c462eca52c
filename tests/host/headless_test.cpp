// The headless runner: steps applied at fixed poll counts, key waits, the end of the input, programs
// that do not end, malformed scripts, and replay of what the recorder wrote.
#include <gtest/gtest.h>

#include <vector>

#include "host/headless.h"
#include "platform/platform.h"
#include "tests/support/test_machine.h"

namespace {

using platform::RegisterRecord;

void Interrupt(uint8_t number, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    RegisterRecord r;
    r.ax = ax, r.bx = bx, r.cx = cx, r.dx = dx;
    platform::CallInterrupt(number, r, r);
}

// 640x480x8 with a mouse range of 8 units per pixel, as the desktop sets it.
void SetDesktopMode() {
    Interrupt(0x10, 0x4F02, 0x101);
    Interrupt(0x33, 0x0007, 0, 0, 639 * 8);
    Interrupt(0x33, 0x0008, 0, 0, 479 * 8);
}

struct MouseState {
    int x, y, buttons;
    bool operator==(const MouseState&) const = default;
};
MouseState ReadMouse() {
    RegisterRecord r;
    r.ax = 0x0003;
    platform::CallInterrupt(0x33, r, r);
    return {int16_t(r.cx), int16_t(r.dx), r.bx};
}

TEST(Headless, AppliesEachStepAfterTheSameNumberOfPolls) {
    TestMachine pc;
    std::vector<MouseState> seen; // seen[i]: what poll i+1 reported
    auto program = [&] {
        SetDesktopMode();
        for (int i = 0; i < 24; ++i) seen.push_back(ReadMouse());
    };
    host::HeadlessResult result =
        host::RunHeadless(*pc, "move 100 50\npress\nmove 639 479\nrelease\n", program);
    ASSERT_EQ(seen.size(), 24u);
    for (int poll = 4; poll <= 24; ++poll) {
        MouseState expected = poll < 8    ? MouseState{800, 400, 0}
                              : poll < 12 ? MouseState{800, 400, 1}
                              : poll < 16 ? MouseState{5112, 3832, 1}
                                          : MouseState{5112, 3832, 0};
        EXPECT_EQ(seen[size_t(poll - 1)], expected) << "poll " << poll;
    }
    EXPECT_NE(seen[2], (MouseState{800, 400, 0})) << "the first step came before its fourth poll";
    EXPECT_EQ(result.statistics.mousePolls, 24u);
    EXPECT_EQ(result.unappliedSteps, 0);
}

TEST(Headless, KeyboardPollsAdvanceTheScriptToo) {
    TestMachine pc;
    struct Read {
        int poll;
        int16_t character;
    };
    std::vector<Read> reads;
    auto program = [&] {
        for (int poll = 1; poll < 1000; ++poll) {
            int16_t c = platform::ReadKey();
            if (c < 0) continue;
            reads.push_back({poll, c});
            if (c == 0x1B) return;
        }
    };
    host::HeadlessResult result = host::RunHeadless(*pc, "type hi\nkey ENTER\nwait 20\nkey LEFT\n", program);
    // h, i, ENTER at polls 4, 8, 12; the wait at 16 holds LEFT back until 36 (an extended key reads
    // as 0 and then its scan code); the end of the input, paced like a step, types ESC at 40.
    std::vector<std::pair<int, int16_t>> expected{{4, 'h'}, {8, 'i'},   {12, 0x0D},
                                                  {36, 0},  {37, 0x4B}, {40, 0x1B}};
    ASSERT_EQ(reads.size(), expected.size());
    for (size_t i = 0; i < reads.size(); ++i) {
        EXPECT_EQ(reads[i].poll, expected[i].first) << "read " << i;
        EXPECT_EQ(reads[i].character, expected[i].second) << "read " << i;
    }
    EXPECT_FALSE(result.forcedEnd);
}

// Mode 13h, one pixel, a key wait, then text mode and exit code 3.
int16_t waited = 0;
void PixelThenWait() {
    Interrupt(0x10, 0x0013);
    platform::PokeByte(0xA000, 20 * 320 + 10, 5);
    waited = platform::WaitForKey();
    Interrupt(0x10, 0x0003);
    platform::PrintLine("after the wait");
    platform::EndProgram(3);
}

void ExpectOnePixel(const host::Screenshot& shot) {
    ASSERT_TRUE(shot.indexed);
    ASSERT_EQ(shot.width, 320);
    ASSERT_EQ(shot.height, 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            ASSERT_EQ(shot.index(x, y), x == 10 && y == 20 ? 5 : 0) << x << "," << y;
}

TEST(Headless, InAKeyWaitStepsRunAtOnceUpToTheKey) {
    TestMachine pc;
    waited = 0;
    host::HeadlessResult result =
        host::RunHeadless(*pc, "move 5 5\nscreenshot\nkey x\nscreenshot\n", PixelThenWait);
    EXPECT_EQ(waited, 'x');
    EXPECT_EQ(result.exitCode, 3);
    ASSERT_EQ(result.screenshots.size(), 1u) << "the second screenshot comes after the program ended";
    ExpectOnePixel(result.screenshots[0]);
    EXPECT_EQ(result.unappliedSteps, 1);
    ASSERT_FALSE(result.printedLines.empty());
    EXPECT_EQ(result.printedLines.back(), "after the wait");
    // The program ended before its input: the end screen is the text screen it left.
    EXPECT_FALSE(result.endScreen.indexed);
    EXPECT_EQ(result.endScreen.width, 720);
}

TEST(Headless, WithoutInputAKeyWaitGetsEscAndTheEndScreenShowsTheWait) {
    TestMachine pc;
    waited = 0;
    host::HeadlessResult result = host::RunHeadless(*pc, "", PixelThenWait);
    EXPECT_EQ(waited, 0x1B);
    EXPECT_EQ(result.exitCode, 3);
    ExpectOnePixel(result.endScreen);
}

TEST(Headless, AProgramThatIgnoresEscIsEndedAfterTheGrace) {
    TestMachine pc;
    long polls = 0;
    auto program = [&] {
        for (;;) {
            platform::ReadKey();
            ++polls;
        }
    };
    host::HeadlessResult result = host::RunHeadless(*pc, "key a\n", program);
    EXPECT_TRUE(result.forcedEnd);
    EXPECT_EQ(result.exitCode, 0);
    // 4 polls to the key, 4 more to the end of the input, then the grace.
    EXPECT_EQ(polls, 8 + host::END_GRACE_POLLS);
}

TEST(Headless, EscIsTypedAgainWhileTheProgramKeepsReading) {
    TestMachine pc;
    int escapes = 0;
    auto program = [&] {
        while (escapes < 3)
            if (platform::ReadKey() == 0x1B) ++escapes;
        platform::EndProgram(9);
    };
    host::HeadlessResult result = host::RunHeadless(*pc, "", program);
    EXPECT_EQ(escapes, 3);
    EXPECT_EQ(result.exitCode, 9);
    EXPECT_FALSE(result.forcedEnd);
}

TEST(Headless, AMalformedScriptIsRefusedBeforeAnythingRuns) {
    TestMachine pc;
    bool ran = false, reset = false;
    try {
        host::RunHeadless(
            *pc, "move 1 1\nkey ESC\nmove 1\n", [&] { ran = true; }, [&] { reset = true; });
        FAIL() << "accepted";
    } catch (const host::ScriptError& e) {
        EXPECT_EQ(e.line(), 3);
    }
    EXPECT_FALSE(ran);
    EXPECT_FALSE(reset);
    EXPECT_FALSE(pc->onPoll) << "the poll handler was left installed";
}

TEST(Headless, ResetRunsBeforeTheProgramAndThePollHandlerIsRestored) {
    TestMachine pc;
    int order = 0, resetAt = 0, programAt = 0;
    bool previousCalled = false;
    pc->onPoll = [&](machine::Poll) { previousCalled = true; };
    host::RunHeadless(
        *pc, "", [&] { programAt = ++order; }, [&] { resetAt = ++order; });
    EXPECT_EQ(resetAt, 1);
    EXPECT_EQ(programAt, 2);
    ASSERT_TRUE(pc->onPoll);
    pc->onPoll(machine::Poll::Mouse);
    EXPECT_TRUE(previousCalled);
}

TEST(Headless, ARecordedSessionReplaysAtThePollsItCameLive) {
    // Live: move at poll 7, press in the same poll, release at poll 30.
    host::ScriptRecorder recorder(host::POLLS_PER_STEP);
    auto step = [](host::StepKind kind) {
        host::ScriptStep s;
        s.kind = kind;
        s.button = host::BUTTON_LEFT;
        s.x = 10, s.y = 20;
        return s;
    };
    std::string script = recorder.record(step(host::StepKind::Move), 7);
    script += recorder.record(step(host::StepKind::Press), 7);
    script += recorder.record(step(host::StepKind::Release), 30);
    TestMachine pc;
    std::vector<MouseState> seen;
    auto program = [&] {
        SetDesktopMode();
        for (int i = 0; i < 40; ++i) seen.push_back(ReadMouse());
    };
    host::RunHeadless(*pc, script, program);
    auto firstPoll = [&](auto predicate) {
        for (size_t i = 0; i < seen.size(); ++i)
            if (predicate(seen[i])) return int(i + 1);
        return 0;
    };
    EXPECT_EQ(firstPoll([](const MouseState& m) { return m.x == 80 && m.y == 160; }), 7);
    EXPECT_EQ(firstPoll([](const MouseState& m) { return m.buttons == 1; }), 11); // the pacing's earliest
    int pressed = firstPoll([](const MouseState& m) { return m.buttons == 1; });
    int released = 0;
    for (size_t i = size_t(pressed); i < seen.size(); ++i)
        if (seen[i].buttons == 0) {
            released = int(i + 1);
            break;
        }
    EXPECT_EQ(released, 30);
}

} // namespace
