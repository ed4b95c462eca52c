// Input as the host hands it to the emulated mouse driver and keyboard.
#pragma once

#include <cstdint>

#include "host/input_script.h"

namespace machine {
class Machine;
}

namespace host {

// Puts the pointer at pixel (x, y) of the current screen (absolute mapping for the driver's range).
void DeliverPointer(machine::Machine& machine, int x, int y);
// Relative motion in mickeys, scaled by the driver's sensitivity.
void DeliverMickeys(machine::Machine& machine, int dx, int dy);
// The buttons held now (BUTTON_ bits).
void DeliverButtons(machine::Machine& machine, uint16_t buttons);
void DeliverKey(machine::Machine& machine, KeyCode key);

} // namespace host
