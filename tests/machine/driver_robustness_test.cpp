// Seeded random requests: any register record, in any order, is answered without a crash, and
// the drivers' bookkeeping stays consistent.  Run under the sanitizers, this also shows that no
// request reaches host memory outside the machine's own arrays.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "tests/machine/rig.h"

namespace drivers_test {
namespace {

// One seeded engine supplies each draw, so a failure can be repeated. Adding, removing or
// reordering a draw changes the requests that follow it.
struct Random {
    std::mt19937 engine;
    explicit Random(uint32_t seed) : engine(seed) {}
    // n must be at least 1: with 0, n - 1 wraps to 0xFFFFFFFF and the result has no useful bound.
    uint32_t below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(engine); }
    bool chance(uint32_t percent) { return below(100) < percent; }
    uint16_t word() { return uint16_t(engine()); }
    // Mostly values a driver tells apart (small, edges), sometimes anything.
    uint16_t interesting() {
        switch (below(6)) {
        case 0: return uint16_t(below(8));
        case 1: return uint16_t(below(300));
        case 2: return uint16_t(0xFFFF - below(4));
        // 0x3FF0 to 0x400F, on both sides of 0x4000 = 16384, the size of an EMS page, where offset
        // checks are decided.
        case 3: return uint16_t(0x3FF0 + below(32));
        default: return word();
        }
    }
};

// Fills the 18-byte record that function 57h reads: the length at offset 0, then the source at 4
// and the destination at 11. Each side is a type byte, a handle, an offset and a segment or page,
// so its fields start at +0, +1, +3 and +5.
void WriteRandomDescriptor(Rig& rig, Random& random, uint16_t segment, uint16_t offset) {
    uint32_t lengths[] = {random.below(70000), random.below(0x100002), uint32_t(random.engine()), 16384,
                          random.below(64)};
    rig.bus.write32(segment, offset, lengths[random.below(5)]);
    for (uint16_t side : {uint16_t(4), uint16_t(11)}) {
        // Half of the type bytes are 0 or 1, conventional or expanded memory. The others are
        // arbitrary, so invalid types are tried too.
        rig.bus.write8(segment, uint16_t(offset + side),
                       uint8_t(random.chance(50) ? random.below(2) : random.word()));
        rig.bus.write16(segment, uint16_t(offset + side + 1),
                        random.chance(80) ? uint16_t(random.below(6)) : random.interesting());
        rig.bus.write16(segment, uint16_t(offset + side + 3), random.interesting());
        uint16_t segmentOrPage = random.chance(50) ? uint16_t(random.below(8)) : random.interesting();
        // A frame page is 0x400 paragraphs, so this gives E000, E400, E800 or EC00, and
        // conventional moves also touch memory that is itself mapped EMS.
        if (random.chance(20)) segmentOrPage = uint16_t(0xE000 + random.below(4) * 0x400); // the frame
        rig.bus.write16(segment, uint16_t(offset + side + 5), segmentOrPage);
    }
}

// The handle directory, the page counts and the handle count agree, and every frame page can
// be read (a dangling mapping would be caught by the address sanitizer here).
void CheckEmsBookkeeping(Rig& rig) {
    Registers list;
    list.ax = 0x4D00;
    list.es = 0x9000; // the top of conventional memory: 255 entries fit
    list.di = 0;
    rig.int67(list);
    ASSERT_EQ(list.ax >> 8, 0);
    uint32_t pages = 0;
    int previous = -1;
    for (uint16_t i = 0; i < list.bx; ++i) {
        int handle = rig.bus.read16(0x9000, uint16_t(4 * i));
        // Handles must rise strictly, so a handle listed twice fails. Starting previous at -1 lets
        // handle 0 pass.
        ASSERT_GT(handle, previous);
        previous = handle;
        pages += rig.bus.read16(0x9000, uint16_t(4 * i + 2));
    }
    EXPECT_EQ(rig.int67(0x4B00).bx, list.bx);
    Registers counts = rig.int67(0x4200);
    // Free pages, pages owned by handles and pages in use from the start must add up to the total.
    // With 256 in total and 16 in use, the first two share 240, so a page lost or counted twice
    // shows here.
    EXPECT_EQ(counts.bx + pages + rig.machine.profile().emsPagesInUse, counts.dx);
    uint32_t sum = 0;
    for (uint32_t p = 0; p < 4; ++p) sum += rig.bus.read8(0xE0000 + p * 16384 + 16383);
    EXPECT_LE(sum, 4u * 255);
}

TEST(DriverRobustness, RandomEmsRequests) {
    machine::Profile profile;
    profile.emsTotalPages = 256;
    profile.emsPagesInUse = 16;
    Rig rig(profile);
    Random random(20261222);
    const uint8_t functions[] = {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x4B, 0x4C, 0x4D, 0x4E,
                                 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5D};
    std::map<uint8_t, uint64_t> seen[2]; // statuses of other requests, of moves
    for (int i = 0; i < 200000; ++i) {
        Registers r;
        // One request in ten draws its function number from the whole byte range, so unknown
        // functions are answered as well.
        uint8_t function =
            random.chance(90) ? functions[random.below(sizeof functions)] : uint8_t(random.word());
        uint8_t sub = random.chance(70) ? uint8_t(random.below(3)) : uint8_t(random.word());
        r.ax = uint16_t(function << 8 | sub);
        // Allocations mostly ask for fewer than 40 pages, so several fit into the 240 available
        // before the pool runs out; larger requests would mostly be refused.
        r.bx = function == 0x43 && random.chance(70) ? uint16_t(random.below(40)) : random.interesting();
        r.cx = random.interesting();
        r.dx = random.chance(70) ? uint16_t(random.below(12)) : random.interesting();
        r.si = random.interesting();
        r.di = random.interesting();
        r.ds = random.chance(80) ? uint16_t(random.below(0xA000)) : random.word();
        r.es = random.chance(80) ? uint16_t(random.below(0xA000)) : random.word();
        // The descriptor goes to DS:SI, so it can be written only after both are drawn. One move
        // in five uses whatever memory already holds there.
        if (function == 0x57 && random.chance(80)) WriteRandomDescriptor(rig, random, r.ds, r.si);
        rig.int67(r);
        uint8_t status = uint8_t(r.ax >> 8);
        ASSERT_TRUE(status == 0 || (status >= 0x80 && status <= 0xA4)) << "status " << int(status);
        // Moves are counted apart because they share status codes with other functions, and a
        // frequent 0x83 elsewhere would hide that no move returned it.
        ++seen[function == 0x57 ? 1 : 0][status];
        if (i % 64 == 0) CheckEmsBookkeeping(rig);
        // Releases keep the pool moving so that allocation keeps being exercised.
        if (random.chance(3)) rig.int67(0x4500, 0, uint16_t(random.below(40)));
    }
    CheckEmsBookkeeping(rig);
    // The stream reached every outcome, not just the early refusals.
    for (uint8_t status : {0x00, 0x83, 0x84, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8F})
        EXPECT_GT(seen[0][status], 10u) << "status " << int(status);
    // Reading a status that did not occur creates a zero entry in the map, so it fails this check
    // like a rare one.
    for (uint8_t status : {0x00, 0x83, 0x8A, 0x8F, 0x92, 0x93, 0x95, 0x96, 0x97, 0x98, 0xA2})
        EXPECT_GT(seen[1][status], 10u) << "move status " << int(status);
}

TEST(DriverRobustness, RandomMouseRequestsAndInput) {
    Rig rig;
    Random random(19870615);
    uint16_t mask = 0;
    uint64_t calls = 0;
    // The handler checks the driver's state at the moment of the call: AX must hold an event that
    // the mask asked for and nothing above its seven event bits, while BX, CX and DX must match
    // the live buttons and position. The move comes last because it changes that position.
    machine::NativeRoutines::Address handler = rig.natives.add([&](Registers& r) {
        ++calls;
        EXPECT_NE(r.ax & mask, 0);
        EXPECT_EQ(r.ax & ~0x7F, 0);
        EXPECT_EQ(r.bx, rig.mouse.buttons());
        EXPECT_EQ(int16_t(r.cx), rig.mouse.x());
        EXPECT_EQ(int16_t(r.dx), rig.mouse.y());
        if (random.chance(10)) rig.mouse.moveTo(random.word(), random.word()); // not delivered
    });
    for (int i = 0; i < 200000; ++i) {
        switch (random.below(8)) {
        case 0:
            // -40000 to 40000 goes beyond what a signed 16-bit coordinate holds, so clamping to
            // the range is exercised on both sides.
            rig.mouse.moveTo(int(random.engine() % 80001) - 40000, int(random.engine() % 80001) - 40000);
            break;
        case 1:
            rig.mouse.moveByMickeys(int(random.engine() % 200001) - 100000,
                                    int(random.engine() % 2001) - 1000);
            break;
        case 2: rig.mouse.setButtons(random.word()); break;
        case 3:
            if (random.chance(5)) rig.mouse.standardModeSet(uint8_t(random.word()));
            if (random.chance(5)) rig.mouse.vesaModeSet(random.word(), random.word());
            break;
        // Four of the eight draws come here, so about half of the steps are interrupt 33h
        // requests, mixed with movement, buttons and mode changes.
        default: {
            Registers r;
            r.ax = random.chance(85) ? uint16_t(random.below(0x25)) : random.word();
            r.bx = random.interesting();
            r.cx = random.interesting();
            r.dx = random.interesting();
            r.es = random.word();
            // Function 0Ch installs the handler at ES:DX for the events in CX. Most of these
            // requests get the real routine; the rest keep a random address.
            if (r.ax == 0x000C && random.chance(80)) {
                r.es = handler.segment;
                r.dx = handler.offset;
            }
            rig.int33(r);
            // The mask follows what was installed, because the handler compares its events with
            // it; a stale value would fail correct calls.
            if (r.ax == 0x000C) mask = r.cx;
            if (r.ax == 0xFFFF) mask = 0; // a reset, answered
            break;
        }
        }
        machine::MouseDriver::Range range = rig.mouse.range();
        ASSERT_LE(range.minX, range.maxX);
        ASSERT_LE(range.minY, range.maxY);
        ASSERT_LE(rig.mouse.x(), range.maxX);
        // Positions are rounded down to a cell, up to 16 wide and 8 high: with minX = 31 the cell
        // starts at 16, which is 15 below the minimum. Vertically the most is 7.
        ASSERT_GE(rig.mouse.x(), range.minX - 15); // granularity can cut below the minimum
        ASSERT_LE(rig.mouse.y(), range.maxY);
        ASSERT_GE(rig.mouse.y(), range.minY - 7);
    }
    // The checks inside the handler prove something only if it ran, so a minimum number of calls
    // is required.
    EXPECT_GT(calls, 1000u);
}

} // namespace
} // namespace drivers_test
