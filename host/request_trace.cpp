/*
 * Turns interrupt requests and their answers into readable trace text, and decides which requests
 * a filter list lets through. The table FUNCTIONS drives the text: a row is found by interrupt
 * number and AX, and gives the name and the registers worth showing before and after. The request
 * and its answer are both looked up with the AX the request was made with, so a caller must keep
 * the entry registers until the answer is printed. A request without a row is still traced, with a
 * wide set of registers. The filters work on the raw number and AX and do not need the table.
 */
#include "host/request_trace.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "pc/driver_blocks.h"

namespace host {

namespace {

// Registers a function reads or answers in.  AL and AH alone where only the byte matters.
enum Register : uint16_t {
    // Each value is one bit, so that a row can combine them in a 16-bit mask. AL and AH have bits
    // of their own: a mask with AL prints "AL=05", one with AX the full word.
    AX = 1 << 0,
    BX = 1 << 1,
    CX = 1 << 2,
    DX = 1 << 3,
    SI = 1 << 4,
    DI = 1 << 5,
    BP = 1 << 6,
    DS = 1 << 7,
    ES = 1 << 8,
    AL = 1 << 9,
    AH = 1 << 10,
    CF = 1 << 11,         // the carry flag (shown only when set)
    ZF = 1 << 12,         // the zero flag (shown either way)
    DESCRIPTOR = 1 << 13, // the EMS move descriptor at DS:SI
};

// One row of the table. When `wholeAx` is false the low byte of `code` must be zero, because
// FunctionOf clears it before Find compares. The triple of number, code and wholeAx must be
// unique, since Find takes the first match while Tables keeps the last.
struct Entry {
    uint8_t number;
    uint16_t code; // AH << 8, or AX when `wholeAx`
    bool wholeAx;
    const char* name;
    uint16_t in, out;
};

// The functions the machine's BIOS and drivers answer.
constexpr Entry FUNCTIONS[] = {
    {0x10, 0x0000, false, "set mode", AL, 0},
    {0x10, 0x0200, false, "set cursor", BX | DX, 0},
    {0x10, 0x0300, false, "cursor", BX, CX | DX},
    {0x10, 0x0E00, false, "teletype", AL | BX, 0},
    {0x10, 0x0F00, false, "current mode", 0, AX | BX},
    {0x10, 0x1000, false, "palette", AL | BX | CX | DX | ES, BX | CX | DX},
    {0x10, 0x1100, false, "font", AL | BX, CX | DX | ES | BP},
    {0x10, 0x1200, false, "alternate select", BX, AX | BX | CX},
    {0x10, 0x1300, false, "write string", AL | BX | CX | DX | ES | BP, 0},
    {0x10, 0x4F00, true, "controller information", ES | DI, AX},
    {0x10, 0x4F01, true, "mode information", CX | ES | DI, AX},
    {0x10, 0x4F02, true, "set VESA mode", BX, AX},
    {0x10, 0x4F03, true, "current VESA mode", 0, AX | BX},
    {0x10, 0x4F05, true, "window move", BX | DX, AX | DX},
    {0x10, 0x4F07, true, "display start", BX | CX | DX, AX | CX | DX},
    {0x16, 0x0000, false, "read key", 0, AX},
    {0x16, 0x0100, false, "key waiting", 0, AX | ZF},
    {0x16, 0x0200, false, "shift flags", 0, AL},
    {0x16, 0x1000, false, "read extended key", 0, AX},
    {0x16, 0x1100, false, "extended key waiting", 0, AX | ZF},
    {0x21, 0x0000, false, "terminate", 0, 0},
    {0x21, 0x0200, false, "print character", DX, 0},
    {0x21, 0x0900, false, "print string", DS | DX, 0},
    {0x21, 0x2500, false, "set vector", AL | DS | DX, 0},
    {0x21, 0x3000, false, "DOS version", 0, AX},
    {0x21, 0x3500, false, "vector", AL, ES | BX},
    {0x21, 0x3C00, false, "create file", CX | DS | DX, AX | CF},
    {0x21, 0x3D00, false, "open file", AL | DS | DX, AX | CF},
    {0x21, 0x3E00, false, "close file", BX, AX | CF},
    {0x21, 0x3F00, false, "read file", BX | CX | DS | DX, AX | CF},
    {0x21, 0x4000, false, "write file", BX | CX | DS | DX, AX | CF},
    {0x21, 0x4200, false, "seek", AL | BX | CX | DX, AX | DX | CF},
    {0x21, 0x4800, false, "allocate memory", BX, AX | BX | CF},
    {0x21, 0x4900, false, "free memory", ES, AX | CF},
    {0x21, 0x4A00, false, "resize memory", BX | ES, AX | BX | CF},
    {0x21, 0x4C00, false, "end program", AL, 0},
    {0x21, 0x6C00, false, "open or create file", BX | CX | DX | DS | SI, AX | CX | CF},
    {0x33, 0x0000, true, "reset", 0, AX | BX},
    {0x33, 0x0001, true, "show cursor", 0, 0},
    {0x33, 0x0002, true, "hide cursor", 0, 0},
    {0x33, 0x0003, true, "position and buttons", 0, BX | CX | DX},
    {0x33, 0x0004, true, "set position", CX | DX, 0},
    {0x33, 0x0005, true, "press data", BX, AX | BX | CX | DX},
    {0x33, 0x0006, true, "release data", BX, AX | BX | CX | DX},
    {0x33, 0x0007, true, "horizontal range", CX | DX, 0},
    {0x33, 0x0008, true, "vertical range", CX | DX, 0},
    {0x33, 0x000B, true, "motion counters", 0, CX | DX},
    {0x33, 0x000C, true, "event handler", CX | ES | DX, 0},
    {0x33, 0x000F, true, "mickey ratio", CX | DX, 0},
    {0x33, 0x001A, true, "set sensitivity", BX | CX | DX, 0},
    {0x33, 0x001B, true, "sensitivity", 0, BX | CX | DX},
    {0x33, 0x0021, true, "software reset", 0, AX | BX},
    {0x67, 0x4000, false, "status", 0, AH},
    {0x67, 0x4100, false, "page frame", 0, AH | BX},
    {0x67, 0x4200, false, "page counts", 0, AH | BX | DX},
    {0x67, 0x4300, false, "allocate pages", BX, AH | DX},
    {0x67, 0x4400, false, "map page", AL | BX | DX, AH},
    {0x67, 0x4500, false, "release handle", DX, AH},
    {0x67, 0x4600, false, "version", 0, AX},
    {0x67, 0x4700, false, "save page map", DX, AH},
    {0x67, 0x4800, false, "restore page map", DX, AH},
    {0x67, 0x4B00, false, "handle count", 0, AH | BX},
    {0x67, 0x4C00, false, "handle pages", DX, AH | BX},
    {0x67, 0x4D00, false, "all handle pages", ES | DI, AH | BX},
    {0x67, 0x4E00, false, "page map", AL | DS | SI | ES | DI, AX},
    {0x67, 0x4F00, false, "partial page map", AL | DS | SI | ES | DI, AX},
    {0x67, 0x5000, false, "map pages", AL | CX | DX | DS | SI, AH},
    {0x67, 0x5100, false, "reallocate pages", BX | DX, AH | BX},
    {0x67, 0x5200, false, "handle attribute", AL | BX | DX, AX},
    {0x67, 0x5300, false, "handle name", AL | DX | ES | DI | DS | SI, AH},
    {0x67, 0x5400, false, "handle directory", AL | ES | DI | DS | SI, AX | DX},
    {0x67, 0x5500, false, "map and jump", AL | DX | DS | SI, AH},
    {0x67, 0x5600, false, "map and call", AL | DX | DS | SI, AH},
    {0x67, 0x5700, true, "move region", DS | SI | DESCRIPTOR, AH},
    {0x67, 0x5701, true, "exchange region", DS | SI | DESCRIPTOR, AH},
    {0x67, 0x5800, false, "mappable pages", AL | ES | DI, AH | CX},
    {0x67, 0x5900, false, "hardware information", AL | ES | DI, AH | DX},
    {0x67, 0x5A00, false, "allocate pages (4.0)", AL | BX, AH | DX},
    {0x67, 0x5B00, false, "alternate map set", AL | BX | ES | DI, AH | BX | ES | DI},
    {0x67, 0x5C00, false, "prepare warm boot", 0, AH},
    {0x67, 0x5D00, false, "OS functions", AL | BX | CX, AH | BX | CX},
};

// What nobody names is shown whole on the way in and out.
constexpr uint16_t WHOLE = AX | BX | CX | DX | SI | DI | DS | ES | CF;

// Interrupts whose functions are named by the whole AX (all of it, or for one AH).
bool WholeAx(uint8_t number, uint16_t ax) {
    // With int 10h, AX=4F05h is a function of its own, while AX=0E41h is function 0Eh with 41h as
    // its AL argument. The `wholeAx` column of FUNCTIONS has to agree with this test, or Find
    // misses the row.
    return number == 0x33 || (number == 0x10 && (ax >> 8) == 0x4F) || (number == 0x67 && (ax >> 8) == 0x57);
}

// Expects the form FunctionOf makes. A raw code such as 3D02h for int 21h matches nothing, as the
// row holds 3D00h.
const Entry* Find(const RequestFunction& f) {
    for (const Entry& e : FUNCTIONS)
        if (e.number == f.number && e.code == f.code && e.wholeAx == f.wholeAx) return &e;
    return nullptr;
}

// The entry of a request, by tables made once: a trace looks one up for every request.
struct Tables {
    // The tables hold positions in FUNCTIONS, with -1 where there is no row.
    std::array<std::array<int16_t, 256>, 4> byAh; // int 10h, 16h, 21h, 67h
    std::array<int16_t, 256> vbe, move, mouse;    // 4Fxxh, 57xxh, int 33h 00xxh by AL
    Tables() {
        // The fill is needed because 0 is a valid position, that of the first row.
        for (auto& t : byAh) t.fill(-1);
        vbe.fill(-1), move.fill(-1), mouse.fill(-1);
        for (size_t i = 0; i < std::size(FUNCTIONS); ++i) {
            const Entry& e = FUNCTIONS[i];
            const int16_t index = int16_t(i);
            // Rows named by the whole AX are sorted out before the tables by AH. Otherwise all the
            // 4Fxxh rows would fall on the single slot for AH=4Fh and overwrite each other.
            if (e.number == 0x33)
                mouse[e.code & 0xFF] = index;
            else if (e.wholeAx && e.number == 0x10)
                vbe[e.code & 0xFF] = index;
            else if (e.wholeAx && e.number == 0x67)
                move[e.code & 0xFF] = index;
            else if (int c = ByAhClass(e.number); c >= 0)
                byAh[size_t(c)][e.code >> 8] = index;
        }
    }
    // Chooses the table in byAh for an interrupt. A new interrupt whose functions are told apart
    // by AH needs a case here, a larger byAh, and its number in FunctionOf and FunctionLabel.
    static int ByAhClass(uint8_t number) {
        switch (number) {
        case 0x10: return 0;
        case 0x16: return 1;
        case 0x21: return 2;
        case 0x67: return 3;
        default: return -1;
        }
    }
    int lookUp(uint8_t number, uint16_t ax) const {
        const uint8_t ah = uint8_t(ax >> 8), al = uint8_t(ax);
        // AH must be zero here: without the test, AX=0103h would be shown as function 0003h,
        // "position and buttons".
        if (number == 0x33) return ah == 0 ? mouse[al] : -1;
        // An unlisted function such as 4F06h gives -1 at once and does not go on to the tables by
        // AH.
        if (number == 0x10 && ah == 0x4F) return vbe[al];
        if (number == 0x67 && ah == 0x57) return move[al];
        const int c = ByAhClass(number);
        return c < 0 ? -1 : byAh[size_t(c)][ah];
    }
};
const Tables& TheTables() {
    // Built on the first call and kept for the rest of the program.
    static const Tables tables;
    return tables;
}
const Entry* LookUp(uint8_t number, uint16_t ax) {
    const int index = TheTables().lookUp(number, ax);
    return index < 0 ? nullptr : &FUNCTIONS[index];
}

// `format` must take exactly one unsigned value. Text beyond 31 characters would be cut off.
void Append(std::string& line, const char* format, unsigned value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    line += text;
}

constexpr char HEX[] = "0123456789ABCDEF";
// Fills the digits from the right, so short values get leading zeros and higher bits are dropped:
// 3Fh in 4 digits gives "003F". `digits` may be at most 8, the size of the buffer.
void AppendHex(std::string& line, unsigned value, int digits) {
    char text[8];
    for (int i = digits - 1; i >= 0; --i, value >>= 4) text[i] = HEX[value & 15];
    line.append(text, size_t(digits));
}
// The largest 64-bit value has 20 digits, so the buffer always suffices and `status` needs no
// check.
void AppendDecimal(std::string& line, uint64_t value) {
    char text[24];
    const auto [end, status] = std::to_chars(text, text + sizeof text, value);
    line.append(text, end);
}
// " NAME=" and the value in `digits` hex digits, in one append.
void AppendRegister(std::string& line, const char* name, unsigned value, int digits) {
    // The buffer has room for the space, a name of exactly two letters, the equals sign and at
    // most 4 digits. "AL" with value 5 in 2 digits gives " AL=05".
    char text[8] = {' ', name[0], name[1], '='};
    for (int i = 3 + digits; i >= 4; --i, value >>= 4) text[i] = HEX[value & 15];
    line.append(text, size_t(4 + digits));
}

// KEEP_SEGMENT in a record stands for the program's data segment, so the trace shows the real
// segment instead of the marker. DataSegment() is asked when the line is made.
uint16_t Resolved(uint16_t segment) {
    return segment == platform::KEEP_SEGMENT ? platform::DataSegment() : segment;
}

// The registers of `mask` in a fixed order, each " NAME=VALUE".
void AppendRegisters(std::string& line, uint16_t mask, const platform::RegisterRecord& r) {
    // The order printed is the order of these tests, whatever the order in the table's masks.
    // DESCRIPTOR is not handled here: AppendRequestIn sees to it, as it needs memory and not just
    // registers.
    if (mask & AX) AppendRegister(line, "AX", r.ax, 4);
    if (mask & AH) AppendRegister(line, "AH", r.ax >> 8, 2);
    if (mask & AL) AppendRegister(line, "AL", r.ax & 0xFF, 2);
    if (mask & BX) AppendRegister(line, "BX", r.bx, 4);
    if (mask & CX) AppendRegister(line, "CX", r.cx, 4);
    if (mask & DX) AppendRegister(line, "DX", r.dx, 4);
    if (mask & SI) AppendRegister(line, "SI", r.si, 4);
    if (mask & DI) AppendRegister(line, "DI", r.di, 4);
    if (mask & BP) AppendRegister(line, "BP", r.bp, 4);
    if (mask & DS) AppendRegister(line, "DS", Resolved(r.ds), 4);
    if (mask & ES) AppendRegister(line, "ES", Resolved(r.es), 4);
    if ((mask & CF) && (r.flags & platform::CARRY_FLAG)) line += " CF=1";
    // Bit 6 of the flags is the zero flag. It is shown even when clear, because for "key waiting"
    // either value is an answer.
    if (mask & ZF) line += (r.flags & 0x0040) ? " ZF=1" : " ZF=0";
}

// The move descriptor at DS:SI: " {length N, SIDE -> SIDE}".
void AppendDescriptor(std::string& line, const platform::RegisterRecord& in) {
    namespace field = pc::move_region;
    uint8_t d[field::BYTES];
    // Reads the memory as it is now, so the line must be made before anything changes the
    // descriptor.
    platform::ReadFar(Resolved(in.ds), in.si, d, sizeof d);
    // Words are stored low byte first: bytes 34h 12h give 1234h.
    auto word = [&d](unsigned at) { return unsigned(d[at] | d[at + 1] << 8); };
    // The length is 32 bits wide, low word first: words 0000h and 0001h give 65536.
    const unsigned length = word(field::LENGTH) | word(field::LENGTH + 2) << 16;
    line += " {length ";
    AppendDecimal(line, length);
    line += ", ";
    // Both sides have the same layout, so the field offsets are added to the start of each side.
    for (unsigned side : {unsigned(field::SOURCE), unsigned(field::DESTINATION)}) {
        const unsigned type = d[side + field::TYPE];
        // The last word is a segment for conventional memory and a page number for expanded
        // memory, so it can only be printed once the type is known.
        const unsigned handle = word(side + field::HANDLE), offset = word(side + field::OFFSET),
                       place = word(side + field::SEGMENT_OR_PAGE);
        if (side == field::DESTINATION) line += " -> ";
        // A full result reads " {length 16384, conventional 2000:0000 -> expanded 1/3:0000}",
        // where 1 is the handle and 3 the page.
        if (type == field::CONVENTIONAL) {
            line += "conventional ";
            AppendHex(line, place, 4);
            line += ':';
            AppendHex(line, offset, 4);
        } else if (type == field::EXPANDED) {
            line += "expanded ";
            AppendDecimal(line, handle);
            line += '/';
            AppendDecimal(line, place);
            line += ':';
            AppendHex(line, offset, 4);
        } else {
            // With another type the remaining fields have no known meaning, so the type alone is
            // shown.
            line += "type ";
            AppendHex(line, type, 2);
        }
    }
    line += "}";
}

// Accepts one trailing h, and the rest must be hex digits to the end: "67h" gives 67h, while
// "0x67" fails at the x. A value too large for unsigned fails too. `value` may have been changed
// even when the result is false.
bool ParseHex(std::string_view text, unsigned& value) {
    if (!text.empty() && (text.back() == 'h' || text.back() == 'H')) text.remove_suffix(1);
    if (text.empty()) return false;
    auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return status == std::errc() && end == text.data() + text.size();
}

// The result points into the caller's text and lives no longer than it. The casts are needed
// because isspace is undefined for negative char values.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

} // namespace

// Reduces a request to the key the table uses, dropping an AL that is only an argument: int 21h
// with AX=3D02h becomes 3D00h, while int 10h with AX=4F05h is kept whole.
RequestFunction FunctionOf(uint8_t number, uint16_t ax) {
    if (WholeAx(number, ax)) return {number, ax, true};
    switch (number) {
    case 0x10:
    case 0x16:
    case 0x21:
    case 0x67: return {number, uint16_t(ax & 0xFF00), false};
    default: return {number, 0, false}; // the interrupt alone (int 20h, vectors nobody answers)
    }
}

// Int 20h has no row in the table, so its name is given here. An unnamed function gives an empty
// text.
std::string_view FunctionName(const RequestFunction& function) {
    if (function.number == 0x20) return "terminate";
    const Entry* e = Find(function);
    return e ? e->name : "";
}

// The part before the function is always 7 characters, as in "int 21h", and AppendRequestIn relies
// on that when it cuts it off.
std::string FunctionLabel(const RequestFunction& function) {
    std::string label;
    Append(label, "int %02Xh", function.number);
    if (function.wholeAx)
        Append(label, " AX=%04Xh", function.code);
    else if (function.number == 0x10 || function.number == 0x16 || function.number == 0x21 ||
             function.number == 0x67)
        Append(label, " AH=%02Xh", function.code >> 8);
    return label;
}

// Takes terms separated by commas, each an interrupt with an optional function after a colon. One
// bad term refuses the whole list. An empty term is bad as well, so an empty text or a trailing
// comma is refused.
std::optional<std::vector<TraceFilter>> ParseTraceFilters(std::string_view text, std::string& error) {
    std::vector<TraceFilter> filters;
    // Kept for the message, because `text` is shortened as the terms are read.
    const std::string whole(text);
    while (true) {
        const size_t comma = text.find(',');
        const std::string_view term = Trim(text.substr(0, comma));
        TraceFilter filter;
        const size_t colon = term.find(':');
        const std::string_view number = Trim(term.substr(0, colon));
        unsigned value = 0;
        bool good = ParseHex(number, value) && value <= 0xFF;
        // The cast may cut a value that is too large, but then `good` is false and the filter is
        // dropped.
        filter.number = uint8_t(value);
        if (good && colon != std::string_view::npos) {
            std::string_view function = Trim(term.substr(colon + 1));
            if (!function.empty() && (function.back() == 'h' || function.back() == 'H'))
                function.remove_suffix(1);
            // The number of digits chooses the meaning: 3Fh filters on AH=3Fh, 003Fh on AX=003Fh,
            // and 3F5h is refused for having three.
            good = ParseHex(function, value) && (function.size() == 2 || function.size() == 4);
            if (good && function.size() == 2) filter.ah = uint16_t(value);
            if (good && function.size() == 4) filter.ax = uint16_t(value);
        }
        if (!good) {
            error =
                "--trace-only takes interrupts and functions in hex, as in 67h,10h:4F05h,21h:3Fh (AH in two "
                "digits, AX in four), not \"" +
                whole + "\"";
            return std::nullopt;
        }
        filters.push_back(filter);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return filters;
}

// One matching filter is enough, and no filters at all let everything through. Within a filter
// each part given must match: 10h:4Fh passes AX=4F05h and AX=4F01h, 10h:4F05h only the first.
bool PassesFilters(const std::vector<TraceFilter>& filters, uint8_t number, uint16_t ax) {
    if (filters.empty()) return true;
    for (const TraceFilter& f : filters) {
        if (f.number != number) continue;
        if (f.ah && *f.ah != (ax >> 8)) continue;
        if (f.ax && *f.ax != ax) continue;
        return true;
    }
    return false;
}

// A file read comes out as "int 21h AH=3Fh read file: BX=0005 CX=0200 DX=0100 DS=1234". The colon
// is there even when no register follows.
void AppendRequestIn(std::string& line, uint8_t number, const platform::RegisterRecord& in) {
    const Entry* e = LookUp(number, in.ax);
    line += "int ";
    AppendHex(line, number, 2);
    line += 'h';
    if (e) {
        line += e->wholeAx ? " AX=" : " AH=";
        AppendHex(line, e->wholeAx ? e->code : e->code >> 8u, e->wholeAx ? 4 : 2);
        line += "h ";
        line += e->name;
    } else {
        const RequestFunction function = FunctionOf(number, in.ax);
        // Drops the "int XXh" already written. For an interrupt without functions nothing is left,
        // which substr allows at the very end of a text.
        line += FunctionLabel(function).substr(7);
        if (function.number == 0x20) line += " terminate";
    }
    line += ':';
    // WHOLE does not contain DESCRIPTOR, so a request without a row never has its DS:SI read as a
    // move descriptor.
    const uint16_t inMask = e ? e->in : WHOLE;
    AppendRegisters(line, inMask, in);
    if (inMask & DESCRIPTOR) AppendDescriptor(line, in);
}

void AppendAnswer(std::string& line, uint8_t number, const platform::RegisterRecord& in,
                  const platform::RegisterRecord* out) {
    // A null `out` means that the request did not return to the program.
    if (!out) {
        line += " -> ended";
        return;
    }
    // Looked up with the AX of the request, since `out` may hold a result there: a read that
    // returns 0200h would otherwise be taken for function 02h.
    const Entry* e = LookUp(number, in.ax);
    const uint16_t outMask = e ? e->out : WHOLE;
    line += " ->";
    // The dash marks a function that returned but has nothing to show.
    if (outMask == 0) {
        line += " -";
        return;
    }
    AppendRegisters(line, outMask, *out);
}

void AppendDecimalNumber(std::string& line, uint64_t value) {
    AppendDecimal(line, value);
}

std::string FormatRequestIn(uint8_t number, const platform::RegisterRecord& in) {
    std::string line;
    AppendRequestIn(line, number, in);
    return line;
}

std::string FormatAnswer(uint8_t number, const platform::RegisterRecord& in,
                         const platform::RegisterRecord* out) {
    std::string line;
    AppendAnswer(line, number, in, out);
    return line;
}

// Joins both halves on one line, as in "int 16h AH=00h read key: -> AX=1E61".
std::string FormatRequest(uint8_t number, const platform::RegisterRecord& in,
                          const platform::RegisterRecord* out) {
    std::string line;
    AppendRequestIn(line, number, in);
    AppendAnswer(line, number, in, out);
    return line;
}

// Gives a position from 0 to KnownFunctionCount() - 1, or -1 without a row. Positions follow the
// order of FUNCTIONS, so they shift when a row is inserted.
int KnownFunctionIndex(uint8_t number, uint16_t ax) {
    return TheTables().lookUp(number, ax);
}

size_t KnownFunctionCount() {
    return std::size(FUNCTIONS);
}

// `index` must be a position KnownFunctionIndex gave and not its -1, as the range is not checked
// here. The result is in the form FunctionName and FunctionLabel expect.
RequestFunction KnownFunction(int index) {
    const Entry& e = FUNCTIONS[size_t(index)];
    return {e.number, e.code, e.wholeAx};
}

} // namespace host
