/*
 * Connects the command line to run files: it picks the run to go on from, runs the program
 * headless against it, and restarts the process at an earlier step. RunHeadlessWithRunFile gets
 * its run from RunToResume, which uses ReadRunFile for --resume and parses the script text
 * otherwise, then hands it to RunRecorded and writes the result when --record is given.
 * RestartFromStep hands its files to the new process on the command line, and their directory in
 * an environment variable, which RemoveRestartFiles later reads to clear them away.
 */
#include "host/run_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>
#include <vector>

#include "host/run_headless.h"
#include "host/run_session.h"

namespace host {

Run ReadRunFile(const std::filesystem::path& path) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored))
        throw std::runtime_error("the run " + path.string() + " is a directory");
    // A stream need not set errno, so it is cleared first to keep an older error out of the
    // message.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the run " + path.string() + ": " + std::strerror(errno));
    // One byte over the limit lets ParseRun see that a file is too long without reading the rest:
    // a file of exactly MAX_RUN_FILE_BYTES passes, a longer one fills the buffer and is refused
    // there.
    std::string text(MAX_RUN_FILE_BYTES + 1, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    // A file shorter than the buffer sets the fail bit along with the end-of-file bit, which is
    // the normal case; failure without end of file is a read error.
    if (!in && !in.eof()) throw std::runtime_error("cannot read the run " + path.string());
    text.resize(size_t(in.gcount()));
    return ParseRun(text);
}

// Nullopt has two meanings, told apart by `error`: text in it means a refusal, none means there is
// nothing to resume. `error` is not cleared here, so the caller must pass it empty.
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
        // RunFileError gives only the line and the reason, so the path is put in front; the errors
        // caught below already name it. It derives from std::runtime_error and so must be caught
        // first.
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
    // Nullopt tells the caller that no run file is involved and nothing has been run.
    if (line.resume.empty() && !runScript && line.record.empty()) return std::nullopt;
    auto say = [name](const std::string& text) {
        std::fprintf(stderr, "%.*s: %s\n", int(name.size()), name.data(), text.c_str());
    };
    std::string error;
    std::optional<Run> run = RunToResume(line, script, name, error);
    // An empty run without an error is the plain --record case and goes on below.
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
    options.headless.programName = std::string(name);
    options.headless.ownsProcess = true;
    options.headless.maxWaitPolls = line.maxWait;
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
        // The pointer looks into the local `run`, which lives until this function returns; nullptr
        // starts without an earlier run.
        RecordedRunResult result = RunRecorded(run ? &*run : nullptr, after, program, reset, options);
        for (const std::string& message : result.driveMessages) say(message);
        if (!result.headless.stoppedBy.empty())
            say("the program did not end after " + result.headless.stoppedBy + "; it was stopped");
        else if (result.headless.forcedEnd)
            say(InputIgnoredMessage(result.headless.buttonsHeld));
        // Reached only after RunRecorded returns, so a replay that diverges leaves no recording
        // behind.
        if (!line.record.empty()) WriteRun(result.run, line.record);
        return result.headless.exitCode;
    } catch (const ReplayDiverged& e) {
        say((runScript ? line.script : line.resume).string() + ": " + e.what());
        return EXIT_USAGE;
    }
}

} // namespace host

namespace host {

namespace {
constexpr const char* RESTART_DIRECTORY = "DOSDESK_RESTART_DIR";
}

std::function<void(const Run&, const std::string&)> RestartFromStep(int argc, char** argv,
                                                                    std::string_view name) {
    // Options that the restart supplies itself are dropped and the others kept in order: "--resume
    // a.run --drive=d --window" leaves "--drive=d".
    std::vector<std::string> kept;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--window") continue;
        if (a == "--resume" || a == "--script") {
            // The value is a separate word here and must go with its option.
            ++i;
            continue;
        }
        if (a.starts_with("--resume=") || a.starts_with("--script=")) continue;
        kept.emplace_back(a);
    }
    std::string program = argc > 0 ? argv[0] : std::string(name);
    // Everything is captured by value, since the window may call this long after RestartFromStep
    // has returned.
    return [kept, program, name = std::string(name)](const Run& cut, const std::string& script) {
        try {
            // mkdtemp writes the chosen name over the X's in place, so this must be a modifiable
            // string.
            std::string pattern =
                (std::filesystem::temp_directory_path() / "dosdesk-restart-XXXXXX").string();
            if (!::mkdtemp(pattern.data())) throw std::runtime_error(std::strerror(errno));
            std::filesystem::path directory = pattern;
            WriteRun(cut, directory / "run.run");
            {
                // The enclosing block closes the file before execv, which replaces the process
                // without running destructors.
                std::ofstream out(directory / "next.script");
                out << script;
                if (!out) throw std::runtime_error("cannot write " + (directory / "next.script").string());
            }
            std::vector<std::string> arguments = {program};
            arguments.insert(arguments.end(), kept.begin(), kept.end());
            for (std::string a :
                 {std::string("--resume"), (directory / "run.run").string(), std::string("--script"),
                  (directory / "next.script").string(), std::string("--window")})
                arguments.push_back(a);
            // The pointers are taken only once `arguments` is complete; a later push_back could
            // move the strings and leave them dangling.
            std::vector<char*> argv;
            for (std::string& a : arguments) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::setenv(RESTART_DIRECTORY, directory.c_str(), 1);
            // Buffered output would be lost when execv replaces the process.
            std::fflush(nullptr);
            ::execv("/proc/self/exe", argv.data());
            // execv returns only on failure; the catch below reports it and the present window
            // goes on.
            throw std::runtime_error(std::string("cannot start again: ") + std::strerror(errno));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: cannot go on from that step: %s\n", name.c_str(), e.what());
        }
    };
}

void RemoveRestartFiles() {
    const char* directory = std::getenv(RESTART_DIRECTORY);
    if (!directory) return;
    std::error_code ignored;
    std::filesystem::path path = directory;
    // The variable comes from the environment, so a directory is deleted only when its last
    // component has the prefix that RestartFromStep gives.
    if (path.filename().string().starts_with("dosdesk-restart-")) std::filesystem::remove_all(path, ignored);
    ::unsetenv(RESTART_DIRECTORY);
}

} // namespace host
