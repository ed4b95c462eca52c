// The window host: the emulated screen in an SDL2 window, the host mouse and keyboard as the
// machine's input.
//
// The screen is shown scaled (by default 2x for screens of up to 400 lines, 1x above) and presented
// only when the program polls for input, at most once per display refresh, so a frame copied in one
// pass is never shown half-copied.  Host input is queued and given to the program as a script's
// steps are (host/settling.h): a step once it has settled after the previous one, moves at most once
// per refresh.  Once it has settled the host sleeps until the next refresh or the next event, and
// reads the display server's events only then.  The mouse is absolute (host pixel to
// driver units, see PixelToDriverUnits) or, with `relativeMouse`, captured and moved in mickeys.
// Keys become BIOS key codes; F12 saves a screenshot (NAME-N.png in the current directory).
// Closing the window ends the program as ESC would: ESC is typed, and again at every empty keyboard
// poll, and the program is ended after CLOSE_GRACE_MS if it keeps running.  After the program ends,
// a text screen with the lines it printed stays up until a key or the close button.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "machine/machine.h"

namespace host {

constexpr int CLOSE_GRACE_MS = 2000;
constexpr const char* SCREENSHOT_KEY_NAME = "F12";

struct WindowOptions {
    std::string title = "dosdesk";
    int scale = 0; // 0: 2 for screens of up to 400 lines, 1 above
    bool relativeMouse = false;
    std::filesystem::path screenshotPath;        // taken when the window is closed or the program ends
    std::filesystem::path recordPath;            // the session as an input script
    std::string screenshotPrefix = "screenshot"; // F12 saves PREFIX-N.png
};

struct WindowResult {
    bool opened = false; // false: no window could be opened (error says why); nothing ran
    std::string error;
    int exitCode = 0;
    bool forcedEnd = false;  // the program did not end after the window was closed
    std::string recordError; // the recording could not be written whole
};

// Runs `program` on `machine` in a window: attaches the platform, uses the host's clock, calls
// `reset`, then `program`.  Errors other than a missing display propagate as exceptions.
WindowResult RunWindow(machine::Machine& machine, const std::function<void()>& program,
                       const std::function<void()>& reset, const WindowOptions& options);

} // namespace host
