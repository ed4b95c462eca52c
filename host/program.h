/// \file
/// The command line shared by every program: which machine, which host, what to record.
///
///   NAME [--profile NAME] [--headless] [--script PATH [--window]] [--screenshot PATH] [--scale N]
///        [--fullscreen] [--square-pixels] [--mouse absolute|relative] [--mouse-speed N] [--drive DIR]
///        [--record PATH] [--help]
///
/// Values may also be given as --option=VALUE.  An unknown option or a bad value prints the reason
/// and a usage line on standard error and exits with status 2; otherwise the exit status is the
/// program's exit code (1 when the host itself fails: no display, the machine cannot boot, ...).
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
    std::filesystem::path record;
    bool help = false;
};

constexpr int EXIT_USAGE = 2;
constexpr int MAX_SCALE = 8;
constexpr double MAX_MOUSE_SPEED = 100;

/// Parses the arguments after the program name; nothing, with `error` set, when they are bad.
/// Checks the form of values only (files and profiles are checked by RunProgram).
std::optional<CommandLine> ParseCommandLine(std::span<const char* const> arguments, std::string& error);

///@{
/// The one-line usage and the --help text, which starts with the program's description (one line:
/// what it does and which keys it reads) when there is one.
std::string UsageLine(std::string_view name);
std::string HelpText(std::string_view name, std::string_view description = {});
///@}

/// Everything a program's main does: parses the command line, builds the machine, runs `program`
/// in the window host or headless (after `reset`, which sets the system's state "at load") and
/// returns the exit status.  `description` is the first line of --help.
int RunProgram(int argc, char** argv, std::string_view name, void (*program)(), void (*reset)() = nullptr,
               std::string_view description = {});

} // namespace host
