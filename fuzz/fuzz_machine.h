// Shared by the fuzz targets: a fresh machine per input, a drive directory of its own that is
// emptied after each input, and checks that the ROMs the program cannot write kept their bytes.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "machine/bus.h"
#include "machine/dos.h"
#include "machine/machine.h"
#include "machine/timer.h"
#include "platform/attach.h"
#include "platform/platform.h"

namespace fuzzing {

// Reports a broken invariant the way a sanitizer reports a fault: the fuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// One directory per process holding only the drive directory, which is emptied between inputs
// so no input sees another's files.  Anything else that appears beside the drive was written
// through a name that left it.
inline const std::filesystem::path& Base() {
    static const std::filesystem::path base = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "dosdesk-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) Fail("cannot make a drive directory");
        std::filesystem::path path(pattern);
        std::filesystem::create_directory(path / "drive");
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(Base(), ignored);
        });
        return path;
    }();
    return base;
}
inline std::filesystem::path Drive() {
    return Base() / "drive";
}

inline void EmptyDrive() {
    std::error_code ignored;
    for (auto& entry : std::filesystem::directory_iterator(Drive(), ignored))
        std::filesystem::remove_all(entry.path(), ignored);
    for (auto& entry : std::filesystem::directory_iterator(Base(), ignored))
        if (entry.path().filename() != "drive") Fail("a file was written outside the drive directory");
}

// A machine attached to the platform for one input, with a virtual clock and no echo.
struct FuzzMachine {
    std::unique_ptr<machine::Machine> pc;
    explicit FuzzMachine(const machine::Profile& profile) {
        pc = std::make_unique<machine::Machine>(profile, Drive());
        pc->timer().setVirtual(true);
        pc->dos().setEcho(false);
        platform::Attach(*pc);
    }
    ~FuzzMachine() {
        platform::Detach();
        pc.reset();
        EmptyDrive();
    }
    FuzzMachine(const FuzzMachine&) = delete;
    FuzzMachine& operator=(const FuzzMachine&) = delete;
    machine::Machine* operator->() { return pc.get(); }
    machine::Machine& operator*() { return *pc; }
};

// A profile of the machine's own list, with video memory cut down so a mode set stays cheap.
inline machine::Profile PickProfile(FuzzedDataProvider& data) {
    static const std::vector<machine::Profile> profiles = machine::AllProfiles();
    machine::Profile profile = profiles[data.ConsumeIntegralInRange<size_t>(0, profiles.size() - 1)];
    static constexpr uint32_t VIDEO_SIZES[] = {256u << 10, 1u << 20, 2u << 20, 4u << 20};
    profile.videoMemoryBytes = data.PickValueInArray(VIDEO_SIZES);
    return profile;
}

inline std::vector<uint8_t> ReadLinear(machine::Bus& bus, uint32_t address, uint32_t count) {
    std::vector<uint8_t> bytes(count);
    bus.readLinear(address, bytes);
    return bytes;
}

// The video BIOS ROM (C0000h, 48 KiB) and the system ROM (F0000h, 64 KiB).
struct RomImage {
    std::vector<uint8_t> video, system;
    explicit RomImage(machine::Bus& bus)
        : video(ReadLinear(bus, 0xC0000, 0xC000)), system(ReadLinear(bus, 0xF0000, 0x10000)) {}
    void check(machine::Bus& bus) const {
        if (ReadLinear(bus, 0xC0000, 0xC000) != video) Fail("the video BIOS ROM changed");
        if (ReadLinear(bus, 0xF0000, 0x10000) != system) Fail("the system ROM changed");
    }
};

} // namespace fuzzing
