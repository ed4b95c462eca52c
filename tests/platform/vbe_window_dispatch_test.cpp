// VESA window control (int 10h AX=4F05h) through the platform takes a direct path; it must answer
// exactly as the machine's general dispatch does: registers, statistics, the timer and what the
// windows show.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/dispatch_pair.h"
#include "tests/support/test_machine.h"

namespace {

using machine::Registers;
using platform::RegisterRecord;

// 640 x 480 at 8 bits, and a marker byte at the start of every 4 KB of the first 1 MB of video
// memory (its 4 KB number), written through window A on the machine's own dispatch.
void PrepareScreen(machine::Machine& m) {
    Registers r;
    r.ax = 0x4F02;
    r.bx = 0x0101;
    m.interrupt(0x10, r);
    const uint16_t granularityKB = m.profile().windowGranularityKB;
    for (uint32_t at = 0; at < (1u << 20); at += 4096) {
        Registers move;
        move.ax = 0x4F05;
        move.bx = 0x0000;
        move.dx = uint16_t(at / (granularityKB * 1024u));
        m.interrupt(0x10, move);
        m.bus().write8(0xA0000 + at % (granularityKB * 1024u), uint8_t(at >> 12));
    }
}

// What the two windows show: the marker at A000:0000 and A000:8000, read and written.
std::string WindowsShow(machine::Machine& m) {
    char text[64];
    std::snprintf(text, sizeof text, "A=%u/%u read %02X %02X", m.video().windowPosition(0),
                  m.video().windowPosition(1), m.bus().read8(0xA0000), m.bus().read8(0xA8000));
    return text;
}

class VbeWindowDispatch : public testing::TestWithParam<const char*> {};

TEST_P(VbeWindowDispatch, AnswersAsTheMachineDoes) {
    // The reference machine is not attached; the platform's machine is (made last).
    TestMachine reference(GetParam());
    TestMachine platformSide(GetParam());
    PrepareScreen(*reference);
    PrepareScreen(*platformSide);

    struct Case {
        uint16_t bx, dx;
    };
    std::vector<Case> cases = {
        {0x0000, 1},      {0x0001, 1},      {0x0000, 1},      {0x0001, 3},      {0x0100, 0x7777},
        {0x0101, 0},      {0x0000, 0},      {0x0001, 0},      {0x0002, 4},      {0x0200, 4},
        {0x0000, 0xFFFF}, {0x0001, 0x0100}, {0x0100, 0},      {0x0001, 0x00FF}, {0x0000, 0x00FF},
        {0x0000, 0x00F0}, {0x0001, 0x00F0}, {0x0101, 0x1234}, {0xFF01, 9},      {0x0000, 0x1000},
    };
    for (uint16_t i = 0; i < 100; ++i) cases.push_back({uint16_t(i & 1), uint16_t((i * 7) % 16)});

    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << "request " << i << " bx=" << c.bx << " dx=" << c.dx);
        // Separate records for in and out on every third request; segments kept on some.
        RegisterRecord in;
        in.ax = 0x4F05;
        in.bx = c.bx;
        in.cx = uint16_t(0x1000 + i);
        in.dx = c.dx;
        in.bp = 0x2222;
        in.si = 0x3333;
        in.di = 0x4444;
        in.flags = uint16_t(i & 1);
        in.ds = i % 2 ? platform::KEEP_SEGMENT : uint16_t(0x1234);
        in.es = i % 3 ? platform::KEEP_SEGMENT : uint16_t(0x5678);
        const testing_support::Answers answers = testing_support::AskBoth(0x10, in, i, *reference);
        const RegisterRecord& out = answers.platform;
        const RegisterRecord& expected = answers.reference;
        ASSERT_EQ(testing_support::DescribeRecord(out), testing_support::DescribeRecord(expected));
        ASSERT_EQ(WindowsShow(*platformSide), WindowsShow(*reference));
        const machine::Statistics& got = platformSide->statistics();
        const machine::Statistics& want = reference->statistics();
        ASSERT_EQ(got.int10, want.int10);
        ASSERT_EQ(got.vbe, want.vbe);
        ASSERT_EQ(got.bankSwitches, want.bankSwitches);
        ASSERT_EQ(got.otherRequests, want.otherRequests);
        ASSERT_EQ(platformSide->timer().elapsedCounts(), reference->timer().elapsedCounts());
    }
    if (std::string(GetParam()) != "vga-only") {
        // The comparison above only means something if the windows moved and some requests failed.
        EXPECT_GT(platformSide->statistics().bankSwitches, 20u);
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, VbeWindowDispatch, testing::Values("svga", "granularity-4k", "vga-only"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

} // namespace
