// Recording a live session, shared by the hosts that take live input: the input script a session
// is written as (--record FILE), as a run file or an input script, and the numbered names its saved
// pictures and runs are given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "host/input_script.h"
#include "host/run_session.h"

namespace host {

// Writes a session as an input script, a step at a time (each line reaches the file at once, so
// a session that ends abruptly keeps what it did).  A write that fails (a full disk) stops the
// recording; what reached the file stays, and error() says so at the end.
class ScriptFileRecorder {
  public:
    // Throws std::runtime_error ("cannot write the recording PATH: WHY") when the file cannot be
    // made.
    explicit ScriptFileRecorder(const std::filesystem::path& path);
    // One step applied at `poll`; `settled`: the program had settled there (ScriptRecorder).
    void step(const ScriptStep& step, uint64_t poll, bool settled);
    // Closes the file: empty, or why the recording is incomplete.
    std::string error();

  private:
    std::filesystem::path path_;
    std::ofstream out_;
    ScriptRecorder lines_;
};

// What a live session keeps as it goes: every input step in its live run (for saving and rewinding
// it), and what --record asks for: a run file when the path ends in .run (the live run, written at
// the end), else an input script written a step at a time.
class SessionRecording {
  public:
    // `path` empty: nothing is recorded to a file.  Throws as ScriptFileRecorder does.
    SessionRecording(const std::filesystem::path& path, LiveRun& run);
    // A step applied at `poll`, just before it is delivered; `settled` as for ScriptRecorder.
    void step(const ScriptStep& step, uint64_t poll, bool settled);
    // The session's end (the program ended by itself at `poll`): writes the run file.  Empty, or
    // why the recording is missing or incomplete.
    std::string finish(uint64_t poll);

  private:
    bool recordsRun() const { return path_.extension() == ".run"; }

    std::filesystem::path path_;
    LiveRun& run_;
    std::optional<ScriptFileRecorder> script_;
};

// PREFIX-N.EXTENSION for the first N from 1 that no file has (`extension` with its dot), so that
// what the user saved before is never overwritten.
std::filesystem::path FirstFreeNumbered(const std::string& prefix, std::string_view extension);

} // namespace host
