#include "machine/mouse_driver.h"

namespace machine {

MouseDriver::MouseDriver(const Profile& profile, Statistics& statistics, NativeRoutines& natives)
    : profile_(profile), statistics_(statistics), natives_(natives) {}

void MouseDriver::interrupt(Registers&) {}
void MouseDriver::standardModeSet(uint8_t) {}
void MouseDriver::vesaModeSet() {}
void MouseDriver::moveTo(int, int) {}
void MouseDriver::moveByMickeys(int, int) {}
void MouseDriver::setButtons(uint16_t) {}
MouseDriver::Range MouseDriver::range() const {
    return {0, 639, 0, 199};
}
int16_t MouseDriver::x() const {
    return 0;
}
int16_t MouseDriver::y() const {
    return 0;
}
uint16_t MouseDriver::buttons() const {
    return 0;
}
bool MouseDriver::present() const {
    return profile_.mouse;
}

} // namespace machine
