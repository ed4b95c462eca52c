// The keys the window host keeps for itself (they never reach the program), listed once for
// --help, the README and the window title.
#pragma once

#include <iterator>
#include <string>

namespace host {

struct HostKey {
    const char* keys;
    const char* action;
};

inline constexpr HostKey HOST_KEYS[] = {
    {"Alt+Enter", "switch between the window and fullscreen"},
    {"Ctrl+F10", "release the captured mouse (--mouse relative), or capture it again"},
    {"F12", "save a screenshot as NAME-N.png in the current directory"},
    {"Shift+F12", "save the run so far as NAME-N.run (--resume brings it back)"},
    {"Ctrl+F11", "step back one input step (held: keeps stepping back); the program waits"},
    {"Ctrl+F12", "step forward again; new input at an earlier step goes on from there"},
    {"Ctrl+Q", "quit: end the program as closing the window does (ESC is typed; stopped half a second "
               "later if it keeps running)"},
};

// The same in a word or two each, in the same order, for the window title.
inline constexpr const char* HOST_KEY_BRIEFS[] = {"fullscreen", "release mouse", "screenshot", "save run",
                                                  "step back",  "step forward",  "quit"};
static_assert(std::size(HOST_KEY_BRIEFS) == std::size(HOST_KEYS));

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
    for (size_t i = 0; i < std::size(HOST_KEYS); ++i)
        summary += (summary.empty() ? "" : ", ") + std::string(HOST_KEYS[i].keys) + " " + HOST_KEY_BRIEFS[i];
    return summary;
}

} // namespace host
