// When the program has taken in the last input: the pacing of both hosts.
//
// The program has settled at a poll when it has polled SETTLE_POLLS times in a row, this poll the
// last of them, with no input delivered, no key pushed into or taken from the keyboard buffer, and
// video memory, the EMS pages, the screen layout and the palette as they were at the first of
// those polls.  A write that leaves the bytes as they were is no change, so a loop that redraws
// the same picture on every pass (the desktop's drag) settles too.  SETTLE_POLLS spans two passes
// of the longest polling loop of the programs in apps/ (the desktop's event loop polls 6 times a
// pass: the position, again inside UpdatePointer, the key and the button; its drag loop 3 times).
// Keys that wait in the buffer while the program does not read them (during a drag) do not keep it
// from settling.
//
// Input is applied where a round of the settled program's polling begins, so that no pair of
// readings (x, then y, in separate requests) straddles a change: at the poll that follows a
// keyboard poll or a stretch in which the program made other requests (its drawing).  Where no
// such poll came in the last SETTLE_POLLS (a loop of mouse polls that draws nothing) there is no
// visible round, and any poll will do.  Memory is compared at those polls only; a change made in
// between is found at the next.
//
// A program that never settles (an animation) gets its input STEP_CAP_POLLS polls after the
// previous input, which is more than one pass of any loop of the programs in apps/.  A program
// that is still taking keys typed earlier (one a pass, after a drag that let them wait) is making
// progress on input already given, not animating: while it does (it took a key within the last
// STEP_CAP_POLLS polls and more wait) the cap does not apply, and the next input waits until it
// has read them all and settled.
#pragma once

#include <cstdint>

#include "machine/machine.h"
#include "machine/palette.h"

namespace host {

constexpr int SETTLE_POLLS = 12;
constexpr int STEP_CAP_POLLS = 32;

class SettleWatch {
  public:
    // Turns on the bus's write watch for the life of this object.
    explicit SettleWatch(machine::Machine& machine);
    ~SettleWatch();
    SettleWatch(const SettleWatch&) = delete;
    SettleWatch& operator=(const SettleWatch&) = delete;

    // First thing at every poll of the program.
    void poll(machine::Poll kind);
    // The host delivered input at this poll: a new run of quiet polls starts with it.
    void delivered();

    // The program has settled, as seen at this poll, which begins a round of its polling (memory
    // is looked at only there).
    bool settled() const { return roundStart_ && quiet(); }
    // Nothing has changed for SETTLE_POLLS polls (as far as seen): settled at the next round start,
    // which comes within SETTLE_POLLS polls.
    bool quiet() const { return quiet_ >= SETTLE_POLLS; }
    // Polls seen so far (this one included).
    uint64_t polls() const { return polls_; }
    // Whether the cap has passed for input applied at poll `appliedAt` (`extra` polls of waits
    // later): STEP_CAP_POLLS polls since, and the program is not draining typed keys.
    bool capPassed(uint64_t appliedAt, uint64_t extra = 0) const {
        return polls_ - appliedAt >= extra + uint64_t(STEP_CAP_POLLS) && !draining();
    }
    // The program took a key within the last STEP_CAP_POLLS polls and more are waiting.
    bool draining() const;
    // Whether the screen (memory, layout or palette) changed since the last call.
    bool takeScreenChange() {
        bool changed = screenChanged_;
        screenChanged_ = false;
        return changed;
    }

  private:
    void restart();

    machine::Machine& machine_;
    uint64_t polls_ = 0;
    uint64_t quiet_ = 0;
    uint64_t lastBoundary_ = 0;
    uint64_t otherRequests_ = 0;
    uint64_t keyboardChanges_ = 0;
    uint64_t keyTakenAt_ = 0; // the last poll that found a key taken since the previous look
    machine::Poll lastKind_ = machine::Poll::Mouse;
    bool roundStart_ = false;
    machine::ScreenLayout layout_;
    machine::Palette palette_{};
    bool screenChanged_ = true;
};

} // namespace host
