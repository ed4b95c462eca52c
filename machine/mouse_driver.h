// The mouse driver behind interrupt 33h.
#pragma once

#include <cstdint>

#include "machine/machine.h"
#include "machine/native_routines.h"

namespace machine {

class MouseDriver {
  public:
    MouseDriver(const Profile& profile, Statistics& statistics, NativeRoutines& natives);

    // Interrupt 33h.  Not answered at all when the profile has no mouse.
    void interrupt(Registers& registers);

    // Told by the video adapter after a standard (AH=00h) mode set and after a VESA mode set.
    void standardModeSet(uint8_t biosMode);
    void vesaModeSet();

    // Host side: input as the hardware would deliver it.  Each call that changes something
    // delivers the event to the user handler (when its mask asks for it).
    void moveTo(int x, int y);               // absolute, in driver units; clamped to the range
    void moveByMickeys(int dx, int dy);      // relative motion, scaled by the sensitivity
    void setButtons(uint16_t buttons);       // bit 0 left, bit 1 right, bit 2 middle
    struct Range {
        int16_t minX, maxX, minY, maxY;
    };
    Range range() const;
    int16_t x() const;
    int16_t y() const;
    uint16_t buttons() const;
    bool present() const;

  private:
    const Profile& profile_;
    Statistics& statistics_;
    NativeRoutines& natives_;
    struct State;
    State* state_ = nullptr; // replaced by the real driver state
};

} // namespace machine
