// Running a program without a window, driven by an input script.
//
// Script format, one step a line; '#' starts a comment, blank lines are ignored, words are separated
// by blanks, button and key names are case-insensitive:
//   move X Y                 pointer to pixel (X, Y) of the current screen (absolute mapping)
//   mickeys DX DY            relative motion in mickeys, scaled by the driver's sensitivity
//   press [left|right|middle]    button down (default left)
//   release [left|right|middle]  button up (default left)
//   click [left|right|middle]    press, then release at the next step
//   drag X1 Y1 X2 Y2 [STEPS]     move to X1 Y1, press left, move in STEPS equal steps (default 8)
//                                to X2 Y2, release
//   key NAME|CHAR            one key press: ESC TAB ENTER SPACE BACKSPACE UP DOWN LEFT RIGHT HOME
//                            END PGUP PGDN INS DEL F1..F12, or a single printable character
//   type TEXT                every character of the rest of the line as key presses
//   wait N                   N polls with no input (N >= 0)
//   screenshot [PATH]        capture the screen (in memory; also written as PNG when PATH is given)
//   end                      end of input now: the program is asked to end as with ESC
//
// Pacing: each step is applied once the program has polled POLLS_PER_STEP times since the previous
// step; mouse polls (int 33h AX=3), keyboard polls and key waits all count.  A key wait cannot
// return without a key, so in a key wait the runner applies the following steps at once until a
// key has been typed (screenshots taken there show the screen the program waits on).
//
// When the input ends the runner asks the program to end as closing the window does: it types ESC
// whenever the program polls the keyboard with an empty buffer, and ends the program itself
// (exit code 0, `forcedEnd` set) if it has not ended after END_GRACE_POLLS further polls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/screenshot.h"
#include "machine/machine.h"

namespace host {

constexpr int POLLS_PER_STEP = 4;
constexpr int END_GRACE_POLLS = 10000;

// A malformed script: the 1-based line and what is wrong with it.  what() is "line N: REASON".
class ScriptError : public std::runtime_error {
  public:
    ScriptError(int line, std::string reason);
    int line() const { return line_; }
    const std::string& reason() const { return reason_; }

  private:
    int line_;
    std::string reason_;
};

struct HeadlessOptions {
    int pollsPerStep = POLLS_PER_STEP;
    // Relative screenshot paths of the script (and `finalScreenshotPath`) are taken from here.
    std::filesystem::path outputDirectory = ".";
    // Also written when the input ends (empty: none).
    std::filesystem::path finalScreenshotPath;
};

struct HeadlessResult {
    int exitCode = 0;
    bool forcedEnd = false;                             // the runner had to end the program
    std::vector<std::string> printedLines;              // every line the program printed
    std::vector<Screenshot> screenshots;                // one per `screenshot` step, in order
    std::vector<std::filesystem::path> screenshotPaths; // files written, in order
    Screenshot endScreen;                               // the screen when the input ended
    machine::Statistics statistics;                     // the machine's counters at the end
};

// Runs `program` on `machine` with the script `scriptText` (parsed first: a malformed script throws
// ScriptError before anything runs).  Attaches the platform to `machine`, makes its timer virtual,
// calls `reset` (the system's "at load" state; may be empty) and then `program`, which ends by
// returning or by platform::EndProgram.  The machine's onPoll is restored afterwards.
HeadlessResult RunHeadless(machine::Machine& machine, std::string_view scriptText,
                           const std::function<void()>& program, const std::function<void()>& reset = {},
                           const HeadlessOptions& options = {});

// The same on a fresh machine of the named profile (default "svga") with the drive in `drive`.
HeadlessResult RunHeadless(std::string_view scriptText, const std::function<void()>& program,
                           const std::function<void()>& reset = {}, std::string_view profile = "svga",
                           const HeadlessOptions& options = {}, const std::filesystem::path& drive = ".");

// Checks a script without running it; throws ScriptError at the first bad line.
void CheckScript(std::string_view scriptText);

} // namespace host
