// The platform layer: interrupts with their segment rules, far memory, keyboard, console,
// program end, native routines and ports.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "platform/attach.h"
#include "platform/platform.h"
#include "tests/support/test_machine.h"

namespace {

using platform::RegisterRecord;

TEST(CallInterrupt, KeepSegmentMeansTheDataSegmentAndOutMayBeIn) {
    TestMachine m;
    // AH=35h returns ES; with ES = KEEP on the way in and no change, ES holds the data segment.
    RegisterRecord in;
    in.ax = 0x4F01; // unknown mode: registers but AX untouched
    in.cx = 0x1FF;
    RegisterRecord out;
    platform::CallInterrupt(0x10, in, out);
    EXPECT_EQ(out.ds, platform::DataSegment());
    EXPECT_EQ(out.es, platform::DataSegment());
    EXPECT_EQ(out.cx, 0x1FF);
    EXPECT_EQ(in.ds, platform::KEEP_SEGMENT) << "the input record is not changed";
    // The data segment is real memory: a VBE block written at ES = KEEP lands there.
    RegisterRecord r;
    r.ax = 0x4F00;
    r.di = 0x100;
    platform::CallInterrupt(0x10, r, r);
    EXPECT_EQ(r.ax, 0x004F);
    char vesa[5] = {};
    platform::ReadFar(platform::DataSegment(), 0x100, vesa, 4);
    EXPECT_STREQ(vesa, "VESA");
    // Explicit segments are used as given.
    r = {};
    r.ax = 0x3567;
    r.es = 0x1234;
    platform::CallInterrupt(0x21, r, r);
    EXPECT_EQ(r.es, machine::Dos::EMS_DEVICE_SEGMENT);
}

TEST(FarMemory, WordsAndDwordsAreLittleEndianAndWrapAt64K) {
    TestMachine m;
    const uint16_t seg = 0x3000;
    platform::PokeWord(seg, 0xFFFF, 0xBEEF);
    EXPECT_EQ(platform::PeekByte(seg, 0xFFFF), 0xEF);
    EXPECT_EQ(platform::PeekByte(seg, 0x0000), 0xBE);
    EXPECT_EQ(m.bus().read8(0x40000), 0x00) << "no carry into the next segment";
    EXPECT_EQ(platform::PeekWord(seg, 0xFFFF), 0xBEEF);
    platform::PokeDword(seg, 0xFFFE, 0x11223344);
    EXPECT_EQ(platform::PeekDword(seg, 0xFFFE), 0x11223344u);
    EXPECT_EQ(platform::PeekWord(seg, 0x0000), 0x1122);
    // Segment arithmetic: 3000:0010 is 3001:0000.
    EXPECT_EQ(platform::PeekByte(0x3001, 0), platform::PeekByte(0x3000, 0x10));
}

TEST(FarMemory, RunsCrossPagesAndWrapTheOffset) {
    TestMachine m;
    const uint16_t seg = 0x4000;
    std::vector<uint8_t> data(70000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13 + 1);
    // 70000 bytes from offset 0xF000: 4096 to the wrap, then from offset 0 of the same segment.
    platform::WriteFar(seg, 0xF000, data.data(), 20000);
    EXPECT_EQ(m.bus().read8(0x4F000), data[0]);
    EXPECT_EQ(m.bus().read8(0x4FFFF), data[4095]);
    EXPECT_EQ(m.bus().read8(0x40000), data[4096]);
    EXPECT_EQ(m.bus().read8(0x50000), 0x00);
    std::vector<uint8_t> back(20000);
    platform::ReadFar(seg, 0xF000, back.data(), 20000);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin()));

    platform::FillFar(seg, 0x3FF0, 0x7E, 0x20); // across a page end
    EXPECT_NE(m.bus().read8(0x43FEF), 0x7E);
    EXPECT_EQ(m.bus().read8(0x43FF0), 0x7E);
    EXPECT_EQ(m.bus().read8(0x4400F), 0x7E);
    EXPECT_NE(m.bus().read8(0x44010), 0x7E);

    // Copy from conventional memory to the text buffer, across its two pages.
    platform::CopyFar(seg, 0xF000, 0xB800, 0x3000, 0x2000);
    auto text = m->video().textBuffer();
    EXPECT_TRUE(std::equal(text.begin() + 0x3000, text.begin() + 0x5000, data.begin()));
    // Overlapping copy keeps the source bytes (memmove), forward or backward.
    platform::CopyFar(0xB800, 0x3000, 0xB800, 0x3001, 0x100);
    EXPECT_TRUE(std::equal(text.begin() + 0x3001, text.begin() + 0x3101, data.begin()));
}

TEST(FarMemory, OverlappingCopiesActAsOneMemmove) {
    TestMachine m;
    struct Case {
        uint16_t from, to; // offsets in segment 5000h
        uint32_t count;
    };
    // Runs longer than a 16 KiB page, up and down by a little and by a lot, and across the wrap.
    const Case cases[] = {{0x1000, 0x1001, 40000},  {0x1001, 0x1000, 40000},  {0x0000, 0x4000, 0x9000},
                          {0x4000, 0x0000, 0x9000}, {0xF000, 0xF100, 0x3000}, {0x0100, 0x0000, 0xFF00}};
    for (const auto& c : cases) {
        std::vector<uint8_t> before(0x10000);
        for (size_t i = 0; i < before.size(); ++i) before[i] = uint8_t(i * 7 + i / 256);
        platform::WriteFar(0x5000, 0, before.data(), 0x10000);
        std::vector<uint8_t> expect = before;
        for (uint32_t i = 0; i < c.count; ++i) expect[uint16_t(c.to + i)] = before[uint16_t(c.from + i)];
        platform::CopyFar(0x5000, c.from, 0x5000, c.to, c.count);
        std::vector<uint8_t> after(0x10000);
        platform::ReadFar(0x5000, 0, after.data(), 0x10000);
        EXPECT_EQ(after, expect) << std::hex << c.from << " -> " << c.to;
    }
    // Window A reads and window B writes the same video memory: a scroll within the window.
    platform::RegisterRecord r;
    r.ax = 0x4F02;
    r.bx = 0x101;
    platform::CallInterrupt(0x10, r, r);
    std::vector<uint8_t> rows(0x10000);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(i / 640);
    platform::WriteFar(0xA000, 0, rows.data(), 0x10000);
    platform::CopyFar(0xA000, 640, 0xA000, 0, 0x10000 - 640);
    auto memory = m->video().memory();
    for (uint32_t i = 0; i < 0x10000 - 640; i += 997) ASSERT_EQ(memory[i], uint8_t(i / 640 + 1)) << i;
}

// CopyFarApart between runs that share no byte, taken whole where pages continue in host memory:
// across page ends in conventional memory, into and out of the video window, into the text
// buffer, into and out of EMS frame pages of two handles, up to the 64 KB wrap and over it, into
// ROM and out of unmapped memory.  Every byte
// lands as the page-by-page CopyFar puts it, and nothing around changes.
TEST(FarMemory, CopiesApartAcrossPageEndsAsCopyFar) {
    struct Case {
        uint16_t fromSegment, fromOffset, toSegment, toOffset;
        uint32_t count;
    };
    const Case cases[] = {
        {0x1000, 0x3FF0, 0x3000, 0x0007, 40000},  // both across page ends, unlike alignment
        {0x1000, 0x0000, 0x3000, 0x0000, 49152},  // whole pages
        {0x1234, 0x0005, 0xA000, 0x1F00, 30000},  // into the video window
        {0xA000, 0x0100, 0x5000, 0x3FFF, 20000},  // out of it
        {0x2000, 0xF000, 0x6000, 0x0010, 0x3000}, // the source wraps its 64 KB
        {0x2000, 0x0010, 0x6000, 0xE000, 0x3000}, // the destination wraps
        {0x2000, 0x0000, 0xB800, 0x3000, 0x2000}, // into the text buffer, across its pages
        {0x2000, 0x0000, 0xF000, 0x0000, 0x5000}, // into ROM: dropped
        {0xD000, 0x3000, 0x2000, 0x0000, 0x5000}, // out of unmapped memory: FFh
        {0x1000, 0x0001, 0x3000, 0x0000, 100},    // short
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.fromSegment << ":" << c.fromOffset << " -> "
                                        << c.toSegment << ":" << c.toOffset << ", " << std::dec << c.count);
        std::vector<uint8_t> results[2];
        for (int side = 0; side < 2; ++side) {
            TestMachine m;
            platform::RegisterRecord r;
            r.ax = 0x4F02;
            r.bx = 0x101;
            platform::CallInterrupt(0x10, r, r);
            // Physical page 0 of the EMS frame shows page 1 of one handle, page 1 page 0 of another.
            uint16_t handles[2];
            for (uint16_t& h : handles) {
                r.ax = 0x4300;
                r.bx = 2;
                platform::CallInterrupt(0x67, r, r);
                h = r.dx;
            }
            for (uint16_t p = 0; p < 2; ++p) {
                r.ax = uint16_t(0x4400 | p);
                r.bx = uint16_t(1 - p);
                r.dx = handles[p];
                platform::CallInterrupt(0x67, r, r);
                ASSERT_EQ(r.ax >> 8, 0);
            }
            std::vector<uint8_t> frame(0x8000);
            for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 5 + i / 127);
            platform::WriteFar(0xE000, 0, frame.data(), 0x8000);
            std::vector<uint8_t> memory(0xA0000);
            for (size_t i = 0; i < memory.size(); ++i) memory[i] = uint8_t(i * 7 + i / 251);
            m.bus().writeLinear(0x10000, std::span(memory).subspan(0x10000, 0x90000 - 0x10000));
            std::vector<uint8_t> video(0x10000);
            for (size_t i = 0; i < video.size(); ++i) video[i] = uint8_t(i * 3 + i / 509);
            platform::WriteFar(0xA000, 0, video.data(), 0x10000);
            if (side == 0)
                platform::CopyFarApart(c.fromSegment, c.fromOffset, c.toSegment, c.toOffset, c.count);
            else
                platform::CopyFar(c.fromSegment, c.fromOffset, c.toSegment, c.toOffset, c.count);
            results[side].resize(0x100000);
            m.bus().readLinear(0, results[side]);
            auto vram = m->video().memory();
            results[side].insert(results[side].end(), vram.begin(), vram.begin() + 0x20000);
        }
        EXPECT_TRUE(results[0] == results[1]);
    }
}

TEST(FarMemory, RomDropsWritesUnmappedReadsFF) {
    TestMachine m;
    uint8_t before = platform::PeekByte(0xC000, 0x1000);
    platform::PokeByte(0xC000, 0x1000, uint8_t(~before));
    EXPECT_EQ(platform::PeekByte(0xC000, 0x1000), before);
    platform::FillFar(0xF000, 0, 0, 0x10000);
    EXPECT_EQ(platform::PeekByte(0xF000, 0xFF53), 0xCF) << "the system ROM keeps its IRET";
    for (uint16_t seg : {0xB000, 0xD000, 0xE000}) { // mono text, nothing, an unmapped page frame
        EXPECT_EQ(platform::PeekByte(seg, 0x10), 0xFF) << std::hex << seg;
        platform::PokeByte(seg, 0x10, 0x12);
        EXPECT_EQ(platform::PeekByte(seg, 0x10), 0xFF) << std::hex << seg;
    }
    auto run = platform::ReadRunAt(0xA000, 0x3FF0);
    EXPECT_EQ(run.length, 16u);
    auto wrap = platform::WriteRunAt(0x1FFF, 0xFFF8); // 8 bytes to the 64 KiB wrap
    EXPECT_EQ(wrap.length, 8u);
}

TEST(FarMemory, DetachedPlatformTouchesNothing) {
    { TestMachine m; }
    EXPECT_EQ(platform::PeekByte(0x1234, 0x5678), 0xFF);
    platform::PokeByte(0x1234, 0x5678, 0);
    EXPECT_EQ(platform::PeekByte(0x1234, 0x5678), 0xFF);
    RegisterRecord r;
    EXPECT_THROW(platform::CallInterrupt(0x10, r, r), std::logic_error);
}

TEST(Keyboard, ReadKeyGivesExtendedKeysAsTwoCharacters) {
    TestMachine m;
    std::vector<machine::Poll> polls;
    m->onPoll = [&](machine::Poll p) { polls.push_back(p); };
    EXPECT_EQ(platform::ReadKey(), -1);
    m->keyboard().push(0x09, 0x0F); // TAB
    m->keyboard().push(0x00, 0x48); // up arrow
    m->keyboard().push(0xE0, 0x50); // grey down arrow
    m->keyboard().push(0x1B, 0x01); // ESC
    std::vector<int16_t> got;
    for (int i = 0; i < 7; ++i) got.push_back(platform::ReadKey());
    EXPECT_EQ(got, (std::vector<int16_t>{0x09, 0x00, 0x48, 0x00, 0x50, 0x1B, -1}));
    EXPECT_EQ(polls, std::vector<machine::Poll>(8, machine::Poll::Keyboard));
    EXPECT_EQ(m->statistics().keyboardPolls, 8u);
}

TEST(Keyboard, WaitForKeyDropsTheScanAndNeverHangs) {
    TestMachine m;
    // No host: an empty buffer reads as ESC.
    EXPECT_EQ(platform::WaitForKey(), 0x1B);
    m->keyboard().push(0x00, 0x3B); // F1
    m->keyboard().push('a', 0x1E);
    EXPECT_EQ(platform::WaitForKey(), 0);
    EXPECT_EQ(platform::ReadKey(), 'a') << "the scan code of F1 was dropped";
    // A host that types while the program waits.
    int waits = 0;
    m->onPoll = [&](machine::Poll p) {
        if (p == machine::Poll::WaitKey && ++waits == 1) m->keyboard().push('y', 0x15);
    };
    EXPECT_EQ(platform::WaitForKey(), 'y');
    EXPECT_EQ(platform::WaitForKey(), 0x1B) << "the host had nothing more";
    EXPECT_EQ(waits, 2);
    // A pending extended scan from ReadKey does not count as a key to wait for.
    m->keyboard().push(0x00, 0x44);
    EXPECT_EQ(platform::ReadKey(), 0);
    EXPECT_EQ(platform::WaitForKey(), 0x1B);
}

TEST(Keyboard, BiosInt16) {
    TestMachine m;
    RegisterRecord r;
    r.ax = 0x0100;
    platform::CallInterrupt(0x16, r, r);
    EXPECT_TRUE(r.flags & 0x40) << "ZF: nothing waiting";
    m->keyboard().push('q', 0x10);
    r.ax = 0x0100;
    r.flags = 0;
    platform::CallInterrupt(0x16, r, r);
    EXPECT_FALSE(r.flags & 0x40);
    EXPECT_EQ(r.ax, 0x1071);
    r.ax = 0x0000;
    platform::CallInterrupt(0x16, r, r);
    EXPECT_EQ(r.ax, 0x1071);
    EXPECT_TRUE(m->keyboard().empty());
}

TEST(Console, SetTextScreenAndEndProgram) {
    TestMachine m;
    platform::SetTextScreen(40);
    EXPECT_EQ(m->video().layout().width, 40);
    EXPECT_EQ(m->video().layout().kind, machine::ScreenKind::Text);
    platform::SetTextScreen(80);
    EXPECT_EQ(m->video().layout().width, 80);
    EXPECT_EQ(m->video().modeSetCount(), 2u);
    try {
        platform::EndProgram(0);
        ADD_FAILURE();
    } catch (const platform::ProgramEnded& end) {
        EXPECT_EQ(end.exitCode, 0);
    }
}

TEST(Files, OpenRefusesBadNamesAndSeekClose) {
    TestMachine m;
    EXPECT_EQ(platform::OpenFile(std::string("a\0b", 3)), -1);
    EXPECT_EQ(platform::OpenFile(std::string(300, 'x')), -1);
    EXPECT_EQ(platform::OpenFile("../escape"), -1);
    int16_t h = platform::OpenFile("ok.bin");
    ASSERT_GE(h, 5);
    platform::SeekFile(h, 100000);
    RegisterRecord r;
    r.ax = 0x4201;
    r.bx = uint16_t(h);
    platform::CallInterrupt(0x21, r, r);
    EXPECT_EQ(uint32_t(r.dx) << 16 | r.ax, 100000u);
    platform::CloseFile(h);
    EXPECT_EQ(m->dos().openFileCount(), 0u);
    // The name buffers went back to the heap.
    EXPECT_EQ(m->dos().largestFreeBlock(), m->dos().heapEnd() - m->dos().heapStart());
}

void Doubler(RegisterRecord& r) {
    r.ax = uint16_t(r.bx * 2);
    r.si = 0x5151;
}

TEST(NativeRoutines, RegisteredRoutineRunsAtItsFarAddress) {
    TestMachine m;
    platform::FarAddress a = platform::RegisterNativeRoutine(Doubler);
    EXPECT_EQ(a.segment, 0xF000);
    machine::Registers r;
    r.bx = 21;
    r.cx = 7;
    EXPECT_TRUE(m->natives().call(a.segment, a.offset, r));
    EXPECT_EQ(r.ax, 42);
    EXPECT_EQ(r.si, 0x5151);
    EXPECT_EQ(r.cx, 7);
    // Another form of the same linear address works; nearby addresses run nothing.
    EXPECT_TRUE(m->natives().call(uint16_t(a.segment + 1), uint16_t(a.offset - 16), r));
    EXPECT_FALSE(m->natives().call(a.segment, uint16_t(a.offset + 1), r));
    EXPECT_FALSE(m->natives().call(a.segment, uint16_t(a.offset + 4), r));
    EXPECT_FALSE(m->natives().call(0x1000, 0, r));
    EXPECT_EQ(platform::PeekByte(a.segment, a.offset), 0xCB) << "a RETF sits at the address";
    // Installing the same handler again (each mode switch does) keeps its address.
    platform::FarAddress again = platform::RegisterNativeRoutine(Doubler);
    EXPECT_EQ(again.offset, a.offset);
    platform::FarAddress other = platform::RegisterNativeRoutine([](RegisterRecord& x) { x.ax = 1; });
    EXPECT_NE(other.offset, a.offset);
    EXPECT_TRUE(m->natives().call(other.segment, other.offset, r));
    EXPECT_EQ(r.ax, 1);
}

TEST(Ports, TimerCountsDownLowByteFirstInVirtualTime) {
    TestMachine m;
    auto& timer = m->timer();
    timer.setStep(1000);
    auto read = [] {
        uint8_t low = platform::PortIn(0x42);
        uint8_t high = platform::PortIn(0x42);
        return uint16_t(high << 8 | low);
    };
    uint16_t first = read();
    uint16_t second = read();
    EXPECT_EQ(uint16_t(first - second), 1000);
    EXPECT_EQ(first, uint16_t(0xFFFF - 1000));
    // Other requests advance the clock too, so a program's wait loop always ends.
    RegisterRecord r;
    r.ax = 0x4F03;
    platform::CallInterrupt(0x10, r, r);
    EXPECT_EQ(uint16_t(second - read()), 2000);
    EXPECT_EQ(platform::PortIn(0x60), 0xFF) << "an absent port";
}

TEST(Ports, RealTimerFollowsTheHostClock) {
    TestMachine m;
    m->timer().setVirtual(false);
    uint64_t before = m->timer().elapsedCounts();
    // Spin (no sleeping, no timing assertions): the count must move eventually.
    uint64_t after = before;
    for (int i = 0; i < 100000000 && after == before; ++i) after = m->timer().elapsedCounts();
    EXPECT_GT(after, before);
}

TEST(MouseInterrupt, PollsReachTheHostAndNoMouseMeansNoAnswer) {
    {
        TestMachine m;
        int polls = 0;
        m->onPoll = [&](machine::Poll p) { polls += p == machine::Poll::Mouse; };
        RegisterRecord r;
        r.ax = 0x0003;
        platform::CallInterrupt(0x33, r, r);
        r.ax = 0x0003;
        platform::CallInterrupt(0x33, r, r);
        EXPECT_EQ(polls, 2);
        EXPECT_EQ(m->statistics().mousePolls, 2u);
        EXPECT_EQ(m->statistics().int33[3], 2u);
        r = {};
        r.ax = 0x0000;
        platform::CallInterrupt(0x33, r, r);
        EXPECT_EQ(r.ax, 0xFFFF);
    }
    {
        TestMachine m("no-mouse");
        RegisterRecord r;
        r.ax = 0x0000;
        r.bx = 0x1234;
        platform::CallInterrupt(0x33, r, r);
        EXPECT_EQ(r.ax, 0x0000);
        EXPECT_EQ(r.bx, 0x1234);
    }
}

TEST(Profiles, NamedProfilesAndTheirChoices) {
    std::vector<std::string> names;
    for (const auto& p : machine::AllProfiles()) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"svga", "vga-only", "no-ems", "small-ems", "busy-ems",
                                               "granularity-4k", "no-mouse", "faulty"}));
    EXPECT_FALSE(machine::FindProfile("nonsense"));
    EXPECT_FALSE(machine::FindProfile("vga-only")->vbe);
    EXPECT_FALSE(machine::FindProfile("no-ems")->ems);
    EXPECT_LT(machine::FindProfile("small-ems")->emsTotalPages, 20);
    auto busy = *machine::FindProfile("busy-ems");
    EXPECT_GE(busy.emsTotalPages, 20);
    EXPECT_LT(busy.emsTotalPages - busy.emsPagesInUse, 20);
    EXPECT_EQ(machine::FindProfile("granularity-4k")->windowGranularityKB, 4);
    EXPECT_FALSE(machine::FindProfile("no-mouse")->mouse);
    // Each boots, and EMS answers as the profile says.
    for (const auto& name : names) {
        TestMachine m(name);
        RegisterRecord r;
        r.ax = 0x4200;
        platform::CallInterrupt(0x67, r, r);
        if (name == "no-ems") {
            EXPECT_EQ(r.ax, 0x4200) << name;
        } else {
            EXPECT_EQ(r.ax >> 8, 0) << name;
            EXPECT_EQ(r.dx, m->profile().emsTotalPages) << name;
            EXPECT_EQ(r.bx, m->profile().emsTotalPages - m->profile().emsPagesInUse) << name;
        }
    }
}

} // namespace

namespace {

std::vector<std::string> watched;
void Watch(uint8_t number, const platform::RegisterRecord& in) {
    watched.push_back(std::to_string(number) + ":" + std::to_string(in.ax) + "," + std::to_string(in.bx) +
                      "," + std::to_string(in.dx));
}

// The window move and the EMS map take direct paths past the general dispatch; the watcher must
// see them too, in the order made, and nothing once it is removed.
TEST(WatchRequests, SeesEveryRequestInOrderIncludingTheDirectPaths) {
    TestMachine m;
    RegisterRecord r;
    r.ax = 0x4F02;
    r.bx = 0x0101;
    platform::CallInterrupt(0x10, r, r);
    r = {};
    r.ax = 0x4300; // allocate one EMS page
    r.bx = 1;
    platform::CallInterrupt(0x67, r, r);
    ASSERT_EQ(r.ax >> 8, 0);
    const uint16_t handle = r.dx;

    watched.clear();
    platform::WatchRequests(&Watch);
    const RegisterRecord requests[] = {
        {.ax = 0x4F05, .bx = 0x0000, .dx = 3}, // window A to 3
        {.ax = 0x4400, .bx = 0, .dx = handle}, // map logical page 0 into physical page 0
        {.ax = 0x0E41},                        // teletype 'A'
        {.ax = 0x4F05, .bx = 0x0001, .dx = 3}, // window B
    };
    const uint8_t numbers[] = {0x10, 0x67, 0x10, 0x10};
    for (size_t i = 0; i < std::size(requests); ++i) {
        RegisterRecord out;
        platform::CallInterrupt(numbers[i], requests[i], out);
    }
    platform::WatchRequests(nullptr);
    platform::CallInterrupt(0x10, requests[0], r);

    const std::vector<std::string> expected = {"16:20229,0,3", "103:17408,0," + std::to_string(handle),
                                               "16:3649,0,0", "16:20229,1,3"};
    EXPECT_EQ(watched, expected);
}

} // namespace
