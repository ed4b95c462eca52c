/*
 * Follows the interrupt requests a program makes: counts them, writes them to a trace and can stop
 * the program before one. The platform calls the static Before and After around a request, and
 * these pass it to the single active Inspector, which keeps unanswered requests on a stack so that
 * nested ones pair up with their answers. Stops are decided in `before`, and the onPause callback
 * chooses how to go on. The functions after the class describe the machine and the inspector's
 * state as text or as a picture, and supply two ready pause handlers.
 */
#include "host/inspector.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <span>
#include <stdexcept>
#include <utility>

#include "host/screenshot.h"
#include "machine/dos.h"
#include "machine/ems_driver.h"
#include "machine/mouse_driver.h"
#include "machine/video_adapter.h"
#include "platform/attach.h"

namespace host {

namespace {

// Before and After are static and carry no object, so they find the inspector through this
// pointer. It is null while no inspector exists, and the constructor refuses a second one.
Inspector* active = nullptr;
// The watchers that were there before the inspector (a host's own), called first and put back.
platform::RequestWatcher previousRequestWatcher = nullptr;
platform::AnswerWatcher previousAnswerWatcher = nullptr;

// A threshold for writing out, not a hard limit: the buffer can grow past it while requests are
// still open.
constexpr size_t TRACE_BUFFER_BYTES = 1 << 16;

// Accepts hex digits with an optional final h, so "A000h" and "A000" are equal. A lone "h", a "0x"
// prefix or any other leftover character fails. `value` may have been changed even when the result
// is false, so callers must test the result first.
bool ParseHexWord(std::string_view text, uint32_t limit, uint32_t& value) {
    if (!text.empty() && (text.back() == 'h' || text.back() == 'H')) text.remove_suffix(1);
    if (text.empty()) return false;
    auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return status == std::errc() && end == text.data() + text.size() && value <= limit;
}

// `digits` is the least width, padded with zeros; a larger value is printed in full.
std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// Requests after which the bytes at a far address may differ without a store: they change what
// is mapped there.
bool RemapsMemory(uint8_t number, uint16_t ax) {
    const uint8_t ah = uint8_t(ax >> 8);
    // Mode sets and VBE window moves change what the video segment shows; the EMS functions below
    // change or restore page mappings or free pages. Matching is by function, so calls that merely
    // read a mapping, such as 67h with AX=4E00h, count as well.
    if (number == 0x10) return ah == 0x00 || ax == 0x4F02 || ax == 0x4F05;
    if (number == 0x67)
        return ah == 0x44 || ah == 0x45 || ah == 0x48 || ah == 0x4E || ah == 0x4F || ah == 0x50 ||
               ah == 0x55 || ah == 0x56 || ah == 0x5B;
    return false;
}

std::string CountLines(const std::map<RequestFunction, uint64_t>& counts, uint64_t* total) {
    std::string text;
    uint64_t sum = 0;
    for (const auto& [function, count] : counts) {
        char line[128];
        const std::string label = FunctionLabel(function);
        const std::string_view name = FunctionName(function);
        // `name` is a string_view with no promised terminator, hence the explicit length.
        std::snprintf(line, sizeof line, "%10llu  %-17s %.*s\n", (unsigned long long)count, label.c_str(),
                      int(name.size()), name.data());
        text += line;
        sum += count;
    }
    if (total) *total = sum;
    return text;
}

} // namespace

// Two forms share this parser: `write:` followed by a memory range, and a single interrupt
// function in trace filter syntax. On failure the result is empty and `error` holds the message.
std::optional<BreakCondition> ParseBreak(std::string_view text, std::string& error) {
    BreakCondition condition;
    if (text.starts_with("write:")) {
        condition.kind = BreakCondition::Kind::Write;
        const std::string_view rest = text.substr(6);
        const size_t colon = rest.find(':');
        // The search starts at the colon, so a separator that is found lies after it and the
        // offset's length below cannot go negative.
        const size_t split = rest.find_first_of("+-", colon == std::string_view::npos ? 0 : colon);
        uint32_t segment = 0, offset = 0, last = 0;
        // The position tests come first because the substr calls rely on both positions being
        // valid.
        bool good = colon != std::string_view::npos && split != std::string_view::npos &&
                    ParseHexWord(rest.substr(0, colon), 0xFFFF, segment) &&
                    ParseHexWord(rest.substr(colon + 1, split - colon - 1), 0xFFFF, offset) &&
                    ParseHexWord(rest.substr(split + 1), 0x10000, last);
        // After '+' stands a length in hex, from 1 to 10000h, so +100 means 256 bytes.
        if (good && rest[split] == '+') good = last >= 1 && last <= 0x10000, condition.length = last;
        // After '-' stands the last offset, itself included: 0010-001F gives 1Fh - 10h + 1 = 10h
        // bytes.
        if (good && rest[split] == '-')
            good = last >= offset && last <= 0xFFFF, condition.length = last - offset + 1;
        if (!good) {
            error =
                "--break write: takes SEG:OFF+LENGTH or SEG:OFF-LASTOFF in hex, as in write:A000:0000+100 "
                "(at most 64 KiB, within the segment), not \"" +
                std::string(text) + "\"";
            return std::nullopt;
        }
        condition.segment = uint16_t(segment);
        condition.offset = uint16_t(offset);
        // Only the '+' form can fail here: FFF0 with a length of 20h would end at 10010h. The '-'
        // form has its last offset limited to FFFF already.
        if (condition.offset + condition.length > 0x10000) {
            error = "--break " + std::string(text) + " runs past the end of its segment";
            return std::nullopt;
        }
        return condition;
    }
    std::string filterError;
    auto filters = ParseTraceFilters(text, filterError);
    // The filter parser accepts a list, while a break needs exactly one function. Its own message
    // is dropped in favour of one that shows both forms.
    if (!filters || filters->size() != 1) {
        error = "--break takes one interrupt function in hex, as in 67h:44h or 10h:4F05h, or "
                "write:SEG:OFF+LENGTH, "
                "not \"" +
                std::string(text) + "\"";
        return std::nullopt;
    }
    condition.function = filters->front();
    return condition;
}

// A range is shown with its last byte included, so A000:0000+100 reads back as A000:0000-00FF. For
// a request, AH or AX appears only if the condition names it.
std::string DescribeBreak(const BreakCondition& c) {
    if (c.kind == BreakCondition::Kind::Write)
        return "write to " + Hex(c.segment, 4) + ":" + Hex(c.offset, 4) + "-" +
               Hex(c.offset + c.length - 1, 4);
    std::string text = "int " + Hex(c.function.number, 2) + "h";
    if (c.function.ah) text += " AH=" + Hex(*c.function.ah, 2) + "h";
    if (c.function.ax) text += " AX=" + Hex(*c.function.ax, 4) + "h";
    return text;
}

Inspector::Inspector(machine::Machine& machine, InspectorOptions options)
    : machine_(machine), options_(std::move(options)) {
    // Thrown before anything is set up. The destructor does not run for an object whose
    // constructor throws, so the running inspector keeps its watchers.
    if (active) throw std::logic_error("inspector: one is already active");
    // A file handed in wins over a path, and "-" means stderr. Neither is owned here, so the
    // destructor leaves both open.
    if (options_.traceFile) {
        trace_ = options_.traceFile;
    } else if (options_.tracePath == "-") {
        trace_ = stderr;
    } else if (!options_.tracePath.empty()) {
        trace_ = std::fopen(options_.tracePath.c_str(), "w");
        if (!trace_)
            throw std::runtime_error("cannot write the trace " + options_.tracePath + ": " +
                                     std::strerror(errno));
        // Set only after a successful open, as it tells the destructor to close the file.
        ownsTrace_ = true;
    }
    traceBuffer_.reserve(TRACE_BUFFER_BYTES + 4096);
    // The machine may have been running for some time; the view uses this to say that its request
    // counts began later than the poll count.
    startPoll_ = polls();
    knownCounts_.resize(KnownFunctionCount());
    // Has one entry for each break, under the same index. Request breaks leave theirs empty.
    writeCopies_.resize(options_.breaks.size());
    snapshotWrites();
    // The pointer and the first copies must be in place before the watchers are installed, since a
    // request could reach Before from then on.
    active = this;
    previousRequestWatcher = platform::WatchRequests(&Inspector::Before);
    previousAnswerWatcher = platform::WatchAnswers(&Inspector::After);
}

Inspector::~Inspector() {
    // The earlier watchers go back first, so that no further request reaches an inspector that is
    // being taken down.
    platform::WatchRequests(previousRequestWatcher);
    platform::WatchAnswers(previousAnswerWatcher);
    previousRequestWatcher = nullptr;
    previousAnswerWatcher = nullptr;
    active = nullptr;
    // Requests that never returned (the host ended the program inside one, at a poll).
    while (!open_.empty()) {
        // The innermost request is finished first. If its line is still open at the end of the
        // buffer, the ending is simply added; if a nested request broke that line, a new one is
        // begun with the same poll and number.
        const Open request = open_.back();
        open_.pop_back();
        if (!request.traced) continue;
        if (request.interrupted) {
            appendPrefix(request);
            traceBuffer_ += "...";
        }
        traceBuffer_ += " -> ended\n";
    }
    flush();
    // The flush has to come before this, or the endings just added would be lost.
    if (ownsTrace_) std::fclose(trace_);
}

// Drops a change that was waiting to be reported and copies the new ranges afresh, so only writes
// after this call can trigger them.
void Inspector::setBreaks(std::vector<BreakCondition> breaks) {
    options_.breaks = std::move(breaks);
    writeCopies_.assign(options_.breaks.size(), {});
    writeChange_.clear();
    snapshotWrites();
}

// Mouse and keyboard polls together serve as the clock for the trace and for poll stepping. The
// count belongs to the machine, so it does not start at 0 for an inspector attached later.
uint64_t Inspector::polls() const {
    const machine::Statistics& s = machine_.statistics();
    return s.mousePolls + s.keyboardPolls;
}

// Also flushes the C stream, so that what has been traced so far can be read while the program is
// stopped.
void Inspector::flush() {
    if (trace_ && !traceBuffer_.empty()) {
        std::fwrite(traceBuffer_.data(), 1, traceBuffer_.size(), trace_);
        std::fflush(trace_);
    }
    traceBuffer_.clear();
}

// Request counts only ever grow, so one frame's share is the difference from the copy taken at the
// previous call: 120 then and 150 now gives 30. Functions with no new requests are left out, and
// the first call covers everything since the inspector started.
void Inspector::noteFrame() {
    ++frames_;
    const std::map<RequestFunction, uint64_t> now = counts();
    lastFrame_.clear();
    for (const auto& [function, count] : now) {
        auto start = frameStart_.find(function);
        const uint64_t before = start == frameStart_.end() ? 0 : start->second;
        if (count > before) lastFrame_[function] = count - before;
    }
    frameStart_ = now;
}

void Inspector::Before(uint8_t number, const platform::RegisterRecord& in) {
    if (previousRequestWatcher) previousRequestWatcher(number, in);
    if (active) active->before(number, in);
}

// The order is the reverse of Before: the inspector handles the answer first, then the earlier
// watcher gets it.
void Inspector::After(uint8_t number, const platform::RegisterRecord& in,
                      const platform::RegisterRecord* out) {
    if (active) active->after(number, in, out);
    if (previousAnswerWatcher) previousAnswerWatcher(number, in, out);
}

// Copies the watched bytes as they read through the current mapping. The copies therefore go stale
// when a request maps other memory there, and `after` calls this again in that case.
void Inspector::snapshotWrites() {
    for (size_t i = 0; i < options_.breaks.size(); ++i) {
        const BreakCondition& c = options_.breaks[i];
        if (c.kind != BreakCondition::Kind::Write) continue;
        writeCopies_[i].resize(c.length);
        machine_.bus().read(c.segment, c.offset, writeCopies_[i]);
    }
}

// Whether a watched range differs from its copy: the reason names the first byte that changed.
bool Inspector::writeBreakHit(std::string& reason) {
    // One buffer serves all the ranges and is resized for each.
    std::vector<uint8_t> now;
    for (size_t i = 0; i < options_.breaks.size(); ++i) {
        const BreakCondition& c = options_.breaks[i];
        if (c.kind != BreakCondition::Kind::Write) continue;
        now.resize(c.length);
        machine_.bus().read(c.segment, c.offset, now);
        const auto& copy = writeCopies_[i];
        for (uint32_t at = 0; at < c.length; ++at) {
            if (now[at] == copy[at]) continue;
            // The text must be built before snapshotWrites: `copy` refers to the stored bytes,
            // which that call replaces with the new ones.
            reason = "break on " + DescribeBreak(c) + ": " + Hex(c.segment, 4) + ":" + Hex(c.offset + at, 4) +
                     " changed from " + Hex(copy[at], 2) + " to " + Hex(now[at], 2);
            // Every watched range is copied again, so the next comparison starts from here and the
            // same change is not reported twice.
            snapshotWrites();
            return true;
        }
    }
    return false;
}

// Gives the reason to stop before this request, or nothing. The first match wins: a wanted pause,
// then a finished step, a change noted earlier, a request break, and last a comparison of the
// watched memory. A noted change that loses to a pause or step is kept for the next request.
std::optional<std::string> Inspector::breakBefore(uint8_t number, uint16_t ax) {
    if (pauseWanted_) {
        // Cleared as it is used, so one wish gives one stop.
        pauseWanted_ = false;
        return std::string("paused");
    }
    switch (stepping_) {
    // Reaching the next request at all completes this step; the other two wait for their counter
    // to pass the value saved in `stop`. Until it does, the breaks below remain in force.
    case Resume::StepRequest: return std::string("stepped one request");
    case Resume::StepPoll:
        if (polls() > stepFrom_) return std::string("stepped one poll");
        break;
    case Resume::StepFrame:
        if (frames_ > stepFrom_) return std::string("stepped one frame");
        break;
    case Resume::Continue: break;
    }
    // The exchange empties the stored text, so it is reported once.
    if (!writeChange_.empty()) return std::exchange(writeChange_, {});
    for (const BreakCondition& c : options_.breaks)
        if (c.kind == BreakCondition::Kind::Request && PassesFilters({c.function}, number, ax))
            return "break on " + DescribeBreak(c);
    std::string reason;
    // Finds stores the program made itself. They are noticed here, at the first request after the
    // store, not at the store.
    if (writeBreakHit(reason)) return reason;
    return std::nullopt;
}

// Called from `before`, after the request has been counted and put on the stack, so the number
// shown is the one its trace line carries.
void Inspector::stop(std::string reason, uint8_t number, const platform::RegisterRecord& in) {
    // The trace is brought up to date before anyone looks at it. If the waiting request is traced,
    // the file now ends in its unfinished line.
    flush();
    stopReason_ = std::move(reason);
    stoppedAt_ =
        std::to_string(polls()) + " #" + std::to_string(requests_) + " " + FormatRequestIn(number, in);
    // A finished step must not fire again. This also covers the return below, where no callback
    // chooses a new mode.
    stepping_ = Resume::Continue;
    // Without a callback there is no one to ask: the stop is printed and the program runs on.
    if (!onPause) {
        std::fprintf(stderr, "%s, before %s\n", stopReason_.c_str(), stoppedAt_.c_str());
        return;
    }
    // True only around the callback, which is how the view knows whether to show its "paused"
    // section.
    paused_ = true;
    const Resume resume = onPause(*this);
    paused_ = false;
    stepping_ = resume;
    // The meaning depends on the mode: a poll count for StepPoll, otherwise a frame count. It is
    // read after the callback returns, so the step is measured from there.
    stepFrom_ = resume == Resume::StepPoll ? polls() : frames_;
}

void Inspector::before(uint8_t number, const platform::RegisterRecord& in) {
    ++requests_;
    // Known functions are counted in an array by index, which saves a map lookup on each request;
    // the rest go into a map. counts() joins the two.
    if (const int known = KnownFunctionIndex(number, in.ax); known >= 0)
        ++knownCounts_[size_t(known)];
    else
        ++otherCounts_[FunctionOf(number, in.ax)];
    Open request{requests_, polls(), false, false};
    if (trace_ && PassesFilters(options_.traceOnly, number, in.ax)) {
        // A request made while another is being answered (by a handler the driver calls) breaks
        // the other's line; its answer follows later on a line of its own.
        if (!open_.empty() && open_.back().traced && !open_.back().interrupted) {
            // Ends the outer request's line. The flag makes `after` begin a fresh line for its
            // answer, and keeps a second nested request from ending the line again.
            traceBuffer_ += " ...\n";
            open_.back().interrupted = true;
        }
        request.traced = true;
        appendPrefix(request);
        // The line is left without a newline, because the answer is normally added to it.
        AppendRequestIn(traceBuffer_, number, in);
    }
    // Untraced requests are pushed too: `after` pops one entry for each answer, and skipping some
    // would pair answers with the wrong request.
    open_.push_back(request);
    // A cheap test that spares a run without breaks or stepping the work in breakBefore.
    if (pauseWanted_ || stepping_ != Resume::Continue || !options_.breaks.empty() || !writeChange_.empty())
        if (std::optional<std::string> reason = breakBefore(number, in.ax))
            stop(std::move(*reason), number, in);
}

// Uses the poll and number saved when the request was made, so the two halves of a broken line
// carry the same mark, for example "1200 #57 ".
void Inspector::appendPrefix(const Open& request) {
    if (!options_.numbered) return;
    AppendDecimalNumber(traceBuffer_, request.poll);
    traceBuffer_ += " #";
    AppendDecimalNumber(traceBuffer_, request.number);
    traceBuffer_ += ' ';
}

void Inspector::after(uint8_t number, const platform::RegisterRecord& in,
                      const platform::RegisterRecord* out) {
    if (open_.empty()) return; // made before the inspector started
    // Copied because pop_back destroys the entry.
    const Open request = open_.back();
    open_.pop_back();
    if (request.traced) {
        if (request.interrupted) {
            appendPrefix(request);
            traceBuffer_ += "...";
        }
        AppendAnswer(traceBuffer_, number, in, out);
        traceBuffer_ += '\n';
        // Written out only when no request is open, so the buffer then ends in a complete line. A
        // null `out` means there is no answer, and the trace is written at once whatever its size.
        if (open_.empty() && (traceBuffer_.size() >= TRACE_BUFFER_BYTES || !out)) flush();
    }
    if (!options_.breaks.empty() && out) {
        // After a remapping the addresses may show different bytes that nobody stored, so new
        // copies are taken instead of a comparison.
        if (RemapsMemory(number, in.ax))
            snapshotWrites();
        else if (std::string reason; writeChange_.empty() && writeBreakHit(reason))
            writeChange_ = reason + " (by the request before)";
    }
}

// Entries of the array get their function back from their index, and those still at zero are left
// out.
std::map<RequestFunction, uint64_t> Inspector::counts() const {
    std::map<RequestFunction, uint64_t> counts = otherCounts_;
    for (size_t i = 0; i < knownCounts_.size(); ++i)
        if (knownCounts_[i] != 0) counts[KnownFunction(int(i))] = knownCounts_[i];
    return counts;
}

// The request total starts with the inspector, while the last line comes from the machine's own
// statistics, which may include earlier activity.
std::string Inspector::statsText() const {
    uint64_t total = 0;
    std::string text = "    requests  function\n" + CountLines(counts(), &total);
    char line[256];
    std::snprintf(line, sizeof line, "%10llu  in all\n", (unsigned long long)total);
    text += line;
    const machine::Statistics& s = machine_.statistics();
    std::snprintf(
        line, sizeof line,
        "bank switches %llu, EMS maps %llu, EMS moves %llu, EMS bytes moved %llu, input polls %llu\n",
        (unsigned long long)s.bankSwitches, (unsigned long long)s.emsMaps, (unsigned long long)s.emsMoves,
        (unsigned long long)s.emsBytesMoved, (unsigned long long)(s.mousePolls + s.keyboardPolls));
    text += line;
    return text;
}

std::string Inspector::view() const {
    return InspectorView(machine_, this);
}

// --- the live view -----------------------------------------------------------------------------

std::string InspectorView(machine::Machine& machine, const Inspector* inspector, bool colour) {
    // Section names start in the first column and continuation lines with a blank;
    // DrawInspectorView relies on this to pick out headings. Without an inspector the text ends
    // after the open files.
    std::string text;
    char line[256];
    const machine::VideoAdapter& video = machine.video();
    const machine::ScreenLayout layout = video.layout();
    const machine::ModeSpec* mode = video.findMode(layout.mode);
    // An unknown mode is taken as 8 bits unless it is a text mode. Zero leaves the depth out of
    // the line.
    const int bits = mode ? mode->bitsPerPixel : (layout.kind == machine::ScreenKind::Text ? 0 : 8);
    char depth[16] = "";
    if (bits) std::snprintf(depth, sizeof depth, " %d bits", bits);
    std::snprintf(line, sizeof line, "video   mode %03Xh  %dx%d%s%s  %d bytes per line\n", layout.mode,
                  layout.width, layout.height, layout.kind == machine::ScreenKind::Text ? " text" : "", depth,
                  layout.bytesPerLine);
    text += line;
    std::snprintf(line, sizeof line, "        window A at %06Xh, window B at %06Xh, display start %06Xh\n",
                  video.windowPosition(0), video.windowPosition(1), layout.displayStart);
    text += line;

    if (colour) {
        // Two cells a colour, index 0 at the top left, 16 a row; the DAC's 6 bits widened to 8.
        const machine::Palette& palette = video.palette();
        for (int row = 0; row < 16; ++row) {
            text += row == 0 ? "palette " : "        ";
            for (int column = 0; column < 16; ++column) {
                const auto& rgb = palette[size_t(row * 16 + column)];
                // The escape sequence sets a 24-bit background colour and the two blanks show it.
                // The reset after each row keeps the last colour from running on.
                std::snprintf(line, sizeof line, "\x1b[48;2;%u;%u;%um  ", unsigned(DacToEight(rgb[0])),
                              unsigned(DacToEight(rgb[1])), unsigned(DacToEight(rgb[2])));
                text += line;
            }
            text += "\x1b[0m\n";
        }
    }

    const machine::EmsDriver& ems = machine.ems();
    if (!ems.present()) {
        text += "EMS     none\n";
    } else {
        const uint16_t screenHandle = ScreenImageHandle(machine);
        std::snprintf(line, sizeof line, "EMS     %u of %u pages free\n", ems.freePages(), ems.totalPages());
        text += line;
        // Starts at 1, and ScreenImageHandle returns 0 when it finds nothing, so in that case no
        // handle is marked as the screen's picture.
        for (uint16_t handle = 1; handle < machine::EmsDriver::HANDLE_COUNT; ++handle) {
            const int pages = ems.handlePages(handle);
            // A negative page count marks a handle that is not in use; one with 0 pages is still
            // listed.
            if (pages < 0) continue;
            const std::string name = ems.handleNameText(handle);
            std::snprintf(line, sizeof line, "        handle %3u  %4d pages  %s%s\n", handle, pages,
                          name.c_str(), handle == screenHandle ? "(the screen's picture)" : "");
            text += line;
        }
        text += "        frame";
        for (uint16_t physical = 0; physical < machine::EmsDriver::PHYSICAL_PAGES; ++physical) {
            const machine::EmsDriver::Mapping m = ems.framePage(physical);
            if (m.mapped)
                std::snprintf(line, sizeof line, "  %u: %u/%u", physical, m.handle, m.logicalPage);
            else
                std::snprintf(line, sizeof line, "  %u: -", physical);
            text += line;
        }
        text += "   (physical: handle/logical page)\n";
    }

    const machine::MouseDriver& mouse = machine.mouse();
    if (!mouse.present()) {
        text += "mouse   none\n";
    } else {
        const machine::MouseDriver::Range r = mouse.range();
        std::snprintf(line, sizeof line,
                      "mouse   at %d,%d  buttons %X  range %d..%d x %d..%d  handler %04X:%04X mask %02Xh\n",
                      mouse.x(), mouse.y(), mouse.buttons(), r.minX, r.maxX, r.minY, r.maxY,
                      mouse.handlerSegment(), mouse.handlerOffset(), mouse.eventMask());
        text += line;
    }

    const auto files = machine.dos().openFiles();
    text += "files  ";
    if (files.empty()) text += " none open";
    for (const auto& f : files) {
        std::snprintf(line, sizeof line, " %u: ", f.handle);
        text += line;
        text += f.name.empty() ? "?" : f.name;
    }
    text += "\n";

    // Holds only while the onPause callback runs, so a view taken at another time shows no stale
    // reason.
    if (inspector && inspector->paused()) {
        text += "paused  ";
        text += inspector->stopReason();
        text += "\n        before ";
        text += inspector->stoppedAt();
        text += '\n';
    }
    if (inspector) {
        if (inspector->startPoll() == 0)
            std::snprintf(line, sizeof line, "requests %llu, polls %llu, frames %llu; in the last frame:\n",
                          (unsigned long long)inspector->requests(), (unsigned long long)inspector->polls(),
                          (unsigned long long)inspector->frames());
        else // the requests and frames before it started were not counted
            std::snprintf(
                line, sizeof line,
                "requests %llu and frames %llu since the inspector started at poll %llu, polls %llu;"
                " in the last frame:\n",
                (unsigned long long)inspector->requests(), (unsigned long long)inspector->frames(),
                (unsigned long long)inspector->startPoll(), (unsigned long long)inspector->polls());
        text += line;
        text += CountLines(inspector->lastFrameCounts(), nullptr);
    }
    return text;
}

} // namespace host

namespace host {

// Looks for a copy of the screen in EMS by size alone: the first handle with exactly as many pages
// as the picture needs. The contents are not compared, so a match is a guess. Returns 0 when there
// is none, when the screen is not 8-bit indexed or when EMS is absent.
uint16_t ScreenImageHandle(machine::Machine& pc) {
    const machine::ScreenLayout layout = pc.video().layout();
    if (layout.kind != machine::ScreenKind::Indexed8 || !pc.ems().present()) return 0;
    const uint32_t bytes = uint32_t(layout.bytesPerLine) * uint32_t(layout.height);
    // Rounds up to whole pages: 640 bytes by 480 rows is 307200 bytes, or 18.75 pages of 16 KiB,
    // so 19.
    const uint32_t pages = (bytes + machine::EmsDriver::PAGE_BYTES - 1) / machine::EmsDriver::PAGE_BYTES;
    for (uint16_t handle = 1; handle < machine::EmsDriver::HANDLE_COUNT; ++handle)
        if (pc.ems().handlePages(handle) == int(pages)) return handle;
    return 0;
}

// Puts the text view on the left, with the palette grid and, where a handle was found, a reduced
// picture to its right. The size is worked out first and the drawing follows, so a change to the
// layout must be made in both parts.
Screenshot DrawInspectorView(machine::Machine& machine, const Inspector* inspector) {
    constexpr int GLYPH_WIDTH = 8, GLYPH_HEIGHT = 16, MARGIN = 8, CELL = 14;
    constexpr uint32_t BACKGROUND = 0x10183C, TEXT = 0xD8DCE8, HEADING = 0xFFE070;
    std::vector<std::string> lines;
    const std::string text = InspectorView(machine, inspector);
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        // Without a final newline `end` is npos, and substr cuts the huge length down to what is
        // left.
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    size_t columns = 0;
    for (const std::string& line : lines) columns = std::max(columns, line.size());
    const int textWidth = int(columns) * GLYPH_WIDTH;
    const int gridLeft = MARGIN + textWidth + 2 * MARGIN;
    const uint16_t screenHandle = ScreenImageHandle(machine);
    const machine::ScreenLayout layout = machine.video().layout();
    const int imageWidth = screenHandle ? layout.width / 4 : 0,
              imageHeight = screenHandle ? layout.height / 4 : 0;
    // Comes to 8 + 16 + 4 + 224 = 252, which puts the picture's top at 280, below its own heading.
    const int gridBottom = MARGIN + GLYPH_HEIGHT + 4 + 16 * CELL;
    const int imageTop = gridBottom + MARGIN + GLYPH_HEIGHT + 4;
    Screenshot shot;
    shot.width = gridLeft + std::max(16 * CELL, imageWidth) + MARGIN;
    // The text and the right-hand column are independent in height, so the taller one decides.
    shot.height = std::max(MARGIN * 2 + int(lines.size()) * GLYPH_HEIGHT,
                           (screenHandle ? imageTop + imageHeight : gridBottom) + MARGIN);
    shot.pixels.resize(size_t(shot.width) * size_t(shot.height) * 3);
    auto put = [&shot](int x, int y, uint32_t rgb) {
        // There is no bounds check: the width and height above must cover whatever is drawn.
        uint8_t* p = &shot.pixels[(size_t(y) * size_t(shot.width) + size_t(x)) * 3];
        p[0] = uint8_t(rgb >> 16), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb);
    };
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) put(x, y, BACKGROUND);
    const std::span<const uint8_t> font = machine.video().font(GLYPH_HEIGHT);
    const machine::Palette& palette = machine.video().palette();
    auto write = [&](int left, int top, std::string_view line, uint32_t colour) {
        for (size_t i = 0; i < line.size(); ++i)
            for (int row = 0; row < GLYPH_HEIGHT; ++row) {
                // A glyph takes 16 bytes, one for each row, with the leftmost pixel in the top
                // bit. The cast to uint8_t keeps characters from 80h up from giving a negative
                // index.
                const uint8_t bits = font[size_t(uint8_t(line[i])) * GLYPH_HEIGHT + size_t(row)];
                for (int column = 0; column < GLYPH_WIDTH; ++column)
                    if (bits & (0x80 >> column)) put(left + int(i) * GLYPH_WIDTH + column, top + row, colour);
            }
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        // Section names (the first word of a line that does not start with a blank) stand out.
        const std::string& line = lines[i];
        // Zero leaves the line without a heading part; a line with no blank at all is heading
        // throughout.
        const size_t word = line.empty() || line[0] == ' ' ? 0 : line.find(' ');
        const size_t head = word == std::string::npos ? line.size() : word;
        write(MARGIN, MARGIN + int(i) * GLYPH_HEIGHT, std::string_view(line).substr(0, head), HEADING);
        write(MARGIN + int(head) * GLYPH_WIDTH, MARGIN + int(i) * GLYPH_HEIGHT,
              std::string_view(line).substr(head), TEXT);
    }
    write(gridLeft, MARGIN, "palette", HEADING);
    for (int index = 0; index < 256; ++index) {
        const auto& dac = palette[size_t(index)];
        const uint32_t rgb =
            uint32_t(DacToEight(dac[0])) << 16 | uint32_t(DacToEight(dac[1])) << 8 | DacToEight(dac[2]);
        // Sixteen colours to a row: index 37 is column 5 of row 2, at gridLeft + 70 and 28 + 28 =
        // 56. The loops below start at 1, leaving a line of background between cells.
        const int left = gridLeft + index % 16 * CELL, top = MARGIN + GLYPH_HEIGHT + 4 + index / 16 * CELL;
        for (int y = 1; y < CELL; ++y)
            for (int x = 1; x < CELL; ++x) put(left + x, top + y, rgb);
    }
    if (screenHandle) {
        // Every fourth pixel of every fourth row, through the palette.
        write(gridLeft, gridBottom + MARGIN, "EMS handle " + std::to_string(screenHandle), HEADING);
        const std::span<const uint8_t> bytes = machine.ems().handleBytes(screenHandle);
        for (int y = 0; y < imageHeight; ++y)
            for (int x = 0; x < imageWidth; ++x) {
                // The factor 4 applies to both rows and columns: with 640 bytes per line, picture
                // point (5, 10) reads offset 40 * 640 + 20 = 25620. One byte is one pixel, since
                // only 8-bit screens have a handle here.
                const size_t at = size_t(y) * 4 * size_t(layout.bytesPerLine) + size_t(x) * 4;
                const auto& dac = palette[at < bytes.size() ? bytes[at] : 0];
                put(gridLeft + x, imageTop + y,
                    uint32_t(DacToEight(dac[0])) << 16 | uint32_t(DacToEight(dac[1])) << 8 |
                        DacToEight(dac[2]));
            }
    }
    return shot;
}

// Has the form onPause expects. It prints the stop with the full view and lets the program run on
// without asking.
Resume PrintStop(Inspector& inspector) {
    std::fprintf(stderr, "%s, before %s\n%s", inspector.stopReason().c_str(), inspector.stoppedAt().c_str(),
                 inspector.view().c_str());
    return Resume::Continue;
}

Resume TerminalPause(Inspector& inspector) {
    std::fprintf(stderr, "%s, before %s\n", inspector.stopReason().c_str(), inspector.stoppedAt().c_str());
    for (;;) {
        std::fputs("(c continue, s step request, p step poll, f step frame, v view) ", stderr);
        std::fflush(stderr);
        char buffer[64];
        // At the end of input, or on a read error, the program continues; asking again would loop
        // forever.
        if (!std::fgets(buffer, sizeof buffer, stdin)) return Resume::Continue;
        // Only the first character counts. An empty line or an unknown letter brings the prompt
        // back, as does `v` after printing the view.
        switch (buffer[0]) {
        case 'c': return Resume::Continue;
        case 's': return Resume::StepRequest;
        case 'p': return Resume::StepPoll;
        case 'f': return Resume::StepFrame;
        case 'v': std::fputs(inspector.view().c_str(), stderr); break;
        default: break;
        }
    }
}

} // namespace host
