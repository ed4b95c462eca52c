// Any step of a run, quickly: checkpoints kept as forked processes (native hosts only).
//
// The run is replayed once in a child process, which forks a checkpoint every `interval` steps: a
// copy of the whole process, program and machine included, stopped just before that step.  Asking
// for the screen after step N sends the request to the last checkpoint at or before N; it forks a
// worker that replays from there to N (each screen checked against the run's hash), sends the
// picture back and ends.  Copies share the memory they have not changed (copy on write), so a
// checkpoint costs the pages that changed after it.  The drive's files are not process memory:
// each checkpoint keeps the scratch drive's files as they were, and a worker puts them back before
// it replays, so no step ever sees a file written after it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/run_file.h"
#include "host/screenshot.h"

namespace host {

class ScratchDrive;

class RunTimeline {
  public:
    // Starts the replay (it runs on while the caller goes on); `program` and `reset` as for
    // RunHeadless.  Throws std::runtime_error when the processes cannot be made.
    RunTimeline(const Run& run, std::function<void()> program, std::function<void()> reset,
                const std::filesystem::path& realDrive, size_t interval = 100);
    ~RunTimeline(); // ends every process it made
    RunTimeline(const RunTimeline&) = delete;
    RunTimeline& operator=(const RunTimeline&) = delete;

    // The screen after step `step` (1 to the run's steps), as the run had it.  Waits for the
    // first replay to reach the checkpoint it needs.  Throws std::runtime_error with the reason
    // when it cannot be had (the replay diverged, a process died).
    Screenshot screenAfter(size_t step);
    size_t steps() const { return steps_; }
    // Waits until the first replay has made every checkpoint.
    void waitUntilReady();
    // The memory that the checkpoints hold between them (proportional set size of the processes,
    // their share of pages they have in common with others included), in bytes.
    uint64_t checkpointMemory() const;
    size_t checkpoints() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    size_t steps_ = 0;
};

// A live host's rewind keys: the screens of its run's earlier steps from a RunTimeline (made anew
// once the run has grown), the step shown, and the run to go on from there when new input comes.
class RunRewind {
  public:
    // `program`, `reset` and `interval` as for RunTimeline.
    RunRewind(std::function<void()> program, std::function<void()> reset, size_t interval);

    // Between steps, once the user has rewound in this session: the timeline for a run of `steps`
    // steps made ahead (`run` gives that run, asked only then), so that the next rewind need not
    // wait for it.  A failure is kept quiet: the next start says why.
    void prepare(size_t steps, const std::function<Run()>& run, const std::filesystem::path& realDrive);
    // The rewind starts on `run` (two steps at least): the screen after its step before the last.
    // Throws std::runtime_error when it cannot be had.
    Screenshot start(Run run, const std::filesystem::path& realDrive);
    // One step back (the first step stays): the screen after the step shown now.
    Screenshot back();
    // One step forward; nullopt when that is past the last step shown: the host is live again.
    std::optional<Screenshot> forward();
    size_t step() const { return view_; } // the step shown, from 1
    size_t total() const { return run_.steps.size(); }
    // The run up to the step shown, on the drive the whole run left, for a host that goes on there
    // with new input (the undone future is dropped, and the timeline with it).
    Run goOnHere();

  private:
    std::function<void()> program_, reset_;
    size_t interval_;
    bool used_ = false; // the user has rewound in this session
    std::unique_ptr<RunTimeline> timeline_;
    Run run_;
    size_t view_ = 0;
    Screenshot shown_;
};

} // namespace host
