// Running shell commands and built programs from tests: the tree's own files as a user meets them.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace usage_test {

struct CommandResult {
    int status = -1;    // the exit status; -1 when the command did not exit normally
    std::string output; // standard output and standard error, interleaved
};

// Quotes `text` as one word for bash.
inline std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs `command` with bash in `directory`, without a display (a command that would open a window
// fails at once instead), after the assignments in `environment` ("NAME=value ...", quoted).
inline CommandResult RunShell(const std::string& command, const std::filesystem::path& directory,
                              const std::string& environment = "") {
    std::filesystem::path log =
        std::filesystem::temp_directory_path() / ("dosdesk-usage-" + std::to_string(::getpid()) + ".log");
    std::string line = "cd " + ShellQuote(directory.string()) +
                       " && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + environment +
                       " bash -c " + ShellQuote(command) + " </dev/null >" + ShellQuote(log.string()) +
                       " 2>&1";
    int raw = std::system(line.c_str());
    CommandResult result;
    if (raw != -1 && WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
    std::ifstream in(log);
    std::ostringstream text;
    text << in.rdbuf();
    result.output = text.str();
    std::error_code ignored;
    std::filesystem::remove(log, ignored);
    return result;
}

// The source tree (set by CTest), or empty.
inline std::filesystem::path SourceDirectory() {
    const char* source = std::getenv("DOSDESK_SOURCE_DIR");
    return source ? std::filesystem::path(source) : std::filesystem::path();
}

// A fresh temporary directory, removed with the object.
struct TemporaryDirectory {
    std::filesystem::path path;
    TemporaryDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "dosdesk-usage-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary directory");
        path = pattern;
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
};

// The words of `text`, split at blanks and line breaks.
inline std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text + " ") {
        if (c == ' ' || c == '\n' || c == '\t') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

// The texts between pairs of double quotes.
inline std::vector<std::string> QuotedTexts(const std::string& text) {
    std::vector<std::string> texts;
    for (size_t open = text.find('"'); open != std::string::npos; open = text.find('"', open)) {
        size_t close = text.find('"', open + 1);
        if (close == std::string::npos) break;
        if (close > open + 1) texts.push_back(text.substr(open + 1, close - open - 1));
        open = close + 1;
    }
    return texts;
}

} // namespace usage_test
