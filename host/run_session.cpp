/*
 * Records a run while the program works, replays a run against its stored hashes, and keeps a
 * resumed run's file changes off the real drive until its end. A recorder listens to timer reads
 * and file opens through the machine's hooks; a player delivers stored steps at their polls and
 * compares screens; a scratch directory holds the files the run began with. LiveRun joins them:
 * replayed steps are recorded again as they are delivered, so the recorder holds the whole run
 * when live input takes over. Then the scratch drive goes live, and finish() copies what changed
 * to the real drive.
 */
#include "host/run_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "host/delivery.h"
#include "machine/dos.h"
#include "machine/keyboard.h"
#include "machine/timer.h"

namespace host {

// Steps are reported counting from 1; a run without steps reports 0.
ReplayDiverged::ReplayDiverged(size_t step, uint64_t poll, const std::string& why)
    : std::runtime_error("replay diverged at step " + std::to_string(step) + " (poll " +
                         std::to_string(poll) + "): " + why),
      step_(step), poll_(poll) {}

uint64_t CurrentScreenHash(machine::Machine& machine) {
    return ScreenHash(CaptureScreen(machine));
}

// Turns a DOS name into a path below the drive, or an empty path when the name could lead outside
// it or is malformed. "SAVE\A.DAT" gives SAVE/A.DAT; "C:A.DAT", "..\A.DAT", "\A.DAT" and "SAVE\"
// all give an empty path, which callers must test before joining it to a directory.
std::filesystem::path DriveRelativePath(std::string_view name) {
    std::filesystem::path path;
    std::string part;
    auto add = [&]() -> bool {
        // An empty part comes from a leading, doubled or trailing separator.
        if (part.empty() || part == "." || part == "..") return false;
        path /= part;
        part.clear();
        return true;
    };
    if (name.empty() || name.find(':') != std::string_view::npos) return {};
    for (char c : name) {
        if (c == '\\' || c == '/') {
            // The cast matters where char is signed: without it, a DOS letter of 0x80 or above
            // would be negative and be refused as a control character.
            if (!add()) return {};
        } else if (uint8_t(c) < ' ') {
            return {};
        } else {
            part += c;
        }
    }
    if (!add()) return {};
    return path;
}

// Returns nullopt for a name that is absent or is not a regular file, and throws when a file is
// there but cannot be had whole. A file of exactly `limit` bytes is accepted. Since lstat does not
// follow links, a symbolic link counts as absent.
std::optional<std::string> ReadDriveFile(const std::filesystem::path& path, uint64_t limit) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        throw std::runtime_error("cannot read " + path.string() + ": " + std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    if (uint64_t(info.st_size) > limit)
        throw std::runtime_error(path.string() + " is longer than " + std::to_string(limit) + " bytes");
    std::ifstream in(path, std::ios::binary);
    std::string data(size_t(info.st_size), '\0');
    // An empty file passes, as reading zero bytes succeeds; a file that became shorter since lstat
    // fails here.
    if (!in || !in.read(data.data(), std::streamsize(data.size())))
        throw std::runtime_error("cannot read " + path.string());
    return data;
}

namespace {

// Writes beside the target and renames, so the target holds its old bytes or all the new ones, not
// a part. The temporary file must be in the same directory because a rename cannot cross file
// systems.
void WriteWhole(const std::filesystem::path& path, const std::string& data) {
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::path temporary = path;
    temporary += ".part" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(data.data(), std::streamsize(data.size()));
        // Flushed before the test, since an error met only when the destructor closes the stream
        // would go unnoticed.
        out.flush();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            throw std::runtime_error("cannot write " + path.string());
        }
    }
    std::filesystem::rename(temporary, path);
}

} // namespace

// --- recording ---

RunRecorder::RunRecorder(machine::Machine& machine, std::string program, std::string profile)
    : machine_(machine) {
    run_.program = std::move(program);
    run_.profile = std::move(profile);
    // A read belongs to the latest step recorded, or to the run itself before the first step;
    // allTimerReads() depends on this order.
    machine_.timer().onRead = [this](uint64_t counts) {
        (run_.steps.empty() ? run_.timerReads : run_.steps.back().timerReads).push_back(counts);
    };
    auto previous = std::move(machine_.dos().onOpen);
    machine_.dos().onOpen = [this, previous](std::string_view name) {
        if (previous) previous(name); // the scratch drive first: it may bring the file in
        opened(name);
    };
}

// Both hooks hold `this`, so they must go before the recorder does. Clearing onOpen also drops
// whatever was chained around it.
RunRecorder::~RunRecorder() {
    machine_.timer().onRead = nullptr;
    machine_.dos().onOpen = nullptr;
}

// Keeps a file's bytes at the first open of each spelling of its name, before the program can
// change them. A failure is held in error_ and thrown by run(), so the program's open is not
// interrupted; after it no more files are kept.
void RunRecorder::opened(std::string_view name) {
    if (!error_.empty() || !seen_.insert(std::string(name)).second) return;
    std::filesystem::path relative = DriveRelativePath(name);
    if (relative.empty()) return; // DOS refuses it: nothing to keep
    RunDriveFile file;
    file.name = std::string(name);
    try {
        // The limit is what remains of the run's allowance: with 30 MiB kept, a 3 MiB file is
        // refused. As each file fits the remainder, the subtraction cannot go below zero.
        std::optional<std::string> data =
            ReadDriveFile(machine_.dos().driveDirectory() / relative, MAX_RUN_DRIVE_BYTES - driveBytes_);
        file.existed = data.has_value();
        if (data) {
            driveBytes_ += data->size();
            file.data = std::move(*data);
        }
    } catch (const std::exception& e) {
        error_ = "the run cannot keep the drive file " + file.name + " (" + e.what() +
                 "; a run keeps at most " + std::to_string(MAX_RUN_DRIVE_BYTES) + " bytes of files)";
        return;
    }
    run_.files.push_back(std::move(file));
}

void RunRecorder::step(const ScriptStep& step, uint64_t poll) {
    this->step(step, poll, CurrentScreenHash(machine_));
}

// Takes the screen's hash from the caller, which a replay has just checked. It must be called
// before the step is delivered, because the screen now showing is the result of the step before.
void RunRecorder::step(const ScriptStep& step, uint64_t poll, uint64_t previousHash) {
    if (!run_.steps.empty()) {
        // A step's hash is known only when the next one comes: with steps at polls 10 and 25, the
        // first gets the screen at poll 25. The last step's is filled in by run().
        run_.steps.back().hash = previousHash;
        if (keepScreens) screens.push_back(CaptureScreen(machine_));
    }
    atLastStep_ = previousHash;
    if (keepScreens) atLastStepScreen_ = CaptureScreen(machine_);
    RunStep s;
    s.poll = poll;
    s.step = step;
    s.step.line = 0;
    run_.steps.push_back(std::move(s));
}

// Gives a copy ended at `poll` and leaves the recording open, so it can be called for a save or at
// the input's end and again later.
Run RunRecorder::run(uint64_t poll) {
    if (!error_.empty()) throw std::runtime_error(error_);
    Run run = run_;
    run.endPoll = poll;
    if (!run.steps.empty() && poll == run.steps.back().poll) {
        // Ended without a poll after the last step: a replay checks the screen at that poll.
        run.steps.back().hash = atLastStep_;
        if (keepScreens && screens.size() < run.steps.size() && atLastStepScreen_)
            screens.push_back(*atLastStepScreen_);
    } else if (!run.steps.empty()) {
        Screenshot now = CaptureScreen(machine_);
        run.steps.back().hash = ScreenHash(now);
        // The size test keeps a second call from adding the last step's screen twice.
        if (keepScreens && screens.size() < run.steps.size()) screens.push_back(now);
    }
    for (RunDriveFile& f : run.files) {
        try {
            std::optional<std::string> data = ReadDriveFile(
                machine_.dos().driveDirectory() / DriveRelativePath(f.name), MAX_RUN_DRIVE_BYTES);
            // The outer optional says the outcome is known, the inner one whether the file exists:
            // a file that is gone is a known "none", unlike the reset below.
            f.left = data ? std::optional<uint64_t>(HashBytes(*data)) : std::optional<uint64_t>();
        } catch (const std::exception&) {
            f.left.reset(); // unknown
        }
    }
    return run;
}

// Counts reads in the recording so far, which tells a player starting midway how many to skip.
size_t RunRecorder::timerReads() const {
    size_t count = run_.timerReads.size();
    for (const RunStep& s : run_.steps) count += s.timerReads.size();
    return count;
}

// Drops later steps together with the timer reads they hold; reads before the first step and the
// drive files stay.
void RunRecorder::truncate(size_t count) {
    if (count < run_.steps.size()) run_.steps.resize(count);
    if (screens.size() > count) screens.resize(count);
}

// --- replay ---

RunPlayer::RunPlayer(machine::Machine& machine, const Run& run) : machine_(machine), run_(run) {
    machine_.timer().replay(run.allTimerReads());
}

// Starts midway: `first` steps and `timerReads` reads are taken as already done, and `buttons` are
// those held down at that point. With 5 reads in the run and 3 done, the timer is given the last
// 2.
RunPlayer::RunPlayer(machine::Machine& machine, const Run& run, size_t first, size_t timerReads,
                     uint16_t buttons)
    : machine_(machine), run_(run), next_(std::min(first, run.steps.size())), buttons_(buttons) {
    std::vector<uint64_t> reads = run.allTimerReads();
    reads.erase(reads.begin(), reads.begin() + std::ptrdiff_t(std::min(timerReads, reads.size())));
    machine_.timer().replay(std::move(reads));
}

RunPlayer::~RunPlayer() {
    machine_.timer().endReplay();
}

// Compares the screen with what step `index` (from 0) left, and passes it to onScreen only when it
// matches.
void RunPlayer::check(size_t index, uint64_t poll) {
    Screenshot screen = CaptureScreen(machine_);
    if (ScreenHash(screen) != run_.steps[index].hash)
        throw ReplayDiverged(index + 1, run_.steps[index].poll, "the screen differs");
    if (onScreen) onScreen(index + 1, screen);
    (void)poll;
}

// Delivers the steps due at this poll and returns whether there were any. With steps at polls 10
// and 25 and the end at 30, poll 25 checks the first step's screen before delivering the second,
// and poll 30 checks the second's and finishes.
bool RunPlayer::poll(uint64_t poll, machine::Poll kind) {
    if (finished_) return false;
    bool input = false;
    while (next_ < run_.steps.size() && run_.steps[next_].poll == poll) {
        uint64_t previous = 0;
        if (next_ > 0) {
            check(next_ - 1, poll);
            previous = run_.steps[next_ - 1].hash;
        }
        const RunStep& s = run_.steps[next_++];
        // Called before delivery, so a recorder that keeps screens captures the previous step's
        // result.
        if (onStep) onStep(s.step, poll, previous);
        switch (s.step.kind) {
        case StepKind::Move: DeliverPointer(machine_, s.step.x, s.step.y); break;
        case StepKind::Mickeys: DeliverMickeys(machine_, s.step.x, s.step.y); break;
        case StepKind::Press:
            // The machine is given the whole set of held buttons, not the change: pressing 1 and
            // then 2 delivers 3, and releasing 1 then delivers 2.
            buttons_ |= s.step.button;
            DeliverButtons(machine_, buttons_);
            break;
        case StepKind::Release:
            buttons_ &= uint16_t(~s.step.button);
            DeliverButtons(machine_, buttons_);
            break;
        case StepKind::Key: DeliverKey(machine_, s.step.key); break;
        default: break;
        }
        input = true;
    }
    if (next_ < run_.steps.size() && run_.steps[next_].poll < poll)
        throw ReplayDiverged(next_ + 1, run_.steps[next_].poll, "the program did not poll there");
    // The end counts only once every step is delivered. If the last step is at the end poll, its
    // screen is checked at once, which is why run() stores the hash from before delivery in that
    // case.
    if (poll >= run_.endPoll && next_ == run_.steps.size()) {
        if (!run_.steps.empty()) check(next_ - 1, poll);
        finished_ = true;
        machine_.timer().endReplay();
        return input;
    }
    // Tested after this poll's steps, which may have supplied the key. Without one the wait could
    // not end, as the replay has nothing to give until a later poll.
    if (kind == machine::Poll::WaitKey && machine_.keyboard().empty())
        throw ReplayDiverged(next_ + 1, next_ < run_.steps.size() ? run_.steps[next_].poll : run_.endPoll,
                             "the program waits for a key where the run gives none");
    return input;
}

void RunPlayer::programEnded(uint64_t lastPoll) const {
    if (finished_) return;
    // A program that ends before it ever polls (one that only prints, say) ends its run at poll 0
    // with no steps: no poll came to finish the replay, but it ended where the run did.
    if (run_.steps.empty() && lastPoll == run_.endPoll) return;
    // With all 3 of 3 steps delivered, next_ is 3 and the step reported stays 3, with the end
    // poll.
    size_t step = std::min(next_ + 1, run_.steps.size());
    uint64_t poll = next_ < run_.steps.size() ? run_.steps[next_].poll : run_.endPoll;
    if (run_.steps.empty()) step = 0;
    throw ReplayDiverged(step, poll,
                         "the program ended at poll " + std::to_string(lastPoll) + ", before the run did");
}

// --- the scratch drive ---

ScratchDrive::ScratchDrive(const Run& run, std::filesystem::path realDrive)
    : run_(run), real_(std::move(realDrive)) {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
    std::string pattern = (base / "dosdesk-run-XXXXXX").string();
    // mkdtemp creates the directory and writes its unique name over the X's in `pattern`.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a scratch drive in " + base.string() + ": " +
                                 std::strerror(errno));
    path_ = pattern;
    populate();
}

// writeThrough() sets keep_ when the directory holds the only copy of a result.
ScratchDrive::~ScratchDrive() {
    if (keep_) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// A file that did not exist at the start is left out, so the program again finds it missing.
void ScratchDrive::populate() {
    for (const RunDriveFile& f : run_.files) {
        std::filesystem::path relative = DriveRelativePath(f.name);
        if (relative.empty()) continue;
        if (f.existed) WriteWhole(path_ / relative, f.data);
    }
}

// Returns to the run's starting files for another replay. The directory itself stays, because the
// machine's drive path points to it.
void ScratchDrive::restart() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(path_, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
    live_ = false;
    atLive_.clear();
    populate();
}

std::optional<std::string> ScratchDrive::scratchFile(const std::string& name) const {
    std::filesystem::path relative = DriveRelativePath(name);
    if (relative.empty()) return std::nullopt;
    return ReadDriveFile(path_ / relative, MAX_RUN_DRIVE_BYTES);
}

// Compares the real drive with what the run left there; files whose outcome is unknown are passed
// over.
std::vector<std::string> ScratchDrive::driveChanges() const {
    std::vector<std::string> lines;
    for (const RunDriveFile& f : run_.files) {
        if (!f.left) continue;
        std::filesystem::path relative = DriveRelativePath(f.name);
        if (relative.empty()) continue;
        std::optional<std::string> now;
        try {
            now = ReadDriveFile(real_ / relative, MAX_RUN_DRIVE_BYTES);
        } catch (const std::exception&) {
            lines.push_back(f.name + " cannot be read on the drive");
            continue;
        }
        // Absent both then and now is no change; a file present now where the run left none is
        // one.
        if (!now && *f.left)
            lines.push_back(f.name + " is missing from the drive");
        else if (now && (!*f.left || HashBytes(*now) != **f.left))
            lines.push_back(f.name + " has changed on the drive since the run was made");
    }
    return lines;
}

// Marks the handover from replay to live input. The contents taken here are what writeThrough()
// compares with to find the live part's changes.
void ScratchDrive::goLive() {
    live_ = true;
    atLive_.clear();
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (!it->is_regular_file(ignored)) continue;
        std::string name = std::filesystem::relative(it->path(), path_, ignored).generic_string();
        atLive_.emplace_back(name, scratchFile(name));
    }
    // Names the run knew but which are absent now are entered as absent. Otherwise opening() would
    // bring in the real drive's file under a name the run has as missing.
    for (const RunDriveFile& f : run_.files) {
        std::string name = DriveRelativePath(f.name).generic_string();
        bool known = false;
        for (auto& [n, content] : atLive_) known |= n == name;
        if (!known && !name.empty()) atLive_.emplace_back(name, std::nullopt);
    }
}

// Must run before DOS looks for the file and before the recorder reads it. During replay it does
// nothing, so the program sees only the run's own files.
void ScratchDrive::opening(std::string_view name) {
    if (!live_) return;
    std::filesystem::path relative = DriveRelativePath(name);
    if (relative.empty()) return;
    std::string key = relative.generic_string();
    for (auto& [n, content] : atLive_)
        if (n == key) return; // the run's own: as the run has it
    // A file the run never had: the live run sees the real drive's.
    std::optional<std::string> real;
    try {
        real = ReadDriveFile(real_ / relative, MAX_RUN_DRIVE_BYTES);
    } catch (const std::exception&) {
    }
    if (real) WriteWhole(path_ / relative, *real);
    // Entered even when absent, so a later open does not copy the real file over what the live run
    // has written.
    atLive_.emplace_back(key, real);
}

// Copies to the real drive each scratch file whose bytes differ from those at the handover, and
// returns a message for each one it had to hold back.
std::vector<std::string> ScratchDrive::writeThrough() {
    std::vector<std::string> messages;
    if (!live_) return messages;
    for (auto& [name, before] : atLive_) {
        std::optional<std::string> now;
        try {
            now = scratchFile(name);
        } catch (const std::exception&) {
            continue;
        }
        if (!now || now == before) continue; // the live run did not change it
        std::filesystem::path target = real_ / DriveRelativePath(name);
        std::optional<std::string> real;
        try {
            real = ReadDriveFile(target, MAX_RUN_DRIVE_BYTES);
        } catch (const std::exception&) {
            // Makes an unreadable file count as present with contents unlike the run's, so it is
            // held back rather than replaced.
            real = std::string("\1unreadable");
        }
        // The real file may be replaced where it is what the run had (at its start or where it
        // went live) or what the run itself had left there; anything else is someone's work.
        bool replaceable = !real || real == before;
        // If the run began with A, went live with B and was saved having left C, a real file
        // holding A, B or C may be replaced; one holding D may not.
        for (const RunDriveFile& f : run_.files) {
            if (DriveRelativePath(f.name).generic_string() != name || !real) continue;
            if (f.existed && *real == f.data) replaceable = true;
            if (f.left && *f.left && HashBytes(*real) == **f.left) replaceable = true;
        }
        // The drive already has these bytes, so there is neither a write nor a message, whoever
        // put them there.
        if (real == now) continue;
        if (!replaceable) {
            keep_ = true;
            messages.push_back(name +
                               " on the drive was changed by someone else; the run's version is kept in " +
                               (path_ / DriveRelativePath(name)).string());
            continue;
        }
        try {
            WriteWhole(target, *now);
        } catch (const std::exception& e) {
            keep_ = true;
            messages.push_back(std::string(e.what()) + "; the run's version is kept in " +
                               (path_ / DriveRelativePath(name)).string());
        }
    }
    return messages;
}

} // namespace host

namespace host {

LiveRun::LiveRun(machine::Machine& machine, std::string program, const Run* resume, ScratchDrive* scratch)
    : machine_(machine), recorder_(machine, std::move(program), machine.profile().name), scratch_(scratch) {
    // The recorder hooked onOpen when it was constructed, so this wraps around it: the scratch
    // drive fetches the file first, then the recorder reads it.
    if (scratch_) {
        auto previous = std::move(machine_.dos().onOpen);
        machine_.dos().onOpen = [this, previous](std::string_view name) {
            scratch_->opening(name);
            if (previous) previous(name);
        };
    }
    if (resume) {
        player_ = std::make_unique<RunPlayer>(machine, *resume);
        player_->onStep = [this](const ScriptStep& s, uint64_t poll, uint64_t previous) {
            recorder_.step(s, poll, previous);
        };
    }
}

// Returns nullopt when the replay has nothing to say about this poll and live input may act;
// otherwise whether the replay delivered input.
std::optional<bool> LiveRun::replay(uint64_t poll, machine::Poll kind) {
    if (!replaying()) return std::nullopt;
    bool input = player_->poll(poll, kind);
    if (player_->finished()) {
        if (scratch_) scratch_->goLive();
        // The replay ended on a wait for a key with none ready, so live input gets this same poll
        // to supply one.
        if (kind == machine::Poll::WaitKey && machine_.keyboard().empty()) return std::nullopt;
    }
    return input;
}

// Goes on replaying from where the recording stands. The steps and timer reads recorded so far
// must be the start of `run`, since that many of each are skipped.
void LiveRun::continueWith(Run run, uint16_t buttons) {
    // The old player goes first: its destructor ends the timer's replay, and would cancel the new
    // player's if it ran later.
    player_.reset();
    continued_ = std::make_unique<Run>(std::move(run));
    player_ = std::make_unique<RunPlayer>(machine_, *continued_, recorder_.steps(), recorder_.timerReads(),
                                          buttons);
    player_->onStep = [this](const ScriptStep& s, uint64_t poll, uint64_t previous) {
        recorder_.step(s, poll, previous);
    };
}

void LiveRun::save(const std::filesystem::path& path, uint64_t poll) {
    WriteRun(recorder_.run(poll), path);
}

// Only the first successful call counts. A failure is not lost, as finalRun() asks the recorder
// again and the recorder's stored error is thrown there.
void LiveRun::markInputEnd(uint64_t poll) {
    if (!atInputEnd_) {
        try {
            atInputEnd_ = recorder_.run(poll);
        } catch (const std::exception&) {
        }
    }
}

// Files are only ever added at the end of the recorder's list, so the same index is the same file
// in both runs. If the input ended with 2 files known and the program opened a third on its way
// out, two outcomes are updated and the third file is appended.
Run WithDriveOf(Run earlier, const Run& now) {
    for (size_t i = 0; i < now.files.size(); ++i) {
        if (i < earlier.files.size())
            earlier.files[i].left = now.files[i].left;
        else
            earlier.files.push_back(now.files[i]);
    }
    return earlier;
}

// Steps, hashes and end poll come from the input's end when it was marked; only the drive files
// are those of now.
Run LiveRun::finalRun(uint64_t poll) {
    Run now = recorder_.run(poll);
    if (!atInputEnd_) return now;
    return WithDriveOf(*atInputEnd_, now);
}

// Call it once the program has ended, so that files saved on its way out are included. Without a
// scratch drive there is nothing to copy.
std::vector<std::string> LiveRun::finish() {
    return scratch_ ? scratch_->writeThrough() : std::vector<std::string>();
}

} // namespace host
