#include "cursor/cursor.h"

#include "gfx/state.h"

namespace cursor {

using gfx::lib;

// The driver calls this from its interrupt; the three stores run with interrupts off on the PC,
// so the recorded words always belong to one event.
void MouseEventHandler(platform::RegisterRecord& registers) {
    lib.mouseEventX = registers.cx;
    lib.mouseEventY = registers.dx;
    lib.mouseEventButtons = registers.bx;
}

} // namespace cursor
