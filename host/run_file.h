// Run files: what a run needs to be reproduced exactly, and the hash of a screen.
//
// A run is the program and machine profile it ran on, the DOS drive's files as they were before
// the program first opened them, every input step with the poll at which it was applied, the
// screen's hash after each step, and every count the program read from the timer.  The machine is
// deterministic, so replaying those steps at those polls on those files gives the same screens.
//
// The file is text, one item a line ('#' starts a comment line; blank lines are ignored):
//
//   DOSDESK RUN 1                 the first line: the format and its version
//   program NAME                  the program that ran
//   profile NAME                  the machine profile
//   file NAME SIZE HASH           a drive file as it was before the program first opened it,
//   data BASE64                     its bytes in data lines that follow (76 characters a line)
//   nofile NAME                   a name the program opened or created that did not exist then
//   left NAME HASH|none           what the run left in the file at its end (for the drive check)
//   timer COUNTS                  a timer read (channel 2's counts since the start), in order
//   @POLL STEP                    an input step (a script line: move, mickeys, press, release,
//                                   key; or keycode ASCII SCAN) applied at poll POLL
//   hash HEX                      the screen's hash after the step above (see ScreenHash)
//   end POLL                      the poll at which the run ends; the last line
//
// Timer lines stand where the reads came: before the first step, or after the step they followed.
// Polls are counted from 1 at the program's first poll, as host/settling.h counts them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/input_script.h"
#include "host/screenshot.h"

namespace host {

constexpr std::string_view RUN_FILE_HEADER = "DOSDESK RUN";
constexpr int RUN_FILE_VERSION = 1;
// A run keeps at most this many bytes of drive files; a program that opens more cannot be recorded.
constexpr uint64_t MAX_RUN_DRIVE_BYTES = 32u << 20;
// A run file is at most this long (its drive files in base64, and the steps).
constexpr uint64_t MAX_RUN_FILE_BYTES = 64u << 20;

// A malformed run file: the 1-based line, and what is wrong.  what() is "line N: REASON".
class RunFileError : public std::runtime_error {
  public:
    RunFileError(int64_t line, std::string reason);
    int64_t line() const { return line_; }

  private:
    int64_t line_;
};

// A drive file as the run found it before the program first opened it.
struct RunDriveFile {
    std::string name;     // the DOS name as the program gave it
    bool existed = false; // false: the name did not exist (the program created it)
    std::string data;     // its bytes when it existed
    // What the run left in it at its end, when known: its hash, or nullopt when it did not exist.
    std::optional<std::optional<uint64_t>> left;
    bool operator==(const RunDriveFile&) const = default;
};

struct RunStep {
    uint64_t poll = 0; // the poll at which it was applied
    ScriptStep step;   // Move, Mickeys, Press, Release or Key
    uint64_t hash = 0; // the screen after it: at the next step's poll, before that step, or at the end
    std::vector<uint64_t> timerReads; // the reads that came after it, until the next step
    bool operator==(const RunStep&) const = default;
};

struct Run {
    std::string program;
    std::string profile = "svga";
    std::vector<RunDriveFile> files;
    std::vector<uint64_t> timerReads; // the reads before the first step
    std::vector<RunStep> steps;
    uint64_t endPoll = 0;
    bool operator==(const Run&) const = default;

    // The timer reads of the whole run, in order.
    std::vector<uint64_t> allTimerReads() const;
    // The run cut after its first `count` steps, ending at the poll of the step after them (the
    // end poll when none is dropped).  The drive files stay; what they were left as is unknown.
    Run firstSteps(size_t count) const;
};

// Whether `text` is a run file (it starts with the header line) rather than an input script.
bool IsRunFile(std::string_view text);
// Parses a run file; throws RunFileError at the first bad line.
Run ParseRun(std::string_view text);
std::string FormatRun(const Run& run);

// Writes the run to `path` whole: to a temporary file beside it, renamed over it when complete.
// Throws std::runtime_error saying why it could not.
void WriteRun(const Run& run, const std::filesystem::path& path);

// The hash of a screen as shown: its size, kind, pixels and (indexed) palette.  The same picture
// gives the same hash in every host.
uint64_t ScreenHash(const Screenshot& shot);
uint64_t HashBytes(std::string_view bytes);
std::string HashText(uint64_t hash); // 16 hexadecimal digits

// The script line of a run step (keys without a script name as "keycode ASCII SCAN").
std::string FormatRunStep(const ScriptStep& step);

} // namespace host
