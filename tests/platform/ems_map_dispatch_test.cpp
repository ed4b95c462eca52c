// EMS maps (int 67h AH=44h) through the platform take a direct path; they must answer exactly as
// the machine's general dispatch does: registers, statistics, the timer, injected faults and
// what the page frame shows.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "machine/ems_driver.h"
#include "platform/attach.h"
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

// The map entry that takes its registers as values answers as CallInterrupt answers a fresh
// record of them: the status, the statistics, the timer and the frame, over the same requests
// on two machines, with and without a request watcher (which must then see that record).
std::vector<RegisterRecord> seenByWatcher;
void RememberRequest(uint8_t number, const RegisterRecord& r) {
    if (number == 0x67) seenByWatcher.push_back(r);
}

class EmsMapEntry : public testing::TestWithParam<const char*> {};

TEST_P(EmsMapEntry, AnswersAsCallInterruptDoes) {
    TestMachine byRecord(GetParam());
    TestMachine byValues(GetParam());
    machine::Machine* machines[] = {&*byRecord, &*byValues};
    uint16_t handle = 0;
    for (machine::Machine* m : machines) handle = PreparePages(*m);
    struct Case {
        uint8_t physical;
        uint16_t logical, handle;
    };
    std::vector<Case> cases = {{0, 3, handle},      {1, 7, handle}, {2, 0, handle},    {3, 5, handle},
                               {3, 5, handle},      {4, 1, handle}, {0xFF, 1, handle}, {1, 0xFFFF, handle},
                               {1, 7, handle},      {0, 8, handle}, {0, 8, handle},    {2, 2, 0},
                               {2, 2, 0x00FE},      {3, 6, 0xFFFF}, {3, 6, 0xFFFF},    {1, 0xFFFE, handle},
                               {0, 0xFFFF, 0xFFFF}, {3, 2, handle}, {3, 2, handle}};
    for (uint16_t i = 0; i < 200; ++i) cases.push_back({uint8_t(i & 3), uint16_t(i % 8), handle});
    for (bool watch : {false, true}) {
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(testing::Message() << (watch ? "watched " : "") << "request " << i);
            platform::Attach(*byRecord);
            RegisterRecord r;
            r.ax = uint16_t(0x4400 | c.physical);
            r.bx = c.logical;
            r.dx = c.handle;
            platform::CallInterrupt(0x67, r, r);
            platform::Attach(*byValues);
            seenByWatcher.clear();
            if (watch) platform::WatchRequests(RememberRequest);
            const uint8_t status = platform::CallEmsMap(c.physical, c.logical, c.handle);
            if (watch) {
                platform::WatchRequests(nullptr);
                ASSERT_EQ(seenByWatcher.size(), 1u);
                RegisterRecord made;
                made.ax = uint16_t(0x4400 | c.physical);
                made.bx = c.logical;
                made.dx = c.handle;
                EXPECT_EQ(testing_support::DescribeRecord(seenByWatcher[0]),
                          testing_support::DescribeRecord(made));
            }
            ASSERT_EQ(status, r.ax >> 8);
            ASSERT_EQ(FrameShows(*byValues), FrameShows(*byRecord));
            ASSERT_EQ(byValues->statistics().int67, byRecord->statistics().int67);
            ASSERT_EQ(byValues->statistics().emsMaps, byRecord->statistics().emsMaps);
            ASSERT_EQ(byValues->statistics().otherRequests, byRecord->statistics().otherRequests);
            ASSERT_EQ(byValues->timer().elapsedCounts(), byRecord->timer().elapsedCounts());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, EmsMapEntry, testing::Values("svga", "faulty", "no-ems"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

// Maps of the page already shown, and the same pages after the handle was shrunk, released and
// allocated again: each answered as the dispatch answers it, the frame showing the same bytes,
// and, with the hosts' write watch on, the same writes seen as changes.
class EmsMapRepeats : public testing::TestWithParam<bool> {};

TEST_P(EmsMapRepeats, AnswerAsTheMachineDoes) {
    const bool watched = GetParam();
    TestMachine reference("svga");
    TestMachine platformSide("svga");
    ASSERT_EQ(PreparePages(*platformSide), PreparePages(*reference));
    for (machine::Machine* m : {&*reference, &*platformSide}) {
        m->bus().watch().setEnabled(watched);
        m->bus().beginWatch();
        m->bus().watchChanged();
    }
    size_t index = 0;
    auto ask = [&](uint16_t ax, uint16_t bx, uint16_t dx) {
        RegisterRecord in;
        in.ax = ax;
        in.bx = bx;
        in.dx = dx;
        const testing_support::Answers a = testing_support::AskBoth(0x67, in, ++index, *reference);
        EXPECT_EQ(testing_support::DescribeRecord(a.platform), testing_support::DescribeRecord(a.reference));
        EXPECT_EQ(FrameShows(*platformSide), FrameShows(*reference));
        EXPECT_EQ(platformSide->statistics().int67, reference->statistics().int67);
        EXPECT_EQ(platformSide->statistics().emsMaps, reference->statistics().emsMaps);
        EXPECT_EQ(platformSide->statistics().otherRequests, reference->statistics().otherRequests);
        EXPECT_EQ(platformSide->timer().elapsedCounts(), reference->timer().elapsedCounts());
        return a.reference;
    };
    auto writeBoth = [&](uint32_t address, uint8_t value, bool changes = true) {
        reference->bus().write8(address, value);
        platformSide->bus().write8(address, value);
        EXPECT_EQ(platformSide->bus().watchChanged(), watched && changes);
        EXPECT_EQ(reference->bus().watchChanged(), watched && changes);
    };

    const uint16_t second = ask(0x4300, 4, 0).dx; // four pages, zeros
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ask(0x4400, 3, second).ax, 0x0000);
    writeBoth(FRAME + 4096, 0x5A);
    EXPECT_EQ(ask(0x4400, 3, second).ax, 0x0000);
    writeBoth(FRAME + 4096, 0x5B);
    // Shrunk to two pages: page 3 leaves the frame, and mapping it again is refused.
    EXPECT_EQ(ask(0x5100, 2, second).ax & 0xFF00, 0x0000);
    EXPECT_EQ(ask(0x4400, 3, second).ax, 0x8A00);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(ask(0x4401, 1, second).ax, 0x0001);
    writeBoth(FRAME + 16384 + 4096, 0x77);
    // Released: mapping it is refused; allocated again (the same number), its page is new memory.
    EXPECT_EQ(ask(0x4500, 0, second).ax & 0xFF00, 0x0000);
    EXPECT_EQ(ask(0x4401, 1, second).ax, 0x8301);
    const uint16_t third = ask(0x4300, 2, 0).dx;
    EXPECT_EQ(third, second);
    EXPECT_EQ(ask(0x4401, 1, third).ax, 0x0001);
    EXPECT_EQ(FrameShows(*platformSide)[1], 0);
    writeBoth(FRAME + 16384 + 4096, 0x78);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(ask(0x4401, 1, third).ax, 0x0001);
    writeBoth(FRAME + 16384 + 4096, 0x78, false); // the same byte again
    // Unmapped, then mapped again.
    EXPECT_EQ(ask(0x4401, 0xFFFF, third).ax, 0x0001);
    EXPECT_EQ(ask(0x4401, 1, third).ax, 0x0001);
    writeBoth(FRAME + 16384, 0x11);
}

// Every request that changes what the frame shows without a map of its own (47h/48h, 4Eh, 4Fh,
// 50h, 51h, 45h), and a move into a shown page, each followed by maps of the pages shown before
// it and after it: a map the platform takes for one of a page already shown must be one, so
// every answer, count, timer value and frame byte equals the dispatch's.
class EmsMapAfterFrameChanges : public testing::TestWithParam<bool> {};

TEST_P(EmsMapAfterFrameChanges, AnswerAsTheMachineDoes) {
    const bool watched = GetParam();
    TestMachine reference("svga");
    TestMachine platformSide("svga");
    const uint16_t handle = PreparePages(*reference);
    ASSERT_EQ(PreparePages(*platformSide), handle);
    machine::Machine* both[] = {&*reference, &*platformSide};
    for (machine::Machine* m : both) m->bus().watch().setEnabled(watched);
    constexpr uint16_t BUFFER = 0x5000; // conventional memory for the arrays

    // What each physical page shows on the reference, as the map that would change nothing.
    auto shown = [&] {
        std::array<machine::EmsDriver::Mapping, 4> m;
        for (uint16_t p = 0; p < 4; ++p) m[p] = reference->ems().framePage(p);
        return m;
    };
    std::array<machine::EmsDriver::Mapping, 4> beforeLast{}; // the frame before the last request
    size_t index = 0;
    auto ask = [&](uint16_t ax, uint16_t bx = 0, uint16_t dx = 0, uint16_t cx = 0) {
        beforeLast = shown();
        RegisterRecord in;
        in.ax = ax, in.bx = bx, in.cx = cx, in.dx = dx;
        in.ds = in.es = BUFFER;
        in.si = 0x100, in.di = 0x200;
        const testing_support::Answers a = testing_support::AskBoth(0x67, in, ++index, *reference);
        EXPECT_EQ(testing_support::DescribeRecord(a.platform), testing_support::DescribeRecord(a.reference))
            << "request " << index << " ax=" << std::hex << ax;
        EXPECT_EQ(FrameShows(*platformSide), FrameShows(*reference)) << "request " << index;
        EXPECT_EQ(platformSide->statistics().int67, reference->statistics().int67);
        EXPECT_EQ(platformSide->statistics().emsMaps, reference->statistics().emsMaps);
        EXPECT_EQ(platformSide->statistics().otherRequests, reference->statistics().otherRequests);
        EXPECT_EQ(platformSide->timer().elapsedCounts(), reference->timer().elapsedCounts());
        // The maps the platform answers by itself are those that would change nothing.
        const machine::EmsDriver::QuietMaps& quiet = platformSide->ems().quietMaps();
        for (uint16_t p = 0; p < 4; ++p) {
            const machine::EmsDriver::Mapping m = platformSide->ems().framePage(p);
            SCOPED_TRACE(testing::Message() << "page " << p << " after request " << index);
            if (quiet.status[p] == 0) {
                EXPECT_EQ(quiet.keys[p], m.mapped ? machine::EmsDriver::MapKey(m.handle, m.logicalPage)
                                                  : machine::EmsDriver::NO_MAP);
            } else {
                const uint16_t h = uint16_t(quiet.keys[p] >> 16), page = uint16_t(quiet.keys[p]);
                const int pages = platformSide->ems().handlePages(h);
                EXPECT_EQ(quiet.status[p], pages < 0 ? 0x83 : 0x8A);
                EXPECT_GE(page, pages);
            }
        }
        return a.reference;
    };
    auto succeeds = [&](uint16_t ax, uint16_t bx = 0, uint16_t dx = 0, uint16_t cx = 0) {
        EXPECT_EQ(ask(ax, bx, dx, cx).ax >> 8, 0) << "ax=" << std::hex << ax;
    };
    auto poke = [&](uint16_t offset, std::initializer_list<uint16_t> words) {
        for (machine::Machine* m : both)
            for (size_t i = 0; i < words.size(); ++i)
                m->bus().write16(BUFFER, uint16_t(offset + 2 * i), words.begin()[i]);
    };
    // Maps of every page shown before the change and after it, each twice, then the first ones
    // again (the frame as it was, for the next step).
    auto mapAround = [&](const std::array<machine::EmsDriver::Mapping, 4>& before) {
        const auto after = shown();
        for (const auto* frame : {&before, &after, &before})
            for (uint16_t p = 0; p < 4; ++p)
                for (int repeat = 0; repeat < 2; ++repeat)
                    if ((*frame)[p].mapped)
                        ask(uint16_t(0x4400 | p), (*frame)[p].logicalPage, (*frame)[p].handle);
    };

    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"47h save, a map, 48h restore",
         [&] {
             succeeds(0x4700, 0, handle);
             ask(0x4401, 7, handle);
             succeeds(0x4800, 0, handle);
         }},
        {"4E00h get into ES:DI, maps, 4E01h set from it",
         [&] {
             succeeds(0x4E00);
             for (uint16_t p = 0; p < 4; ++p) ask(uint16_t(0x4400 | p), uint16_t(4 + p), handle);
             // DS:SI: the array just written at ES:DI.
             for (machine::Machine* m : both)
                 for (uint16_t i = 0; i < machine::EmsDriver::FRAME_CONTEXT_BYTES; ++i)
                     m->bus().write8(BUFFER, uint16_t(0x100 + i),
                                     m->bus().read8(BUFFER, uint16_t(0x200 + i)));
             succeeds(0x4E01);
         }},
        {"4F00h get of pages 1 and 3, maps, 4F01h set",
         [&] {
             poke(0x100, {2, 0xE400, 0xEC00});
             succeeds(0x4F00);
             ask(0x4401, 6, handle);
             ask(0x4403, 2, handle);
             for (machine::Machine* m : both)
                 for (uint16_t i = 0; i < 2 + 6 * 2 + 2; ++i)
                     m->bus().write8(BUFFER, uint16_t(0x100 + i),
                                     m->bus().read8(BUFFER, uint16_t(0x200 + i)));
             succeeds(0x4F01);
         }},
        {"50h: page 5 at 0, 2 unmapped, 6 at E800h",
         [&] {
             poke(0x100, {5, 0, 0xFFFF, 2});
             succeeds(0x5000, 0, handle, 2);
             poke(0x100, {6, 0xE800});
             succeeds(0x5001, 0, handle, 1);
         }},
        {"4E01h from a broken array changes nothing",
         [&] {
             poke(0x100, {0x1234});
             EXPECT_EQ(ask(0x4E01).ax >> 8, 0xA3);
         }},
        {"57h: a move of conventional bytes into a shown page",
         [&] {
             for (machine::Machine* m : both)
                 for (uint16_t i = 0; i < 16; ++i)
                     m->bus().write8(BUFFER, uint16_t(0x300 + i), uint8_t(0xA0 + i));
             const uint16_t page = reference->ems().framePage(0).logicalPage;
             // 16 bytes from BUFFER:0300h to offset 4096 of the page shown at 0.
             const uint8_t descriptor[18] = {16,
                                             0,
                                             0,
                                             0, // length
                                             0,
                                             0,
                                             0,
                                             0x00,
                                             0x03,
                                             uint8_t(BUFFER),
                                             uint8_t(BUFFER >> 8), // from
                                             1,
                                             uint8_t(handle),
                                             uint8_t(handle >> 8),
                                             0x00,
                                             0x10,
                                             uint8_t(page),
                                             uint8_t(page >> 8)}; // to
             for (machine::Machine* m : both)
                 for (uint16_t i = 0; i < sizeof descriptor; ++i)
                     m->bus().write8(BUFFER, uint16_t(0x100 + i), descriptor[i]);
             succeeds(0x5700);
             EXPECT_EQ(FrameShows(*platformSide)[0], 0xA0);
         }},
        {"51h: the handle shrunk to 3 pages and grown to 8",
         [&] { succeeds(0x5100, 3, handle), succeeds(0x5100, 8, handle); }},
        {"refusals, then the handle grown to 9 pages, a handle allocated, the first shrunk again",
         [&] {
             const uint16_t next = uint16_t(handle + 1);
             for (int i = 0; i < 2; ++i) {
                 EXPECT_EQ(ask(0x4401, 8, handle).ax >> 8, 0x8A);
                 EXPECT_EQ(ask(0x4402, 0, next).ax >> 8, 0x83);
             }
             succeeds(0x5100, 9, handle);
             EXPECT_EQ(ask(0x4401, 8, handle).ax >> 8, 0x00);
             EXPECT_EQ(ask(0x4402, 0, next).ax >> 8, 0x83);
             EXPECT_EQ(ask(0x4300, 1).dx, next);
             EXPECT_EQ(ask(0x4402, 0, next).ax >> 8, 0x00);
             EXPECT_EQ(ask(0x4403, 1, next).ax >> 8, 0x8A);
             succeeds(0x5100, 2, next);
             EXPECT_EQ(ask(0x4403, 1, next).ax >> 8, 0x00);
             succeeds(0x5100, 8, handle);
             EXPECT_EQ(ask(0x4401, 8, handle).ax >> 8, 0x8A);
             succeeds(0x4500, 0, next);
             EXPECT_EQ(ask(0x4403, 1, next).ax >> 8, 0x83);
         }},
        {"unmaps of each page",
         [&] {
             for (uint16_t p = 0; p < 4; ++p) ask(uint16_t(0x4400 | p), 0xFFFF, handle);
         }},
    };
    for (uint16_t p = 0; p < 4; ++p) ask(uint16_t(0x4400 | p), p, handle);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const auto before = shown();
        step.change();
        const auto last = beforeLast; // a key left from it would answer these wrongly
        mapAround(last);
        mapAround(before);
        if (testing::Test::HasFailure()) return;
    }
    // Released with pages shown, and allocated again under the same number: its pages are new.
    const auto before = shown();
    EXPECT_EQ(ask(0x4500, 0, handle).ax & 0xFF00, 0x0000);
    mapAround(before);
    EXPECT_EQ(ask(0x4300, 8).dx, handle);
    mapAround(before);
    EXPECT_EQ(FrameShows(*platformSide), (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Watch, EmsMapAfterFrameChanges, testing::Bool(),
                         [](const auto& info) { return info.param ? "watched" : "unwatched"; });

INSTANTIATE_TEST_SUITE_P(Watch, EmsMapRepeats, testing::Bool(),
                         [](const auto& info) { return info.param ? "watched" : "unwatched"; });

INSTANTIATE_TEST_SUITE_P(Profiles, EmsMapDispatch, testing::Values("svga", "faulty", "no-ems"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

} // namespace
