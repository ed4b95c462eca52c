#include "machine/machine.h"

namespace machine {

std::vector<Profile> AllProfiles() {
    std::vector<Profile> profiles;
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
    return profiles;
}

std::optional<Profile> FindProfile(std::string_view name) {
    for (auto& profile : AllProfiles())
        if (profile.name == name) return profile;
    return std::nullopt;
}

} // namespace machine
