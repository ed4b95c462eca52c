// Stopping a program that does not end by itself, in both hosts, whatever it is doing.
//
// A ProgramStopper lives for the length of one run of a program.  It catches SIGINT and SIGTERM,
// and a watcher thread gives the host its turn at the program's next request every ATTENTION_MS
// (platform::RequestAttention), so the window reads its events (Ctrl+Q, the close button) even
// while the program polls nothing.  When the user asks for the end (a closed window, Ctrl+Q, a
// signal) the host first asks the program as it always does (ESC); one still running
// STOP_GRACE_MS later is ended at its next request with EXIT_STOPPED.
//
// A program that makes no request at all is in its own code, not the host's: after two turns
// unanswered the watcher reads the window's events itself (under hostLock, which the program's
// thread holds whenever it is in the host, so the two never do at once).  After
// NO_REQUEST_REPORT_MS it is reported on standard error once ("NAME: makes no request to the PC
// for 5 s; Ctrl+Q or SIGTERM stops it").  When the process is the program's own (`ownsProcess`),
// a stop that it cannot see at a request ends the process after the grace, with the same status,
// and a second SIGINT or SIGTERM ends it at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace host {

// Exit statuses of a program that the host had to stop (its own statuses are 0 and 1, and 2 is a
// refused command line).
constexpr int EXIT_STOPPED = 3;       // stopped by the user: Ctrl+Q, the close button, SIGINT, SIGTERM
constexpr int EXIT_INPUT_IGNORED = 4; // stopped because it did not end after its input ran out

constexpr int STOP_GRACE_MS = 500;
constexpr int NO_REQUEST_REPORT_MS = 5000;
constexpr int ATTENTION_MS = 50;

class ProgramStopper {
  public:
    struct Hooks {
        std::function<void()> pump;                 // read the window's events (may be empty)
        std::function<void(const char*)> askToStop; // the user asked for the end: ask the program
    };
    ProgramStopper(std::string name, bool ownsProcess, Hooks hooks);
    ~ProgramStopper();
    ProgramStopper(const ProgramStopper&) = delete;
    ProgramStopper& operator=(const ProgramStopper&) = delete;

    // The user asked for the end (`cause`, e.g. "Ctrl+Q"); the grace starts now.  Program's thread.
    void requestStop(const char* cause);
    bool stopRequested() const { return stopAt_.load() != NOT_STOPPING; }
    // Throws platform::ProgramEnded{EXIT_STOPPED} once the grace after a stop has passed.
    void check();
    // In the host's own waits (the window waiting for a key, where no request comes): a signal
    // that came is taken now, and the program asked to end.
    void takeSignal();
    // What asked for the stop, once the program was stopped; else empty.
    const std::string& stoppedBy() const { return stoppedBy_; }

    // Held by the program's thread while it is in the host (its polls).
    class InHost {
      public:
        explicit InHost(ProgramStopper* stopper);
        ~InHost();
        InHost(const InHost&) = delete;
        InHost& operator=(const InHost&) = delete;

      private:
        ProgramStopper* stopper_;
    };

  private:
    static constexpr int64_t NOT_STOPPING = -1;
    static void Attend();
    void attend();
    void watch();
    int64_t now() const;

    std::string name_;
    bool ownsProcess_;
    Hooks hooks_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::atomic<int64_t> stopAt_{NOT_STOPPING}; // ms since start_
    std::atomic<uint64_t> answered_{0};         // requests at which the host had its turn
    std::atomic<const char*> cause_{""};
    std::atomic<bool> askPending_{false}; // a signal came: the host is to ask the program to end
    std::string stoppedBy_;
    std::recursive_mutex hostLock_;
    int inHost_ = 0; // program's thread only
    std::mutex watchMutex_;
    std::condition_variable wake_;
    bool ending_ = false;
    std::thread watcher_;
};

} // namespace host
