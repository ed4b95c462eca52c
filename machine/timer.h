// Channel 2 of the programmable interval timer, read through port 42h.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace machine {

class Timer {
  public:
    static constexpr uint64_t FREQUENCY = 1193182; // counts per second
    static constexpr uint32_t DEFAULT_STEP = 100;  // virtual counts per request

    Timer();

    // Virtual: the clock advances by step() counts per request (deterministic, never sleeps).
    // Real: it follows the host's steady clock.
    void setVirtual(bool isVirtual);
    bool isVirtual() const { return virtual_; }
    void setStep(uint32_t counts) { step_ = counts; }
    uint32_t step() const { return step_; }

    // Called by the machine on every interrupt and port read.
    void request() {
        if (virtual_) virtualCounts_ += step_;
    }
    // Port 42h: low byte, then high byte, of the down-counter (not latched).  Reading a low byte
    // counts as a request.
    uint8_t readPort();
    // The 16-bit counter now.
    uint16_t counter() const;
    uint64_t elapsedCounts() const;

    // Replay of a run: the port reads give these counts, in order, whatever the clock says; when
    // they are used up the clock goes on from the last of them (virtual or real as it is set), so
    // it never runs backwards.
    void replay(std::vector<uint64_t> counts);
    size_t replayLeft() const { return replay_.size(); }
    // Drops what is left of a replay (the run goes live here).
    void endReplay();
    // Every count a port read gave, for a recording.
    std::function<void(uint64_t)> onRead;

  private:
    // The clock continues from `counts`.
    void continueFrom(uint64_t counts);

    bool virtual_ = false;
    uint32_t step_ = DEFAULT_STEP;
    uint64_t virtualCounts_ = 0;
    uint64_t realOffset_ = 0; // counts added to the host clock's
    bool highNext_ = false;
    std::chrono::steady_clock::time_point start_;
    std::deque<uint64_t> replay_;
    uint64_t lastRead_ = 0;
};

} // namespace machine
