// Headless runs with run files: a script run recorded as a run, and a run replayed (checked step by
// step) and then resumed with a script's further steps.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/headless.h"
#include "host/run_file.h"
#include "host/screenshot.h"

namespace host {

struct RecordedRunOptions {
    std::string program = "program";   // the name the run is kept under
    std::string profile = "svga";      // for a resumed run: the run's
    std::filesystem::path drive = "."; // the real drive
    HeadlessOptions headless;          // its beforeScript and onStep are the run's
    bool keepScreens = false;          // the screen after each step, in `screens`
};

struct RecordedRunResult {
    HeadlessResult headless;
    Run run;                                // the whole run: the resumed part, then the script's
    std::vector<Screenshot> screens;        // with keepScreens: after each step of `run`
    std::vector<std::string> driveMessages; // what writing the live run's files through said
};

// Runs `program` headless on a fresh machine: first `resume`'s steps at their polls (each screen
// checked: a difference throws ReplayDiverged, nothing written to the real drive), then the
// script's steps, paced as in host/headless.h, recorded into the result's run.  A resumed run works
// on a scratch drive (host/run_session.h); what its live part wrote is written through at the end.
// Without `resume` the program works on the real drive and the script's run is recorded.
RecordedRunResult RunRecorded(const Run* resume, std::string_view script,
                              const std::function<void()>& program, const std::function<void()>& reset,
                              const RecordedRunOptions& options);

} // namespace host
