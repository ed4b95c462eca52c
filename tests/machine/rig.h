// A machine built from a profile, with shortcuts for the driver requests, for driver tests.
// Every request goes through Machine::interrupt, as the platform layer makes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "machine/bus.h"
#include "machine/ems_driver.h"
#include "machine/machine.h"
#include "machine/mouse_driver.h"
#include "machine/native_routines.h"

namespace drivers_test {

using machine::Registers;

struct Rig {
    explicit Rig(const machine::Profile& p = {})
        : machine(p, std::filesystem::temp_directory_path()), bus(machine.bus()),
          statistics(machine.statistics()), natives(machine.natives()), mouse(machine.mouse()),
          ems(machine.ems()) {}

    void int33(Registers& r) { machine.interrupt(0x33, r); }
    void int67(Registers& r) { machine.interrupt(0x67, r); }
    Registers int33(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0);
    Registers int67(uint16_t ax, uint16_t bx = 0, uint16_t dx = 0);

    // Allocates and returns the handle; fails the test when the driver refuses.
    uint16_t allocate(uint16_t pages);
    void map(uint16_t handle, uint8_t physical, uint16_t logical);

    std::vector<uint8_t> read(uint32_t linear, uint32_t count) const {
        std::vector<uint8_t> bytes(count);
        bus.readLinear(linear, bytes);
        return bytes;
    }
    void fill(uint32_t linear, uint32_t count, uint8_t value) {
        bus.writeLinear(linear, std::vector<uint8_t>(count, value));
    }

    machine::Machine machine;
    machine::Bus& bus;
    machine::Statistics& statistics;
    machine::NativeRoutines& natives;
    machine::MouseDriver& mouse;
    machine::EmsDriver& ems;
};

// Bytes that vary along a run (a copy shifted by up to 256 bytes never matches), seeded so that
// patterns of different seeds differ at every position.
std::vector<uint8_t> Pattern(uint32_t count, uint8_t seed);

} // namespace drivers_test
