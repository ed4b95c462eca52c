// The fault-injection profile: which requests are struck, and what a struck request does to the
// registers, the page frame, memory and files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/platform.h"
#include "tests/support/test_machine.h"

namespace {

using machine::Fault;
using platform::RegisterRecord;

// The same record serves as input and output of the interrupt, so r comes back holding the answer.
// It is taken by value, so a caller's own record changes only when the result is assigned to it.
RegisterRecord Request(uint8_t number, RegisterRecord r) {
    platform::CallInterrupt(number, r, r);
    return r;
}

// The status comes back in AH, with 0 for success, and the handle in DX. The check is an EXPECT
// because an ASSERT returns without a value and so cannot be used in a function that returns one.
uint16_t Allocate(uint16_t pages) {
    RegisterRecord r;
    r.ax = 0x4300;
    r.bx = pages;
    r = Request(0x67, r);
    EXPECT_EQ(r.ax >> 8, 0);
    return r.dx;
}

// Returns the AH status unchecked, because refusals are expected here and callers either retry or
// record them.
uint8_t Map(uint16_t handle, uint8_t physical, uint16_t logical) {
    RegisterRecord r;
    r.ax = uint16_t(0x4400 | physical);
    r.bx = logical;
    r.dx = handle;
    return uint8_t(Request(0x67, r).ax >> 8);
}

// Works on a copy, so changing the seed leaves the registered profile as it is for the other
// tests.
machine::Profile Faulty(uint64_t seed = 3) {
    machine::Profile p = *machine::FindProfile("faulty");
    p.faults.seed = seed;
    return p;
}

TEST(FaultStrikes, SharesFollowThePercentAndRepeatForASeed) {
    struct Case {
        Fault kind;
        // A pointer to member ties each kind to the one share that governs it, so a single loop
        // can set that share and leave the others alone.
        uint8_t machine::FaultInjection::*percent;
    };
    const Case cases[] = {{Fault::EmsMap, &machine::FaultInjection::emsMapRefusedPercent},
                          {Fault::EmsMove, &machine::FaultInjection::emsMoveRefusedPercent},
                          {Fault::FileWriteFailed, &machine::FaultInjection::fileWriteFailedPercent},
                          {Fault::FileWriteShort, &machine::FaultInjection::fileWriteShortPercent},
                          {Fault::MouseRange, &machine::FaultInjection::mouseOutOfRangePercent}};
    for (const Case& c : cases) {
        for (uint8_t percent : {0, 1, 30, 100}) {
            SCOPED_TRACE(testing::Message() << int(c.kind) << " at " << int(percent) << "%");
            machine::FaultInjection faults;
            faults.seed = 11;
            faults.*c.percent = percent;
            // Copied after the share is set, so the two differ in nothing but the seed.
            machine::FaultInjection other = faults;
            other.seed = 12;
            int struck = 0, sameAsOtherSeed = 0;
            for (uint64_t n = 0; n < 20000; ++n) {
                bool hit = machine::FaultStrikes(faults, c.kind, n);
                // Asking twice with the same arguments shows that the answer depends on them alone
                // and not on how often it was asked.
                ASSERT_EQ(hit, machine::FaultStrikes(faults, c.kind, n)) << "not repeatable at " << n;
                struck += hit;
                sameAsOtherSeed += hit == machine::FaultStrikes(other, c.kind, n);
            }
            // Out of 20000 requests each percent is worth 200 strikes, with a tenth of that plus
            // 10 as slack: 30 percent must give 6000 within 610, and 1 percent 200 within 30.
            EXPECT_NEAR(struck, 200 * percent, 200 * percent / 10 + 10);
            // Two independent patterns at 30 percent agree on about 0.58 of the requests, near
            // 11600. At 1 percent they would agree on about 19600 by chance, and at 0 or 100 on
            // all of them, so only 30 can tell the seeds apart.
            if (percent == 30) {
                EXPECT_LT(sameAsOtherSeed, 19000) << "another seed strikes other requests";
            }
            // The other kinds are never struck by this one's share.
            for (const Case& d : cases) {
                if (d.percent == c.percent || percent == 0) continue;
                for (uint64_t n = 0; n < 100; ++n) ASSERT_FALSE(machine::FaultStrikes(faults, d.kind, n));
            }
        }
    }
}

TEST(FaultProfile, OnlyTheFaultyProfileInjects) {
    for (const auto& profile : machine::AllProfiles()) {
        const auto& f = profile.faults;
        bool any = f.emsMapRefusedPercent || f.emsMoveRefusedPercent || f.fileWriteFailedPercent ||
                   f.fileWriteShortPercent || f.mouseOutOfRangePercent;
        // The equality works both ways: a share set in another profile fails, and so does a faulty
        // profile with no share at all.
        EXPECT_EQ(any, profile.name == "faulty") << profile.name;
    }
    auto faulty = *machine::FindProfile("faulty");
    // The loop above is content with one non-zero share, so each is checked by itself here.
    EXPECT_GT(faulty.faults.emsMapRefusedPercent, 0);
    EXPECT_GT(faulty.faults.emsMoveRefusedPercent, 0);
    EXPECT_GT(faulty.faults.fileWriteFailedPercent, 0);
    EXPECT_GT(faulty.faults.fileWriteShortPercent, 0);
    EXPECT_GT(faulty.faults.mouseOutOfRangePercent, 0);
}

// A refused map answers 80h and the frame keeps showing the page it showed before.
TEST(FaultProfile, ARefusedMapLeavesTheFrameAsItWas) {
    std::vector<uint8_t> statuses[2];
    // Each run builds a new machine with the same seed and makes the same requests, so the two
    // status lists can be compared entry by entry.
    for (auto& run : statuses) {
        TestMachine m(Faulty());
        uint16_t handle = Allocate(8);
        // Mark each logical page with its number, retrying the refused maps.
        for (uint16_t page = 0; page < 8; ++page) {
            // The loop ends only on a successful map, so it needs a refusal share below 100
            // percent.
            while (Map(handle, 1, page) != 0) {
            }
            // Pages are marked through physical page 1, whose window starts 16384 bytes (400h
            // paragraphs) above the one at E000. Page 0 is left for the part under test.
            platform::FillFar(0xE400, 0, uint8_t(0xA0 + page), 16384);
        }
        // Puts logical page 0 in the window first, so that the starting value of shown is true
        // even if the first map of the loop is refused.
        while (Map(handle, 0, 0) != 0) {
        }
        uint8_t shown = 0xA0;
        for (int i = 0; i < 600; ++i) {
            // Steps through 0, 5, 2, 7, 4, 1, 6, 3 and round again. Neighbouring requests name
            // different pages, so a map that answered 80h but still took effect would show the
            // wrong mark.
            uint16_t page = uint16_t(i * 5 % 8);
            uint8_t status = Map(handle, 0, page);
            run.push_back(status);
            ASSERT_TRUE(status == 0x00 || status == 0x80) << int(status);
            // Only a successful map moves the expectation; after a refusal the previous mark must
            // still be there.
            if (status == 0) shown = uint8_t(0xA0 + page);
            ASSERT_EQ(platform::PeekByte(0xE000, 0), shown) << "map " << i;
            // 3FFFh is the last byte of the 16 KB window, so both ends are seen to belong to the
            // same page.
            ASSERT_EQ(platform::PeekByte(0xE000, 0x3FFF), shown) << "map " << i;
        }
    }
    EXPECT_EQ(statuses[0], statuses[1]) << "the same seed strikes the same maps";
    auto refused = std::count(statuses[0].begin(), statuses[0].end(), 0x80);
    EXPECT_GT(refused, 5);
    EXPECT_LT(refused, 100);
}

// A refused move answers 80h and changes no byte of the destination.
TEST(FaultProfile, ARefusedMoveMovesNothing) {
    TestMachine m(Faulty());
    uint16_t handle = Allocate(2);
    // The segments are 100h paragraphs, or 4096 bytes, apart, so the 18-byte descriptor does not
    // overlap the source.
    const uint16_t descriptor = 0x3000, source = 0x3100;
    int refused = 0, moved = 0;
    for (int i = 0; i < 300; ++i) {
        // The fill changes with each round and wraps after 255, so a new move is distinguishable
        // from what the previous one left.
        uint8_t fill = uint8_t(i);
        platform::FillFar(source, 0, fill, 4096);
        // 4096 bytes from conventional 3100:0000 to handle page 1, offset 100.
        platform::PokeDword(descriptor, 0, 4096);
        // Type 0 means conventional memory, so the handle is 0 and the last word of this half, at
        // offset 9, is a segment.
        platform::PokeByte(descriptor, 4, 0);
        platform::PokeWord(descriptor, 5, 0);
        platform::PokeWord(descriptor, 7, 0);
        platform::PokeWord(descriptor, 9, source);
        // Type 1 means expanded memory, so the last word of this half, at offset 16, is a logical
        // page instead of a segment.
        platform::PokeByte(descriptor, 11, 1);
        platform::PokeWord(descriptor, 12, handle);
        platform::PokeWord(descriptor, 14, 100);
        platform::PokeWord(descriptor, 16, 1);
        // The destination page is shown at E800 so its bytes can be read before and after the
        // move. This map can be refused too, and reading without it would look at some other page.
        while (Map(handle, 2, 1) != 0) {
        }
        std::vector<uint8_t> before(4096);
        platform::ReadFar(0xE800, 100, before.data(), 4096);
        RegisterRecord r;
        r.ax = 0x5700;
        r.ds = descriptor;
        r.si = 0;
        uint8_t status = uint8_t(Request(0x67, r).ax >> 8);
        std::vector<uint8_t> after(4096);
        platform::ReadFar(0xE800, 100, after.data(), 4096);
        if (status == 0x80) {
            ++refused;
            ASSERT_EQ(after, before) << "move " << i;
        } else {
            ASSERT_EQ(status, 0) << "move " << i;
            ++moved;
            ASSERT_EQ(after, std::vector<uint8_t>(4096, fill)) << "move " << i;
        }
    }
    EXPECT_GT(refused, 3);
    EXPECT_GT(moved, 200);
}

// A failed write sets carry with 1Dh and leaves the file; a short one reports how many bytes
// went, and exactly those went.
TEST(FaultProfile, FailedAndShortWritesReportWhatTheyDid) {
    TestMachine m(Faulty());
    int16_t file = platform::OpenFile("out.dat");
    ASSERT_GE(file, 0);
    const uint16_t buffer = 0x3000;
    // A model of the file: it grows by just the bytes each call claims to have written.
    std::vector<uint8_t> expected;
    int failed = 0, shortened = 0, whole = 0;
    for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> bytes(1000);
        // The pattern starts 7 higher in each round, so lost, repeated or shifted bytes show up in
        // the final comparison.
        for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = uint8_t(i * 7 + k);
        platform::WriteFar(buffer, 0, bytes.data(), 1000);
        RegisterRecord r;
        r.ax = 0x4000;
        r.bx = uint16_t(file);
        r.cx = 1000;
        r.ds = buffer;
        r.dx = 0;
        r = Request(0x21, r);
        // Carry has to be looked at first, since AX is an error code when it is set and a byte
        // count when it is clear.
        if (r.flags & platform::CARRY_FLAG) {
            ASSERT_EQ(r.ax, 0x1D);
            ++failed;
        } else {
            ASSERT_LE(r.ax, 1000);
            (r.ax < 1000 ? shortened : whole) += 1;
            // The next write carries on where a short one stopped, so the accepted prefixes simply
            // follow one another.
            expected.insert(expected.end(), bytes.begin(), bytes.begin() + r.ax);
        }
    }
    // Closed before the file is read back through the host's own stream.
    platform::CloseFile(file);
    std::ifstream in(m.drive / "out.dat", std::ios::binary);
    std::vector<uint8_t> written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(written, expected);
    EXPECT_GT(failed, 10);
    EXPECT_GT(shortened, 10);
    EXPECT_GT(whole, 200);
}

// Struck polls report a position outside the ranges; the others report the real one.
TEST(FaultProfile, StruckMousePollsReportPositionsOutsideTheRanges) {
    TestMachine m(Faulty());
    RegisterRecord r;
    // Functions 7 and 8 set the horizontal and vertical range, with the minimum in CX and the
    // maximum in DX.
    r.ax = 0x0007, r.cx = 0, r.dx = 5119;
    Request(0x33, r);
    r.ax = 0x0008, r.cx = 0, r.dx = 3839;
    Request(0x33, r);
    m->mouse().moveTo(1000, 2000);
    int outside = 0;
    for (int i = 0; i < 1000; ++i) {
        RegisterRecord poll;
        poll.ax = 0x0003;
        poll = Request(0x33, poll);
        // Read as signed, so that a position below zero appears as negative: FFFFh is -1 and not
        // 65535.
        int16_t x = int16_t(poll.cx), y = int16_t(poll.dx);
        bool in = x >= 0 && x <= 5119 && y >= 0 && y <= 3839;
        if (in) {
            ASSERT_EQ(x, 1000);
            ASSERT_EQ(y, 2000);
        } else {
            // A struck poll must be out on both axes. One with a single bad coordinate also lands
            // in this branch and fails.
            ASSERT_TRUE((x < 0 || x > 5119) && (y < 0 || y > 3839)) << x << " " << y;
            ++outside;
        }
    }
    EXPECT_GT(outside, 20);
    EXPECT_LT(outside, 120);
    // Read from the driver and not through a poll, so a strike cannot colour the answer.
    EXPECT_EQ(m->mouse().x(), 1000) << "the driver's own position stays in range";
}

} // namespace
