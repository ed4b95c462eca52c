/*
 * Keeps a live session on disk while it is played. SessionRecording hands each step to the script
 * recorder, when there is one, and input steps also to the live run. A script grows step by step,
 * but a run file is written only by finish(), which must therefore come last.
 */
#include "host/recording.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "host/settling.h"

namespace host {

ScriptFileRecorder::ScriptFileRecorder(const std::filesystem::path& path)
    : path_(path), lines_(STEP_CAP_POLLS) {
    // Cleared first so that an older failure is not reported as the reason for this one.
    errno = 0;
    out_.open(path);
    if (!out_) {
        std::string text = "cannot write the recording " + path.string();
        if (errno != 0) text += std::string(": ") + std::strerror(errno);
        throw std::runtime_error(text);
    }
    out_ << "# input script recorded by the window host\n";
    out_.flush();
}

void ScriptFileRecorder::step(const ScriptStep& step, uint64_t poll, bool settled) {
    // A failed stream stays failed, so nothing is written after a lost line.
    if (!out_) return;
    out_ << lines_.record(step, poll, settled);
    out_.flush();
}

std::string ScriptFileRecorder::error() {
    // Closing writes out what is still buffered and can itself fail, so the stream is tested
    // afterwards.
    if (out_) out_.close();
    return out_ ? "" : "cannot write the recording " + path_.string() + ": it is incomplete";
}

SessionRecording::SessionRecording(const std::filesystem::path& path, LiveRun& run) : path_(path), run_(run) {
    if (!path.empty() && !recordsRun()) script_.emplace(path);
}

void SessionRecording::step(const ScriptStep& step, uint64_t poll, bool settled) {
    if (script_) script_->step(step, poll, settled);
    // These three kinds go to the script only.
    if (step.kind != StepKind::Screenshot && step.kind != StepKind::Wait && step.kind != StepKind::End)
        run_.step(step, poll);
}

std::string SessionRecording::finish(uint64_t poll) {
    if (!recordsRun()) return script_ ? script_->error() : "";
    try {
        WriteRun(run_.finalRun(poll), path_);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

std::filesystem::path FirstFreeNumbered(const std::string& prefix, std::string_view extension) {
    for (int n = 1;; ++n) {
        std::filesystem::path candidate = prefix + "-" + std::to_string(n) + std::string(extension);
        std::error_code error;
        if (!std::filesystem::exists(candidate, error)) return candidate;
    }
}

} // namespace host
