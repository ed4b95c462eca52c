/*
 * Produces one 64-bit count, either from the virtual counter that requests advance or from the
 * host's steady clock, and derives the 16-bit down-counter from it. readPort() serves queued
 * replay counts before the clock, and on taking the last one continueFrom() moves the clock up to
 * it. setVirtual() restarts the count at zero but leaves a queued replay in place.
 */
#include "machine/timer.h"

#include <utility>

namespace machine {

Timer::Timer() : start_(std::chrono::steady_clock::now()) {}

void Timer::setVirtual(bool isVirtual) {
    virtual_ = isVirtual;
    virtualCounts_ = 0;
    realOffset_ = 0;
    lastRead_ = 0;
    highNext_ = false;
    start_ = std::chrono::steady_clock::now();
}

uint64_t Timer::elapsedCounts() const {
    if (virtual_) return virtualCounts_;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_);
    // Dividing down to microseconds first keeps the product small: 1 ms gives 1000 * 1193182 /
    // 1000000 = 1193 counts.
    return realOffset_ + uint64_t(ns.count()) / 1000 * FREQUENCY / 1000000;
}

uint16_t Timer::counter() const {
    // Counts down from FFFFh and reloads from 0 (a reload value of 0 means 65536).
    return uint16_t(0xFFFF - (elapsedCounts() & 0xFFFF));
}

void Timer::replay(std::vector<uint64_t> counts) {
    replay_.assign(counts.begin(), counts.end());
}

void Timer::endReplay() {
    replay_.clear();
}

void Timer::continueFrom(uint64_t counts) {
    if (virtual_) {
        if (virtualCounts_ < counts) virtualCounts_ = counts;
    } else if (elapsedCounts() < counts) {
        start_ = std::chrono::steady_clock::now();
        realOffset_ = counts;
    }
}

uint8_t Timer::readPort() {
    // A low and high byte pair advances the virtual clock here by a single step.
    if (!highNext_) request();
    uint64_t counts;
    if (!replay_.empty()) {
        counts = replay_.front();
        replay_.pop_front();
        if (replay_.empty()) continueFrom(counts);
    } else {
        counts = elapsedCounts();
        if (counts < lastRead_) counts = lastRead_; // after a replay's last count
    }
    lastRead_ = counts;
    if (onRead) onRead(counts);
    uint16_t value = uint16_t(0xFFFF - (counts & 0xFFFF));
    uint8_t byte = highNext_ ? uint8_t(value >> 8) : uint8_t(value);
    highNext_ = !highNext_;
    return byte;
}

} // namespace machine
