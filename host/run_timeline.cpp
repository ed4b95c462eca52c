/*
 * Replays a recorded run in a child process, the runner, which leaves stopped forks of itself
 * along the way as checkpoints from which earlier screens can be fetched. The owner writes a step
 * number to one pipe, the runner passes it to a checkpoint, and a worker forked from that
 * checkpoint writes the picture straight to the owner's reply pipe. The runner takes requests only
 * after its own replay has ended, so waitUntilReady comes before the first request. The processes
 * share one scratch directory, so a single worker runs at a time. RunRewind keeps the step shown
 * and replaces the timeline when the run's step count changes.
 */
#include "host/run_timeline.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <vector>

#include "host/delivery.h"
#include "host/run_session.h"
#include "machine/dos.h"
#include "machine/timer.h"
#include "platform/attach.h"
#include "platform/platform.h"

namespace host {

namespace {

// Types of the messages to the owner. A checkpoint message carries the raw pid, a ready message
// nothing, a screen message a packed picture and an error message its text.
enum : uint8_t { MSG_CHECKPOINT = 'C', MSG_READY = 'R', MSG_SCREEN = 'S', MSG_ERROR = 'E' };

// Goes on after short writes and interrupted calls, so true means that all `size` bytes were
// written.
bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n, size -= size_t(n);
    }
    return true;
}

// False also when the pipe ends before `size` bytes came; the runner and the checkpoints take that
// as the sign to stop.
bool ReadAll(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n, size -= size_t(n);
    }
    return true;
}

// A message is three separate writes, which would mix if two processes sent at once. That does not
// happen: the runner alone sends during the first replay, and afterwards one request is answered
// at a time.
void Send(int fd, uint8_t type, const std::string& payload) {
    uint64_t size = payload.size();
    WriteAll(fd, &type, 1);
    WriteAll(fd, &size, sizeof size);
    WriteAll(fd, payload.data(), payload.size());
}

// Plain memory bytes will do, since the reader is the process that this one was forked from and
// has the same layout.
std::string PackScreen(const Screenshot& s) {
    std::string out;
    int32_t head[3] = {s.width, s.height, s.indexed ? 1 : 0};
    out.append(reinterpret_cast<const char*>(head), sizeof head);
    out.append(reinterpret_cast<const char*>(s.palette.data()), s.palette.size());
    out.append(reinterpret_cast<const char*>(s.pixels.data()), s.pixels.size());
    return out;
}

Screenshot UnpackScreen(const std::string& in) {
    Screenshot s;
    int32_t head[3];
    // The head (three int32, 12 bytes) and the palette have a fixed length, so anything shorter is
    // no picture. The pixels have no length of their own: they are the rest of the payload.
    if (in.size() < sizeof head + s.palette.size()) throw std::runtime_error("a damaged picture came back");
    std::memcpy(head, in.data(), sizeof head);
    s.width = head[0], s.height = head[1], s.indexed = head[2] != 0;
    std::memcpy(s.palette.data(), in.data() + sizeof head, s.palette.size());
    s.pixels.assign(in.begin() + std::ptrdiff_t(sizeof head + s.palette.size()), in.end());
    return s;
}

// The scratch drive's files as they are: relative name to bytes.
using DriveFiles = std::map<std::string, std::string>;

DriveFiles TakeFiles(const std::filesystem::path& root) {
    DriveFiles files;
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Symlinks are left out, so nothing outside the scratch drive is read through one.
        if (!it->is_regular_file(ignored) || it->is_symlink(ignored)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        files[std::filesystem::relative(it->path(), root, ignored).string()] =
            std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// Puts the files back as `files` has them, in place (a file keeps its inode).
void PutFiles(const std::filesystem::path& root, const DriveFiles& files) {
    std::error_code ignored;
    // Collected first and removed after the walk, so that the directory is not changed under the
    // iterator.
    std::vector<std::filesystem::path> extra;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (!it->is_regular_file(ignored)) continue;
        if (!files.count(std::filesystem::relative(it->path(), root, ignored).string()))
            extra.push_back(it->path());
    }
    for (const auto& path : extra) std::filesystem::remove(path, ignored);
    for (const auto& [name, data] : files) {
        std::filesystem::path path = root / name;
        std::filesystem::create_directories(path.parent_path(), ignored);
        // Truncating in place drops the tail of a file that has grown since the checkpoint, and
        // O_NOFOLLOW refuses to write through a symlink of that name.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) continue;
        WriteAll(fd, data.data(), data.size());
        ::close(fd);
    }
}

// The kernel gives the figure in kB, so "Pss: 2048 kB" becomes 2097152. The whole word is
// compared, so fields such as Pss_Anon are passed over. 0 when the process is gone.
uint64_t ProportionalBytes(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string word;
    while (in >> word)
        if (word == "Pss:") {
            uint64_t kb = 0;
            in >> kb;
            return kb * 1024;
        }
    return 0;
}

// What this copy of the process is. It changes right after a fork and decides what the poll
// handler and onScreen do: only a runner makes checkpoints, only a worker sends a screen.
enum class Role { Runner, Checkpoint, Worker };

// What the forked copies share of the replay: each has its own after the fork.
struct ReplayState {
    const Run* run = nullptr;
    std::filesystem::path drive;
    size_t interval = 100;
    int requests = -1; // the runner's end of the owner's requests
    int replies = -1;  // to the owner
    Role role = Role::Runner;
    // The step whose screen a worker is to send; set from the request.
    size_t target = 0;
    // The fewest applied steps at which the runner makes its next checkpoint; 0 allows one at the
    // first step's poll.
    size_t nextCheckpoint = 0;
    struct Checkpoint {
        pid_t pid;
        int commands;
        size_t applied;
    };
    // In rising order of `applied`, as the replay makes them; emptied in the checkpoint copies,
    // which serve only themselves.
    std::vector<Checkpoint> checkpoints;
};

// Serves requests until the owner closes its end, then ends and reaps the checkpoints. It is also
// entered after a failed replay, so READY means that no more checkpoints will come, not that the
// replay succeeded.
[[noreturn]] void Broker(ReplayState& state) {
    Send(state.replies, MSG_READY, {});
    for (;;) {
        uint64_t step = 0;
        if (!ReadAll(state.requests, &step, sizeof step)) break;
        const ReplayState::Checkpoint* from = nullptr;
        // The last match wins, which the rising order makes the nearest: with checkpoints at 0,
        // 100 and 200, step 150 goes to 100. Equality is allowed because a checkpoint stops before
        // the poll that checks the screen of its last applied step.
        for (const auto& c : state.checkpoints)
            if (c.applied <= step) from = &c;
        if (!from || !WriteAll(from->commands, &step, sizeof step))
            Send(state.replies, MSG_ERROR, "no checkpoint before step " + std::to_string(step));
    }
    for (const auto& c : state.checkpoints) ::kill(c.pid, SIGKILL);
    for (const auto& c : state.checkpoints) ::waitpid(c.pid, nullptr, 0);
    ::_exit(0);
}

// In the runner, at a step's poll before it: a copy stopped here.  Returns in the runner, and in a
// worker sent from this copy (which then replays on to its target).
void MakeCheckpoint(ReplayState& state, size_t applied) {
    // Read before the fork, while the runner stands still, so the copy holds the files exactly as
    // they are at this poll.
    DriveFiles files = TakeFiles(state.drive);
    int commands[2];
    // Without a pipe or a fork the replay simply goes on; an earlier checkpoint then serves these
    // steps, with a longer replay.
    if (::pipe2(commands, O_CLOEXEC) != 0) return;
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(commands[0]);
        ::close(commands[1]);
        return;
    }
    if (pid > 0) {
        ::close(commands[0]);
        state.checkpoints.push_back({pid, commands[1], applied});
        std::string payload(reinterpret_cast<const char*>(&pid), sizeof pid);
        Send(state.replies, MSG_CHECKPOINT, payload);
        return;
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::close(commands[1]);
    // A pipe reports its end only when every copy of its write end is closed. Were these inherited
    // ones kept, earlier checkpoints would not see the end when the runner closes its own.
    for (const auto& c : state.checkpoints) ::close(c.commands);
    state.checkpoints.clear();
    ::close(state.requests);
    state.role = Role::Checkpoint;
    // Each request gets a fresh fork, so the checkpoint itself never moves on and can serve any
    // number of them. It waits for the worker to end before it reads the next request, since two
    // workers would overwrite each other's files.
    for (;;) {
        uint64_t step = 0;
        if (!ReadAll(commands[0], &step, sizeof step)) ::_exit(0);
        pid_t worker = ::fork();
        if (worker == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(commands[0]);
            // The runner and earlier workers have gone on writing to the same directory, so it
            // must be set back before the program runs on.
            PutFiles(state.drive, files);
            state.role = Role::Worker;
            state.target = step;
            return;
        }
        if (worker < 0) {
            Send(state.replies, MSG_ERROR, std::string("cannot fork: ") + std::strerror(errno));
            continue;
        }
        ::waitpid(worker, nullptr, 0);
    }
}

[[noreturn]] void Replay(ReplayState& state, const std::function<void()>& program,
                         const std::function<void()>& reset) {
    // Stands when the program returns or throws ProgramEnded; other exceptions replace it with
    // their own reason.
    std::string failure = "the program ended before the run did";
    try {
        auto profile = machine::FindProfile(state.run->profile);
        if (!profile) throw std::runtime_error("no machine profile named " + state.run->profile);
        machine::Machine pc(*profile, state.drive);
        pc.dos().setEcho(false);
        pc.timer().setVirtual(true);
        platform::Attach(pc);
        RunPlayer player(pc, *state.run);
        // A worker passes the screens before its target without sending them: sent from checkpoint
        // 100 for step 150, it stays silent up to 149, then answers and exits inside the callback.
        player.onScreen = [&state](size_t step, const Screenshot& screen) {
            if (state.role == Role::Worker && step == state.target) {
                Send(state.replies, MSG_SCREEN, PackScreen(screen));
                ::_exit(0);
            }
        };
        // On the stack and so copied by each fork: a worker counts on from its checkpoint's poll
        // and stays in step with the run's poll numbers.
        uint64_t polls = 0; // counted as every host counts them
        PollHandlerScope scope(pc, [&](machine::Poll kind) {
            ++polls;
            const size_t applied = player.applied();
            // Only at the poll of a step still to come, and before player.poll applies it. Open
            // files rule a checkpoint out, because forks share their file offsets and PutFiles
            // restores contents only. The checkpoint then slips to a later step: with interval 100
            // and a file open at 100, it may come at 103, and the next not before 203.
            if (state.role == Role::Runner && applied >= state.nextCheckpoint &&
                applied < state.run->steps.size() && state.run->steps[applied].poll == polls &&
                pc.dos().openFileCount() == 0) {
                state.nextCheckpoint = applied + state.interval;
                MakeCheckpoint(state, applied);
            }
            player.poll(polls, kind);
            // Broker does not return, so the program stays halted inside this poll and never runs
            // past the run's end.
            if (state.role == Role::Runner && player.finished()) Broker(state);
        });
        if (reset) reset();
        program();
    } catch (const platform::ProgramEnded&) {
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "the replay failed";
    }
    Send(state.replies, MSG_ERROR, failure);
    if (state.role == Role::Runner) {
        // A runner that could not finish still serves the checkpoints it made.
        Broker(state);
    }
    ::_exit(1);
}

} // namespace

struct RunTimeline::Impl {
    Run run;
    std::unique_ptr<ScratchDrive> scratch;
    pid_t runner = -1;
    int requests = -1, replies = -1;
    bool ready = false;
    std::string failure;
    std::vector<pid_t> checkpoints;

    // One message from the processes.
    std::pair<uint8_t, std::string> receive() {
        uint8_t type = 0;
        uint64_t size = 0;
        // The read fails only once every process holding the write end is gone, or on a read
        // error.
        if (!ReadAll(replies, &type, 1) || !ReadAll(replies, &size, sizeof size))
            throw std::runtime_error("the replay's processes ended");
        std::string payload(size, '\0');
        if (!ReadAll(replies, payload.data(), payload.size()))
            throw std::runtime_error("the replay's processes ended");
        return {type, std::move(payload)};
    }
};

RunTimeline::RunTimeline(const Run& run, std::function<void()> program, std::function<void()> reset,
                         const std::filesystem::path& realDrive, size_t interval)
    : impl_(std::make_unique<Impl>()), steps_(run.steps.size()) {
    impl_->run = run;
    // Made before the fork, so the child knows its path. The children leave through _exit or a
    // signal, so only the owner destroys it.
    impl_->scratch = std::make_unique<ScratchDrive>(run, realDrive);
    int requests[2], replies[2];
    if (::pipe2(requests, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    if (::pipe2(replies, O_CLOEXEC) != 0) {
        ::close(requests[0]), ::close(requests[1]);
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    // Output still buffered would be copied into the child and could be written twice.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error(std::string("cannot fork: ") + std::strerror(errno));
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(requests[1]);
        ::close(replies[0]);
        ReplayState state;
        state.run = &impl_->run;
        state.drive = impl_->scratch->path();
        // An interval of 0 counts as 1: a checkpoint at each step's poll where no file is open.
        state.interval = std::max<size_t>(1, interval);
        state.requests = requests[0];
        state.replies = replies[1];
        Replay(state, program, reset);
    }
    ::close(requests[0]);
    ::close(replies[1]);
    impl_->runner = pid;
    impl_->requests = requests[1];
    impl_->replies = replies[0];
}

RunTimeline::~RunTimeline() {
    if (impl_->requests >= 0) ::close(impl_->requests); // the runner ends its checkpoints and itself
    // A runner still in its first replay does not read requests and would not notice the closed
    // pipe, so it gets a signal too. Its checkpoints asked for SIGKILL on their parent's death and
    // go with it.
    if (impl_->runner > 0) {
        ::kill(impl_->runner, SIGTERM);
        ::waitpid(impl_->runner, nullptr, 0);
    }
    if (impl_->replies >= 0) ::close(impl_->replies);
}

void RunTimeline::waitUntilReady() {
    // An error does not end the wait: the runner still sends READY after it, and the checkpoints
    // made before the failure remain usable.
    while (!impl_->ready) {
        auto [type, payload] = impl_->receive();
        if (type == MSG_CHECKPOINT && payload.size() == sizeof(pid_t)) {
            pid_t pid;
            std::memcpy(&pid, payload.data(), sizeof pid);
            impl_->checkpoints.push_back(pid);
        } else if (type == MSG_READY) {
            impl_->ready = true;
        } else if (type == MSG_ERROR) {
            impl_->failure = payload;
        }
    }
}

Screenshot RunTimeline::screenAfter(size_t step) {
    if (step < 1 || step > steps_)
        throw std::out_of_range("step " + std::to_string(step) + " is not one of the run's 1 to " +
                                std::to_string(steps_));
    // Also empties the reply pipe of the first replay's messages, so that what is read below
    // answers this request.
    waitUntilReady();
    uint64_t request = step;
    if (!WriteAll(impl_->requests, &request, sizeof request))
        throw std::runtime_error("the replay's processes ended");
    for (;;) {
        auto [type, payload] = impl_->receive();
        if (type == MSG_SCREEN) return UnpackScreen(payload);
        if (type == MSG_ERROR) throw std::runtime_error(payload.empty() ? impl_->failure : payload);
    }
}

uint64_t RunTimeline::checkpointMemory() const {
    uint64_t bytes = 0;
    for (pid_t pid : impl_->checkpoints) bytes += ProportionalBytes(pid);
    return bytes;
}

// Counted from the messages read by waitUntilReady, so 0 until that has run.
size_t RunTimeline::checkpoints() const {
    return impl_->checkpoints.size();
}

RunRewind::RunRewind(std::function<void()> program, std::function<void()> reset, size_t interval)
    : program_(std::move(program)), reset_(std::move(reset)), interval_(interval) {}

void RunRewind::prepare(size_t steps, const std::function<Run()>& run,
                        const std::filesystem::path& realDrive) {
    if (!used_) return;
    // The step count alone tells whether the timeline fits the run, which is why goOnHere has to
    // drop it.
    if (timeline_ && timeline_->steps() == steps) return;
    if (steps < 2) return;
    try {
        timeline_ = std::make_unique<RunTimeline>(run(), program_, reset_, realDrive, interval_);
    } catch (const std::exception&) {
        timeline_.reset(); // made at the next start, which says why not
    }
}

Screenshot RunRewind::start(Run run, const std::filesystem::path& realDrive) {
    run_ = std::move(run);
    used_ = true;
    const size_t steps = run_.steps.size();
    if (!timeline_ || timeline_->steps() != steps)
        timeline_ = std::make_unique<RunTimeline>(run_, program_, reset_, realDrive, interval_);
    // The last step's screen is the one the live host already shows, so a run of 5 steps starts at
    // 4. A single step would give 0, which screenAfter refuses.
    view_ = steps - 1;
    shown_ = timeline_->screenAfter(view_);
    return shown_;
}

Screenshot RunRewind::back() {
    // At step 1 the picture already held is given again, with no request made.
    if (view_ > 1) shown_ = timeline_->screenAfter(--view_);
    return shown_;
}

std::optional<Screenshot> RunRewind::forward() {
    // With 5 steps, going forward from 4 makes view_ 5 and returns nothing, as the live screen is
    // step 5's. view_ stays there, so a following back() shows step 4.
    if (++view_ >= run_.steps.size()) return std::nullopt;
    shown_ = timeline_->screenAfter(view_);
    return shown_;
}

Run RunRewind::goOnHere() {
    // Going on from step 7 of 10 can grow into another run of 10 steps, which a kept timeline
    // would match by count while showing the dropped steps.
    timeline_.reset();
    return WithDriveOf(run_.firstSteps(view_), run_);
}

} // namespace host
