// Recording a live session, shared by the hosts that take live input: the input script a session
// is written as (--record FILE), and the numbered names its saved pictures and runs are given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "host/input_script.h"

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

// PREFIX-N.EXTENSION for the first N from 1 that no file has (`extension` with its dot), so that
// what the user saved before is never overwritten.
std::filesystem::path FirstFreeNumbered(const std::string& prefix, std::string_view extension);

} // namespace host
