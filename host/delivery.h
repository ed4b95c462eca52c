// Input as the host hands it to the emulated mouse driver and keyboard.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "host/input_script.h"

#include "machine/machine.h"

namespace host {

// Puts the pointer at pixel (x, y) of the current screen (absolute mapping for the driver's range).
void DeliverPointer(machine::Machine& machine, int x, int y);
// Relative motion in mickeys, scaled by the driver's sensitivity.
void DeliverMickeys(machine::Machine& machine, int dx, int dy);
// The buttons held now (BUTTON_ bits).
void DeliverButtons(machine::Machine& machine, uint16_t buttons);
void DeliverKey(machine::Machine& machine, KeyCode key);

// Installs a host's poll handler for the length of a run and puts the previous one back however the
// run ends.  A poll made from inside the handler (a driver callback polling again) is not passed on.
class PollHandlerScope {
  public:
    PollHandlerScope(machine::Machine& machine, std::function<void(machine::Poll)> handler);
    ~PollHandlerScope();
    PollHandlerScope(const PollHandlerScope&) = delete;
    PollHandlerScope& operator=(const PollHandlerScope&) = delete;

  private:
    machine::Machine& machine_;
    std::function<void(machine::Poll)> previous_;
};

} // namespace host
