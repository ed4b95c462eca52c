// The command line's run files: --resume RUN, a run file given to --script, and --record in a
// headless run.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/program.h"
#include "host/run_file.h"

namespace host {

// Reads a run file (at most MAX_RUN_FILE_BYTES); throws RunFileError for a malformed one and
// std::runtime_error when it cannot be read.
Run ReadRunFile(const std::filesystem::path& path);

// Whether this command line is a headless run that involves a run file (one to resume or replay,
// or one to record); the exit status of it then.  `script` is the script's text (empty for none).
// Messages go to standard error under `name`.
std::optional<int> RunHeadlessWithRunFile(const CommandLine& line, std::string_view script,
                                          std::string_view name, void (*program)(), void (*reset)());

// The run a command line resumes (--resume, or a run file given to --script), checked against the
// program and the profile asked: nullopt with `error` set (for a status 2) when it cannot be.
std::optional<Run> RunToResume(const CommandLine& line, std::string_view script, std::string_view name,
                               std::string& error);

} // namespace host

namespace host {

// What the window calls to go on from an earlier step of its run: the program started anew (the
// same command line) resuming `cut`, with `script` (the input given there) to follow.  Returns
// only when that cannot be done (having said why on standard error).
std::function<void(const Run&, const std::string&)> RestartFromStep(int argc, char** argv,
                                                                    std::string_view name);

// A restarted run's files (see RestartFromStep) are removed once they have been read.
void RemoveRestartFiles();

} // namespace host
