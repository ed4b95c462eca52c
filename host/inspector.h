// The inspector of the emulated PC: the request trace, the counts per function, breaks, pause and
// step, and the live view of the machine's state.
//
// It watches the requests at the platform's one entry (platform/attach.h), so it sees every
// request, the direct paths included, and reads the machine only through its own objects' const
// views: with it on, the program sees the same answers, statistics, timer and screen as without.
// A pause happens inside the request that is about to be made, before the machine answers it;
// the host's pause handler waits there (the window host sleeps on its event queue) until it is
// told to continue or step.  At most one inspector is active at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/request_trace.h"
#include "machine/machine.h"

namespace host {

// Where a break stops: before a request that passes `function` (an interrupt, or one of its
// functions), or before the first request after bytes in a far address range changed.  Stores
// go straight to memory, so a write is seen at the next request after it (or, for one that a
// driver makes, at the next request after that one).
struct BreakCondition {
    enum class Kind { Request, Write } kind = Kind::Request;
    TraceFilter function;             // Kind::Request
    uint16_t segment = 0, offset = 0; // Kind::Write: the first byte
    uint32_t length = 0;              // Kind::Write: bytes, up to 64 KiB
};
// "67h:44h", "10h:4F05h", "21h" or "write:SEG:OFF+LENGTH" / "write:SEG:OFF-LASTOFF" (hex).
std::optional<BreakCondition> ParseBreak(std::string_view text, std::string& error);
std::string DescribeBreak(const BreakCondition& condition);

struct InspectorOptions {
    std::string tracePath;          // empty: no trace; "-": standard error
    std::FILE* traceFile = nullptr; // instead of tracePath: a stream the caller keeps open
    bool numbered = true;           // lines start with the poll and request numbers
    std::vector<TraceFilter> traceOnly;
    bool stats = false;
    std::vector<BreakCondition> breaks;
    bool any() const { return !tracePath.empty() || traceFile || stats || !breaks.empty(); }
};

// What the program is told to do when the pause handler returns.
enum class Resume { Continue, StepRequest, StepPoll, StepFrame };

class Inspector {
  public:
    // Starts watching; throws std::runtime_error when the trace file cannot be written.
    Inspector(machine::Machine& machine, InspectorOptions options);
    ~Inspector();
    Inspector(const Inspector&) = delete;
    Inspector& operator=(const Inspector&) = delete;

    // Called while the program is paused, inside the request about to be made; returns how to go
    // on.  Without one, a break writes its stop to standard error and goes on.
    std::function<Resume(Inspector&)> onPause;

    // Replaces the breaks (a page's field sets them while the program runs).
    void setBreaks(std::vector<BreakCondition> breaks);
    const std::vector<BreakCondition>& breaks() const { return options_.breaks; }

    // Pause at the next request (from a host key, between requests).
    void requestPause() { pauseWanted_ = true; }
    bool paused() const { return paused_; }
    // Why the program stopped and the request it stopped before (in trace form), while paused.
    const std::string& stopReason() const { return stopReason_; }
    const std::string& stoppedAt() const { return stoppedAt_; }

    // The host presented a frame: ends a "step one frame" and the counts of the last frame.
    void noteFrame();

    // Requests made since the inspector started (the one it is paused in included).
    uint64_t requests() const { return requests_; }
    // The input polls the program had made when the inspector started (0 when it watched from the
    // start; a host key can start it in the middle of a run).
    uint64_t startPoll() const { return startPoll_; }
    // Input polls the program made (the machine's count), and frames the host noted.
    uint64_t polls() const;
    uint64_t frames() const { return frames_; }
    // Requests per function since the start, and in the last whole frame.
    std::map<RequestFunction, uint64_t> counts() const;
    const std::map<RequestFunction, uint64_t>& lastFrameCounts() const { return lastFrame_; }

    // The summary of --stats: counts per function, then the machine's bank switches, EMS maps,
    // moves and bytes moved.
    std::string statsText() const;
    // The state of the machine, as the live view shows it (docs/inspector.md).
    std::string view() const;

    // Writes out what the trace holds (also done when the inspector ends).
    void flush();

  private:
    static void Before(uint8_t number, const platform::RegisterRecord& in);
    static void After(uint8_t number, const platform::RegisterRecord& in,
                      const platform::RegisterRecord* out);
    void before(uint8_t number, const platform::RegisterRecord& in);
    void after(uint8_t number, const platform::RegisterRecord& in, const platform::RegisterRecord* out);
    std::optional<std::string> breakBefore(uint8_t number, uint16_t ax);
    void stop(std::string reason, uint8_t number, const platform::RegisterRecord& in);
    bool writeBreakHit(std::string& reason);
    void snapshotWrites();

    machine::Machine& machine_;
    InspectorOptions options_;
    uint64_t startPoll_ = 0;
    std::FILE* trace_ = nullptr;
    bool ownsTrace_ = false;
    std::string traceBuffer_;
    // The requests being answered, innermost last (a driver's handler may make requests).
    struct Open {
        uint64_t number, poll;
        bool traced, interrupted;
    };
    std::vector<Open> open_;
    void appendPrefix(const Open& request);

    uint64_t requests_ = 0;
    uint64_t frames_ = 0;
    std::vector<uint64_t> knownCounts_;               // by KnownFunctionIndex
    std::map<RequestFunction, uint64_t> otherCounts_; // the rest
    std::map<RequestFunction, uint64_t> frameStart_, lastFrame_;

    bool pauseWanted_ = false;
    bool paused_ = false;
    std::string stopReason_, stoppedAt_;
    Resume stepping_ = Resume::Continue;
    uint64_t stepFrom_ = 0;                         // polls or frames when the step began
    std::string writeChange_;                       // a change a driver made, for the next request
    std::vector<std::vector<uint8_t>> writeCopies_; // per write break
};

// The live view's text: video mode and windows, EMS handles and frame, mouse, open files, and
// with an inspector its counts and the requests per function of the last frame.
// `colour`: also the palette as a 16 x 16 grid in 24-bit terminal colours.
std::string InspectorView(machine::Machine& machine, const Inspector* inspector = nullptr,
                          bool colour = false);

// The EMS handle that holds a picture of the screen in the current 256-colour mode (a handle of
// exactly the pages one frame takes: the desktop's virtual screen), or 0.
uint16_t ScreenImageHandle(machine::Machine& machine);

// The live view as a picture, drawn with the machine's own 8x16 ROM font: the view's text, with
// the palette as a 16 x 16 grid of its colours (index 0 at the top left) at its right, and below
// that the screen image's handle (ScreenImageHandle) at a quarter of its size.
struct Screenshot;
Screenshot DrawInspectorView(machine::Machine& machine, const Inspector* inspector = nullptr);

// A pause handler that writes the stop and the view to standard error and goes on.
Resume PrintStop(Inspector& inspector);

// A pause handler on the terminal: shows the stop and reads a command from standard input
// (c continue, s step a request, p step a poll, f step a frame, v the view, h help); at the end of
// the input it continues.
Resume TerminalPause(Inspector& inspector);

} // namespace host
