// The window host: the emulated screen in an SDL2 window, the host mouse and keyboard as the
// machine's input.
//
// The screen is shown scaled (by default 2x for 320-wide screens, 1x above, to fit the display) and presented
// only when the program polls for input, at most once per display refresh, so a frame copied in one
// pass is never shown half-copied.  Host input is queued and given to the program as a script's
// steps are (host/settling.h): a step once it has settled after the previous one, moves at most once
// per refresh.  Once it has settled the host sleeps until the next refresh or the next event, and
// reads the display server's events only then.  The mouse is absolute (host pixel to
// driver units, see PixelToDriverUnits) or, with `relativeMouse`, captured and moved in mickeys.
// Keys become BIOS key codes; the host keys (host/host_keys.h) stay with the host.  The window is
// resizable; the picture keeps its shape (window_geometry.h), whole scales where they fit, else
// letterboxed, and the host pointer is mapped through the picture as shown.
// Closing the window (or Ctrl+Q, SIGINT, SIGTERM) ends the program as ESC would: ESC is typed, and
// again at every empty keyboard poll, and the program is stopped at its next request once
// STOP_GRACE_MS have passed if it keeps running (host/stopping.h: also when it polls nothing).  After the
// program ends, a text screen with the lines it printed stays up until a key or the close button.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/input_script.h"
#include "host/window_geometry.h"
#include "machine/machine.h"

namespace host {

struct Run;
class ScratchDrive;
constexpr const char* SCREENSHOT_KEY_NAME = "F12";

struct WindowOptions {
    std::string title = "dosdesk";
    int scale = 0; // 0: DefaultScale; reduced to fit the usable display
    bool fullscreen = false;
    PixelAspect aspect = PixelAspect::Monitor;
    bool relativeMouse = false;
    double mouseSpeed = 0; // mickeys per host pixel; 0: one screen pixel per host pixel (DefaultMickeys)
    std::filesystem::path screenshotPath; // taken when the window is closed or the program ends
    // The session as a run file (host/run_file.h) when the name ends in .run, else as an input script.
    std::filesystem::path recordPath;
    std::string screenshotPrefix = "screenshot"; // F12 saves PREFIX-N.png
    // A script replayed in the window, one step a display refresh (paced as headless), after which
    // the session goes on with the host's input until the window is closed.  Host input other than
    // the host keys is ignored while it plays.  A screenshot step without a path writes
    // SCRIPT-N.png beside `scriptPath` (less its extension).
    std::vector<ScriptStep> script;
    std::filesystem::path scriptPath;
    // The process is the program's own: one that cannot be stopped at a request ends it.
    bool ownsProcess = false;
    // A run brought back before the host's input is taken (at full speed, unseen), on the scratch
    // drive that `machine` works on; then the session goes on live from its end.
    const Run* resume = nullptr;
    ScratchDrive* scratch = nullptr;
    // Rewind (Ctrl+F11 back, Ctrl+F12 forward) shows the run's earlier screens from checkpoints;
    // input given at an earlier step goes on from there: this starts the run anew, cut after that
    // step, with that input as a script to follow (the command line's host restarts itself so).
    // Without it, such input is ignored while rewound.
    std::function<void(const Run& cut, const std::string& script)> restartFrom;
    size_t rewindInterval = 100; // steps between checkpoints
};

// Mickeys per host pixel on one axis that move the pointer one screen pixel at the driver's default
// speed: driver units per screen pixel (the range over the screen's pixels, as PixelToDriverUnits
// maps them) times the default mickeys per unit (8 per 8 pixels across, 16 down), over the
// default sensitivity's coefficient.
double DefaultMickeys(int minimum, int maximum, int pixels, bool vertical);

struct WindowResult {
    bool opened = false; // false: no window could be opened (error says why); nothing ran
    std::string error;
    int exitCode = 0;
    bool forcedEnd = false;                 // the program had to be stopped (exit code EXIT_STOPPED)
    std::string stoppedBy;                  // what asked for the stop: "Ctrl+Q", "the close button", ...
    std::string recordError;                // the recording could not be written whole
    std::vector<std::string> driveMessages; // a resumed run's files that could not be written through
};

// Runs `program` on `machine` in a window: attaches the platform, uses the host's clock, calls
// `reset`, then `program`.  Errors other than a missing display propagate as exceptions.
WindowResult RunWindow(machine::Machine& machine, const std::function<void()>& program,
                       const std::function<void()>& reset, const WindowOptions& options);

} // namespace host
