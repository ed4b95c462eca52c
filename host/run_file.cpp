/*
 * Turns a recorded run into a line-based text and back, and supplies the hashes that the text
 * carries. FormatRun writes the program and profile, the drive files with their contents in
 * base64, then the steps with a screen hash and timer counts each, and an end line. ParseRun
 * accepts that form strictly and throws RunFileError with a line number at the first thing out of
 * place. WriteRun puts the text on disk through a temporary file. Writer and reader share the hash
 * and base64 helpers, so a change to either side of the format must be matched on the other.
 */
#include "host/run_file.h"

#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace host {

namespace {

constexpr std::string_view BASE64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// A multiple of 4, so each data line decodes by itself: 76 characters carry 57 bytes.
constexpr size_t DATA_LINE = 76;

// Each three bytes become four digits of six bits, with '=' for digits that have no input byte.
// The single byte 41h gives v = 410000h, digits 16 and 16, hence "QQ==".
std::string Base64(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) v |= uint8_t(bytes[i + 2]);
        out += BASE64[(v >> 18) & 63];
        out += BASE64[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? BASE64[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? BASE64[v & 63] : '=';
    }
    return out;
}

// Appends the bytes of one data line; false when it is not base64.
bool AppendBase64(std::string_view text, std::string& out) {
    // Groups are never carried from one line to the next, so a line must hold whole groups of
    // four.
    if (text.empty() || text.size() % 4 != 0) return false;
    for (size_t i = 0; i < text.size(); i += 4) {
        uint32_t v = 0;
        int pad = 0;
        for (size_t k = 0; k < 4; ++k) {
            char c = text[i + k];
            size_t digit = BASE64.find(c);
            // Padding counts only as the third or fourth character of the last group. Once one has
            // been seen, an ordinary digit is refused below, so "QQ=A" fails.
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                ++pad;
                digit = 0;
            } else if (digit == std::string_view::npos || pad > 0) {
                // Groups decoded before the bad one stay in `out`, so a caller must discard it on
                // false.
                return false;
            }
            v = v << 6 | uint32_t(digit);
        }
        out += char(v >> 16);
        // One '=' leaves two bytes in the group and two leave one; the casts keep the low eight
        // bits of each shift.
        if (pad < 2) out += char(v >> 8);
        if (pad < 1) out += char(v);
    }
    return true;
}

// Splits at blanks, tabs and carriage returns, so a file with CRLF line ends reads the same. The
// words are views into `line` and live no longer than its text.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// The whole text must be a number that fits T: from_chars takes no leading blank, plus sign or 0x,
// and leftover characters or overflow give nullopt. "256" is thus refused as a uint8_t.
template <typename T>
std::optional<T> Number(std::string_view text, int base = 10) {
    T value{};
    auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (status != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A DOS name in a run file: one word, no control characters.
bool PlainName(std::string_view name) {
    if (name.empty()) return false;
    // The cast keeps bytes from 80h up from comparing as negative where char is signed, so DOS
    // names with such letters pass.
    for (char c : name)
        if (uint8_t(c) <= ' ' || c == 0x7F) return false;
    return true;
}

// Each operation can be undone (the multiplier is odd), so for a given `h` two different words
// never give the same result. Hashes are stored in run files: changing a constant or the order
// here makes existing files fail their checks.
uint64_t Mix(uint64_t h, uint64_t word) {
    h ^= word;
    h *= 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

} // namespace

RunFileError::RunFileError(int64_t line, std::string reason)
    : std::runtime_error("line " + std::to_string(line) + ": " + reason), line_(line) {}

// The size goes in first because the tail is filled up with zeros: "a" and "a" followed by a zero
// byte have the same tail word and differ only by size.
uint64_t HashBytes(std::string_view bytes) {
    // Eight bytes at a time, little-endian whatever the host (all of ours are).
    uint64_t h = Mix(0x6A09E667F3BCC908ull, bytes.size());
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t word = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&word, bytes.data() + i, 8); // one load: GCC does not merge the byte loop (2x)
        } else {
            // Starts at the highest byte so that the first one ends up lowest, matching the direct
            // load on a little-endian host.
            for (int k = 7; k >= 0; --k) word = word << 8 | uint8_t(bytes[i + size_t(k)]);
        }
        h = Mix(h, word);
    }
    uint64_t tail = 0;
    // The zero to seven bytes left over, again with the first lowest: of 10 bytes, eight go
    // through the loop and two end up here. An empty tail is mixed in as 0.
    for (size_t k = bytes.size(); k > i; --k) tail = tail << 8 | uint8_t(bytes[k - 1]);
    return Mix(Mix(h, tail), 0x510E527FADE682D1ull);
}

// Width and height are part of the hash, so the same pixel bytes in another shape count as another
// screen. The palette counts only for an indexed picture, where equal pixels can still show
// different colours.
uint64_t ScreenHash(const Screenshot& shot) {
    uint64_t h =
        Mix(Mix(Mix(0xBB67AE8584CAA73Bull, uint64_t(shot.width)), uint64_t(shot.height)), shot.indexed);
    h = Mix(h, HashBytes({reinterpret_cast<const char*>(shot.pixels.data()), shot.pixels.size()}));
    if (shot.indexed)
        h = Mix(h, HashBytes({reinterpret_cast<const char*>(shot.palette.data()), shot.palette.size()}));
    return h;
}

// Padded with zeros to 16 digits, the exact length that ParseRun demands; the 17th character is
// the terminator.
std::string HashText(uint64_t hash) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// A key without a script name is written by its codes, for example "keycode 0 133" for ASCII 0 and
// scan 133. ParseRun reads that form itself, before trying the script parser.
std::string FormatRunStep(const ScriptStep& step) {
    if (step.kind == StepKind::Key && KeyScriptName(step.key).empty())
        return "keycode " + std::to_string(step.key.ascii) + " " + std::to_string(step.key.scan);
    return FormatStep(step);
}

// In the order they were made: those before the first step, then those that followed each step.
std::vector<uint64_t> Run::allTimerReads() const {
    std::vector<uint64_t> reads = timerReads;
    for (const RunStep& s : steps) reads.insert(reads.end(), s.timerReads.begin(), s.timerReads.end());
    return reads;
}

// The cut run ends at the poll of the first step left out: with five steps and a count of 2, steps
// 1 and 2 stay and the end is the poll of step 3. A count that covers all steps returns the run
// unchanged.
Run Run::firstSteps(size_t count) const {
    Run cut = *this;
    if (count >= steps.size()) return cut;
    // Must be read before the resize removes that step.
    cut.endPoll = steps[count].poll;
    cut.steps.resize(count);
    // What the files were left as belongs to the end of the full run and does not hold for a
    // shorter one.
    for (RunDriveFile& f : cut.files) f.left.reset();
    return cut;
}

// Looks only at the start of the text, past a UTF-8 byte order mark. A file with a damaged version
// or body still counts as a run file, so that ParseRun gets to report the fault.
bool IsRunFile(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return text.starts_with(RUN_FILE_HEADER);
}

// The order of the sections matters: ParseRun refuses program, profile and file lines once a step
// or a timer count has been read.
std::string FormatRun(const Run& run) {
    std::string out = std::string(RUN_FILE_HEADER) + " " + std::to_string(RUN_FILE_VERSION) + "\n";
    out += "program " + run.program + "\nprofile " + run.profile + "\n";
    for (const RunDriveFile& f : run.files) {
        if (!f.existed) {
            out += "nofile " + f.name + "\n";
        } else {
            out += "file " + f.name + " " + std::to_string(f.data.size()) + " " +
                   HashText(HashBytes(f.data)) + "\n";
            std::string encoded = Base64(f.data);
            // An empty file gets no data lines; its size of 0 and its hash say enough.
            for (size_t i = 0; i < encoded.size(); i += DATA_LINE)
                out += "data " + encoded.substr(i, DATA_LINE) + "\n";
        }
    }
    // `left` has three states: unset writes no line, set but empty writes "none", and a value
    // writes the hash.
    for (const RunDriveFile& f : run.files)
        if (f.left)
            out += "left " + f.name + " " + (*f.left ? HashText(**f.left) : std::string("none")) + "\n";
    auto reads = [&out](const std::vector<uint64_t>& counts) {
        for (uint64_t c : counts) out += "timer " + std::to_string(c) + "\n";
    };
    reads(run.timerReads);
    for (const RunStep& s : run.steps) {
        // The hash line must come directly after its step, ahead of the step's timer counts, or
        // ParseRun rejects the file.
        out +=
            "@" + std::to_string(s.poll) + " " + FormatRunStep(s.step) + "\nhash " + HashText(s.hash) + "\n";
        reads(s.timerReads);
    }
    out += "end " + std::to_string(run.endPoll) + "\n";
    return out;
}

// Reads line by line with two pieces of pending state: a file whose data is still arriving
// (`filling`) and a step still without its hash (`hashDue`). Both must be settled before the run
// is returned.
Run ParseRun(std::string_view text) {
    if (text.size() > MAX_RUN_FILE_BYTES)
        throw RunFileError(1, "the run file is longer than " + std::to_string(MAX_RUN_FILE_BYTES) + " bytes");
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (text.empty()) throw RunFileError(1, "not a run file (it is empty)");
    Run run;
    bool ended = false, sawProgram = false, sawProfile = false;
    bool hashDue = false; // a step line waits for its hash line
    // Points into run.files, which grows only on a file or nofile line; finishFile has cleared the
    // pointer by then, so it never outlives a reallocation.
    RunDriveFile* filling = nullptr;
    uint64_t fillSize = 0, fillHash = 0;
    int64_t fillLine = 0, lineNumber = 0;
    uint64_t driveBytes = 0;
    // Checks the collected data against the size and hash of its file line, and reports a mismatch
    // at that line. Does nothing when no file is open, so it can be called before each line that
    // is not data.
    auto finishFile = [&]() {
        if (!filling) return;
        if (filling->data.size() != fillSize)
            throw RunFileError(fillLine, "the data of " + filling->name + " is " +
                                             std::to_string(filling->data.size()) + " bytes, not the " +
                                             std::to_string(fillSize) + " it names");
        if (HashBytes(filling->data) != fillHash)
            throw RunFileError(fillLine, "the data of " + filling->name + " does not match its hash");
        filling = nullptr;
    };
    auto findFile = [&run](std::string_view name) -> RunDriveFile* {
        for (RunDriveFile& f : run.files)
            if (f.name == name) return &f;
        return nullptr;
    };
    size_t position = 0;
    while (position < text.size()) {
        size_t newline = text.find('\n', position);
        std::string_view line = text.substr(
            position, newline == std::string_view::npos ? text.size() - position : newline - position);
        // The last line may lack its newline; the position then moves to the end of the text and
        // stops the loop.
        position = newline == std::string_view::npos ? text.size() : newline + 1;
        ++lineNumber;
        // The header has to be the very first line; blank lines and comments are skipped only
        // after it.
        if (lineNumber == 1) {
            std::vector<std::string_view> w = Words(line);
            if (w.size() != 3 || std::string(w[0]) + " " + std::string(w[1]) != RUN_FILE_HEADER)
                throw RunFileError(1, "not a run file (it does not start with \"" +
                                          std::string(RUN_FILE_HEADER) + " " +
                                          std::to_string(RUN_FILE_VERSION) + "\")");
            auto version = Number<int>(w[2]);
            if (!version || *version < 1)
                throw RunFileError(1, "\"" + std::string(w[2]) + "\" is no run file version");
            // Older versions are accepted, newer ones refused, since their lines could mean
            // something else.
            if (*version > RUN_FILE_VERSION)
                throw RunFileError(1, "the run file is of version " + std::to_string(*version) +
                                          ", newer than this program reads (" +
                                          std::to_string(RUN_FILE_VERSION) + ")");
            continue;
        }
        std::vector<std::string_view> w = Words(line);
        if (w.empty() || w[0].starts_with("#")) continue;
        if (ended) throw RunFileError(lineNumber, "nothing may follow the end line");
        std::string_view word = w[0];
        // Blank and comment lines have been skipped above, so they may stand between data lines
        // without closing the file.
        if (word != "data") finishFile();
        auto bad = [&](const std::string& reason) { return RunFileError(lineNumber, reason); };
        // `n` includes the keyword itself: count(2) demands one value after it.
        auto count = [&](size_t n) {
            if (w.size() != n)
                throw bad("\"" + std::string(word) + "\" takes " + std::to_string(n - 1) + " value" +
                          (n == 2 ? "" : "s"));
        };
        if (hashDue && word != "hash")
            throw bad("the step of line " + std::to_string(lineNumber - 1) + " (step " +
                      std::to_string(run.steps.size()) + ") has no hash line after it");
        if (word == "program" || word == "profile") {
            count(2);
            if (!run.steps.empty() || !run.timerReads.empty())
                throw bad("\"" + std::string(word) + "\" comes after the steps");
            (word == "program" ? run.program : run.profile) = std::string(w[1]);
            (word == "program" ? sawProgram : sawProfile) = true;
        } else if (word == "file" || word == "nofile") {
            count(word == "file" ? 4 : 2);
            if (!run.steps.empty() || !run.timerReads.empty()) throw bad("drive files come before the steps");
            if (!PlainName(w[1])) throw bad("\"" + std::string(w[1]) + "\" is no DOS name");
            if (findFile(w[1])) throw bad(std::string(w[1]) + " is named twice");
            RunDriveFile f;
            f.name = std::string(w[1]);
            f.existed = word == "file";
            run.files.push_back(std::move(f));
            if (word == "file") {
                auto size = Number<uint64_t>(w[2]);
                auto hash = Number<uint64_t>(w[3], 16);
                if (!size) throw bad("\"" + std::string(w[2]) + "\" is no size");
                if (!hash || w[3].size() != 16) throw bad("\"" + std::string(w[3]) + "\" is no hash");
                driveBytes += *size;
                if (driveBytes > MAX_RUN_DRIVE_BYTES)
                    throw bad("the drive files pass " + std::to_string(MAX_RUN_DRIVE_BYTES) + " bytes");
                filling = &run.files.back();
                filling->data.reserve(*size);
                fillSize = *size;
                fillHash = *hash;
                fillLine = lineNumber;
            }
        } else if (word == "data") {
            count(2);
            if (!filling) throw bad("a data line belongs after a file line");
            // Too much data is caught at the line that passes the size; too little shows only when
            // finishFile runs.
            if (!AppendBase64(w[1], filling->data) || filling->data.size() > fillSize)
                throw bad("the data of " + filling->name + " is damaged");
        } else if (word == "left") {
            count(3);
            RunDriveFile* f = findFile(w[1]);
            if (!f) throw bad("\"left\" names " + std::string(w[1]) + ", which no file line gives");
            if (w[2] == "none") {
                // An empty inner optional, not nullopt: the outer one is now set, which records
                // that a "left" line was given and said "none".
                f->left = std::optional<uint64_t>();
            } else {
                auto hash = Number<uint64_t>(w[2], 16);
                if (!hash || w[2].size() != 16) throw bad("\"" + std::string(w[2]) + "\" is no hash");
                f->left = std::optional<uint64_t>(*hash);
            }
        } else if (word == "timer") {
            count(2);
            // Counts before the first step belong to the run itself, later ones to the latest
            // step.
            auto counts = Number<uint64_t>(w[1]);
            if (!counts) throw bad("\"" + std::string(w[1]) + "\" is no timer count");
            (run.steps.empty() ? run.timerReads : run.steps.back().timerReads).push_back(*counts);
        } else if (word == "hash") {
            count(2);
            if (!hashDue) throw bad("a hash line belongs after a step");
            auto hash = Number<uint64_t>(w[1], 16);
            if (!hash || w[1].size() != 16) throw bad("\"" + std::string(w[1]) + "\" is no hash");
            run.steps.back().hash = *hash;
            // Cleared so that a second hash line for the same step is refused.
            hashDue = false;
        } else if (word.starts_with("@")) {
            auto poll = Number<uint64_t>(word.substr(1));
            const std::string stepName = "step " + std::to_string(run.steps.size() + 1);
            if (!poll || *poll == 0) throw bad(stepName + ": \"" + std::string(word) + "\" is no poll");
            // Equal polls are allowed, so several steps may happen at one poll; only going
            // backwards is an error.
            if (!run.steps.empty() && *poll < run.steps.back().poll)
                throw bad(stepName + ": poll " + std::to_string(*poll) +
                          " comes before the poll of the step before (" +
                          std::to_string(run.steps.back().poll) + ")");
            // The script parser gets the line's own text after the "@" word, with its spacing
            // kept. The first match is the word itself, as only blanks can stand before it.
            std::string_view rest = line.substr(line.find(word) + word.size());
            RunStep step;
            step.poll = *poll;
            if (w.size() == 4 && w[1] == "keycode") {
                auto ascii = Number<uint8_t>(w[2]);
                auto scan = Number<uint8_t>(w[3]);
                if (!ascii || !scan) throw bad(stepName + ": keycode takes an ASCII code and a scan code");
                step.step.kind = StepKind::Key;
                step.step.key = {*ascii, *scan};
            } else {
                std::vector<ScriptStep> parsed;
                try {
                    parsed = ParseScript(rest);
                } catch (const ScriptError& e) {
                    // Only the reason is taken over; the line number has to be that of the run
                    // file, not of the one-line script.
                    throw bad(stepName + ": " + e.reason());
                }
                // A line that parses as several steps, as none, or as another kind of script step
                // is refused, because each step here has one poll and one hash.
                if (parsed.size() != 1 ||
                    (parsed[0].kind != StepKind::Move && parsed[0].kind != StepKind::Mickeys &&
                     parsed[0].kind != StepKind::Press && parsed[0].kind != StepKind::Release &&
                     parsed[0].kind != StepKind::Key))
                    throw bad(stepName + ": a run's step is one move, mickeys, press, release or key");
                step.step = parsed[0];
            }
            step.step.line = 0; // a run names its steps by number
            run.steps.push_back(std::move(step));
            hashDue = true;
        } else if (word == "end") {
            count(2);
            auto poll = Number<uint64_t>(w[1]);
            if (!poll) throw bad("\"" + std::string(w[1]) + "\" is no poll");
            if (!run.steps.empty() && *poll < run.steps.back().poll)
                throw bad("the end (poll " + std::to_string(*poll) + ") comes before the last step's poll (" +
                          std::to_string(run.steps.back().poll) + ")");
            // From here on only blank lines and comments are accepted.
            run.endPoll = *poll;
            ended = true;
        } else {
            throw bad("unknown line \"" + std::string(word) + "\"");
        }
    }
    // The text may stop right after data lines, with no later line to trigger the check.
    finishFile();
    if (hashDue)
        throw RunFileError(lineNumber, "the run is cut short: step " + std::to_string(run.steps.size()) +
                                           " has no hash line");
    // The end line is what reveals a file cut off neatly between two lines.
    if (!ended) throw RunFileError(lineNumber, "the run is cut short: it has no end line");
    if (!sawProgram) throw RunFileError(lineNumber, "the run does not name its program");
    if (!sawProfile) throw RunFileError(lineNumber, "the run does not name its machine profile");
    return run;
}

// The text goes to a temporary name beside the target, such as "a.run.part123" for process 123,
// and is then renamed. A failed write thus leaves an existing run file as it was, and two
// processes do not share a temporary file.
void WriteRun(const Run& run, const std::filesystem::path& path) {
    const std::string text = FormatRun(run);
    std::filesystem::path temporary = path;
    temporary += ".part" + std::to_string(::getpid());
    errno = 0;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (out) out.write(text.data(), std::streamsize(text.size()));
        // Flushed here because an error while the destructor closes the stream would go unnoticed.
        if (out) out.flush();
        if (!out) {
            // Saved before the removal below, which may change errno.
            const int error = errno;
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            throw std::runtime_error("cannot write the run " + path.string() +
                                     (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
        }
    }
    std::error_code error;
    // Source and target are in the same directory, so the rename replaces an older file in one
    // step; a reader sees either the old run or the whole new one.
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw std::runtime_error("cannot write the run " + path.string() + ": " + error.message());
    }
}

} // namespace host
