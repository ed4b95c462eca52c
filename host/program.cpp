/*
 * Turns a command line into one run of an emulated program and an exit status. RunProgram wraps
 * RunChecked, which parses the arguments, refuses contradictory options, reads the script, settles
 * where output goes, then builds the machine and hands it to the headless or the window host.
 * Checks come before the machine exists, so a bad command line costs no run. The locals of
 * RunChecked are ordered for their destructors: the inspector reports first, then the platform is
 * detached, then the machine and its scratch drive go. Once they are gone, RunProgram checks that
 * standard output took what was written.
 */
#include "host/program.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/headless.h"
#include "host/host_keys.h"
#include "host/input_script.h"
#include "host/run_command.h"
#include "host/run_file.h"
#include "host/run_session.h"
#include "host/screenshot.h"
#include "host/window.h"
#include "machine/dos.h"
#include "machine/machine.h"
#include "platform/attach.h"

namespace host {

namespace {

// Joins the names with ", " for the help text and the unknown-profile message. The separator goes
// before a name unless the list is still empty, so there is none at either end.
std::string ProfileNames() {
    std::string names;
    for (const machine::Profile& p : machine::AllProfiles()) names += (names.empty() ? "" : ", ") + p.name;
    return names;
}

// For a command line that cannot be run: prints the reason and the usage line and returns
// EXIT_USAGE, so callers can write `return Refuse(...)`. The name is printed with "%.*s" because a
// string_view need not end in a null byte.
int Refuse(std::string_view name, const std::string& reason) {
    std::fprintf(stderr, "%.*s: %s\n%s\n", int(name.size()), name.data(), reason.c_str(),
                 UsageLine(name).c_str());
    return EXIT_USAGE;
}

// The detail of a failure that ended the program, beside the fixed message it left on its screen:
// which call, which handle or arguments, which driver status.
void PrintFailureDetail(std::string_view name) {
    // An empty detail prints nothing, so the callers below can call this after a run without first
    // asking whether it failed.
    std::string detail = platform::TakeFatalDetail();
    if (!detail.empty()) std::fprintf(stderr, "%.*s: %s\n", int(name.size()), name.data(), detail.c_str());
}

// Prints one line without the usage text and returns 1. Some callers want just the message: they
// ignore the result for notes, or replace it with EXIT_USAGE through a comma expression.
int Fail(std::string_view name, const std::string& reason) {
    std::fprintf(stderr, "%.*s: %s\n", int(name.size()), name.data(), reason.c_str());
    return 1;
}

// A script file, read to at most one byte past the limit (so /dev/zero is refused, not read).
// Empty with `error` set when it cannot be read.
std::string ReadScript(const std::filesystem::path& path, std::string& error) {
    std::error_code ignored;
    // Opening a directory for reading can succeed on some systems and fail later at the read, so
    // it is caught here with a message that says what is wrong.
    if (std::filesystem::is_directory(path, ignored)) {
        error = "the script " + path.string() + " is a directory";
        return {};
    }
    // Cleared first so that a value left by an earlier call is not taken for the reason the open
    // failed. It is saved right after the open, before later calls can change it.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    const int openError = in ? 0 : errno;
    std::string text;
    if (in) {
        // One byte of room beyond the limit is what tells "exactly at the limit" from "too long":
        // a file of MAX_SCRIPT_BYTES bytes yields that many, a longer one yields MAX_SCRIPT_BYTES
        // + 1 and is refused below. The second resize cuts the buffer to what was really read.
        text.resize(MAX_SCRIPT_BYTES + 1);
        in.read(text.data(), std::streamsize(text.size()));
        text.resize(size_t(in.gcount()));
    }
    // A file shorter than the buffer ends the read with both the fail and the end-of-file flag
    // set, which is the normal case. A failed stream without end of file means the open or the
    // read went wrong; the system's reason is added when the open gave one.
    if (!in && !in.eof()) {
        error = "cannot read the script " + path.string();
        if (openError != 0) error += std::string(": ") + std::strerror(openError);
    } else if (text.size() > MAX_SCRIPT_BYTES) {
        error =
            "the script " + path.string() + " is longer than " + std::to_string(MAX_SCRIPT_BYTES) + " bytes";
    }
    return error.empty() ? text : std::string();
}

// An argument that names an option: "--" and more, or a dash and a letter ("-1" stays a value).
bool IsOptionName(std::string_view argument) {
    // A bare "--" is not taken for an option name, and neither is a bare "-", which has no letter
    // after it. That is what lets "--trace -" pass "-" on as a value.
    if (argument.starts_with("--")) return argument.size() > 2;
    return argument.size() >= 2 && argument[0] == '-' &&
           std::isalpha(static_cast<unsigned char>(argument[1]));
}

// --trace, --trace-only and --break.
bool ParseInspectorOption(std::string_view option, std::string_view value, InspectorOptions& options,
                          std::string& error) {
    // The caller passes just these three names, so what is neither --trace nor --trace-only is
    // treated as --break. On a bad value the result is false and the parser called here has been
    // given `error` to fill.
    if (option == "--trace") {
        options.tracePath = value;
        return true;
    }
    if (option == "--trace-only") {
        auto filters = ParseTraceFilters(value, error);
        // A second --trace-only replaces the first list, while repeated --break options add up in
        // `breaks`.
        if (filters) options.traceOnly = std::move(*filters);
        return filters.has_value();
    }
    auto condition = ParseBreak(value, error);
    if (condition) options.breaks.push_back(*condition);
    return condition.has_value();
}

// "%g" drops trailing zeros, so a limit of 8.0 reads "8" and 2.5 reads "2.5"; std::to_string would
// print six decimals.
std::string FormatSpeed(double speed) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", speed);
    return text;
}

// Where a script's screenshot steps without a path are numbered: beside a script file; in the
// current directory for a script read from a device or pipe (/dev/stdin), named after it.
std::filesystem::path NumberedScriptPath(const std::filesystem::path& script) {
    // The error code overload keeps a failed lookup from throwing; such a path then counts as not
    // regular and is reduced to its last component, so "/dev/stdin" becomes "stdin".
    std::error_code ignored;
    return std::filesystem::is_regular_file(script, ignored) ? script : script.filename();
}

// Whether two outputs (or an output and the script) would be the same file.  Devices and FIFOs
// can take both (/dev/null twice); only a file one would replace counts.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    namespace fs = std::filesystem;
    // An option that was not given is an empty path and collides with nothing, which lets the
    // callers compare without checking first.
    if (a.empty() || b.empty()) return false;
    std::error_code error;
    for (const fs::path& p : {a, b})
        if (fs::exists(p, error) && !fs::is_regular_file(p, error)) return false;
    // Finds two names of one existing file, hard and symbolic links included. It cannot match a
    // file that does not exist yet, which is usual for an output, so the normalised paths are
    // compared next: "out.png" and "./out.png" become the same absolute path.
    if (fs::equivalent(a, b, error)) return true;
    std::error_code other;
    fs::path ca = fs::weakly_canonical(fs::absolute(a, error), error);
    fs::path cb = fs::weakly_canonical(fs::absolute(b, other), other);
    // If either path could not be resolved, the two count as different and the run is not refused
    // on a guess.
    return !error && !other && ca == cb;
}

// Outputs that would overwrite one another, or the script: the reason, or empty.
std::string CollidingOutputs(const CommandLine& line, const std::vector<ScriptStep>& steps) {
    // Compares the three paths of the command line first, then the paths in the script's steps.
    // The first collision found is the one returned, and the caller refuses the command line with
    // it.
    if (SameFile(line.record, line.screenshot))
        return "--record and --screenshot both name " + line.record.string() +
               "; each needs a file of its own";
    if (SameFile(line.record, line.script))
        return "--record " + line.record.string() + " would overwrite the script being replayed";
    if (SameFile(line.screenshot, line.script))
        return "--screenshot " + line.screenshot.string() + " would overwrite the script";
    for (const ScriptStep& step : steps) {
        // A screenshot step without a path gets a numbered name later, so there is nothing to
        // compare here. For a run file `steps` is empty and this loop does nothing.
        if (step.kind != StepKind::Screenshot || step.path.empty()) continue;
        const std::string where = line.script.string() + ": line " + std::to_string(step.line) + ": ";
        if (SameFile(step.path, line.script))
            return where + "the screenshot " + step.path + " would overwrite the script itself";
        if (SameFile(step.path, line.record))
            return where + "the screenshot " + step.path + " would overwrite the recording";
    }
    return {};
}

// Whether `path` is the file standard output goes to (/dev/stdout, or the file it was sent to).
bool IsStandardOutput(const std::filesystem::path& path) {
    // Compares device and inode instead of names, so "/dev/stdout" and the name of the file the
    // shell redirected to are both recognised. A path that does not exist yet makes stat fail and
    // is not standard output.
    struct stat out {
    }, named{};
    if (::fstat(STDOUT_FILENO, &out) != 0 || ::stat(path.c_str(), &named) != 0) return false;
    // A device such as /dev/null may take the picture and the text alike.
    if (S_ISCHR(out.st_mode) && !::isatty(STDOUT_FILENO)) return false;
    return out.st_dev == named.st_dev && out.st_ino == named.st_ino;
}

// While the end picture goes to standard output, everything else written there (the program's
// lines, notes) goes to standard error; the picture goes to the original output, kept aside.
class PictureOnStandardOutput {
  public:
    // Takes the path by reference because it may rewrite it: whoever opens the screenshot path
    // afterwards must use the changed value. If the picture goes elsewhere, nothing is touched and
    // kept_ stays -1.
    explicit PictureOnStandardOutput(std::filesystem::path& screenshot) {
        if (screenshot.empty() || !IsStandardOutput(screenshot)) return;
        // Text already buffered belongs to the original output; left in the buffers, it would come
        // out on standard error after the descriptors are switched.
        std::cout.flush();
        std::fflush(stdout);
        // Duplicates the original output to the lowest free descriptor from 3 up, clear of the
        // three standard ones, and marks it to be closed on exec.
        kept_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (kept_ < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return;
        // The picture's writer takes a path, not a descriptor, so the kept output is given a name:
        // descriptor 5 becomes "/dev/fd/5".
        screenshot = "/dev/fd/" + std::to_string(kept_);
    }
    ~PictureOnStandardOutput() {
        if (kept_ < 0) return;
        // The reverse of the constructor: what was buffered during the run must leave for standard
        // error before descriptor 1 is the original output again, or it would be mixed into the
        // picture.
        std::cout.flush();
        std::fflush(stdout);
        ::dup2(kept_, STDOUT_FILENO);
        ::close(kept_);
    }
    PictureOnStandardOutput(const PictureOnStandardOutput&) = delete;
    PictureOnStandardOutput& operator=(const PictureOnStandardOutput&) = delete;

  private:
    // The duplicate of the original standard output, owned by this object, or -1 when nothing was
    // redirected. Copying is deleted because two owners would close it twice.
    int kept_ = -1;
};

// Output that did not reach standard output (a full disk, /dev/full) is a failure: said on
// standard error, and the status is not 0.
int CheckStandardOutput(std::string_view name, int status) {
    // Cleared so that the reason printed below comes from these flushes and not from an unrelated
    // earlier call. It stays 0 when the loss happened earlier and was merely remembered by the
    // stream, and then no reason is added.
    errno = 0;
    std::cout.flush();
    // The flush catches text still in the buffers; ferror and the state of std::cout catch writes
    // that failed earlier in the run.
    bool lost = std::fflush(stdout) != 0 || std::ferror(stdout) || !std::cout;
    const int fault = errno;
    if (!lost) return status;
    // The loss is reported once: with the flags left set, another check would find the same
    // failure again.
    std::clearerr(stdout);
    std::cout.clear();
    std::string reason = "cannot write the standard output";
    if (fault != 0) reason += std::string(": ") + std::strerror(fault);
    std::fprintf(stderr, "%.*s: %s\n", int(name.size()), name.data(), reason.c_str());
    // A status that already tells of a failure is kept: 0 becomes 1, but 3 for a stopped program
    // stays 3.
    return status == 0 ? 1 : status;
}

void SayStopped(std::string_view name, const std::string& cause) {
    std::fprintf(stderr, "%.*s: the program did not end after %s; it was stopped\n", int(name.size()),
                 name.data(), cause.c_str());
}

// Declared ahead because RunProgram, which calls it, is defined before its body.
int RunChecked(int argc, char** argv, std::string_view name, void (*program)(), void (*reset)(),
               std::string_view description);

} // namespace

std::string UsageLine(std::string_view name) {
    // Written by hand: an option added to ParseCommandLine has to be added here and in HelpText as
    // well. Refuse prints this line below its reason.
    return "usage: " + std::string(name) +
           " [--profile NAME] [--headless] [--script PATH [--window]] [--screenshot PATH] [--scale N]"
           " [--fullscreen] [--square-pixels] [--mouse absolute|relative] [--mouse-speed N] [--drive DIR]"
           " [--record PATH] [--resume RUN] [--max-wait N] [--version] [--trace FILE] [--trace-only LIST]"
           " [--stats] [--break WHERE]... [--help]";
}

// The limits, the profile names and the host keys are inserted from the values the code uses, so
// they follow a change there. Defaults written as plain text, such as "svga", have to be kept in
// step by hand.
std::string HelpText(std::string_view name, std::string_view description) {
    return (description.empty() ? std::string() : std::string(description) + "\n\n") + UsageLine(name) +
           "\n\n"
           "  --profile NAME        machine to emulate: " +
           ProfileNames() +
           " (default svga)\n"
           "  --headless            run without a window (input ends at once: the program sees ESC)\n"
           "  --script PATH         run headless, with input from the script PATH (implies --headless);\n"
           "                        a screenshot step without a path writes SCRIPT-N.png beside it\n"
           "  --window              with --script: replay it in the window at the display rate, then\n"
           "                        keep the window open until it is closed\n"
           "  --screenshot PATH     save a PNG of the screen at the end: when the input ends (headless),\n"
           "                        when the window is closed, or when the program ends (then the\n"
           "                        last graphics screen unless the program printed a message)\n"
           "  --scale N             window pixels per screen pixel, 1 to " +
           std::to_string(MAX_SCALE) +
           " (default 2 for 320-wide screens, else 1;\n"
           "                        reduced to fit the display)\n"
           "  --fullscreen          start fullscreen (Alt+Enter switches)\n"
           "  --square-pixels       show 200- and 400-line screens with square pixels, not at 4:3\n"
           "  --mouse absolute|relative\n"
           "                        absolute: the pointer follows the host pointer (default);\n"
           "                        relative: the mouse is captured and moves in mickeys\n"
           "  --mouse-speed N       with --mouse relative: mickeys per host pixel, on both axes, up to " +
           FormatSpeed(MAX_MOUSE_SPEED) +
           "\n"
           "                        (default: one screen pixel per host pixel at the driver's speed)\n"
           "  --drive DIR           directory that the program's files live in (default: current)\n"
           "  --record PATH         keep the window session: as a run file when PATH ends in .run\n"
           "                        (it replays step for step), else as an input script; a headless\n"
           "                        run with --script or --resume is kept as a run file\n"
           "  --resume RUN          bring back the run file RUN, checked step by step, and carry on\n"
           "                        from its end: live in the window, or with --script's steps\n"
           "                        (a run file given to --script is replayed and checked)\n"
           "  --max-wait N          let a script's waits add up to N polls (default " +
           std::to_string(MAX_SCRIPT_WAIT_POLLS) +
           ")\n"
           "  --version             show the program's name, version and build\n"
           "  --trace FILE          write one line per request to the PC into FILE (- for standard error)\n"
           "  --trace-only LIST     trace only these interrupts and functions, in hex: "
           "67h,10h:4F05h,21h:3Fh\n"
           "  --stats               at the end, print the requests per function, bank switches, EMS maps\n"
           "                        and moves and bytes moved on standard error\n"
           "  --break WHERE         pause before a request (67h:44h) or after a write to a range\n"
           "                        (write:A000:0000+100); may be given more than once.  In the window\n"
           "                        the host keys go on; headless, commands are read from standard input\n"
           "                        when it is a terminal, else each stop is printed and the run goes on\n"
           "  --help                show this text\n\n"
           "Host keys in the window (they never reach the program):\n" +
           HostKeyLines() +
           "\nExit status: 0 at a normal end, 1 when the program ends on a failure (its message is\n"
           "printed) or the host fails, 2 for a bad command line or a run file that is refused or\n"
           "does not replay, 3 when it had to be stopped after Ctrl+Q, the close button, SIGINT or\n"
           "SIGTERM, 4 when it had to be stopped because it did not end after its input ran out.\n";
}

std::string VersionText(std::string_view name) {
#ifndef DOSDESK_VERSION_TEXT
// The build may define both macros; without them the program still compiles and reports "unknown"
// and no commit line.
#define DOSDESK_VERSION_TEXT "unknown"
#endif
#ifndef DOSDESK_COMMIT
#define DOSDESK_COMMIT ""
#endif
    std::string text = std::string(name) + " (dosdesk) " + DOSDESK_VERSION_TEXT + "\n";
    if (std::string_view commit = DOSDESK_COMMIT; !commit.empty())
        text += "built from commit " + std::string(commit) + "\n";
    return text;
}

// Reads the arguments from left to right and stops at the first bad one, returning nothing with
// `error` set. It judges each option by itself; whether options go together is left to RunChecked,
// except that a script implies headless.
std::optional<CommandLine> ParseCommandLine(std::span<const char* const> arguments, std::string& error) {
    CommandLine line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        std::string_view option = argument;
        std::optional<std::string_view> inlineValue;
        // Splits at the first "=" and just for names with two dashes: "--script=a=b" gives the
        // value "a=b", while "-h=x" stays whole and is refused as unknown.
        if (auto equals = argument.find('=');
            argument.starts_with("--") && equals != std::string_view::npos) {
            option = argument.substr(0, equals);
            inlineValue = argument.substr(equals + 1);
        }
        // An empty value is refused in both forms: --script "" is no script, as --script= is.
        auto value = [&]() -> std::optional<std::string_view> {
            std::optional<std::string_view> v = inlineValue;
            if (!v && i + 1 < arguments.size()) {
                // "--screenshot --headless" lost its value, rather than naming a file "--headless".
                if (std::string_view next = arguments[i + 1]; IsOptionName(next)) {
                    error = "option " + std::string(option) + " needs a value, not the option " +
                            std::string(next) + " (write " + std::string(option) + "=" + std::string(next) +
                            " if that is the value)";
                    return std::nullopt;
                }
                // Takes the next argument and moves the loop past it, so this must be called once
                // per option; a second call would swallow another argument.
                v = std::string_view(arguments[++i]);
            }
            if (!v || v->empty()) {
                error = "option " + std::string(option) + " needs a value";
                return std::nullopt;
            }
            return v;
        };
        // For options without a value: "--headless=1" is refused instead of having its value
        // silently dropped.
        auto flag = [&]() {
            if (inlineValue) error = "option " + std::string(option) + " takes no value";
            return !inlineValue;
        };
        if (option == "--help" || option == "-h") {
            if (!flag()) return std::nullopt;
            line.help = true;
        } else if (option == "--version") {
            if (!flag()) return std::nullopt;
            line.version = true;
        } else if (option == "--headless") {
            if (!flag()) return std::nullopt;
            line.headless = true;
        } else if (option == "--window") {
            if (!flag()) return std::nullopt;
            line.window = true;
        } else if (option == "--fullscreen") {
            if (!flag()) return std::nullopt;
            line.fullscreen = true;
        } else if (option == "--square-pixels") {
            if (!flag()) return std::nullopt;
            line.squarePixels = true;
        } else if (option == "--profile" || option == "--script" || option == "--screenshot" ||
                   option == "--drive" || option == "--record" || option == "--scale" ||
                   option == "--mouse" || option == "--mouse-speed" || option == "--max-wait" ||
                   option == "--resume") {
            auto v = value();
            if (!v) return std::nullopt;
            // The comma keeps both assignments under the one `if`; profileGiven tells a profile
            // that was asked for from the default one.
            if (option == "--profile") line.profile = *v, line.profileGiven = true;
            if (option == "--resume") line.resume = *v;
            if (option == "--script") line.script = *v;
            if (option == "--screenshot") line.screenshot = *v;
            if (option == "--drive") line.drive = *v;
            if (option == "--record") line.record = *v;
            if (option == "--scale") {
                int scale = 0;
                // from_chars stops at the first character it cannot use, so `end` must reach the
                // end of the text: "2x" parses as 2 but leaves "x" over and is refused. Blanks and
                // a leading "+" are refused too. The same test guards the numbers below.
                auto [end, status] = std::from_chars(v->data(), v->data() + v->size(), scale);
                if (status != std::errc() || end != v->data() + v->size() || scale < 1 || scale > MAX_SCALE) {
                    error = "--scale must be a whole number from 1 to " + std::to_string(MAX_SCALE) +
                            ", not \"" + std::string(*v) + "\"";
                    return std::nullopt;
                }
                line.scale = scale;
            }
            if (option == "--max-wait") {
                uint64_t polls = 0;
                // Parsed as unsigned, so "-5" is refused, as is a number too large for 64 bits. 0
                // is accepted.
                auto [end, status] = std::from_chars(v->data(), v->data() + v->size(), polls);
                if (status != std::errc() || end != v->data() + v->size()) {
                    error = "--max-wait must be a whole number of polls, not \"" + std::string(*v) + "\"";
                    return std::nullopt;
                }
                line.maxWait = polls;
            }
            if (option == "--mouse-speed") {
                double speed = 0;
                auto [end, status] = std::from_chars(v->data(), v->data() + v->size(), speed);
                // Written as !(speed > 0) and not speed <= 0 because from_chars also reads "nan",
                // for which both comparisons are false. "inf" fails against the upper limit.
                if (status != std::errc() || end != v->data() + v->size() || !(speed > 0) ||
                    speed > MAX_MOUSE_SPEED) {
                    error = "--mouse-speed must be a number of mickeys per host pixel above 0 and up to " +
                            FormatSpeed(MAX_MOUSE_SPEED) + ", not \"" + std::string(*v) + "\"";
                    return std::nullopt;
                }
                line.mouseSpeed = speed;
            }
            if (option == "--mouse") {
                if (*v == "absolute")
                    line.mouse = MouseMode::Absolute;
                else if (*v == "relative")
                    line.mouse = MouseMode::Relative;
                else {
                    error = "--mouse must be absolute or relative, not \"" + std::string(*v) + "\"";
                    return std::nullopt;
                }
            }
        } else if (option == "--stats") {
            if (!flag()) return std::nullopt;
            line.inspector.stats = true;
        } else if (option == "--trace" || option == "--trace-only" || option == "--break") {
            auto v = value();
            if (!v || !ParseInspectorOption(option, *v, line.inspector, error)) return std::nullopt;
        } else if (argument.starts_with("-")) {
            error = "unknown option " + std::string(option);
            return std::nullopt;
        } else {
            error = "unexpected argument \"" + std::string(argument) + "\"";
            return std::nullopt;
        }
    }
    // Done after the loop so that the order of --script and --window does not matter. With
    // --window, headless stays as given, which lets RunChecked notice that both were asked for.
    if (!line.script.empty() && !line.window) line.headless = true;
    return line;
}

namespace {

// The inspector for one run: a pause handler for the host, and the summary at the end.
struct InspectorRun {
    Inspector inspector;
    bool stats;
    InspectorRun(machine::Machine& pc, const InspectorOptions& options, bool headless)
        : inspector(pc, options), stats(options.stats) {
        // Headless, a person at a terminal can type commands, and with input from a file or pipe
        // the stops are printed and the run goes on. For a window no handler is set here; the
        // inspector itself is passed to RunWindow.
        if (headless) inspector.onPause = isatty(STDIN_FILENO) ? TerminalPause : PrintStop;
    }
    // Runs when the run is left by a return or an exception, while the machine is still alive. The
    // trace is flushed first so that with "--trace -" its lines come before the summary on
    // standard error.
    ~InspectorRun() {
        inspector.flush();
        if (stats) std::fputs(inspector.statsText().c_str(), stderr);
    }
};

} // namespace

// Exceptions thrown before RunChecked reaches its own try block, or while its locals there are set
// up, end here as a message and status 1. Standard output is checked last, when
// PictureOnStandardOutput has been destroyed and descriptor 1 is the original output again.
int RunProgram(int argc, char** argv, std::string_view name, void (*program)(), void (*reset)(),
               std::string_view description) {
    int status = 1;
    try {
        status = RunChecked(argc, argv, name, program, reset, description);
    } catch (const std::bad_alloc&) {
        status = Fail(name, "out of memory");
    } catch (const std::exception& e) {
        status = Fail(name, e.what());
    }
    return CheckStandardOutput(name, status);
}

namespace {

// Works in stages: parse, refuse what does not fit together, read the script, prepare the outputs,
// then build the machine and run it. Refusals return EXIT_USAGE and failures of the host 1;
// otherwise the status comes from the host that ran the program.
int RunChecked(int argc, char** argv, std::string_view name, void (*program)(), void (*reset)(),
               std::string_view description) {
    // A file size limit makes a write fail (and say so) rather than end the process unseen.
    std::signal(SIGXFSZ, SIG_IGN);
    // Skips the program's name, and copes with an argc of 0, where there is no name to skip.
    std::vector<const char*> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::string error;
    std::optional<CommandLine> parsed = ParseCommandLine(arguments, error);
    if (!parsed) return Refuse(name, error);
    CommandLine& line = *parsed;
    // Answered before the checks on how options combine, so --help works beside options that would
    // be refused. A command line that does not parse has already been refused above.
    if (line.help) {
        std::fputs(HelpText(name, description).c_str(), stdout);
        return 0;
    }
    if (line.version) {
        std::fputs(VersionText(name).c_str(), stdout);
        return 0;
    }
    std::optional<machine::Profile> profile = machine::FindProfile(line.profile);
    if (!profile) return Refuse(name, "unknown profile \"" + line.profile + "\" (" + ProfileNames() + ")");
    std::error_code ignored;
    if (!std::filesystem::is_directory(line.drive, ignored))
        return Refuse(name, "--drive " + line.drive.string() + " is not a directory");
    if (line.window && line.headless)
        return Refuse(name, "--window replays a script in the window; it cannot be used with --headless");
    if (line.window && line.script.empty()) return Refuse(name, "--window needs a --script to replay");
    // Window options are refused here and not ignored. For scale and mouse speed 0 means "not
    // given", which works because the parser accepts no 0 for either.
    if (line.headless) {
        const char* why = "; there is none with --headless or --script";
        if (line.scale != 0) return Refuse(name, std::string("--scale sets the size of the window") + why);
        if (line.fullscreen)
            return Refuse(name, std::string("--fullscreen shows the window fullscreen") + why);
        if (line.squarePixels)
            return Refuse(name, std::string("--square-pixels shapes the window's picture") + why);
        if (line.mouseSpeed != 0)
            return Refuse(name, std::string("--mouse-speed sets the window's mouse") + why);
    }
    if (line.mouseSpeed != 0 && line.mouse != MouseMode::Relative)
        return Refuse(name, "--mouse-speed sets the speed of the captured mouse; it needs --mouse relative");
    if (!line.inspector.traceOnly.empty() && line.inspector.tracePath.empty())
        return Refuse(name, "--trace-only narrows a trace; it needs --trace FILE");
    const char* unwatchedRun =
        "--trace, --stats and --break watch a run in the window or a headless script; a "
        "headless run kept in or brought back from a run file is not watched yet";
    if (line.inspector.any() && line.headless && (!line.resume.empty() || !line.record.empty()))
        return Refuse(name, unwatchedRun);
    if (line.headless && !line.record.empty() && line.script.empty() && line.resume.empty())
        return Refuse(name, "--record records a window session, or a headless run's --script or --resume; "
                            "--headless alone has no input to record");
    std::string script;
    // Filled just for an input script. For a run file it stays empty, and the text in `script` is
    // what later code works from.
    std::vector<ScriptStep> steps;
    if (!line.script.empty()) {
        std::string error;
        std::string text;
        // Caught here and not by the outer handlers so that the message can name the script: a
        // ScriptError is a refusal with status 2, running out of memory a failure with status 1.
        try {
            text = ReadScript(line.script, error);
            if (error.empty() && !IsRunFile(text)) steps = ParseScript(text, line.maxWait);
        } catch (const ScriptError& e) {
            return Refuse(name, line.script.string() + ": " + e.what());
        } catch (const std::bad_alloc&) {
            return Fail(name, "not enough memory to read the script " + line.script.string());
        }
        if (!error.empty()) return Refuse(name, error);
        script = std::move(text);
    }
    // A run file replayed headless runs on a machine of its own, which the inspector would not see.
    if (line.inspector.any() && line.headless && IsRunFile(script)) return Refuse(name, unwatchedRun);
    if (std::string collision = CollidingOutputs(line, steps); !collision.empty())
        return Refuse(name, collision);
    // Must come after the collision check, which needs the path as the user gave it: from here on
    // line.screenshot may name a kept descriptor. It lives until RunChecked returns, so text
    // printed during the run stays out of the picture.
    PictureOnStandardOutput pictureOnOutput(line.screenshot);
    // A picture that could not be written is found now, not after the whole run.
    if (!line.screenshot.empty()) CheckPngTarget(line.screenshot);

    // `reset` may be null; the wrapper gives both hosts something they can call without asking.
    auto resetState = [reset] {
        if (reset) reset();
    };
    // A run resumed in the window: checked now, worked on a scratch drive of its own.
    std::optional<Run> resume;
    // Covers --resume and a run file given to --script with --window. Headless runs leave `resume`
    // empty and are handled by RunHeadlessWithRunFile below.
    if (!line.headless && (!line.resume.empty() || IsRunFile(script))) {
        std::string error;
        resume = RunToResume(line, script, name, error);
        // The error is tested before `resume` is used. The comma prints the message through Fail
        // but returns EXIT_USAGE, the status for a run file that is refused or does not replay,
        // without the usage line.
        if (!error.empty()) return Fail(name, error), EXIT_USAGE;
        // The run's own profile replaces the one looked up from the command line, because its
        // steps were recorded on that machine.
        profile = machine::FindProfile(resume->profile);
        if (!profile)
            return Fail(name, "the run's profile \"" + resume->profile + "\" is unknown"), EXIT_USAGE;
    }
    RemoveRestartFiles(); // read: a restarted run's files are not needed any more
    try {
        // Declared before the machine so that it is destroyed after it: with a resumed run the
        // machine's drive is the directory this object provides. Without one it stays null and the
        // machine works on --drive itself.
        std::unique_ptr<ScratchDrive> scratch;
        if (resume) {
            scratch = std::make_unique<ScratchDrive>(*resume, line.drive);
            for (const std::string& change : scratch->driveChanges())
                Fail(name, "note: " + change + "; the run goes on from its own copy");
        }
        // The three objects from here on depend on their order. Destruction runs backwards: the
        // inspector writes its trace and statistics, the platform is detached, and then the
        // machine goes.
        machine::Machine pc(*profile, scratch ? scratch->path() : line.drive);
        struct DetachAtEnd {
            ~DetachAtEnd() { platform::Detach(); }
        } detach;
        std::optional<InspectorRun> inspector;
        // Built just when asked for, so a run without these options has no inspector. It has to
        // exist before the program starts, or the first requests would be missed.
        if (line.inspector.any()) inspector.emplace(pc, line.inspector, line.headless);
        if (line.headless) {
            // A value means the run was done there, from or into a run file, and is its status;
            // otherwise the plain headless run below goes ahead.
            if (std::optional<int> status = RunHeadlessWithRunFile(line, script, name, program, reset))
                return *status;
            HeadlessOptions options;
            options.finalScreenshotPath = line.screenshot;
            options.echo = true;
            // Without its extension the script's path is the stem for numbered pictures:
            // "demo.txt" gives "demo", which the help text shows as SCRIPT-N.png.
            if (!line.script.empty())
                options.numberedScreenshotStem = NumberedScriptPath(line.script).replace_extension();
            options.maxWaitPolls = line.maxWait;
            options.programName = std::string(name);
            options.ownsProcess = true;
            HeadlessResult result = RunHeadless(pc, script, program, resetState, options);
            // Follows the run directly, so the detail of a failure is printed before the note on
            // how the program was stopped. At most one of the two notes below appears; a stop from
            // outside goes before an ignored end of input.
            PrintFailureDetail(name);
            if (!result.stoppedBy.empty())
                SayStopped(name, result.stoppedBy);
            else if (result.forcedEnd)
                std::fprintf(stderr, "%.*s: %s\n", int(name.size()), name.data(),
                             InputIgnoredMessage(result.buttonsHeld).c_str());
            return result.exitCode;
        }
        WindowOptions options;
        options.title = std::string(name);
        options.scale = line.scale;
        options.fullscreen = line.fullscreen;
        options.aspect = line.squarePixels ? PixelAspect::Square : PixelAspect::Monitor;
        options.mouseSpeed = line.mouseSpeed;
        // Points into the local `resume`, as `scratch` and `inspector` point to other locals here;
        // they outlive the call to RunWindow.
        options.resume = resume ? &*resume : nullptr;
        // Gets the raw arguments and not the parsed line.
        options.restartFrom = RestartFromStep(argc, argv, name);
        options.scratch = scratch.get();
        // A run file is not passed as a script: it has already been turned into `resume`. `steps`
        // is moved out here and not used again.
        if (!line.script.empty() && !IsRunFile(script)) {
            options.script = std::move(steps);
            options.scriptPath = NumberedScriptPath(line.script);
        }
        options.relativeMouse = line.mouse == MouseMode::Relative;
        options.screenshotPath = line.screenshot;
        options.recordPath = line.record;
        options.screenshotPrefix = std::string(name);
        options.ownsProcess = true;
        if (inspector) options.inspector = &inspector->inspector;
        WindowResult result = RunWindow(pc, program, resetState, options);
        PrintFailureDetail(name);
        if (!result.stoppedBy.empty()) SayStopped(name, result.stoppedBy);
        // A window that did not open is a failure of the host, status 1, and the message offers
        // the headless ways to run.
        if (!result.opened)
            return Fail(name, "cannot open a window: " + result.error +
                                  ". Without a display, run it headless: " + std::string(name) +
                                  " --headless, or " + std::string(name) + " --script PATH");
        // These messages are printed but leave the status alone, as Fail's result is ignored. A
        // recording that could not be kept does replace the program's own status with 1.
        for (const std::string& message : result.driveMessages) Fail(name, message);
        if (!result.recordError.empty()) return Fail(name, result.recordError);
        return result.exitCode;
    } catch (const std::bad_alloc&) {
        // By the time a handler runs, the objects of the try block are gone, so the inspector's
        // trace and summary have been written before this message.
        return Fail(name, "out of memory");
    } catch (const std::exception& e) {
        return Fail(name, e.what());
    }
}

} // namespace

} // namespace host
