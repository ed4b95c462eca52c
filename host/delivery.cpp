/*
 * Passes host input on to the emulated mouse driver and keyboard, and takes over the machine's
 * poll hook for the life of a scope object.
 */
#include "host/delivery.h"

#include "host/screenshot.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/mouse_driver.h"
#include "machine/video_adapter.h"

namespace host {

void DeliverPointer(machine::Machine& machine, int x, int y) {
    // Size and range are read on each call, so a changed screen mode or driver range counts from
    // the next one.
    ScreenSize size = ShownScreenSize(machine.video().layout());
    machine::MouseDriver::Range range = machine.mouse().range();
    machine.mouse().moveTo(PixelToDriverUnits(x, range.minX, range.maxX, size.width),
                           PixelToDriverUnits(y, range.minY, range.maxY, size.height));
}

void DeliverMickeys(machine::Machine& machine, int dx, int dy) {
    machine.mouse().moveByMickeys(dx, dy);
}

void DeliverButtons(machine::Machine& machine, uint16_t buttons) {
    machine.mouse().setButtons(buttons);
}

void DeliverKey(machine::Machine& machine, KeyCode key) {
    machine.keyboard().push(key.ascii, key.scan);
}

PollHandlerScope::PollHandlerScope(machine::Machine& machine, std::function<void(machine::Poll)> handler)
    : machine_(machine), previous_(std::move(machine.onPoll)) {
    machine.onPoll = [handler = std::move(handler), inside = false](machine::Poll poll) mutable {
        if (inside) return;
        inside = true;
        try {
            handler(poll);
        } catch (...) {
            // Without this reset, an exception leaving the handler would keep the flag set and
            // later polls would be dropped.
            inside = false;
            throw;
        }
        inside = false;
    };
}

PollHandlerScope::~PollHandlerScope() {
    // Nested scopes must end in reverse order.
    machine_.onPoll = std::move(previous_);
}

} // namespace host
