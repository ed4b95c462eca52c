// Recording and replaying runs (host/run_file.h), shared by the window, the headless runner and the
// web host: the recorder that keeps a live run, the player that replays one at its polls and checks
// every screen, and the scratch drive that a replayed run works on.
//
// Poll numbers are those of SettleWatch::polls(): every poll the host's handler is given, from 1.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/run_file.h"
#include "host/screenshot.h"
#include "machine/machine.h"

namespace host {

// A replay that does not reproduce its run.  what() is "replay diverged at step N (poll P): WHY".
class ReplayDiverged : public std::runtime_error {
  public:
    ReplayDiverged(size_t step, uint64_t poll, const std::string& why);
    size_t step() const { return step_; } // 1-based
    uint64_t poll() const { return poll_; }

  private:
    size_t step_;
    uint64_t poll_;
};

// The screen's hash as a run keeps it.
uint64_t CurrentScreenHash(machine::Machine& machine);

// Keeps a live run: the files the program opens (as they were before it first opened them), its
// timer reads and its steps.  Hooks the machine's timer and DOS while it lives.
class RunRecorder {
  public:
    RunRecorder(machine::Machine& machine, std::string program, std::string profile);
    ~RunRecorder();
    RunRecorder(const RunRecorder&) = delete;
    RunRecorder& operator=(const RunRecorder&) = delete;

    // A step applied at `poll`; called just before it is delivered (the screen then is the
    // previous step's).
    void step(const ScriptStep& step, uint64_t poll);
    // The same, with the screen's hash already known (a replay has just checked it).
    void step(const ScriptStep& step, uint64_t poll, uint64_t previousHash);
    // The run so far, ending at `poll` (its last step's hash is the screen now, and each file's
    // `left` what the drive holds now).  Throws std::runtime_error when the run could not be kept
    // whole (its drive files passed MAX_RUN_DRIVE_BYTES).
    Run run(uint64_t poll);
    // Drops every step after the first `count` (and the timer reads after the next step's
    // poll): an undone future.
    void truncate(size_t count);
    size_t steps() const { return run_.steps.size(); }
    // The timer reads kept so far.
    size_t timerReads() const;
    // Empty, or why the run cannot be saved.
    const std::string& error() const { return error_; }
    // The screen after each step, kept for tests when asked.
    bool keepScreens = false;
    std::vector<Screenshot> screens; // screens[i]: after step i + 1 (at the next step's poll)

  private:
    void opened(std::string_view name);

    machine::Machine& machine_;
    Run run_;
    std::set<std::string> seen_;
    uint64_t driveBytes_ = 0;
    std::string error_;
    // The screen's hash at the last step's poll, before the step: what a replay that ends at that
    // poll (the program made no poll after the step) compares.
    uint64_t atLastStep_ = 0;
    std::optional<Screenshot> atLastStepScreen_;
};

// Replays a run: at each poll, the steps the run applied there, each screen checked against the
// run's hash.  The timer gives the run's reads.
class RunPlayer {
  public:
    RunPlayer(machine::Machine& machine, const Run& run);
    // Going on from a state of the run restored part way (a checkpoint): the first `first` steps
    // and `timerReads` timer reads have been had, with `buttons` held.
    RunPlayer(machine::Machine& machine, const Run& run, size_t first, size_t timerReads, uint16_t buttons);
    ~RunPlayer();
    RunPlayer(const RunPlayer&) = delete;
    RunPlayer& operator=(const RunPlayer&) = delete;

    // First thing at every poll (after SettleWatch::poll), with its number.  Applies the steps
    // due; true when it delivered input.  Throws ReplayDiverged where the screen differs, or where
    // the program waits for a key that the run does not give.
    bool poll(uint64_t poll, machine::Poll kind);
    // The run is over (its end poll came, every screen matched): the host goes on live.
    bool finished() const { return finished_; }
    size_t applied() const { return next_; }
    // The buttons held after the steps applied (a live host goes on from there).
    uint16_t buttons() const { return buttons_; }
    // Called with each step's number (from 1) and its screen as checked.
    std::function<void(size_t step, const Screenshot& screen)> onScreen;
    // Called before each step is delivered, with the previous step's hash (0 before the first):
    // a recorder keeps the replayed steps so.
    std::function<void(const ScriptStep& step, uint64_t poll, uint64_t previousHash)> onStep;
    // Where a program that ended before the run did went: throws ReplayDiverged unless finished.
    void programEnded(uint64_t lastPoll) const;

  private:
    void check(size_t index, uint64_t poll);

    machine::Machine& machine_;
    const Run& run_;
    size_t next_ = 0;
    uint16_t buttons_ = 0;
    bool finished_ = false;
};

// The drive a replayed run works on: a temporary directory holding the run's files as they were
// at its start, so that the replay never sees a file written in its future nor writes the real
// drive.  A live run past the replay writes its files through to the real drive (writeThrough),
// unless that would destroy a file someone else changed.
class ScratchDrive {
  public:
    // Throws std::runtime_error when the directory cannot be made.
    ScratchDrive(const Run& run, std::filesystem::path realDrive);
    ~ScratchDrive();
    ScratchDrive(const ScratchDrive&) = delete;
    ScratchDrive& operator=(const ScratchDrive&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The files of the run that the real drive no longer holds as the run left them, one line each
    // ("SAVE.DAT is missing from the drive", "SAVE.DAT has changed since the run was made").
    std::vector<std::string> driveChanges() const;
    // The replay is over: from here the run is live.  A name opened from now on that the scratch
    // drive does not hold is copied in from the real drive first.
    void goLive();
    void opening(std::string_view name);
    // Writes the files the live run changed to the real drive; the messages say what could not
    // be written (the scratch drive is then kept, and named).
    std::vector<std::string> writeThrough();
    // Back to the run's start (a rewind replays from there): the files as the run found them.
    void restart();

  private:
    void populate();
    std::optional<std::string> scratchFile(const std::string& name) const;

    Run run_;
    std::filesystem::path real_, path_;
    bool live_ = false;
    bool keep_ = false;
    // Each name's content when the run went live (nullopt: absent), to see what the live run
    // changed, and what the real drive may hold for it to be replaced.
    std::vector<std::pair<std::string, std::optional<std::string>>> atLive_;
};

// `earlier` (a run cut from `now`, or kept from an earlier poll) with the drive as `now` leaves it:
// each file's `left` taken from `now`, and the files `now` opened after `earlier` added.  A run
// that goes on from `earlier` works on the drive that `now` wrote, so that is what it must find.
Run WithDriveOf(Run earlier, const Run& now);

// A DOS name as a path below a drive directory; empty when it leaves it or is no plain name.
std::filesystem::path DriveRelativePath(std::string_view name);
// The bytes of a regular file (not through a symlink); nullopt when there is none; throws when it
// cannot be read or is longer than `limit`.
std::optional<std::string> ReadDriveFile(const std::filesystem::path& path, uint64_t limit);

} // namespace host

namespace host {

// What a live host keeps of its run: the recorder always, and, for a resumed run, the player that
// brings it back first and the scratch drive it works on.  The window and the web host use it.
class LiveRun {
  public:
    // `resume`: the run to bring back first (the machine must work on `scratch`'s drive).
    LiveRun(machine::Machine& machine, std::string program, const Run* resume = nullptr,
            ScratchDrive* scratch = nullptr);
    // First thing at every poll: while the resumed run is replayed, its steps; a value while the
    // replay has the input (true: it delivered some at this poll).  Throws ReplayDiverged.
    std::optional<bool> replay(uint64_t poll, machine::Poll kind);
    bool replaying() const { return player_ && !player_->finished(); }
    // From a state of this run restored part way (its steps so far are `run`'s first ones): the
    // rest of `run` replayed, each screen checked, then live again.
    void continueWith(Run run, uint16_t buttons);
    uint16_t buttons() const { return player_ ? player_->buttons() : 0; }
    size_t steps() const { return recorder_.steps(); }
    // A live step, just before it is delivered.
    void step(const ScriptStep& step, uint64_t poll) { recorder_.step(step, poll); }
    // The run so far, ending at `poll`, written to `path`; throws std::runtime_error saying why not.
    void save(const std::filesystem::path& path, uint64_t poll);
    // The run so far (see RunRecorder::run), and that of the moment the input ended, when marked.
    Run run(uint64_t poll) { return recorder_.run(poll); }
    void markInputEnd(uint64_t poll);
    // The run to keep at the end: as it was when the input ended (or now), its files as they are.
    Run finalRun(uint64_t poll);
    // The live part's files written through to the real drive: what could not be, one line each.
    std::vector<std::string> finish();
    // Throws ReplayDiverged when the program ended (at `lastPoll`) before the resumed run did.
    void programEnded(uint64_t lastPoll) const {
        if (player_) player_->programEnded(lastPoll);
    }
    // The screen after each step, kept for tests when asked.
    void keepScreens() { recorder_.keepScreens = true; }
    const std::vector<Screenshot>& screens() const { return recorder_.screens; }

  private:
    machine::Machine& machine_;
    RunRecorder recorder_;
    std::unique_ptr<Run> continued_; // the run continueWith replays
    std::unique_ptr<RunPlayer> player_;
    ScratchDrive* scratch_;
    std::optional<Run> atInputEnd_;
};

} // namespace host
