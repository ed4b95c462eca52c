// EMS moves (int 67h AX=5700h) through the platform take a direct path; they must answer exactly
// as the machine's general dispatch does: registers, statistics, the timer, injected faults and
// the bytes moved, in conventional and in expanded memory.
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

constexpr uint16_t DATA = machine::Dos::DATA_SEGMENT;
constexpr uint16_t PAGES = 8;

struct Layout {
    uint16_t handle, descriptor, buffer;
};

// Eight logical pages of a seeded pattern, a descriptor and a 16 KB buffer in the far heap, on
// the machine's own dispatch.
Layout Prepare(machine::Machine& m) {
    Registers r;
    r.ax = 0x4300;
    r.bx = PAGES;
    m.interrupt(0x67, r);
    Layout layout{r.dx, *m.allocateParagraphs(2), *m.allocateParagraphs(0x400)};
    for (uint16_t page = 0; page < PAGES; ++page) {
        Registers map;
        map.ax = 0x4400;
        map.bx = page;
        map.dx = layout.handle;
        m.interrupt(0x67, map);
        for (uint32_t i = 0; i < 16384; ++i)
            m.bus().write8(0xE0000 + i, uint8_t(page * 37 + i * 11 + (i >> 9)));
    }
    return layout;
}

struct Side {
    uint8_t type;
    uint16_t handle, offset, segmentOrPage;
};

void WriteDescriptor(machine::Machine& m, uint16_t segment, uint16_t at, uint32_t length, Side source,
                     Side destination) {
    m.bus().write32(segment, at, length);
    for (auto [field, side] : {std::pair{uint16_t(4), source}, std::pair{uint16_t(11), destination}}) {
        m.bus().write8(segment, uint16_t(at + field), side.type);
        m.bus().write16(segment, uint16_t(at + field + 1), side.handle);
        m.bus().write16(segment, uint16_t(at + field + 3), side.offset);
        m.bus().write16(segment, uint16_t(at + field + 5), side.segmentOrPage);
    }
}

std::vector<uint8_t> Conventional(machine::Machine& m) {
    std::vector<uint8_t> bytes(0xA0000);
    m.bus().readLinear(0, bytes);
    return bytes;
}

// Every logical page of the handle, mapped in turn at physical page 3 (the same requests on both
// machines, after the comparison of the moves).
std::vector<uint8_t> Expanded(machine::Machine& m, uint16_t handle) {
    std::vector<uint8_t> bytes(PAGES * 16384);
    for (uint16_t page = 0; page < PAGES; ++page) {
        Registers map;
        map.ax = 0x4403;
        map.bx = page;
        map.dx = handle;
        m.interrupt(0x67, map);
        m.bus().readLinear(0xEC000, std::span(bytes).subspan(page * 16384u, 16384));
    }
    return bytes;
}

class EmsMoveDispatch : public testing::TestWithParam<const char*> {};

TEST_P(EmsMoveDispatch, AnswersAsTheMachineDoes) {
    // The reference machine is not attached; the platform's machine is (made last).
    TestMachine reference(GetParam());
    TestMachine platformSide(GetParam());
    const Layout layout = Prepare(*reference);
    {
        const Layout other = Prepare(*platformSide);
        ASSERT_EQ(other.handle, layout.handle);
        ASSERT_EQ(other.descriptor, layout.descriptor);
        ASSERT_EQ(other.buffer, layout.buffer);
    }
    const uint16_t h = layout.handle, buffer = layout.buffer;
    auto expanded = [h](uint16_t page, uint16_t offset) { return Side{1, h, offset, page}; };
    auto conventional = [](uint16_t segment, uint16_t offset) { return Side{0, 0, offset, segment}; };

    struct Case {
        uint16_t ax;
        uint32_t length;
        Side source, destination;
    };
    std::vector<Case> cases = {
        {0x5700, 16384, expanded(0, 0), conventional(buffer, 0)},          // a page into the buffer
        {0x5700, 16384, expanded(7, 0), conventional(buffer, 0)},          // the last page
        {0x5700, 5000, expanded(2, 9000), conventional(buffer, 3)},        // across a page end
        {0x5700, 300, conventional(buffer, 7), expanded(5, 16000)},        // into expanded memory
        {0x5700, 20000, expanded(1, 0), expanded(1, 100)},                 // overlapping: 92h
        {0x5700, 100, expanded(1, 0), expanded(6, 50)},                    // expanded to expanded
        {0x5700, 0, expanded(0, 0), conventional(buffer, 0)},              // nothing
        {0x5700, 0x100001, expanded(0, 0), conventional(buffer, 0)},       // too long: 96h
        {0x5700, 10, Side{2, h, 0, 0}, conventional(buffer, 0)},           // bad type: 98h
        {0x5700, 10, Side{1, 0x00FE, 0, 0}, conventional(buffer, 0)},      // bad handle: 83h
        {0x5700, 10, expanded(0, 16384), conventional(buffer, 0)},         // bad offset: 95h
        {0x5700, 10, expanded(8, 0), conventional(buffer, 0)},             // bad page: 8Ah
        {0x5700, 16384, expanded(7, 1), conventional(buffer, 0)},          // past the handle: 93h
        {0x5700, 32, expanded(0, 0), conventional(0xFFFF, 0x0000)},        // past 1 MiB: A2h
        {0x5700, 64, expanded(7, 0), conventional(0xE000, 0)},             // the frame shows page 7: 94h
        {0x5700, 64, expanded(4, 0), conventional(0xDFFF, 0)},             // into the frame, other page
        {0x5700, 64, conventional(0xE000, 0x10), conventional(buffer, 0)}, // conventional to conventional
        {0x5701, 100, expanded(0, 0), conventional(buffer, 0)},            // an exchange
        {0x5702, 100, expanded(0, 0), conventional(buffer, 0)},            // no such subfunction
    };
    // Many ordinary moves too, so that a profile with move faults strikes some of them.
    for (uint16_t i = 0; i < 200; ++i)
        cases.push_back({0x5700, uint32_t(1 + i * 97 % 16384),
                         expanded(uint16_t(i % PAGES), uint16_t(i * 31 % 200)),
                         conventional(uint16_t(buffer + i % 3), uint16_t(i % 16))});

    int refused = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << "request " << i);
        // The descriptor in the data segment (DS kept) at odd offsets on odd requests, in the far
        // heap otherwise.
        const bool kept = i % 2 == 1;
        const uint16_t segment = kept ? DATA : layout.descriptor;
        const uint16_t at = kept ? uint16_t(0x40 + i % 7) : 0;
        for (machine::Machine* m : {&*reference, &*platformSide})
            WriteDescriptor(*m, segment, at, c.length, c.source, c.destination);
        // Separate records for in and out on every third request.
        RegisterRecord in;
        in.ax = c.ax;
        in.bx = 0x1111;
        in.cx = uint16_t(0x1000 + i);
        in.dx = 0x5555;
        in.bp = 0x2222;
        in.si = at;
        in.di = 0x4444;
        in.flags = uint16_t(i & 1);
        in.ds = kept ? platform::KEEP_SEGMENT : segment;
        in.es = i % 3 ? platform::KEEP_SEGMENT : uint16_t(0x5678);
        const testing_support::Answers answers = testing_support::AskBoth(0x67, in, i, *reference);
        const RegisterRecord& out = answers.platform;
        const RegisterRecord& expected = answers.reference;
        ASSERT_EQ(testing_support::DescribeRecord(out), testing_support::DescribeRecord(expected));
        refused += (out.ax >> 8) == 0x80;
        const machine::Statistics& got = platformSide->statistics();
        const machine::Statistics& want = reference->statistics();
        ASSERT_EQ(got.int67, want.int67);
        ASSERT_EQ(got.emsMoves, want.emsMoves);
        ASSERT_EQ(got.emsBytesMoved, want.emsBytesMoved);
        ASSERT_EQ(got.otherRequests, want.otherRequests);
        ASSERT_EQ(platformSide->timer().elapsedCounts(), reference->timer().elapsedCounts());
        ASSERT_TRUE(Conventional(*platformSide) == Conventional(*reference));
    }
    if (reference->profile().ems) {
        EXPECT_TRUE(Expanded(*platformSide, h) == Expanded(*reference, h));
        // The comparison above only means something if bytes moved.
        EXPECT_GT(platformSide->statistics().emsBytesMoved, 100000u);
    }
    if (std::string(GetParam()) == "faulty") {
        // ... and, with faults, if some moves were refused.
        EXPECT_GT(refused, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, EmsMoveDispatch, testing::Values("svga", "faulty", "no-ems"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

} // namespace
