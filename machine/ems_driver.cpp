#include "machine/ems_driver.h"

namespace machine {

EmsDriver::EmsDriver(const Profile&, Statistics&, Bus&) {}
void EmsDriver::install(uint16_t) {}
void EmsDriver::interrupt(Registers&) {}
bool EmsDriver::present() const {
    return false;
}
uint16_t EmsDriver::totalPages() const {
    return 0;
}
uint16_t EmsDriver::freePages() const {
    return 0;
}

} // namespace machine
