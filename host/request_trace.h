// The request trace: one line per software interrupt that the program makes to the PC, with the
// function by name and the registers that matter to it, in and out; filters by interrupt and
// function; and the counts per function for the summary at the end of a run.
//
// A line reads
//
//   12 #1873 int 67h AH=44h map page: AL=00 BX=0003 DX=0001 -> AH=00
//
// poll number (input polls made before the request), request number (from 1), the interrupt and
// the function (AH, or the whole AX where the function is named by it: VBE 4Fxxh, the mouse
// driver, the EMS move 57xxh), its name, the registers it reads, and after the arrow those it
// answers in (CF=1 when it sets the carry flag; "ended" when it ended the program).  An EMS move
// shows its descriptor: length, then source and destination as conventional SEG:OFF or
// expanded handle/page:offset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace host {

// A function of an interrupt: the code is AH << 8, or the whole AX when `wholeAx`.
struct RequestFunction {
    uint8_t number = 0;
    uint16_t code = 0;
    bool wholeAx = false;
    bool operator==(const RequestFunction&) const = default;
    auto operator<=>(const RequestFunction&) const = default;
};
RequestFunction FunctionOf(uint8_t number, uint16_t ax);
// "window move", "map page", ...; empty for a function the drivers do not answer.
std::string_view FunctionName(const RequestFunction& function);
// "int 10h AX=4F05h" or "int 67h AH=44h".
std::string FunctionLabel(const RequestFunction& function);

// One term of --trace-only: an interrupt, optionally narrowed to AH (two hex digits) or to AX
// (four).  A request passes a filter list when it matches any term (an empty list passes all).
struct TraceFilter {
    uint8_t number = 0;
    std::optional<uint16_t> ah; // AH alone
    std::optional<uint16_t> ax; // the whole AX
};
// "67h,10h:4F05h,33h:03h": terms separated by commas, each INT[:FUNCTION], hex with or without
// a trailing h.  Nothing, with `error` set, when the text is malformed.
std::optional<std::vector<TraceFilter>> ParseTraceFilters(std::string_view text, std::string& error);
bool PassesFilters(const std::vector<TraceFilter>& filters, uint8_t number, uint16_t ax);

// The line of one request without the poll and request numbers (and no newline).  `out` is
// nullptr for a request that ended the program.  Reads the EMS move descriptor from memory through
// the platform (a read only: the program sees nothing of it).
std::string FormatRequest(uint8_t number, const platform::RegisterRecord& in,
                          const platform::RegisterRecord* out);
// Appending forms of the two halves, for a trace that writes many lines into one buffer.
void AppendRequestIn(std::string& line, uint8_t number, const platform::RegisterRecord& in);
void AppendAnswer(std::string& line, uint8_t number, const platform::RegisterRecord& in,
                  const platform::RegisterRecord* out);
void AppendDecimalNumber(std::string& line, uint64_t value);

// The functions named above, by a dense index (for counting without a search): the index of a
// request's function, or -1 when it is not one of them.
int KnownFunctionIndex(uint8_t number, uint16_t ax);
size_t KnownFunctionCount();
RequestFunction KnownFunction(int index);

// The same in two halves: what the request is made with (which a trace takes before it is answered,
// as a move may overwrite its own descriptor), and " -> " with the answer.
std::string FormatRequestIn(uint8_t number, const platform::RegisterRecord& in);
std::string FormatAnswer(uint8_t number, const platform::RegisterRecord& in,
                         const platform::RegisterRecord* out);

} // namespace host
