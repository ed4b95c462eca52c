// EMS maps (int 67h AH=44h) through the platform take a direct path; they must answer exactly as
// the machine's general dispatch does: registers, statistics, the timer, injected faults and
// what the page frame shows.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "tests/support/dispatch_pair.h"
#include "tests/support/test_machine.h"

namespace {

using machine::Registers;
using platform::RegisterRecord;

constexpr uint32_t FRAME = 0xE0000;

// Eight logical pages, page n filled with n + 1, on the machine's own dispatch.
uint16_t PreparePages(machine::Machine& m) {
    Registers r;
    r.ax = 0x4300;
    r.bx = 8;
    m.interrupt(0x67, r);
    const uint16_t handle = r.dx;
    for (uint16_t page = 0; page < 8; ++page) {
        Registers map;
        map.ax = 0x4400;
        map.bx = page;
        map.dx = handle;
        m.interrupt(0x67, map);
        for (uint32_t i = 0; i < 16384; i += 4096) m.bus().write8(FRAME + i, uint8_t(page + 1));
    }
    return handle;
}

std::array<uint8_t, 4> FrameShows(machine::Machine& m) {
    std::array<uint8_t, 4> shown{};
    for (uint32_t p = 0; p < 4; ++p) shown[p] = m.bus().read8(FRAME + p * 16384 + 4096);
    return shown;
}

class EmsMapDispatch : public testing::TestWithParam<const char*> {};

TEST_P(EmsMapDispatch, AnswersAsTheMachineDoes) {
    // The reference machine is not attached; the platform's machine is (made last).
    TestMachine reference(GetParam());
    TestMachine platformSide(GetParam());
    const uint16_t handle = PreparePages(*reference);
    ASSERT_EQ(PreparePages(*platformSide), handle);

    struct Case {
        uint16_t ax, bx, dx;
    };
    std::vector<Case> cases = {
        {0x4400, 3, handle},      {0x4401, 7, handle}, {0x4402, 0, handle},      {0x4403, 5, handle},
        {0x4404, 1, handle},      {0x44FF, 1, handle}, {0x4401, 0xFFFF, handle}, {0x4400, 8, handle},
        {0x4402, 2, 0},           {0x4402, 2, 0x00FE}, {0x4403, 6, 0xFFFF},      {0x4401, 0xFFFE, handle},
        {0x4400, 0xFFFF, 0xFFFF}, {0x4403, 2, handle},
    };
    // Many ordinary maps too, so that a profile with map faults strikes some of them.
    for (uint16_t i = 0; i < 200; ++i) cases.push_back({uint16_t(0x4400 | (i & 3)), uint16_t(i % 8), handle});

    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << "request " << i);
        // Separate records for in and out on every third request; segments kept on some.
        RegisterRecord in;
        in.ax = c.ax;
        in.bx = c.bx;
        in.cx = uint16_t(0x1000 + i);
        in.dx = c.dx;
        in.bp = 0x2222;
        in.si = 0x3333;
        in.di = 0x4444;
        in.flags = uint16_t(i & 1);
        in.ds = i % 2 ? platform::KEEP_SEGMENT : uint16_t(0x1234);
        in.es = i % 3 ? platform::KEEP_SEGMENT : uint16_t(0x5678);
        const testing_support::Answers answers = testing_support::AskBoth(0x67, in, i, *reference);
        const RegisterRecord& out = answers.platform;
        const RegisterRecord& expected = answers.reference;
        ASSERT_EQ(testing_support::DescribeRecord(out), testing_support::DescribeRecord(expected));
        ASSERT_EQ(out.bp, expected.bp);
        ASSERT_EQ(out.flags, expected.flags);
        ASSERT_EQ(FrameShows(*platformSide), FrameShows(*reference));
        ASSERT_EQ(platformSide->statistics().int67, reference->statistics().int67);
        ASSERT_EQ(platformSide->statistics().emsMaps, reference->statistics().emsMaps);
        ASSERT_EQ(platformSide->statistics().otherRequests, reference->statistics().otherRequests);
        ASSERT_EQ(platformSide->timer().elapsedCounts(), reference->timer().elapsedCounts());
    }
    if (std::string(GetParam()) == "faulty") {
        // The comparison above only means something if some maps were refused.
        RegisterRecord probe;
        int refused = 0;
        for (uint16_t i = 0; i < 200; ++i) {
            probe = RegisterRecord{};
            probe.ax = 0x4400;
            probe.bx = 0;
            probe.dx = handle;
            platform::CallInterrupt(0x67, probe, probe);
            refused += (probe.ax >> 8) == 0x80;
        }
        EXPECT_GT(refused, 0);
        EXPECT_LT(refused, 200);
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, EmsMapDispatch, testing::Values("svga", "faulty", "no-ems"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

} // namespace
