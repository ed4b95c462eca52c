// The machine's entries that the platform calls inline: the requests a pixel loop makes by the
// hundred, with the bookkeeping of the general dispatch (Machine::interrupt) in its order.
#pragma once

#include "machine/ems_driver.h"
#include "machine/machine.h"
#include "machine/timer.h"

namespace machine {

inline uint8_t Machine::mapEmsPage(uint8_t physicalPage, uint16_t logicalPage, uint16_t handle) {
    timer_->request();
    ++statistics_->otherRequests;
    ++statistics_->int67[0x44];
    return ems_->mapPage(physicalPage, logicalPage, handle);
}

inline EmsMapParts Machine::emsMapParts() {
    return {ems_, timer_, statistics_, &bus().watch()};
}

// The driver's statistics are the machine's (statistics_), emsMaps among them.
inline bool QuickMapEmsPage(const EmsMapParts& parts, uint8_t physicalPage, uint16_t logicalPage,
                            uint16_t handle, uint8_t& status) {
    if (!parts.ems->quickMap(physicalPage, logicalPage, handle, parts.watch->enabled(), status)) return false;
    parts.timer->request();
    ++parts.statistics->otherRequests;
    ++parts.statistics->int67[0x44];
    ++parts.statistics->emsMaps;
    return true;
}

inline void CountQuietEmsMap(const EmsMapParts& parts) {
    parts.timer->request();
    ++parts.statistics->otherRequests;
    ++parts.statistics->int67[0x44];
    ++parts.statistics->emsMaps;
}

inline const EmsQuietMaps* Machine::emsQuietMaps() const {
    return emsPresent() ? &ems_->quietMaps() : nullptr;
}

} // namespace machine
