// The headless runner: steps applied when the program has settled (or by the cap), key waits, the end
// of the input, programs that do not end, malformed scripts, and replay of what the recorder wrote.
#include <gtest/gtest.h>

#include <vector>

#include "host/headless.h"
#include "host/stopping.h"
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

TEST(Headless, AppliesEachStepWhenTheProgramHasSettled) {
    // Nothing but mouse polls: the mode set changes the screen before the first poll, so the
    // program has settled at poll 12, and the requests before that poll mark where a round starts.
    // From poll 13 no round is in sight (a loop of mouse polls that draws nothing), so each step
    // comes as soon as the program has settled again after the previous one (11 polls later).
    TestMachine pc;
    std::vector<MouseState> seen; // seen[i]: what poll i+1 reported
    auto program = [&] {
        SetDesktopMode();
        for (int i = 0; i < 60; ++i) seen.push_back(ReadMouse());
    };
    host::HeadlessResult result =
        host::RunHeadless(*pc, "move 100 50\npress\nmove 639 479\nrelease\n", program);
    ASSERT_EQ(seen.size(), 60u);
    const MouseState start = seen[0];
    for (int poll = 1; poll <= 60; ++poll) {
        MouseState expected = poll < 13   ? start
                              : poll < 24 ? MouseState{800, 400, 0}
                              : poll < 35 ? MouseState{800, 400, 1}
                              : poll < 46 ? MouseState{5112, 3832, 1}
                                          : MouseState{5112, 3832, 0};
        EXPECT_EQ(seen[size_t(poll - 1)], expected) << "poll " << poll;
    }
    EXPECT_EQ(result.statistics.mousePolls, 60u);
    EXPECT_EQ(result.unappliedSteps, 0);
}

TEST(Headless, DrawingBetweenPollsPutsOffTheNextStep) {
    // The program changes a pixel at each of its first 15 polls, then stops: it settles 11 polls
    // after its last change, and only then is the move applied.  A write of the byte already
    // there changes nothing.
    TestMachine pc;
    std::vector<MouseState> seen;
    auto program = [&] {
        SetDesktopMode();
        for (int i = 0; i < 80; ++i) {
            platform::PokeByte(0xA000, 100, uint8_t(i < 15 ? i + 1 : 15));
            seen.push_back(ReadMouse());
        }
    };
    host::RunHeadless(*pc, "move 100 50\n", program);
    ASSERT_EQ(seen.size(), 80u);
    // Poll 16 is the first to find the byte as at the poll before: the run starts at poll 15.
    for (int poll = 1; poll <= 80; ++poll)
        EXPECT_EQ(seen[size_t(poll - 1)].x == 800, poll >= 26) << "poll " << poll;
}

TEST(Headless, AProgramThatNeverSettlesGetsItsStepsByTheCap) {
    TestMachine pc;
    std::vector<MouseState> seen;
    auto program = [&] {
        SetDesktopMode();
        for (int i = 0; i < 100; ++i) {
            platform::PokeByte(0xA000, 100, uint8_t(i));
            seen.push_back(ReadMouse());
        }
    };
    host::RunHeadless(*pc, "move 100 50\nwait 5\nmove 200 50\n", program);
    ASSERT_EQ(seen.size(), 100u);
    for (int poll = 1; poll <= 100; ++poll) {
        int expected = poll < host::STEP_CAP_POLLS           ? seen[0].x
                       : poll < 2 * host::STEP_CAP_POLLS + 5 ? 800
                                                             : 1600;
        EXPECT_EQ(seen[size_t(poll - 1)].x, expected) << "poll " << poll;
    }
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
    // Settled at poll 12; each key is taken at the poll it comes, which changes the buffer, so the
    // next comes 12 polls later: h, i, ENTER at 12, 24, 36.  The wait holds LEFT back to 56 (an
    // extended key reads as 0 and then its scan code, a change of its own); the end of the input,
    // paced like a step, types ESC at 69.
    std::vector<std::pair<int, int16_t>> expected{{12, 'h'}, {24, 'i'},  {36, 0x0D},
                                                  {56, 0},   {57, 0x4B}, {69, 0x1B}};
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

// As in the window: a program that goes back to text mode after its last key without a message
// is pictured by the graphics screen it left; with a message, by the text page.
TEST(Headless, AProgramBackInTextModeIsPicturedByItsLastGraphicsScreenUnlessItPrinted) {
    for (bool prints : {false, true}) {
        SCOPED_TRACE(prints ? "prints" : "silent");
        TestMachine pc;
        auto program = [prints] {
            Interrupt(0x10, 0x0013);
            platform::PokeByte(0xA000, 20 * 320 + 10, 5);
            platform::WaitForKey();
            Interrupt(0x10, 0x0003);
            if (prints) platform::PrintLine("bye");
        };
        host::HeadlessResult result = host::RunHeadless(*pc, "wait 3\nkey x\nwait 5\n", program);
        EXPECT_EQ(result.unappliedSteps, 1) << "the program ends before the input does";
        if (prints) {
            EXPECT_FALSE(result.endScreen.indexed);
            EXPECT_EQ(result.endScreen.width, 720);
        } else {
            ExpectOnePixel(result.endScreen);
        }
    }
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
    EXPECT_EQ(result.exitCode, host::EXIT_INPUT_IGNORED);
    // Settled at 12: the key; the program takes it, settles again at 24: the end of the input,
    // then the grace.
    EXPECT_EQ(polls, 24 + host::END_GRACE_POLLS);
}

TEST(Headless, AnEndedInputThatHoldsAButtonIsNamedWhenTheProgramIgnoresIt) {
    TestMachine pc;
    auto program = [] {
        for (;;) platform::ReadKey();
    };
    host::HeadlessResult result = host::RunHeadless(*pc, "press left\npress middle\n", program);
    EXPECT_EQ(result.exitCode, host::EXIT_INPUT_IGNORED);
    EXPECT_EQ(result.buttonsHeld, host::BUTTON_LEFT | host::BUTTON_MIDDLE);
    result = host::RunHeadless(*pc, "press left\nrelease left\n", program);
    EXPECT_EQ(result.buttonsHeld, 0);

    const std::string waits =
        " pressed: a program that waits for a release does not see the ESC that ends the input)";
    const struct {
        uint16_t buttons;
        std::string message;
    } cases[] = {
        {0, "the program did not end after its input ended; it was stopped"},
        {host::BUTTON_LEFT, "the program did not end after its input ended (the input left the left button" +
                                waits + "; it was stopped"},
        {host::BUTTON_RIGHT | host::BUTTON_MIDDLE,
         "the program did not end after its input ended (the input left the right and middle buttons" +
             waits + "; it was stopped"},
    };
    for (const auto& c : cases) EXPECT_EQ(host::InputIgnoredMessage(c.buttons), c.message);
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
    // Live, on a program that never settles: move at poll 40, press at 72 (the cap's earliest after
    // it), release at 130.  The recorder writes the waits beyond the cap.
    host::ScriptRecorder recorder(host::STEP_CAP_POLLS);
    auto step = [](host::StepKind kind) {
        host::ScriptStep s;
        s.kind = kind;
        s.button = host::BUTTON_LEFT;
        s.x = 10, s.y = 20;
        return s;
    };
    std::string script = recorder.record(step(host::StepKind::Move), 40, false);
    script += recorder.record(step(host::StepKind::Press), 72, false);
    script += recorder.record(step(host::StepKind::Release), 130, false);
    TestMachine pc;
    std::vector<MouseState> seen;
    auto program = [&] {
        SetDesktopMode();
        for (int i = 0; i < 160; ++i) {
            platform::PokeByte(0xA000, 7, uint8_t(i)); // a frame of an animation
            seen.push_back(ReadMouse());
        }
    };
    host::RunHeadless(*pc, script, program);
    auto firstPoll = [&](auto predicate) {
        for (size_t i = 0; i < seen.size(); ++i)
            if (predicate(seen[i])) return int(i + 1);
        return 0;
    };
    EXPECT_EQ(firstPoll([](const MouseState& m) { return m.x == 80 && m.y == 160; }), 40);
    int pressed = firstPoll([](const MouseState& m) { return m.buttons == 1; });
    EXPECT_EQ(pressed, 72);
    int released = 0;
    for (size_t i = size_t(pressed); i < seen.size(); ++i)
        if (seen[i].buttons == 0) {
            released = int(i + 1);
            break;
        }
    EXPECT_EQ(released, 130);
}

} // namespace
