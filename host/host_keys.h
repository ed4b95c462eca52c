// The keys the window host keeps for itself (they never reach the program), listed once for
// --help, the README and the window title.
#pragma once

#include <string>

namespace host {

struct HostKey {
    const char* keys;
    const char* action;
    const char* brief; // for the window title
};

inline constexpr HostKey HOST_KEYS[] = {
    {"Alt+Enter", "switch between the window and fullscreen", "fullscreen"},
    {"Ctrl+F10", "release the captured mouse (--mouse relative), or capture it again", "release mouse"},
    {"F12", "save a screenshot as NAME-N.png in the current directory", "screenshot"},
    {"Ctrl+Q", "quit: end the program as closing the window does (ESC is typed)", "quit"},
};

// One line a key, indented, for --help.
inline std::string HostKeyLines() {
    std::string lines;
    for (const HostKey& key : HOST_KEYS) {
        std::string name = key.keys;
        lines += "  " + name + std::string(name.size() < 22 ? 22 - name.size() : 1, ' ') + key.action + "\n";
    }
    return lines;
}

// "Alt+Enter fullscreen, Ctrl+F10 release mouse, ...", for the title while the mouse is captured.
inline std::string HostKeySummary() {
    std::string summary;
    for (const HostKey& key : HOST_KEYS)
        summary += (summary.empty() ? "" : ", ") + std::string(key.keys) + " " + key.brief;
    return summary;
}

} // namespace host
