// A machine with the desktop started on it (virtual clock, library state at load values), attached
// for its owner's lifetime: what the benchmarks time and the browser page's measure runs.
#pragma once

#include <memory>

#include "desktop/pointer.h"
#include "desktop/system_state.h"
#include "desktop/windows.h"
#include "gfx/state.h"
#include "images/ems_screen.h"
#include "images/image_blocks.h"
#include "machine/machine.h"
#include "machine/timer.h"
#include "platform/attach.h"
#include "video/mode_select.h"

struct StartedDesktop {
    std::unique_ptr<machine::Machine> pc;
    StartedDesktop() {
        pc = std::make_unique<machine::Machine>();
        pc->timer().setVirtual(true);
        platform::Attach(*pc);
        desktop::ResetSystemState();
        desktop::ReservePointerBuffers(images::ImageSize(16, 20));
        desktop::StartDesktop();
    }
    ~StartedDesktop() { platform::Detach(); }
    StartedDesktop(const StartedDesktop&) = delete;
    StartedDesktop& operator=(const StartedDesktop&) = delete;
};
