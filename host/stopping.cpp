/*
 * Turns a signal or a user's request to quit into an orderly end of the running program, with a
 * forced exit as the last resort. The signal handler only records the signal, unless it is a
 * repeat in an owned process; the program's thread or the watcher then takes it and starts the
 * grace period. The program's thread runs the hooks and throws at a request once the grace is
 * over. The watcher steps in only when that thread stays silent, and hostLock_ keeps the two from
 * running the pump together. The handler reaches the object through globals, so one stopper may
 * live at a time.
 */
#include "host/stopping.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "host/screenshot.h"
#include "platform/attach.h"
#include "platform/platform.h"

namespace host {

namespace {

// Set by the signal handler, taken by whichever of the program's thread and the watcher sees it
// first.
std::atomic<int> pendingSignal{0};
std::atomic<int> signalsCaught{0};
std::atomic<bool> processOwned{false};
ProgramStopper* active = nullptr;

const char* SignalName(int signal) {
    return signal == SIGINT ? "SIGINT" : "SIGTERM";
}

extern "C" void OnStopSignal(int signal) {
    // The count is never lowered when a signal is taken, so a second signal ends an owned process
    // however long after the first it comes.
    if (signalsCaught.fetch_add(1) > 0 && processOwned.load()) {
        // A second one: the user means it.
        ForgetTemporaryNow();
        static const char text[] = "stopped at once by a second signal\n";
        // Plain write, because stdio is not async-signal-safe; the - 1 leaves out the terminating
        // zero.
        [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, text, sizeof text - 1);
        ::_exit(EXIT_STOPPED);
    }
    pendingSignal.store(signal);
    platform::RequestAttention();
}

struct sigaction previousInt, previousTerm;

} // namespace

ProgramStopper::ProgramStopper(std::string name, bool ownsProcess, Hooks hooks)
    : name_(std::move(name)), ownsProcess_(ownsProcess), hooks_(std::move(hooks)) {
    active = this;
    // Reset before the handlers go in, so a signal from an earlier run neither stops this one nor
    // counts as its first.
    pendingSignal = 0;
    signalsCaught = 0;
    processOwned = ownsProcess;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previousInt);
    ::sigaction(SIGTERM, &action, &previousTerm);
    platform::SetAttentionHandler(&ProgramStopper::Attend);
    watcher_ = std::thread([this] { watch(); });
}

ProgramStopper::~ProgramStopper() {
    {
        std::lock_guard lock(watchMutex_);
        // Set under the mutex, so the watcher cannot miss it between testing the predicate and
        // going to sleep.
        ending_ = true;
    }
    wake_.notify_all();
    watcher_.join();
    platform::SetAttentionHandler(nullptr);
    ::sigaction(SIGINT, &previousInt, nullptr);
    ::sigaction(SIGTERM, &previousTerm, nullptr);
    active = nullptr;
    processOwned = false;
}

// Never negative, as the clock is steady, so a real time cannot be mistaken for NOT_STOPPING (-1).
int64_t ProgramStopper::now() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_)
        .count();
}

void ProgramStopper::requestStop(const char* cause) {
    int64_t expected = NOT_STOPPING;
    // Only the first request sets the time and cause: with stops at 1000 and 1300 ms, the grace
    // still ends at 1500.
    if (stopAt_.compare_exchange_strong(expected, now())) cause_.store(cause);
}

void ProgramStopper::check() {
    const int64_t at = stopAt_.load();
    if (at == NOT_STOPPING || now() - at < STOP_GRACE_MS) return;
    stoppedBy_ = cause_.load();
    throw platform::ProgramEnded{EXIT_STOPPED};
}

ProgramStopper::InHost::InHost(ProgramStopper* stopper) : stopper_(stopper) {
    if (!stopper_) return;
    stopper_->hostLock_.lock();
    ++stopper_->inHost_;
}

ProgramStopper::InHost::~InHost() {
    if (!stopper_) return;
    --stopper_->inHost_;
    stopper_->hostLock_.unlock();
}

void ProgramStopper::takeSignal() {
    if (int signal = pendingSignal.exchange(0)) {
        requestStop(SignalName(signal));
        askPending_ = true;
    }
    if (askPending_.exchange(false) && hooks_.askToStop) hooks_.askToStop(cause_.load());
}

void ProgramStopper::Attend() {
    if (active) active->attend();
}

void ProgramStopper::attend() {
    answered_.fetch_add(1);
    if (int signal = pendingSignal.exchange(0)) {
        requestStop(SignalName(signal));
        askPending_ = true;
    }
    // Leaves askPending_ set for the next outer request, and skips check() so that ProgramEnded is
    // not thrown through the host's callback.
    if (inHost_ > 0) return; // a request made from inside the host (a driver's callback)
    {
        InHost in(this);
        if (askPending_.exchange(false) && hooks_.askToStop) hooks_.askToStop(cause_.load());
        if (hooks_.pump) hooks_.pump();
    }
    check();
}

void ProgramStopper::watch() {
    uint64_t seen = answered_.load();
    int64_t lastSign = now(); // of life: a request answered, or the program's thread in the host
    bool reported = false;
    std::unique_lock lock(watchMutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(ATTENTION_MS), [this] { return ending_; })) {
        platform::RequestAttention();
        if (int signal = pendingSignal.exchange(0)) {
            requestStop(SignalName(signal));
            askPending_ = true;
        }
        const int64_t t = now();
        // The watcher does not hold the lock here, so a failed try means the program's thread is
        // in the host.
        bool inHost = !hostLock_.try_lock();
        if (!inHost) hostLock_.unlock();
        if (const uint64_t answered = answered_.load(); answered != seen || inHost) {
            seen = answered;
            lastSign = t;
            reported = false;
            continue;
        }
        // The program's thread is in its own code and asks for nothing: the host looks at its
        // window from here, where it cannot be at the same time.
        if (hooks_.pump && t - lastSign >= 2 * ATTENTION_MS && hostLock_.try_lock()) {
            hooks_.pump();
            hostLock_.unlock();
        }
        if (!reported && t - lastSign >= NO_REQUEST_REPORT_MS) {
            // Cleared again by any sign of life, so each new silence is reported once.
            reported = true;
            std::fprintf(stderr, "%s: makes no request to the PC for %d s; %s or SIGTERM stops it\n",
                         name_.c_str(), NO_REQUEST_REPORT_MS / 1000, hooks_.pump ? "Ctrl+Q" : "Ctrl+C");
        }
        const int64_t at = stopAt_.load();
        // The extra two turns (600 ms in all) let check() end the program first if it still makes
        // requests.
        if (ownsProcess_ && at != NOT_STOPPING && t - at >= STOP_GRACE_MS + 2 * ATTENTION_MS &&
            hostLock_.try_lock()) {
            // It cannot be ended at a request it does not make: the process ends here.
            ForgetTemporaryNow();
            std::fprintf(stderr, "%s: stopped (%s); it made no request to the PC\n", name_.c_str(),
                         cause_.load());
            // _exit does not flush stdio buffers, so output still held there would be lost.
            std::fflush(nullptr);
            ::_exit(EXIT_STOPPED);
        }
    }
}

} // namespace host
