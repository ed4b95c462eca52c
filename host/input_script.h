// Input scripts: the steps a headless run replays and a window session records, the BIOS key codes
// they name, and the mapping of screen pixels to mouse driver units.  The format is described in
// host/headless.h.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// A malformed script: the 1-based line and what is wrong with it.  what() is "line N: REASON".
class ScriptError : public std::runtime_error {
  public:
    ScriptError(int64_t line, std::string reason);
    int64_t line() const { return line_; }
    const std::string& reason() const { return reason_; }

  private:
    int64_t line_;
    std::string reason_;
};

// A key press as the BIOS keyboard buffer holds it; extended keys have ASCII 0.
struct KeyCode {
    uint8_t ascii = 0;
    uint8_t scan = 0;
    bool operator==(const KeyCode&) const = default;
};
// A named key (ESC, TAB, ENTER, SPACE, BACKSPACE, HASH, UP, DOWN, LEFT, RIGHT, HOME, END, PGUP, PGDN,
// INS, DEL, F1..F12; any case) or a single printable character (US layout scan codes).
std::optional<KeyCode> KeyByName(std::string_view name);
// A printable ASCII character (20h..7Eh) as typed on a US keyboard.
std::optional<KeyCode> KeyForCharacter(char character);
// How a script writes `key`: its name, or the character itself; empty when it has neither.
std::string KeyScriptName(KeyCode key);

constexpr uint16_t BUTTON_LEFT = 1, BUTTON_RIGHT = 2, BUTTON_MIDDLE = 4;

enum class StepKind { Move, Mickeys, Press, Release, Key, Wait, Screenshot, End };

// One step of a script.  Compound lines (click, drag, type) become several steps of the same line.
struct ScriptStep {
    StepKind kind = StepKind::Wait;
    int64_t line = 0;
    int x = 0, y = 0;    // Move: pixel; Mickeys: motion
    uint16_t button = 0; // Press, Release: one BUTTON_ bit
    KeyCode key;         // Key
    int polls = 0;       // Wait
    std::string path;    // Screenshot: empty keeps it in memory only
    bool operator==(const ScriptStep&) const = default;
};

// Limits that keep a script from exhausting memory: its size in bytes, and the steps its lines make
// in all (drag, type and click lines make several).  A script past either is refused at the line
// that passes it.
constexpr size_t MAX_SCRIPT_BYTES = 8u << 20;
constexpr size_t MAX_SCRIPT_STEPS = 1000000;
// The polls a script's `wait` lines may add up to, unless raised (--max-wait): a run of tens of
// seconds at most, where one line may ask for 10^9 polls (minutes).
constexpr uint64_t MAX_SCRIPT_WAIT_POLLS = 100000000;

// The motion one `mickeys` line can give, on each axis.
constexpr int MIN_MICKEYS = -32768, MAX_MICKEYS = 32767;
// Moves as much of the motion (dx, dy) into `step` (a Mickeys step) as one line can hold, and
// leaves the rest in dx and dy: a longer motion becomes several steps, so that it replays.
void AddMickeys(ScriptStep& step, int64_t& dx, int64_t& dy);

// Parses a whole script; throws ScriptError at the first bad line.
std::vector<ScriptStep> ParseScript(std::string_view text, uint64_t maxWaitPolls = MAX_SCRIPT_WAIT_POLLS);
// The script line for one step (for recording); ParseScript of it gives the step back.
std::string FormatStep(const ScriptStep& step);

// Turns live input, applied at a poll of the program, into script lines whose replay (paced as in
// host/headless.h, with `capPolls` the cap) applies each step at the same point: a step that came
// when the program had settled needs no wait, one that came by the cap `wait`s for the polls
// beyond it.
class ScriptRecorder {
  public:
    explicit ScriptRecorder(int capPolls);
    // The lines for one step applied at `poll`; `settled`: the program had settled there.
    std::string record(const ScriptStep& step, uint64_t poll, bool settled);

  private:
    uint64_t capPolls_;
    uint64_t lastPoll_ = 0; // the poll of the previous step
};

// Host pixel p of a screen `size` pixels wide (or high) as mouse driver units in [minimum, maximum]:
// minimum + round(p * (maximum - minimum) / (size - 1)), p clamped to the screen, so both edges of
// the screen reach both ends of the range.
int PixelToDriverUnits(int pixel, int minimum, int maximum, int size);

} // namespace host
