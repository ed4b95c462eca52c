#include "host/settling.h"

#include "machine/bus.h"
#include "machine/keyboard.h"
#include "machine/video_adapter.h"

namespace host {

namespace {

bool SameLayout(const machine::ScreenLayout& a, const machine::ScreenLayout& b) {
    return a.kind == b.kind && a.mode == b.mode && a.width == b.width && a.height == b.height &&
           a.bytesPerLine == b.bytesPerLine && a.displayStart == b.displayStart;
}

} // namespace

SettleWatch::SettleWatch(machine::Machine& machine) : machine_(machine) {
    machine_.bus().watch().setEnabled(true);
    machine_.bus().beginWatch();
    restart();
    quiet_ = 0;
}

SettleWatch::~SettleWatch() {
    machine_.bus().watch().setEnabled(false);
}

void SettleWatch::restart() {
    quiet_ = 1;
    keyboardChanges_ = machine_.keyboard().changes();
    machine::VideoAdapter& video = machine_.video();
    layout_ = video.layout();
    palette_ = video.palette();
    // The watch's copies need no renewing: they hold memory as it was at this poll's look.
}

void SettleWatch::poll(machine::Poll kind) {
    ++polls_;
    const uint64_t other = machine_.statistics().otherRequests;
    // A round of polling begins after the keyboard is read or after the program drew (made
    // requests) since its previous poll.
    if (other != otherRequests_ || lastKind_ != machine::Poll::Mouse) lastBoundary_ = polls_;
    otherRequests_ = other;
    lastKind_ = kind;

    // Memory is compared where a round starts: a change made in between is still there to be
    // found then (the copies are only brought up to date by a comparison).
    roundStart_ = lastBoundary_ == polls_ || polls_ - lastBoundary_ >= uint64_t(SETTLE_POLLS);
    machine::VideoAdapter& video = machine_.video();
    bool screen = (roundStart_ && machine_.bus().watchChanged()) || !SameLayout(video.layout(), layout_) ||
                  video.palette() != palette_;
    // Between the host's deliveries (which look anew) only the program changes the buffer.
    const bool keyTaken = machine_.keyboard().changes() != keyboardChanges_;
    if (keyTaken) keyTakenAt_ = polls_;
    if (screen || keyTaken) {
        screenChanged_ |= screen;
        restart();
    } else {
        ++quiet_;
    }
}

bool SettleWatch::draining() const {
    return keyTakenAt_ != 0 && polls_ - keyTakenAt_ < uint64_t(STEP_CAP_POLLS) &&
           !machine_.keyboard().empty();
}

void SettleWatch::delivered() {
    restart();
}

} // namespace host
