// The machine's request counters, per interrupt and function, and the polls it reports.
#include <gtest/gtest.h>

#include <vector>

#include "platform/platform.h"
#include "tests/support/test_machine.h"

namespace {

using platform::RegisterRecord;

// Raises an interrupt and drops the returned registers, as only the counters matter here.
void Raise(uint8_t number, uint16_t ax, uint16_t bx = 0, uint16_t dx = 0) {
    RegisterRecord r;
    r.ax = ax;
    r.bx = bx;
    r.dx = dx;
    platform::CallInterrupt(number, r, r);
}

TEST(Statistics, CountsEachServiceByFunction) {
    TestMachine m;
    std::vector<machine::Poll> polls;
    // Has to be in place before the first request, or early polls would be missed.
    m->onPoll = [&](machine::Poll p) { polls.push_back(p); };
    Raise(0x67, 0x4100);
    Raise(0x67, 0x4100);
    Raise(0x67, 0x4300, 2);
    Raise(0x67, 0x4400, 0, 1); // map page 0 of handle 1
    Raise(0x33, 0x0003);
    Raise(0x33, 0x0007);
    // Int 21h and 67h count by AH, so 3567h lands in slot 35h; int 33h has its function number in
    // the whole of AX and counts 0003h in slot 3.
    Raise(0x21, 0x3567);
    Raise(0x21, 0x3000);
    platform::ReadKey();
    const auto& s = m->statistics();
    EXPECT_EQ(s.int67[0x41], 2u);
    EXPECT_EQ(s.int67[0x43], 1u);
    EXPECT_EQ(s.int67[0x44], 1u);
    EXPECT_EQ(s.emsMaps, 1u);
    EXPECT_EQ(s.int33[0x03], 1u);
    EXPECT_EQ(s.int33[0x07], 1u);
    EXPECT_EQ(s.mousePolls, 1u);
    EXPECT_EQ(s.int21[0x35], 1u);
    EXPECT_EQ(s.int21[0x30], 1u);
    EXPECT_EQ(s.keyboardPolls, 1u);
    // Mouse function 7 is counted above but reports no poll.
    EXPECT_EQ(polls, (std::vector<machine::Poll>{machine::Poll::Mouse, machine::Poll::Keyboard}));
}

} // namespace
