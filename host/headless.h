// Running a program without a window, driven by an input script.
//
// Script format: one step a line.  Words are separated by blanks; '#' at the start of a line or
// after a blank starts a comment; blank lines are ignored; step, button and key names are
// case-insensitive (a single character is taken as it is).
//   move X Y                     pointer to pixel (X, Y) of the current screen, mapped to driver
//                                units as the window host maps the host pointer
//   mickeys DX DY                relative motion in mickeys, scaled by the driver's sensitivity
//   press [left|right|middle]    button down (default left)
//   release [left|right|middle]  button up
//   click [left|right|middle]    press, and release as the next step
//   drag X1 Y1 X2 Y2 [STEPS]     move to X1 Y1, press left, STEPS moves (default 8) to X2 Y2, release
//   key NAME|CHAR                one key: ESC TAB ENTER SPACE BACKSPACE HASH UP DOWN LEFT RIGHT HOME
//                                END PGUP PGDN INS DEL F1..F12, or one printable character
//   type TEXT                    each character of the rest of the line as a key
//   wait N                       N more polls pass before the next step may come
//   screenshot [PATH]            picture of the screen (kept in memory; also written as PNG to PATH,
//                                or numbered beside the script, see numberedScreenshotStem)
//   end                          the input ends here (as it does after the last line)
//
// Pacing (host/settling.h): each step is applied once the program has settled after the previous
// one, where a round of its polling begins, or STEP_CAP_POLLS polls after the previous step if it
// does not settle.  `wait N` adds N polls before the next step may come.  `click` is thus a press
// held until the program has taken it in, then a release, and `drag` the same for each move.  A key
// wait cannot return without a key, so there the runner applies the following steps at once up to
// and including the next key; a screenshot taken there shows the screen the program waits on.
//
// The end of the input is paced like a step.  There the runner takes the end screenshot and asks the
// program to end as a closed window does: it types ESC, again whenever the program reads the keyboard
// with nothing waiting, and ends the program itself (exit code EXIT_INPUT_IGNORED, `forcedEnd`) when
// it has not ended within END_GRACE_POLLS further polls.  SIGINT and SIGTERM end the input there and
// then; a program still running STOP_GRACE_MS later is stopped with EXIT_STOPPED (host/stopping.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/input_script.h"
#include "host/screenshot.h"
#include "host/settling.h"
#include "machine/machine.h"

namespace host {

constexpr int END_GRACE_POLLS = 10000;

struct HeadlessOptions {
    // Relative screenshot paths of the script (and `finalScreenshotPath`) are taken from here.
    std::filesystem::path outputDirectory = ".";
    // The end screenshot is also written here (empty: not written).
    std::filesystem::path finalScreenshotPath;
    // Printed lines also go to standard output.
    bool echo = false;
    // When set, a `screenshot` step without a path is also written, as STEM-N.png for the Nth such
    // step (the script's path less its extension: beside the script), and standard output says so.
    std::filesystem::path numberedScreenshotStem;
    // Who the program is, for the notes on standard error (host/stopping.h), and whether the
    // process is its own: then a program that cannot be stopped at a request ends the process.
    // The bound on a script's waits in all (ParseScript).
    uint64_t maxWaitPolls = MAX_SCRIPT_WAIT_POLLS;
    std::string programName = "program";
    bool ownsProcess = false;
    // Input that comes before the script's (a run replayed, host/run_session.h): called first at
    // every poll with the poll's number.  While it returns a value it has the input and the script
    // waits (true: it delivered input at this poll); the script's steps are paced from its end.
    std::function<std::optional<bool>(machine::Poll, uint64_t poll)> beforeScript;
    // The buttons it left held, which the script's press and release steps go on from.
    std::function<uint16_t()> buttonsAfter;
    // Told every input step the script applies, with its poll, just before it is delivered.
    std::function<void(const ScriptStep&, uint64_t poll)> onStep;
    // Told the poll at which the input ended.
    std::function<void(uint64_t poll)> onInputEnd;
};

// What stderr says when the runner had to end a program that ignored the end of its input, with
// the buttons the input left pressed named (a drag waits for their release, not for ESC).
std::string InputIgnoredMessage(uint16_t buttonsHeld);

struct HeadlessResult {
    int exitCode = 0;
    bool forcedEnd = false;                             // the runner had to end the program
    std::string stoppedBy;                              // a stop the user asked for (SIGTERM, ...)
    int unappliedSteps = 0;                             // steps left when the program ended first
    uint16_t buttonsHeld = 0;                           // the mouse buttons the input left pressed
    std::vector<std::string> printedLines;              // every line the machine printed
    std::vector<Screenshot> screenshots;                // one per `screenshot` step, in order
    std::vector<std::filesystem::path> screenshotPaths; // files written, in order
    // The screen when the input ended; if the program ended first, the screen it left, or the text
    // page when it printed a message (see CaptureEndScreen).
    Screenshot endScreen;
    machine::Statistics statistics; // the machine's counters at the end
};

// Runs `program` on `machine` with the script `scriptText` (parsed first: a malformed script throws
// ScriptError before anything runs).  Attaches the platform to `machine`, makes its timer virtual,
// calls `reset` (the system's "at load" state; may be empty) and then `program`, which ends by
// returning or by platform::EndProgram.  The machine's onPoll is restored afterwards; the platform
// stays attached to `machine`.  Errors other than a malformed script (a screenshot that cannot be
// written, a machine fault) propagate as exceptions.
HeadlessResult RunHeadless(machine::Machine& machine, std::string_view scriptText,
                           const std::function<void()>& program, const std::function<void()>& reset = {},
                           const HeadlessOptions& options = {});

// The same on a fresh machine of the named profile (default "svga") with the DOS drive in `drive`;
// the platform is attached again to the machine it was attached to before.
HeadlessResult RunHeadless(std::string_view scriptText, const std::function<void()>& program,
                           const std::function<void()>& reset = {}, std::string_view profile = "svga",
                           const HeadlessOptions& options = {}, const std::filesystem::path& drive = ".");

// Checks a script without running it; throws ScriptError at the first bad line.
void CheckScript(std::string_view scriptText, uint64_t maxWaitPolls = MAX_SCRIPT_WAIT_POLLS);

} // namespace host
