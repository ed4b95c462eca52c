// A machine for one test: built from a profile, with a fresh drive directory of its own, and
// attached to the platform for its lifetime.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "machine/bus.h"
#include "machine/dos.h"
#include "machine/ems_driver.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/mouse_driver.h"
#include "machine/native_routines.h"
#include "machine/timer.h"
#include "machine/video_adapter.h"
#include "platform/attach.h"

namespace testing_support {

struct TestMachine {
    std::filesystem::path drive;
    std::unique_ptr<machine::Machine> machine;

    explicit TestMachine(const machine::Profile& profile = {}) {
        std::string pattern = (std::filesystem::temp_directory_path() / "dosdesk-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary drive directory");
        drive = pattern;
        machine = std::make_unique<machine::Machine>(profile, drive);
        machine->timer().setVirtual(true); // same counts on every run
        machine->dos().setEcho(false);     // printed lines are checked, not shown
        platform::Attach(*machine);
    }
    explicit TestMachine(std::string_view profileName) : TestMachine(Named(profileName)) {}

    ~TestMachine() {
        platform::Detach();
        machine.reset();
        std::error_code ignored;
        std::filesystem::remove_all(drive, ignored);
    }
    TestMachine(const TestMachine&) = delete;
    TestMachine& operator=(const TestMachine&) = delete;

    machine::Machine& operator*() { return *machine; }
    machine::Machine* operator->() { return machine.get(); }
    machine::Bus& bus() { return machine->bus(); }

    static machine::Profile Named(std::string_view name) {
        auto profile = machine::FindProfile(name);
        if (!profile) throw std::invalid_argument("no machine profile named " + std::string(name));
        return *profile;
    }
};

} // namespace testing_support

using testing_support::TestMachine;
