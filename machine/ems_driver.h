// The LIM EMS 4.0 driver behind interrupt 67h.
#pragma once

#include <cstdint>

#include "machine/bus.h"
#include "machine/machine.h"

namespace machine {

class EmsDriver {
  public:
    static constexpr uint16_t PAGE_FRAME_SEGMENT = 0xE000;

    EmsDriver(const Profile& profile, Statistics& statistics, Bus& bus);

    // Writes the driver's device header ("EMMXXXX0" at offset 0Ah) into the 32-byte block at
    // deviceSegment:0; the machine points the interrupt 67h vector at deviceSegment:0004h.
    // Does nothing when the profile has no EMS.
    void install(uint16_t deviceSegment);

    // Interrupt 67h.
    void interrupt(Registers& registers);

    bool present() const;
    uint16_t totalPages() const;
    uint16_t freePages() const;
};

} // namespace machine
