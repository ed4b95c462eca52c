/// \file
/// The command line shared by every program: which machine, which host, what to record.
///
///   NAME [--profile NAME] [--headless] [--script PATH [--window]] [--screenshot PATH] [--scale N]
///        [--fullscreen] [--square-pixels] [--mouse absolute|relative] [--mouse-speed N] [--drive DIR]
///        [--record PATH] [--resume RUN] [--max-wait N] [--version] [--help]
///
/// Values may also be given as --option=VALUE.  An unknown option or a bad value prints the reason
/// and a usage line on standard error and exits with status 2; otherwise the exit status is the
/// program's exit code (1 when the host itself fails: no display, the machine cannot boot, ...),
/// or EXIT_STOPPED (3) / EXIT_INPUT_IGNORED (4) when the host had to stop it (host/stopping.h).
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace host {

enum class MouseMode { Absolute, Relative };

struct CommandLine {
    std::string profile = "svga";
    std::filesystem::path script; // implies headless, unless `window`
    bool headless = false;
    bool window = false;              // --window: a script is replayed in the window
    std::filesystem::path screenshot; // taken at the end (see headless.h and window.h)
    int scale = 0;                    // 0: automatic
    bool fullscreen = false;
    bool squarePixels = false;
    MouseMode mouse = MouseMode::Absolute;
    double mouseSpeed = 0; // mickeys per host pixel; 0: one screen pixel per host pixel
    std::filesystem::path drive = ".";
    std::filesystem::path record; // a session kept: a run file (NAME.run, or headless), else a script
    std::filesystem::path resume; // a run file to bring back and carry on from
    bool profileGiven = false;    // --profile was given (a run's own profile is taken otherwise)
    uint64_t maxWait = 100000000; // polls a script's waits may add up to (MAX_SCRIPT_WAIT_POLLS)
    bool help = false;
    bool version = false;
};

constexpr int EXIT_USAGE = 2;
constexpr int MAX_SCALE = 8;
constexpr double MAX_MOUSE_SPEED = 100;

/// Parses the arguments after the program name; nothing, with `error` set, when they are bad.
/// Checks the form of values only (files and profiles are checked by RunProgram).
/// \param arguments the arguments without the program name (argv + 1).
/// \param error receives the reason when they are bad, e.g. "unknown option --colour".
/// \returns the options, or std::nullopt.
std::optional<CommandLine> ParseCommandLine(std::span<const char* const> arguments, std::string& error);

/// The one-line usage printed after a refused command line.
/// \param name the program's name, as it heads the line.
/// \returns "usage: NAME [--profile NAME] ..." without a line break.
std::string UsageLine(std::string_view name);
/// The --help text, which starts with the program's description (one line: what it does and
/// which keys it reads) when there is one.
/// \param name the program's name.
/// \param description the first line, or empty for none.
/// \returns the whole text, ending with a line break.
std::string HelpText(std::string_view name, std::string_view description = {});
/// The --version text: "NAME (dosdesk) VERSION" and, when known, the commit it was built from.
/// \param name the program's name.
/// \returns the text, each line ending with a line break.
std::string VersionText(std::string_view name);

/// Everything a program's main does: parses the command line, builds the machine, runs `program`
/// in the window host or headless (after `reset`, which sets the system's state "at load") and
/// returns the exit status.  `description` is the first line of --help.
/// \param argc, argv main's arguments.
/// \param name the program's name in messages, the window title and --help.
/// \param program the program: returns, or ends by platform::EndProgram.
/// \param reset called before the program starts on the new machine (desktop::ResetSystemState
///        for the system's programs); nullptr for none.
/// \param description the first line of --help.
/// \returns the exit status for main to return: see the file's note.
/// \see hello.cpp
int RunProgram(int argc, char** argv, std::string_view name, void (*program)(), void (*reset)() = nullptr,
               std::string_view description = {});

} // namespace host
