/*
 * Supplies the ready-made machine configurations and decides when an injected fault strikes. Each
 * profile starts from the defaults of Profile and sets only the fields that make its case, so a
 * changed default reaches the profiles that don't set that field. FindProfile searches a freshly
 * built list, and FaultStrikes works from its arguments alone, without any stored state.
 */
#include "machine/machine.h"

namespace machine {

std::vector<Profile> AllProfiles() {
    std::vector<Profile> profiles;
    // The name stays at Profile's default, which is therefore the name that finds this entry.
    Profile svga;
    svga.description = "VBE 2.0 SVGA with 16 MiB, mouse, 16 MiB of EMS";
    profiles.push_back(svga);

    Profile vgaOnly;
    vgaOnly.name = "vga-only";
    vgaOnly.vbe = false;
    vgaOnly.description = "plain VGA: no VBE BIOS";
    profiles.push_back(vgaOnly);

    Profile noEms;
    noEms.name = "no-ems";
    noEms.ems = false;
    noEms.description = "no EMS driver";
    profiles.push_back(noEms);

    Profile smallEms;
    smallEms.name = "small-ems";
    smallEms.emsTotalPages = 16;
    smallEms.description = "16 EMS pages in all (256 KiB): less than the desktop needs";
    profiles.push_back(smallEms);

    Profile busyEms;
    busyEms.name = "busy-ems";
    busyEms.emsTotalPages = 64;
    // Leaves 64 - 60 = 4 pages to allocate.
    busyEms.emsPagesInUse = 60;
    busyEms.description = "64 EMS pages, 60 of them held by another program";
    profiles.push_back(busyEms);

    Profile granularity;
    granularity.name = "granularity-4k";
    granularity.windowGranularityKB = 4;
    granularity.description = "bank windows positioned in 4 KiB steps";
    profiles.push_back(granularity);

    Profile noMouse;
    noMouse.name = "no-mouse";
    noMouse.mouse = false;
    noMouse.description = "no mouse driver";
    profiles.push_back(noMouse);

    Profile faulty;
    faulty.name = "faulty";
    faulty.faults.seed = 1;
    faulty.faults.emsMapRefusedPercent = 5;
    faulty.faults.emsMoveRefusedPercent = 5;
    faulty.faults.fileWriteFailedPercent = 10;
    faulty.faults.fileWriteShortPercent = 10;
    faulty.faults.mouseOutOfRangePercent = 5;
    faulty.description = "seeded faults: EMS maps and moves refused, file writes failed or short, "
                         "mouse positions out of range";
    profiles.push_back(faulty);
    return profiles;
}

// The caller has to pass a new count for each request of a kind, since equal arguments give equal
// verdicts. When shape is given it receives the upper hash bits, even if the verdict is no; at 0
// percent it is left untouched.
bool FaultStrikes(const FaultInjection& faults, Fault kind, uint64_t count, uint32_t* shape) {
    uint8_t percent = 0;
    switch (kind) {
    case Fault::EmsMap: percent = faults.emsMapRefusedPercent; break;
    case Fault::EmsMove: percent = faults.emsMoveRefusedPercent; break;
    case Fault::FileWriteFailed: percent = faults.fileWriteFailedPercent; break;
    case Fault::FileWriteShort: percent = faults.fileWriteShortPercent; break;
    case Fault::MouseRange: percent = faults.mouseOutOfRangePercent; break;
    }
    if (percent == 0) return false;
    // SplitMix64 of (seed, kind, count): the same request is struck on every run.
    uint64_t z = faults.seed * 0x9E3779B97F4A7C15ull + (uint64_t(kind) << 56) + count;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    if (shape) *shape = uint32_t(z >> 32);
    // At 5 percent the remainders 0 to 4 strike; at 100 or more each request does.
    return z % 100 < percent;
}

std::optional<Profile> FindProfile(std::string_view name) {
    // The list lives only for this loop, so the match is returned as a copy.
    for (auto& profile : AllProfiles())
        if (profile.name == name) return profile;
    return std::nullopt;
}

} // namespace machine
