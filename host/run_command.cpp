#include "host/run_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "host/run_headless.h"
#include "host/run_session.h"

namespace host {

Run ReadRunFile(const std::filesystem::path& path) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored))
        throw std::runtime_error("the run " + path.string() + " is a directory");
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the run " + path.string() + ": " + std::strerror(errno));
    std::string text(MAX_RUN_FILE_BYTES + 1, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    if (!in && !in.eof()) throw std::runtime_error("cannot read the run " + path.string());
    text.resize(size_t(in.gcount()));
    return ParseRun(text);
}

std::optional<Run> RunToResume(const CommandLine& line, std::string_view script, std::string_view name,
                               std::string& error) {
    std::filesystem::path path = line.resume;
    std::optional<Run> run;
    try {
        if (!line.resume.empty()) {
            run = ReadRunFile(line.resume);
        } else if (IsRunFile(script)) {
            path = line.script;
            run = ParseRun(script);
        } else {
            return std::nullopt;
        }
    } catch (const RunFileError& e) {
        error = path.string() + ": " + e.what();
        return std::nullopt;
    } catch (const std::exception& e) {
        error = e.what();
        return std::nullopt;
    }
    if (run->program != name) {
        error = path.string() + " is a run of " + run->program + ", not of " + std::string(name);
        return std::nullopt;
    }
    if (line.profileGiven && line.profile != run->profile) {
        error = path.string() + " was run on the profile " + run->profile + ", not " + line.profile +
                " (leave out --profile to take the run's)";
        return std::nullopt;
    }
    return run;
}

std::optional<int> RunHeadlessWithRunFile(const CommandLine& line, std::string_view script,
                                          std::string_view name, void (*program)(), void (*reset)()) {
    const bool runScript = IsRunFile(script);
    if (line.resume.empty() && !runScript && line.record.empty()) return std::nullopt;
    auto say = [name](const std::string& text) {
        std::fprintf(stderr, "%.*s: %s\n", int(name.size()), name.data(), text.c_str());
    };
    std::string error;
    std::optional<Run> run = RunToResume(line, script, name, error);
    if (!error.empty()) {
        say(error);
        return EXIT_USAGE;
    }
    RecordedRunOptions options;
    options.program = std::string(name);
    options.profile = line.profile;
    options.drive = line.drive;
    options.headless.finalScreenshotPath = line.screenshot;
    options.headless.echo = true;
    // With --resume the script holds the steps after the run's; a run given as the script is all.
    std::string_view after = runScript ? std::string_view() : script;
    if (!line.script.empty() && !runScript)
        options.headless.numberedScreenshotStem = std::filesystem::path(line.script).replace_extension();
    if (run) {
        ScratchDrive probe(*run, line.drive);
        for (const std::string& change : probe.driveChanges())
            say("note: " + change + "; the run goes on from its own copy");
    }
    try {
        RecordedRunResult result = RunRecorded(run ? &*run : nullptr, after, program, reset, options);
        for (const std::string& message : result.driveMessages) say(message);
        if (result.headless.forcedEnd) say("the program did not end after its input ended; it was stopped");
        if (!line.record.empty()) WriteRun(result.run, line.record);
        return result.headless.exitCode;
    } catch (const ReplayDiverged& e) {
        say((runScript ? line.script : line.resume).string() + ": " + e.what());
        return EXIT_USAGE;
    }
}

} // namespace host
