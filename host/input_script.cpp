/*
 * Reads script text into a flat list of steps and writes steps back as text lines. ParseScript
 * cuts a line with Split, checks numbers and argument counts with small helpers, and appends one
 * or more ScriptStep values; the first bad line ends the parse with a ScriptError. FormatStep goes
 * the other way, and ScriptRecorder builds on it to log live input, putting `wait` lines before a
 * step where needed. Both directions share the two key tables, so a key written by name or
 * character reads back as the same code.
 */
#include "host/input_script.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace host {

namespace {

struct NamedKey {
    std::string_view name;
    KeyCode code;
};
// Searched by name when parsing and by code when writing. HASH is here because a lone '#' starts a
// comment; its scan code must agree with KEY_ROWS, where '#' is at index 2 of the first row: 0x02
// + 2 = 0x04.
constexpr std::array<NamedKey, 28> NAMED_KEYS{{
    {"ESC", {0x1B, 0x01}},       {"TAB", {0x09, 0x0F}}, {"ENTER", {0x0D, 0x1C}}, {"SPACE", {0x20, 0x39}},
    {"BACKSPACE", {0x08, 0x0E}}, {"HASH", {'#', 0x04}}, {"UP", {0, 0x48}},       {"DOWN", {0, 0x50}},
    {"LEFT", {0, 0x4B}},         {"RIGHT", {0, 0x4D}},  {"HOME", {0, 0x47}},     {"END", {0, 0x4F}},
    {"PGUP", {0, 0x49}},         {"PGDN", {0, 0x51}},   {"INS", {0, 0x52}},      {"DEL", {0, 0x53}},
    {"F1", {0, 0x3B}},           {"F2", {0, 0x3C}},     {"F3", {0, 0x3D}},       {"F4", {0, 0x3E}},
    {"F5", {0, 0x3F}},           {"F6", {0, 0x40}},     {"F7", {0, 0x41}},       {"F8", {0, 0x42}},
    {"F9", {0, 0x43}},           {"F10", {0, 0x44}},    {"F11", {0, 0x85}},      {"F12", {0, 0x86}},
}};

// Rows of the US keyboard: unshifted and shifted characters share the scan code of their key.
struct KeyRow {
    std::string_view plain, shifted;
    uint8_t firstScan;
};
// A character's index in its row is added to firstScan, so `plain` and `shifted` must have equal
// length and key order: 'S' is at index 1 of the third row and gets 0x1E + 1 = 0x1F. The backslash
// has its own row because the third row ends at 0x29 and its code is 0x2B.
constexpr std::array<KeyRow, 5> KEY_ROWS{{
    {"1234567890-=", "!@#$%^&*()_+", 0x02},
    {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
    {"\\", "|", 0x2B},
    {"zxcvbnm,./", "ZXCVBNM<>?", 0x2C},
}};

// The sizes are compared first because std::equal reads as many characters of `b` as `a` has. The
// casts matter too: toupper is undefined for a negative char.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

std::string Quoted(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

// One line cut into words, with the text after the command kept for `type` and `screenshot`.
struct Line {
    // These are views into the script text, so a Line must not outlive it.
    std::vector<std::string_view> words;
    std::string_view rest; // after the command word and its blanks, comment and trailing blanks cut
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Comments are cut before the character check, so they may hold bytes that are refused elsewhere.
// A '#' inside a word stays: `type C#` types both characters, while `type a #b` types just "a".
Line Split(std::string_view text, int64_t number) {
    // A comment starts with '#' at the start of the line or after a blank.
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '#' && (i == 0 || IsBlank(text[i - 1]))) {
            text = text.substr(0, i);
            break;
        }
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        // A carriage return counts as a blank, so lines ending in CR LF pass this check and lose
        // the CR below.
        if ((u < 0x20 && !IsBlank(c)) || u >= 0x7F)
            throw ScriptError(number, "unexpected character (code " + std::to_string(u) +
                                          "): scripts are plain ASCII text");
    }
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    Line line;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsBlank(text[i])) ++i;
        if (i >= text.size()) break;
        size_t start = i;
        while (i < text.size() && !IsBlank(text[i])) ++i;
        line.words.push_back(text.substr(start, i - start));
        // `rest` is taken once, after the first word, and keeps inner runs of blanks, so `type a
        // b` types two spaces. It stays empty when the command stands alone.
        if (line.words.size() == 1) {
            size_t r = i;
            while (r < text.size() && IsBlank(text[r])) ++r;
            line.rest = text.substr(r);
        }
    }
    return line;
}

// Reads one decimal argument and refuses it unless the whole word is used and lies within the
// bounds, both included. Callers pass bounds that fit an int, which is what makes the final cast
// lossless.
int Number(std::string_view word, std::string_view what, long minimum, long maximum, int64_t line) {
    long value = 0;
    const char* begin = word.data();
    const char* end = word.data() + word.size();
    // from_chars takes a leading '-' but no '+', so the plus is stepped over here.
    if (!word.empty() && *begin == '+') ++begin;
    auto [at, error] = std::from_chars(begin, end, value);
    // `at == end` refuses words with a tail, such as "12x"; a value too large for long arrives as
    // an error code instead.
    bool whole = begin != end && error == std::errc() && at == end;
    if (!whole || value < minimum || value > maximum)
        throw ScriptError(line, std::string(what) + " must be a whole number from " +
                                    std::to_string(minimum) + " to " + std::to_string(maximum) + ", not " +
                                    Quoted(word));
    return int(value);
}

// No argument means the left button. Words after the first argument are not looked at, so Expect
// has to run before this.
uint16_t Button(const Line& l, int64_t line) {
    if (l.words.size() == 1) return BUTTON_LEFT;
    std::string_view b = l.words[1];
    if (EqualNoCase(b, "left")) return BUTTON_LEFT;
    if (EqualNoCase(b, "right")) return BUTTON_RIGHT;
    if (EqualNoCase(b, "middle")) return BUTTON_MIDDLE;
    throw ScriptError(line, "unknown button " + Quoted(b) + " (left, right or middle)");
}

void Expect(const Line& l, size_t least, size_t most, std::string_view usage, int64_t line) {
    // Needs at least the command word, or the subtraction would wrap around; ParseScript skips
    // lines without words before it gets here.
    size_t arguments = l.words.size() - 1;
    if (arguments < least || arguments > most)
        throw ScriptError(line, Quoted(l.words[0]) + " expects: " + std::string(usage));
}

// A motion as `mickeys` lines, several where one cannot hold it (the hosts deliver no such
// step; a recording must replay all the same).
std::string MickeysLines(const ScriptStep& step) {
    std::string lines;
    int64_t dx = step.x, dy = step.y;
    // The body runs at least once, so a motion of zero still gives a line. For dx = 40000 and dy =
    // -5 the lines are `mickeys 32767 -5` and `mickeys 7233 0`.
    do {
        ScriptStep part = step;
        part.x = part.y = 0;
        AddMickeys(part, dx, dy);
        lines += FormatStep(part) + "\n";
    } while (dx != 0 || dy != 0);
    return lines;
}

constexpr int MAX_PIXEL = 32767;
// Small enough for an int, as ScriptStep::polls and the result of Number require.
constexpr long MAX_WAIT = 1000000000;
constexpr int MAX_DRAG_STEPS = 10000;
constexpr int DEFAULT_DRAG_STEPS = 8;

} // namespace

ScriptError::ScriptError(int64_t line, std::string reason)
    : std::runtime_error("line " + std::to_string(line) + ": " + reason), line_(line),
      reason_(std::move(reason)) {}

// Case decides the ASCII half only: 'a' and 'A' both have scan code 0x1E but keep their own
// character. Control characters and bytes outside ASCII are in no row and give nullopt.
std::optional<KeyCode> KeyForCharacter(char character) {
    if (character == ' ') return KeyCode{0x20, 0x39};
    for (const KeyRow& row : KEY_ROWS) {
        if (auto at = row.plain.find(character); at != std::string_view::npos)
            return KeyCode{uint8_t(character), uint8_t(row.firstScan + at)};
        if (auto at = row.shifted.find(character); at != std::string_view::npos)
            return KeyCode{uint8_t(character), uint8_t(row.firstScan + at)};
    }
    return std::nullopt;
}

std::optional<KeyCode> KeyByName(std::string_view name) {
    // A single character keeps its case here, unlike the names below. No entry of NAMED_KEYS is
    // one character long, so this hides none of them.
    if (name.size() == 1) return KeyForCharacter(name[0]);
    for (const NamedKey& k : NAMED_KEYS)
        if (EqualNoCase(k.name, name)) return k.code;
    return std::nullopt;
}

// Both halves of the code must match. A '5' with scan code 0x4C is not the 0x06 of KEY_ROWS and
// has no named entry, so the result is empty.
std::string KeyScriptName(KeyCode key) {
    // Characters that a script cannot write as themselves go by name.
    if (key.ascii > 0x20 && key.ascii < 0x7F && key.ascii != '#' && KeyForCharacter(char(key.ascii)) == key)
        return std::string(1, char(key.ascii));
    for (const NamedKey& k : NAMED_KEYS)
        if (k.code == key) return std::string(k.name);
    return {};
}

std::vector<ScriptStep> ParseScript(std::string_view text, uint64_t maxWaitPolls) {
    std::vector<ScriptStep> steps;
    uint64_t waited = 0;
    int64_t number = 0;
    if (text.size() > MAX_SCRIPT_BYTES) {
        // Counting the newlines within the permitted bytes gives the line on which the limit is
        // passed.
        int64_t line = 1 + std::count(text.begin(), text.begin() + MAX_SCRIPT_BYTES, '\n');
        throw ScriptError(line, "the script is longer than " + std::to_string(MAX_SCRIPT_BYTES) + " bytes");
    }
    // An editor's UTF-8 byte order mark is no part of the first line.
    for (size_t position = text.starts_with("\xEF\xBB\xBF") ? 3 : 0; position <= text.size();) {
        // On the last line find returns npos, which becomes the text's size; `position` then moves
        // one past it and ends the loop. A text that ends in a newline gives one more empty line,
        // which is skipped.
        size_t end = std::min(text.find('\n', position), text.size());
        std::string_view raw = text.substr(position, end - position);
        position = end + 1;
        ++number;
        Line l = Split(raw, number);
        if (l.words.empty()) continue;
        std::string_view command = l.words[0];
        // Tests the step limit before it appends. The reference it returns is good only until the
        // next call, since the vector may move its elements; callers fill in the step first.
        auto add = [&](StepKind kind) -> ScriptStep& {
            if (steps.size() >= MAX_SCRIPT_STEPS)
                throw ScriptError(number, "the script makes more than " + std::to_string(MAX_SCRIPT_STEPS) +
                                              " steps (drag, type and click lines make several)");
            ScriptStep& s = steps.emplace_back();
            s.kind = kind;
            s.line = number;
            return s;
        };
        if (EqualNoCase(command, "move")) {
            Expect(l, 2, 2, "move X Y", number);
            int x = Number(l.words[1], "X", 0, MAX_PIXEL, number);
            int y = Number(l.words[2], "Y", 0, MAX_PIXEL, number);
            ScriptStep& s = add(StepKind::Move);
            s.x = x, s.y = y;
        } else if (EqualNoCase(command, "mickeys")) {
            Expect(l, 2, 2, "mickeys DX DY", number);
            int dx = Number(l.words[1], "DX", MIN_MICKEYS, MAX_MICKEYS, number);
            int dy = Number(l.words[2], "DY", MIN_MICKEYS, MAX_MICKEYS, number);
            ScriptStep& s = add(StepKind::Mickeys);
            s.x = dx, s.y = dy;
        } else if (EqualNoCase(command, "press") || EqualNoCase(command, "release") ||
                   EqualNoCase(command, "click")) {
            Expect(l, 0, 1, std::string(command) + " [left|right|middle]", number);
            uint16_t button = Button(l, number);
            // `click` passes both tests and so makes a Press followed by a Release of the same
            // button.
            if (!EqualNoCase(command, "release")) add(StepKind::Press).button = button;
            if (!EqualNoCase(command, "press")) add(StepKind::Release).button = button;
        } else if (EqualNoCase(command, "drag")) {
            Expect(l, 4, 5, "drag X1 Y1 X2 Y2 [STEPS]", number);
            int x1 = Number(l.words[1], "X1", 0, MAX_PIXEL, number);
            int y1 = Number(l.words[2], "Y1", 0, MAX_PIXEL, number);
            int x2 = Number(l.words[3], "X2", 0, MAX_PIXEL, number);
            int y2 = Number(l.words[4], "Y2", 0, MAX_PIXEL, number);
            int count = l.words.size() > 5 ? Number(l.words[5], "STEPS", 1, MAX_DRAG_STEPS, number)
                                           : DEFAULT_DRAG_STEPS;
            ScriptStep& start = add(StepKind::Move);
            start.x = x1, start.y = y1;
            add(StepKind::Press).button = BUTTON_LEFT;
            // The start point has been made already, so this begins at 1, and at i == count it
            // lands exactly on the end point. From X 0 to 10 in 4 steps gives 3, 5, 8 and 10,
            // halves being rounded away from zero.
            for (int i = 1; i <= count; ++i) {
                ScriptStep& s = add(StepKind::Move);
                // Integer rounding to nearest keeps the path the same on every machine.
                s.x = x1 + int(std::lround(double(x2 - x1) * i / count));
                s.y = y1 + int(std::lround(double(y2 - y1) * i / count));
            }
            add(StepKind::Release).button = BUTTON_LEFT;
        } else if (EqualNoCase(command, "key")) {
            Expect(l, 1, 1, "key NAME|CHAR", number);
            auto key = KeyByName(l.words[1]);
            if (!key)
                throw ScriptError(number,
                                  "unknown key " + Quoted(l.words[1]) +
                                      " (a single character, or ESC, TAB, ENTER, SPACE, BACKSPACE, HASH, "
                                      "UP, DOWN, LEFT, RIGHT, HOME, END, PGUP, PGDN, INS, DEL, F1..F12)");
            add(StepKind::Key).key = *key;
        } else if (EqualNoCase(command, "type")) {
            if (l.rest.empty()) throw ScriptError(number, "\"type\" expects: type TEXT");
            for (char c : l.rest) {
                // The key rows hold no tab, so one inside the text is typed as a space.
                auto key = KeyForCharacter(c == '\t' ? ' ' : c);
                if (!key) throw ScriptError(number, "cannot type " + Quoted(std::string(1, c)));
                add(StepKind::Key).key = *key;
            }
        } else if (EqualNoCase(command, "wait")) {
            Expect(l, 1, 1, "wait N", number);
            int polls = Number(l.words[1], "N", 0, MAX_WAIT, number);
            // The bound is on the sum over the whole script: with the default of 100000000, two
            // waits of 60000000 each fail at the second.
            waited += uint64_t(polls);
            if (waited > maxWaitPolls)
                throw ScriptError(number, "the script waits more than " + std::to_string(maxWaitPolls) +
                                              " polls in all (--max-wait N raises the bound)");
            add(StepKind::Wait).polls = polls;
        } else if (EqualNoCase(command, "screenshot")) {
            // The path is the whole rest of the line, so it may contain blanks; with none given it
            // is empty.
            add(StepKind::Screenshot).path = std::string(l.rest);
        } else if (EqualNoCase(command, "end")) {
            Expect(l, 0, 0, "end", number);
            // This only records a step. Lines after it are still parsed and can still raise an
            // error.
            add(StepKind::End);
        } else {
            throw ScriptError(number, "unknown step " + Quoted(command) +
                                          " (move, mickeys, press, release, click, drag, key, type, wait, "
                                          "screenshot, end)");
        }
    }
    return steps;
}

// Gives the line without a newline. The step's line number is not written, and a click or drag
// comes out as its separate steps.
std::string FormatStep(const ScriptStep& step) {
    auto button = [](uint16_t b) {
        return std::string(b == BUTTON_RIGHT ? "right" : b == BUTTON_MIDDLE ? "middle" : "left");
    };
    switch (step.kind) {
    case StepKind::Move: return "move " + std::to_string(step.x) + " " + std::to_string(step.y);
    case StepKind::Mickeys: return "mickeys " + std::to_string(step.x) + " " + std::to_string(step.y);
    case StepKind::Press: return "press " + button(step.button);
    case StepKind::Release: return "release " + button(step.button);
    case StepKind::Key: return "key " + KeyScriptName(step.key);
    case StepKind::Wait: return "wait " + std::to_string(step.polls);
    case StepKind::Screenshot: return step.path.empty() ? "screenshot" : "screenshot " + step.path;
    case StepKind::End: return "end";
    }
    return {};
}

void AddMickeys(ScriptStep& step, int64_t& dx, int64_t& dy) {
    auto fill = [](int& have, int64_t& more) {
        // Summed in 64 bits so that the clamp sees the true total. With 32000 held and 1000 to
        // add, the step becomes 32767 and 233 is left over. The remainder must be reduced before
        // `have` is overwritten.
        int64_t to = std::clamp<int64_t>(int64_t(have) + more, MIN_MICKEYS, MAX_MICKEYS);
        more -= to - have;
        have = int(to);
    };
    fill(step.x, dx);
    fill(step.y, dy);
}

// A negative cap counts as 0, so an unsettled step then waits for the full distance from the
// previous one.
ScriptRecorder::ScriptRecorder(int capPolls) : capPolls_(uint64_t(std::max(0, capPolls))) {}

std::string ScriptRecorder::record(const ScriptStep& step, uint64_t poll, bool settled) {
    std::string lines;
    // The cap is measured from the previous step. With that at poll 100 and a cap of 50, an
    // unsettled step at poll 180 is preceded by `wait 30`; a settled one gets no wait.
    uint64_t byCap = lastPoll_ + capPolls_;
    // A long wait is written as several, each within what a script may ask.
    for (uint64_t left = !settled && poll > byCap ? poll - byCap : 0; left > 0;) {
        uint64_t part = std::min<uint64_t>(left, MAX_WAIT);
        lines += "wait " + std::to_string(part) + "\n";
        left -= part;
    }
    // Moves on for settled steps too, since the next distance counts from this step.
    lastPoll_ = poll;
    // A recorded motion may exceed what one `mickeys` line is allowed to hold, so it is split
    // rather than formatted directly.
    if (step.kind == StepKind::Mickeys) return lines + MickeysLines(step);
    return lines + FormatStep(step) + "\n";
}

int PixelToDriverUnits(int pixel, int minimum, int maximum, int size) {
    // A single-pixel screen would make the divisor below zero, and an empty range has just one
    // answer.
    if (size <= 1 || maximum <= minimum) return minimum;
    int64_t p = std::clamp(pixel, 0, size - 1);
    int64_t span = int64_t(maximum) - minimum, last = size - 1;
    // Adding `last`, half the divisor, rounds to nearest. Pixel 100 of 320 on a range of 0 to 639
    // gives (127800 + 319) / 638 = 200, and pixel 319 gives 639. The product is formed in 64 bits.
    return minimum + int((2 * p * span + last) / (2 * last));
}

} // namespace host
