// The keys the window host keeps for itself (they never reach the program), listed once for
// --help, the README and the window title.
#pragma once

#include <string>

namespace host {

struct HostKey {
    const char* keys;
    const char* action;
};

inline constexpr HostKey HOST_KEYS[] = {
    {"F12", "save a screenshot as NAME-N.png in the current directory"},
    {"closing the window", "end the program as ESC does"},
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

} // namespace host
