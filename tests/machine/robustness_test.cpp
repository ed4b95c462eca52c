// Seeded random requests: whatever the registers say, the machine neither crashes nor touches
// memory outside its own arrays (the sanitizer builds check the latter), and its ROMs survive.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/platform.h"
#include "tests/support/test_machine.h"

namespace {

using platform::RegisterRecord;

// One generator feeds every choice, so the seed settles the whole run. An extra draw anywhere
// shifts the later requests, and a seed that once failed then leads somewhere else.
struct Chooser {
    std::mt19937 random;
    explicit Chooser(uint32_t seed) : random(seed) {}
    uint16_t any() { return uint16_t(random()); }
    bool chance(int percent) { return int(random() % 100) < percent; }
    template <size_t N>
    uint16_t oneOf(const uint16_t (&values)[N]) {
        return values[random() % N];
    }
};

// Function numbers the services answer, so most requests reach real code paths.
constexpr uint16_t INT10_AX[] = {0x4F00, 0x4F01, 0x4F02, 0x4F03, 0x4F05, 0x4F07, 0x4F08,
                                 0x0013, 0x0012, 0x0003, 0x0083, 0x1130, 0x1010, 0x1012,
                                 0x1015, 0x1017, 0x0E41, 0x0F00, 0x0200, 0x0300};
constexpr uint16_t INT21_AH[] = {0x02, 0x09, 0x25, 0x30, 0x35, 0x3C, 0x3D, 0x3E,
                                 0x3F, 0x40, 0x42, 0x48, 0x49, 0x4A, 0x4C, 0x6C};
constexpr uint16_t INT33_AX[] = {0x0000, 0x0003, 0x0004, 0x0007, 0x0008,
                                 0x000B, 0x000C, 0x000F, 0x001A, 0x001B};
constexpr uint16_t INT67_AH[] = {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x4B, 0x4D, 0x57, 0x58};
constexpr uint16_t VESA_MODES[] = {0x100, 0x101,  0x102,  0x103, 0x111, 0x112,
                                   0x11B, 0x8101, 0x4101, 0x13,  0x3};
constexpr uint16_t NUMBERS[] = {0x10, 0x16, 0x21, 0x33, 0x67};

// Fills the registers with noise first, then in about 80 of 100 requests replaces AX with a
// function of the chosen interrupt. The rest keep a random AX, which is mostly a function nobody
// answers. number receives the interrupt to raise.
RegisterRecord RandomRequest(Chooser& c, uint8_t& number) {
    number = uint8_t(c.oneOf(NUMBERS));
    RegisterRecord r;
    r.ax = c.any();
    // Half the time BX stays below 48, a plausible count, where a full 16-bit draw would mostly be
    // huge.
    r.bx = c.chance(50) ? uint16_t(c.random() % 48) : c.any();
    r.cx = c.chance(30) ? uint16_t(c.random() % 512) : c.any();
    r.dx = c.any();
    r.bp = c.any();
    r.si = c.any();
    r.di = c.any();
    r.flags = c.any();
    r.ds = c.chance(10) ? platform::KEEP_SEGMENT : c.any();
    r.es = c.chance(10) ? platform::KEEP_SEGMENT : c.any();
    if (c.chance(80)) {
        switch (number) {
        case 0x10:
            r.ax = c.oneOf(INT10_AX);
            if (r.ax == 0x4F02 || r.ax == 0x4F01) {
                r.bx = c.oneOf(VESA_MODES);
                // Function 4F02h takes its mode from BX and 4F01h from CX, so a listed mode has to
                // be in CX for the mode query to find one.
                r.cx = c.chance(50) ? r.bx : c.any();
            }
            // Below 300h BH is 0, 1 or 2, so set, get and the nonexistent function 2 all come up,
            // with any window number in BL.
            if (r.ax == 0x4F05) r.bx = uint16_t(c.random() % 0x300);
            break;
        case 0x21: r.ax = uint16_t(c.oneOf(INT21_AH) << 8 | (c.random() & 0xFF)); break;
        case 0x33: r.ax = c.oneOf(INT33_AX); break;
        case 0x67: r.ax = uint16_t(c.oneOf(INT67_AH) << 8 | (c.random() % 3)); break;
        // Only 16h is left for this case: AH becomes 0, 1 or 2, and AL 0.
        default: r.ax = uint16_t((c.random() % 3) << 8); break;
        }
    }
    return r;
}

std::vector<uint8_t> Snapshot(uint16_t segment, uint32_t bytes) {
    std::vector<uint8_t> out(bytes);
    platform::ReadFar(segment, 0, out.data(), bytes);
    return out;
}

// Copies both ROM areas, raises the random requests, then compares the ROMs and checks that a mode
// set and a window move still work. All requests run on one machine, so each meets the state the
// earlier ones left.
void Hammer(const machine::Profile& profile, uint32_t seed, int requests) {
    TestMachine m(profile);
    m->keyboard().push('x', 0x2D);
    auto videoRom = Snapshot(0xC000, 0xC000);
    auto systemRom = Snapshot(0xF000, 0xFFFF);
    Chooser c(seed);
    int ended = 0;
    for (int i = 0; i < requests; ++i) {
        uint8_t number;
        RegisterRecord r = RandomRequest(c, number);
        try {
            platform::CallInterrupt(number, r, r);
        } catch (const platform::ProgramEnded&) {
            // The end of the program arrives as an exception; it is counted and the loop goes on
            // with the same machine.
            ++ended;
        }
        if (c.chance(5)) platform::PortIn(c.chance(50) ? 0x3DA : c.any());
    }
    // Int 21h is one interrupt in five and 4Ch one of its 16 functions, so about 0.2 * 0.8 / 16 =
    // 1% of the requests end the program, some 500 in 50000.
    EXPECT_GT(ended, 0) << "the random walk should reach program end";
    EXPECT_EQ(Snapshot(0xC000, 0xC000), videoRom) << profile.name;
    EXPECT_EQ(Snapshot(0xF000, 0xFFFF), systemRom) << profile.name;
    // Still a working machine afterwards.
    RegisterRecord r;
    r.ax = 0x4F02;
    r.bx = 0x101;
    platform::CallInterrupt(0x10, r, r);
    if (profile.vbe) {
        EXPECT_EQ(r.ax, 0x004F);
        r = {};
        r.ax = 0x4F05;
        r.bx = 1;
        r.dx = 2;
        platform::CallInterrupt(0x10, r, r);
        platform::PokeByte(0xA000, 9, 0x5C);
        // Window B was moved to unit 2, so the byte lands at 2 * 64 KiB + 9 = 131081, or at 2 * 4
        // KiB + 9 = 8201 with 4 KiB granularity.
        EXPECT_EQ(m->video().memory()[2u * profile.windowGranularityKB * 1024 + 9], 0x5C) << profile.name;
    }
}

TEST(Robustness, RandomRequestsOverEveryServiceNeverHurtTheHost) {
    // Small video memories keep the many mode-set clears cheap; the window bounds are the same.
    machine::Profile small;
    small.name = "svga-2m";
    small.videoMemoryBytes = 2u << 20;
    machine::Profile fine = small;
    fine.name = "granularity-4k-2m";
    fine.windowGranularityKB = 4;
    machine::Profile tinyHeap = small;
    tinyHeap.name = "small-conventional";
    tinyHeap.conventionalBytes = 256u << 10;
    std::vector<machine::Profile> profiles = {small, fine, tinyHeap};
    for (const char* name : {"vga-only", "no-ems", "busy-ems", "no-mouse"}) {
        auto p = *machine::FindProfile(name);
        p.videoMemoryBytes = 2u << 20;
        profiles.push_back(p);
    }
    uint32_t seed = 20261222;
    // Each profile gets its own seed and so its own walk.
    for (const auto& profile : profiles) Hammer(profile, seed++, 50000);
}

TEST(Robustness, FullSizedDefaultMachine) {
    Hammer(machine::Profile{}, 7, 20000);
}

} // namespace
