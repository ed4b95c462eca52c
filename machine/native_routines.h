// Native routines at far addresses in the system ROM range (F000h segment).
//
// A driver that "calls" a far address (the mouse driver's user event handler) runs the C++ routine
// registered there with the registers it would pass.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "machine/machine.h"

namespace machine {

class NativeRoutines {
  public:
    using Routine = std::function<void(Registers&)>;
    struct Address {
        uint16_t segment = 0;
        uint16_t offset = 0;
    };
    static constexpr uint16_t SEGMENT = 0xF000;

    // Gives the routine a far address of its own in the system ROM range.
    Address add(Routine routine);
    // Same, but a routine registered again under the same key keeps its first address (and its
    // first body), so re-installing a handler on every mode switch does not fill the table.
    Address add(const void* key, Routine routine);
    // Runs the routine at segment:offset.  False when nothing is registered there (the call is
    // then ignored, as a far call into ROM that holds only a RETF).
    bool call(uint16_t segment, uint16_t offset, Registers& registers);

  private:
    std::vector<Routine> routines_;
    std::vector<const void*> keys_;
    unsigned depth_ = 0;
};

} // namespace machine
