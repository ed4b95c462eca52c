// Interrupt 33h: reset, position, ranges and granularity, the motion model, the user handler.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "tests/machine/rig.h"

namespace drivers_test {
namespace {

// Drives the mouse from both ends: host input goes in through calls such as moveTo, moveByMickeys
// and setButtons, and the results are read as a program would, through Interrupt 33h. Position
// carries either a reported position or a pair of motion counts, so a single comparison covers
// both axes. Read can be repeated freely, but Motion empties the counters it reads, so its place
// in a test matters. HandlerRig adds a native routine that records the registers of each user
// handler call. Most expectations rest on the mode 12h state that EnterMode12 sets up, with the
// mouse at (320, 240).
struct Position {
    int16_t x, y;
    bool operator==(const Position&) const = default;
};
// Lets gtest print both coordinates when a comparison fails; it has to be in the namespace of
// Position to be found.
std::ostream& operator<<(std::ostream& out, const Position& p) {
    return out << "(" << p.x << ", " << p.y << ")";
}

// The casts to signed keep negative coordinates intact, which occur once a range has a negative
// minimum.
Position Read(Rig& rig) {
    Registers r = rig.int33(0x0003);
    return {int16_t(r.cx), int16_t(r.dx)};
}

// Function 000Bh returns the mickeys gathered since its previous call and starts the count again,
// so a second call in a row gives (0, 0).
Position Motion(Rig& rig) {
    Registers r = rig.int33(0x000B);
    return {int16_t(r.cx), int16_t(r.dx)};
}

// Mode 12h: 640 x 480, no granularity, mouse at the centre after the reset.
void EnterMode12(Rig& rig) {
    Registers r;
    r.ax = 0x0012;
    rig.machine.interrupt(0x10, r);
    // The reset has to follow the mode set, because it takes range and centre from the mode then
    // current; in text mode the mouse would end at (320, 96).
    rig.int33(0x0000);
}

TEST(MouseDriver, ResetAnswersAndCentresInTheCurrentMode) {
    Rig rig;
    Registers r = rig.int33(0x0000);
    // AX = FFFFh says that a driver and mouse are there, and BX gives the number of buttons.
    EXPECT_EQ(r.ax, 0xFFFF);
    EXPECT_EQ(r.bx, 3);
    EXPECT_EQ(Read(rig), (Position{320, 96})); // text mode: (320, 100) cut to multiples of 8
    EnterMode12(rig);
    EXPECT_EQ(Read(rig), (Position{320, 240}));
    machine::MouseDriver::Range range = rig.mouse.range();
    EXPECT_EQ(range.minX, 0);
    EXPECT_EQ(range.maxX, 639);
    EXPECT_EQ(range.minY, 0);
    EXPECT_EQ(range.maxY, 479);
}

TEST(MouseDriver, StandardModeSetsRangesAndGranularity) {
    struct Case {
        uint8_t mode;
        int16_t maxY;
        Position small, large; // where (13, 13) and (9999, 9999) are reported
    };
    // Reported coordinates are rounded down to the mode's step. Mode 01h steps by 16 across and 8
    // down, so 13 becomes 0 and 8, and 639 becomes 624. Modes 0Dh and 13h step by 2 across only.
    // Mode 93h is 13h with the top bit set, the request to keep video memory, and must act the
    // same.
    const Case cases[] = {
        {0x01, 199, {0, 8}, {624, 192}},   {0x03, 199, {8, 8}, {632, 192}},
        {0x04, 199, {13, 13}, {639, 199}}, {0x0D, 199, {12, 13}, {638, 199}},
        {0x10, 349, {13, 13}, {639, 349}}, {0x12, 479, {13, 13}, {639, 479}},
        {0x13, 199, {12, 13}, {638, 199}}, {0x93, 199, {12, 13}, {638, 199}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << std::hex << int(c.mode));
        Rig rig;
        rig.int33(0x0007, 0, 100, 200); // ranges of the previous mode are replaced
        rig.mouse.standardModeSet(c.mode);
        machine::MouseDriver::Range range = rig.mouse.range();
        EXPECT_EQ(range.minX, 0);
        EXPECT_EQ(range.maxX, 639);
        EXPECT_EQ(range.minY, 0);
        EXPECT_EQ(range.maxY, c.maxY);
        rig.mouse.moveTo(13, 13);
        EXPECT_EQ(Read(rig), c.small);
        // Clamping comes first and rounding second: in mode 03h 9999 becomes 639, then 632.
        rig.mouse.moveTo(9999, 9999);
        EXPECT_EQ(Read(rig), c.large);
    }
}

// A program may set its own ranges before it selects a VESA mode, so that mode set must leave them
// alone and only remove the rounding to character cells.
TEST(MouseDriver, VesaModeSetKeepsTheRangesAndDropsGranularity) {
    Rig rig;
    rig.int33(0x0007, 0, 0, 5112);
    rig.int33(0x0008, 0, 0, 3832);
    rig.mouse.moveTo(13, 13);
    EXPECT_EQ(Read(rig), (Position{8, 8})); // still text mode
    Registers r;
    r.ax = 0x4F02;
    r.bx = 0x0101;
    rig.machine.interrupt(0x10, r);
    machine::MouseDriver::Range range = rig.mouse.range();
    EXPECT_EQ(range.maxX, 5112);
    EXPECT_EQ(range.maxY, 3832);
    // No move has happened since (8, 8) was read: the driver keeps the exact position and rounds
    // only what it reports, so 13 reappears once the step is gone.
    EXPECT_EQ(Read(rig), (Position{13, 13}));
    rig.mouse.moveTo(5000, 3800);
    EXPECT_EQ(Read(rig), (Position{5000, 3800}));
    // A reset applies the VESA mode's own size when the adapter gave it.
    rig.mouse.vesaModeSet(800, 600);
    rig.int33(0x0000);
    range = rig.mouse.range();
    EXPECT_EQ(range.maxX, 799);
    EXPECT_EQ(range.maxY, 599);
    EXPECT_EQ(Read(rig), (Position{400, 300}));
}

// The two limits may arrive in either order and are signed: 0xFFF6 is -10. A position outside the
// new range is pulled to the nearer end at once, without waiting for a move, and the other axis
// keeps its value.
TEST(MouseDriver, RangesTakeTheSmallerAsMinimumAndClampThePosition) {
    struct Case {
        std::string name;
        uint16_t ax, cx, dx;
        int16_t minimum, maximum;
        Position after;
    };
    // Each case starts at (300, 150) in mode 12h.
    const std::vector<Case> cases = {
        {"x in order", 0x0007, 0, 200, 0, 200, {200, 150}},
        {"x reversed", 0x0007, 400, 350, 350, 400, {350, 150}},
        {"x negative minimum", 0x0007, 0xFFF6, 20, -10, 20, {20, 150}},
        {"x containing the position", 0x0007, 10, 600, 10, 600, {300, 150}},
        {"y in order", 0x0008, 160, 170, 160, 170, {300, 160}},
        {"y reversed", 0x0008, 100, 0, 0, 100, {300, 100}},
        {"y single value", 0x0008, 77, 77, 77, 77, {300, 77}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        EnterMode12(rig);
        rig.int33(0x0004, 0, 300, 150);
        rig.int33(c.ax, 0, c.cx, c.dx);
        machine::MouseDriver::Range range = rig.mouse.range();
        EXPECT_EQ(c.ax == 0x0007 ? range.minX : range.minY, c.minimum);
        EXPECT_EQ(c.ax == 0x0007 ? range.maxX : range.maxY, c.maximum);
        EXPECT_EQ(Read(rig), c.after);
        // Far below each minimum in the table, so the position must stop exactly at the lower
        // limit, whether or not the range change had moved it.
        rig.mouse.moveTo(-30000, -30000);
        EXPECT_EQ(c.ax == 0x0007 ? Read(rig).x : Read(rig).y, c.minimum);
    }
}

// A program often reads the position and writes it back. If that dropped the hidden fraction, slow
// movement would never add up to a whole unit.
TEST(MouseDriver, SetPositionClampsAndKeepsTheFractionOfAnUnchangedAxis) {
    Rig rig;
    EnterMode12(rig);
    // 0xFFFF is read as -1 and clamps to 0; 700 clamps to 479.
    rig.int33(0x0004, 0, 0xFFFF, 700);
    EXPECT_EQ(Read(rig), (Position{0, 479}));
    rig.int33(0x001A, 1, 1, 50); // a third of a unit per mickey
    rig.int33(0x0004, 0, 320, 240);
    rig.mouse.moveByMickeys(1, 0);
    EXPECT_EQ(Read(rig), (Position{320, 240})); // at 320.33
    rig.int33(0x0004, 0, 320, 100);             // x equal to what is reported: 320.33 stays
    // Reports round to the nearest unit, so 320.67 reads as 321. Had function 0004h cleared the
    // fraction, x would be 320.33 again and read as 320.
    rig.mouse.moveByMickeys(1, 0);
    EXPECT_EQ(Read(rig), (Position{321, 100})); // at 320.67
}

// Position and mickey count scale differently: sensitivity affects both, the ratio only the
// position. At speed 100, 30 mickeys give 91.675, so x becomes 411.675, reported as 412, while the
// count is cut to 91. With the vertical ratio of 16 the same input moves y by 45.84, to 286.
TEST(MouseDriver, RelativeMotionFollowsSensitivityAndRatio) {
    struct Case {
        std::string name;
        uint16_t horizontal, vertical;
        uint16_t ratioX, ratioY; // 0: the reset's 8 and 16
        int dx, dy;
        Position position, mickeys;
    };
    // Units per mickey = (8 / ratio) * ((s - 1)^2 / 3600 + 1/3): s = 50 gives 1.000278, s = 100
    // gives 3.055833, s = 1 a third.  Mickeys count rel * coefficient, whole part.
    const std::vector<Case> cases = {
        {"default speed", 50, 50, 0, 0, 30, 30, {350, 255}, {30, 30}},
        {"fastest", 100, 100, 0, 0, 30, 30, {412, 286}, {91, 91}},
        {"above 100 is 100", 200, 200, 0, 0, 30, 30, {412, 286}, {91, 91}},
        {"fastest, backwards", 100, 100, 0, 0, -30, -30, {228, 194}, {-91, -91}},
        {"slowest", 1, 1, 0, 0, 30, 30, {330, 245}, {10, 10}},
        {"zero stops motion", 0, 0, 0, 0, 30, 30, {320, 240}, {0, 0}},
        {"axes apart", 100, 1, 0, 0, 30, 30, {412, 245}, {91, 10}},
        {"ratio 16 and 8", 50, 50, 16, 8, 30, 30, {335, 270}, {30, 30}},
        {"ratio 0 ignored", 50, 50, 0, 0, 30, 30, {350, 255}, {30, 30}},
        {"clamped to the range", 50, 50, 0, 0, 10000, -10000, {639, 0}, {10002, -10002}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        EnterMode12(rig);
        rig.int33(0x001A, c.horizontal, c.vertical, 50);
        // Called for each case, with zeros for most; a zero ratio is ignored, so those cases keep
        // the reset's 8 and 16.
        rig.int33(0x000F, 0, c.ratioX, c.ratioY);
        rig.mouse.moveByMickeys(c.dx, c.dy);
        EXPECT_EQ(Read(rig), c.position);
        EXPECT_EQ(Motion(rig), c.mickeys);
        EXPECT_EQ(Motion(rig), (Position{0, 0})); // read since the last 000Bh
    }
}

// Fractions must carry over between inputs and between reads of the counters. Thirty single
// mickeys at a third each make 10; cut one at a time they would make 0.
TEST(MouseDriver, SlowMotionAndMickeyFractionsAccumulate) {
    Rig rig;
    EnterMode12(rig);
    rig.int33(0x001A, 1, 100, 50);
    for (int i = 0; i < 30; ++i) rig.mouse.moveByMickeys(1, 0);
    EXPECT_EQ(Read(rig).x, 330);
    EXPECT_EQ(Motion(rig).x, 10);
    rig.mouse.moveByMickeys(0, 30); // 91.675 mickeys
    EXPECT_EQ(Motion(rig).y, 91);
    // The 0.675 left over from the first read joins the new 91.675, giving 92.35, so this read
    // returns 92 where the same input gave 91 before.
    rig.mouse.moveByMickeys(0, 30); // 183.35 in all
    EXPECT_EQ(Motion(rig).y, 92);
    rig.int33(0x0000);
    EXPECT_EQ(Motion(rig), (Position{0, 0}));
}

// Values above 100 become 100, and 0xFFFF, negative as a signed word, becomes 0. The reset between
// setting and reading shows that these settings outlive it, unlike ranges, counters and the
// handler.
TEST(MouseDriver, SensitivityIsClampedAndSurvivesReset) {
    struct Case {
        uint16_t bx, cx, dx;
        uint16_t expectBx, expectCx, expectDx;
    };
    const Case cases[] = {{200, 200, 2, 100, 100, 2},
                          {0xFFFF, 50, 101, 0, 50, 100},
                          {0, 100, 0, 0, 100, 0},
                          {7, 8, 9, 7, 8, 9}};
    Rig rig;
    Registers defaults = rig.int33(0x001B);
    EXPECT_EQ(defaults.bx, 50);
    EXPECT_EQ(defaults.cx, 50);
    EXPECT_EQ(defaults.dx, 50);
    for (const Case& c : cases) {
        rig.int33(0x001A, c.bx, c.cx, c.dx);
        rig.int33(0x0000);
        Registers r = rig.int33(0x001B);
        EXPECT_EQ(r.bx, c.expectBx);
        EXPECT_EQ(r.cx, c.expectCx);
        EXPECT_EQ(r.dx, c.expectDx);
    }
}

// Mode and reset come first in the constructor, as a reset would drop an installed handler. The
// recording lambda holds this, so the object must not be copied or moved while its routine can
// still be called.
struct HandlerRig : Rig {
    std::vector<Registers> calls;
    machine::NativeRoutines::Address handler;
    HandlerRig() {
        EnterMode12(*this);
        handler = natives.add([this](Registers& r) { calls.push_back(r); });
    }
    // Function 000Ch takes the event mask in CX and the handler's far address in ES:DX; a mask of
    // 0 turns the calls off.
    void install(uint16_t mask) {
        Registers r;
        r.ax = 0x000C;
        r.cx = mask;
        r.es = handler.segment;
        r.dx = handler.offset;
        int33(r);
    }
};

// The steps share one rig and build on each other, so their order matters. SI and DI carry running
// mickey totals, which are not cleared between calls.
TEST(MouseDriver, HandlerGetsEachEventWithItsRegisters) {
    struct Step {
        std::string name;
        std::function<void(machine::MouseDriver&)> input;
        std::optional<Registers> call; // ax, bx, cx, dx, bp, si, di
    };
    auto call = [](uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t si, uint16_t di) {
        Registers r;
        r.ax = ax;
        r.bx = bx;
        r.cx = cx;
        r.dx = dx;
        r.si = si;
        r.di = di;
        return std::optional<Registers>(r);
    };
    using M = machine::MouseDriver;
    // From (320, 240) to (100, 80): -220 mickeys across, -320 down (16 mickeys per 8 units).
    const std::vector<Step> steps = {
        {"move", [](M& m) { m.moveTo(100, 80); }, call(0x01, 0, 100, 80, 0xFF24, 0xFEC0)},
        {"no move", [](M& m) { m.moveTo(100, 80); }, std::nullopt},
        {"left down", [](M& m) { m.setButtons(1); }, call(0x02, 1, 100, 80, 0xFF24, 0xFEC0)},
        {"left still down", [](M& m) { m.setButtons(1); }, std::nullopt},
        {"right down", [](M& m) { m.setButtons(3); }, call(0x08, 3, 100, 80, 0xFF24, 0xFEC0)},
        {"left, right up, middle down", [](M& m) { m.setButtons(4); },
         call(0x34, 4, 100, 80, 0xFF24, 0xFEC0)},
        {"middle up", [](M& m) { m.setButtons(0x00F8); }, call(0x40, 0, 100, 80, 0xFF24, 0xFEC0)},
        {"move clamped", [](M& m) { m.moveTo(-5, 9999); }, call(0x01, 0, 0, 479, 0xFEC0, 0x01DE)},
        {"clamped again", [](M& m) { m.moveTo(-50, 500); }, std::nullopt},
        {"relative nothing", [](M& m) { m.moveByMickeys(0, 0); }, std::nullopt},
        {"relative", [](M& m) { m.moveByMickeys(8, -16); }, call(0x01, 0, 8, 471, 0xFEC8, 0x01CE)},
    };
    HandlerRig rig;
    rig.install(0x007F);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        rig.calls.clear();
        step.input(rig.mouse);
        // Checks the number of calls before rig.calls[0] is used, and also catches a call for
        // input that changed nothing.
        ASSERT_EQ(rig.calls.size(), step.call ? 1u : 0u);
        if (!step.call) continue;
        const Registers& got = rig.calls[0];
        EXPECT_EQ(got.ax, step.call->ax);
        EXPECT_EQ(got.bx, step.call->bx);
        EXPECT_EQ(got.cx, step.call->cx);
        EXPECT_EQ(got.dx, step.call->dx);
        EXPECT_EQ(got.si, step.call->si);
        EXPECT_EQ(got.di, step.call->di);
    }
}

// The mask decides whether the handler runs, but does not filter AX, which reports whatever
// happened in that input.
TEST(MouseDriver, HandlerIsCalledOnlyForEventsInItsMask) {
    HandlerRig rig;
    rig.install(0x0002); // left press only
    rig.mouse.moveTo(10, 10);
    rig.mouse.setButtons(2);
    rig.mouse.setButtons(3);
    // Releases both buttons so that the next press of the left one is a new event.
    rig.mouse.setButtons(0);
    ASSERT_EQ(rig.calls.size(), 1u);
    EXPECT_EQ(rig.calls[0].ax, 0x0002); // the events that occurred
    EXPECT_EQ(rig.calls[0].bx, 3);
    rig.calls.clear();
    rig.mouse.setButtons(5); // left down with middle down: AX carries both
    ASSERT_EQ(rig.calls.size(), 1u);
    EXPECT_EQ(rig.calls[0].ax, 0x0022);

    rig.calls.clear();
    rig.install(0);
    rig.mouse.moveTo(20, 20);
    rig.mouse.setButtons(0);
    EXPECT_TRUE(rig.calls.empty());
    rig.install(0x007F);
    rig.int33(0x0000); // a reset drops the handler
    rig.mouse.moveTo(30, 30);
    rig.mouse.setButtons(1);
    EXPECT_TRUE(rig.calls.empty());
}

// Input that arrives while the handler runs updates the state at once but causes no second call,
// neither nested nor afterwards.
TEST(MouseDriver, HandlerIsNeverReentered) {
    HandlerRig rig;
    int depth = 0, deepest = 0;
    machine::NativeRoutines::Address nested = rig.natives.add([&](Registers& r) {
        ++depth;
        deepest = std::max(deepest, depth);
        rig.calls.push_back(r);
        rig.mouse.moveTo(r.cx + 1, r.dx); // input while the handler runs
        Registers poll = rig.int33(0x0003);
        // The poll inside the handler must already see the move made one line earlier.
        EXPECT_EQ(poll.cx, r.cx + 1);
        --depth;
    });
    Registers r;
    r.ax = 0x000C;
    r.cx = 0x007F;
    r.es = nested.segment;
    r.dx = nested.offset;
    rig.int33(r);
    rig.mouse.moveTo(50, 60);
    EXPECT_EQ(deepest, 1);
    // One call for two moves: the inner event was not saved up for later.
    ASSERT_EQ(rig.calls.size(), 1u);
    EXPECT_EQ(Read(rig), (Position{51, 60}));
    rig.mouse.moveTo(70, 60); // the guard is released afterwards
    EXPECT_EQ(rig.calls.size(), 2u);

    // A handler address with nothing behind it is a far call to a RETF: nothing happens.
    r.es = 0xF000;
    r.dx = 0x0000;
    rig.int33(r);
    rig.mouse.moveTo(10, 10);
    EXPECT_EQ(Read(rig), (Position{10, 10}));
}

// Each button has its own press and release counts, together with the position of the latest such
// event. The left button goes down at (11, 22) and again at (33, 44), so the query gives 2 and the
// second position.
TEST(MouseDriver, PressAndReleaseCountsSinceTheLastQuery) {
    Rig rig;
    EnterMode12(rig);
    rig.mouse.moveTo(11, 22);
    rig.mouse.setButtons(1);
    rig.mouse.moveTo(33, 44);
    rig.mouse.setButtons(0);
    rig.mouse.setButtons(1);
    rig.mouse.setButtons(3);
    Registers press = rig.int33(0x0005, 0);
    // AX holds the buttons down now, left and right here, whichever button BX asked about.
    EXPECT_EQ(press.ax, 3);
    EXPECT_EQ(press.bx, 2);
    EXPECT_EQ(press.cx, 33);
    EXPECT_EQ(press.dx, 44);
    // The query before this one cleared the count.
    EXPECT_EQ(rig.int33(0x0005, 0).bx, 0);
    Registers release = rig.int33(0x0006, 0);
    EXPECT_EQ(release.bx, 1);
    EXPECT_EQ(release.cx, 33);
    EXPECT_EQ(rig.int33(0x0005, 1).bx, 1);
    EXPECT_EQ(rig.int33(0x0005, 2).bx, 0);
    // Button 3 does not exist: the count is 0, but AX still gives the current buttons.
    Registers bad = rig.int33(0x0005, 3, 0x1111, 0x2222);
    EXPECT_EQ(bad.ax, 3);
    EXPECT_EQ(bad.bx, 0);
    rig.int33(0x0000);
    // The reset clears the counts but not the held buttons; otherwise this call would see no
    // change and count no release.
    rig.mouse.setButtons(0);
    EXPECT_EQ(rig.int33(0x0006, 0).bx, 1); // only the release after the reset
}

// With no mouse in the profile the driver must leave the registers exactly as they came and ignore
// host input.
TEST(MouseDriver, WithoutAMouseNothingIsAnswered) {
    machine::Profile p;
    p.mouse = false;
    Rig rig(p);
    EXPECT_FALSE(rig.mouse.present());
    for (uint16_t function = 0; function <= 0x0030; ++function) {
        // Distinct values in the general registers make a stray write to one of them show up in
        // the comparison.
        Registers r{function, 0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x0202, 0x2000, 0x2000};
        Registers before = r;
        rig.int33(r);
        EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << "function " << function;
    }
    // A program sees its own 0 come back instead of FFFFh, and so learns that there is no mouse.
    EXPECT_EQ(rig.int33(0x0000).ax, 0x0000);
    // Read from the object itself, since Interrupt 33h gives no answer here.
    int16_t x = rig.mouse.x(), y = rig.mouse.y();
    rig.mouse.moveTo(x + 100, y + 100);
    rig.mouse.moveByMickeys(50, 50);
    rig.mouse.setButtons(1);
    EXPECT_EQ(rig.mouse.x(), x);
    EXPECT_EQ(rig.mouse.y(), y);
    EXPECT_EQ(rig.mouse.buttons(), 0);
}

} // namespace
} // namespace drivers_test
