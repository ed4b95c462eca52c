/*
 * Derives a 16-bit down-counter from elapsed counts, which come from the host's steady clock or,
 * in virtual mode, from a total advanced by requests.
 */
#include "machine/timer.h"

namespace machine {

Timer::Timer() : start_(std::chrono::steady_clock::now()) {}

void Timer::setVirtual(bool isVirtual) {
    virtual_ = isVirtual;
    virtualCounts_ = 0;
    highNext_ = false;
    start_ = std::chrono::steady_clock::now();
}

uint64_t Timer::elapsedCounts() const {
    if (virtual_) return virtualCounts_;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_);
    return uint64_t(ns.count()) / 1000 * FREQUENCY / 1000000;
}

uint16_t Timer::counter() const {
    // Counts down from FFFFh and reloads from 0 (a reload value of 0 means 65536).
    return uint16_t(0xFFFF - (elapsedCounts() & 0xFFFF));
}

uint8_t Timer::readPort() {
    // The high byte adds no step, so in virtual mode two reads in a row split one count.
    if (!highNext_) request();
    uint16_t value = counter();
    uint8_t byte = highNext_ ? uint8_t(value >> 8) : uint8_t(value);
    highNext_ = !highNext_;
    return byte;
}

} // namespace machine
