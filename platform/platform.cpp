#include "platform/platform.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "machine/bus.h"
#include "machine/entries.h"
#include "machine/machine.h"
#include "platform/attach.h"
#include "platform/errors.h"

namespace platform {

namespace {

// Until a machine is attached every page reads FFh and drops writes, so nothing touches
// memory it does not own.
alignas(64) uint8_t detachedReadPage[PAGE_SIZE];
alignas(64) uint8_t detachedWritePage[PAGE_SIZE];
std::array<uint8_t*, 64> detachedReads = [] {
    std::memset(detachedReadPage, 0xFF, sizeof detachedReadPage);
    std::array<uint8_t*, 64> table;
    table.fill(detachedReadPage);
    return table;
}();
std::array<uint8_t*, 64> detachedWrites = [] {
    std::array<uint8_t*, 64> table;
    table.fill(detachedWritePage);
    return table;
}();

machine::Machine* attached = nullptr;
// Looked up once at Attach: every request needs it.
uint16_t attachedDataSegment = 0;
// The EMS map goes to the machine's own entry (a redraw makes hundreds); false without EMS.
bool attachedEms = false;
// The EMS maps that change nothing (machine::EmsDriver::quietMaps), found by one comparison.
// None while no machine with EMS is attached.
const machine::EmsDriver::QuietMaps noQuietMaps;
const machine::EmsDriver::QuietMaps* attachedQuietMaps = &noQuietMaps;
// What the map entries touch, each one load from here (machine::EmsMapParts); only with EMS.
machine::EmsMapParts attachedMapParts;

machine::Machine& Current() {
    if (!attached) throw std::logic_error("platform: no machine attached");
    return *attached;
}

// The records are read a register at a time through volatile on purpose: callers and drivers
// write them 16 bits at a time, and a compiler that merged the reads into wide loads would make
// every request wait for those narrow stores to reach the cache (the wide load cannot be served
// from the store buffer), which cost more than the rest of a request.
template <typename From, typename To>
void CopyRegisters(const volatile From& in, To& out) {
    out.ax = in.ax;
    out.bx = in.bx;
    out.cx = in.cx;
    out.dx = in.dx;
    out.bp = in.bp;
    out.si = in.si;
    out.di = in.di;
    out.flags = in.flags;
    out.ds = in.ds;
    out.es = in.es;
}

machine::Registers ToMachine(const RegisterRecord& record, uint16_t dataSegment) {
    machine::Registers r;
    CopyRegisters<RegisterRecord>(record, r);
    if (r.ds == KEEP_SEGMENT) r.ds = dataSegment;
    if (r.es == KEEP_SEGMENT) r.es = dataSegment;
    return r;
}

void ToRecord(const machine::Registers& registers, RegisterRecord& out) {
    CopyRegisters<machine::Registers>(registers, out);
}

} // namespace

namespace detail {
uint8_t* const* readPages = detachedReads.data();
uint8_t* const* writePages = detachedWrites.data();
} // namespace detail

void Attach(machine::Machine& machine) {
    attached = &machine;
    attachedDataSegment = machine.dataSegment();
    attachedEms = machine.emsPresent();
    attachedQuietMaps = attachedEms ? machine.emsQuietMaps() : &noQuietMaps;
    attachedMapParts = attachedEms ? machine.emsMapParts() : machine::EmsMapParts{};
    detail::readPages = machine.readPages();
    detail::writePages = machine.writePages();
    ResetErrors();
}

void Detach() {
    attached = nullptr;
    attachedEms = false;
    attachedQuietMaps = &noQuietMaps;
    attachedMapParts = {};
    detail::readPages = detachedReads.data();
    detail::writePages = detachedWrites.data();
}

machine::Machine& AttachedMachine() {
    return Current();
}

// --- interrupts and ports ----------------------------------------------------------------------

namespace {

// ds and es of KEEP_SEGMENT resolved to the data segment, as the dispatch returns them.  Read and
// written as one 32-bit word: callers make a record with its default segments in one store, and a
// 16-bit load of the upper half of it could not be served from that store.
inline void ResolveSegments(RegisterRecord& out) {
    static_assert(offsetof(RegisterRecord, es) == offsetof(RegisterRecord, ds) + 2);
    uint32_t both;
    std::memcpy(&both, &out.ds, sizeof both);
    if (both == 0xFFFFFFFFu) [[likely]] {
        both = uint32_t(attachedDataSegment) * 0x10001u;
        std::memcpy(&out.ds, &both, sizeof both);
        return;
    }
    if (out.ds == KEEP_SEGMENT) out.ds = attachedDataSegment;
    if (out.es == KEEP_SEGMENT) out.es = attachedDataSegment;
}

// Int 67h AH=44h through the machine's map entry, without the general dispatch: the map reads
// only AL, BX and DX and changes only AH, so only those and the resolved segments are copied.
// A map with separate records copies the rest of them; rare, so out of line.
[[gnu::noinline, gnu::cold]] void CopyRecord(const RegisterRecord& in, RegisterRecord& out) {
    ToRecord(ToMachine(in, attachedDataSegment), out);
}

[[gnu::noinline]] void MapEmsPage(uint16_t ax, const RegisterRecord& in, RegisterRecord& out) {
    const volatile RegisterRecord& v = in;
    const uint16_t bx = v.bx, dx = v.dx;
    const uint8_t status = attached->mapEmsPage(uint8_t(ax), bx, dx);
    if (&in != &out) [[unlikely]]
        CopyRecord(in, out);
    if (out.ds == KEEP_SEGMENT) out.ds = attachedDataSegment;
    if (out.es == KEEP_SEGMENT) out.es = attachedDataSegment;
    out.ax = uint16_t(status << 8 | (ax & 0x00FF));
}

// The same, with the machine's quick map inlined where it can answer (EmsDriver::quickMap: a page
// mapped, as when a pixel loop reaches another block).  Out of line, a tail call from the entry,
// so that the entry's inline answers save no registers for it.
[[gnu::noinline]] void MapEmsPageQuickly(uint16_t ax, const RegisterRecord& in, RegisterRecord& out) {
    const volatile RegisterRecord& v = in;
    uint8_t status;
    if (&in == &out && machine::QuickMapEmsPage(attachedMapParts, uint8_t(ax), v.bx, v.dx, status))
        [[likely]] {
        ResolveSegments(out);
        out.ax = uint16_t(status << 8 | (ax & 0x00FF));
        return;
    }
    MapEmsPage(ax, in, out);
}

// A map that changes nothing (most maps of a pixel loop: the page already shown there, or one
// past the handle's end, refused again): answered here with its status and counted by the
// machine.  False for every other map.  Only with `in` as `out`.
inline bool MapQuietly(uint16_t ax, const RegisterRecord& in, RegisterRecord& out) {
    const volatile RegisterRecord& v = in;
    const uint8_t physical = uint8_t(ax);
    const machine::EmsDriver::QuietMaps& quiet = *attachedQuietMaps;
    if (physical >= 4 || quiet.keys[physical] != machine::EmsDriver::MapKey(v.dx, v.bx) || &in != &out)
        [[unlikely]]
        return false;
    machine::CountQuietEmsMap(attachedMapParts);
    ResolveSegments(out);
    out.ax = uint16_t(quiet.status[physical] << 8 | physical);
    return true;
}

// Int 67h AX=5700h through the machine's move entry: the move reads only DS:SI (the descriptor)
// and changes only AH.  Every page of an EMS image shown on the screen comes here.
[[gnu::noinline]] void MoveEmsRegion(const RegisterRecord& in, RegisterRecord& out) {
    const volatile RegisterRecord& v = in;
    uint16_t ds = v.ds;
    const uint16_t si = v.si;
    if (ds == KEEP_SEGMENT) ds = attachedDataSegment;
    const uint8_t status = attached->moveEmsRegion(ds, si);
    if (&in != &out) [[unlikely]]
        CopyRecord(in, out);
    if (out.ds == KEEP_SEGMENT) out.ds = attachedDataSegment;
    if (out.es == KEEP_SEGMENT) out.es = attachedDataSegment;
    out.ax = uint16_t(status << 8);
}

// Int 10h AX=4F05h through the machine's window entry: the request reads only BX and DX and
// changes only AX and DX.  The bank switches of every pixel loop come here.
[[gnu::noinline]] void VbeWindowControl(const RegisterRecord& in, RegisterRecord& out) {
    const volatile RegisterRecord& v = in;
    const uint16_t bx = v.bx;
    uint16_t dx = v.dx;
    const uint16_t ax = attached->vbeWindowControl(bx, dx);
    if (&in != &out) [[unlikely]]
        CopyRecord(in, out);
    if (out.ds == KEEP_SEGMENT) out.ds = attachedDataSegment;
    if (out.es == KEEP_SEGMENT) out.es = attachedDataSegment;
    out.ax = ax;
    out.dx = dx;
}

} // namespace

namespace {

// Every other request, through the machine's dispatch: the exit code when it ended the program.
std::optional<int> DispatchOrEnd(uint8_t number, const RegisterRecord& in, RegisterRecord& out) {
    machine::Registers r = ToMachine(in, attachedDataSegment);
    const std::optional<int> ended = Current().request(number, r);
    ToRecord(r, out);
    return ended;
}

// The same, ending the program; kept out of line so that the map's path saves no registers for it.
[[gnu::noinline]] void Dispatch(uint8_t number, const RegisterRecord& in, RegisterRecord& out) {
    if (const std::optional<int> ended = DispatchOrEnd(number, in, out)) throw ProgramEnded{*ended};
}

RequestWatcher requestWatcher = nullptr;
AnswerWatcher answerWatcher = nullptr;
bool watched = false; // either watcher set: the one test a request pays for both

// Set when the host wants its turn at the next request (see RequestAttention): one relaxed load
// on every request, the call out of line.
std::atomic<bool> attention{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from signal handlers");
AttentionHandler attentionHandler = nullptr;

[[gnu::noinline, gnu::cold]] void Attend() {
    attention.store(false, std::memory_order_relaxed);
    if (attentionHandler) attentionHandler();
}

inline void CheckAttention() {
    if (attention.load(std::memory_order_relaxed)) [[unlikely]]
        Attend();
}

} // namespace

RequestWatcher WatchRequests(RequestWatcher watcher) {
    const RequestWatcher previous = std::exchange(requestWatcher, watcher);
    watched = requestWatcher || answerWatcher;
    return previous;
}

AnswerWatcher WatchAnswers(AnswerWatcher watcher) {
    const AnswerWatcher previous = std::exchange(answerWatcher, watcher);
    watched = requestWatcher || answerWatcher;
    return previous;
}

void SetAttentionHandler(AttentionHandler handler) {
    attentionHandler = handler;
}

void RequestAttention() {
    attention.store(true, std::memory_order_relaxed);
}

namespace {

// Every request after the entry's own work: the hot ones through the machine's own entries, the
// rest through its dispatch.  Each branch ends in a tail call but the EMS map that changes
// nothing, answered inline.
inline void Answer(uint8_t number, const RegisterRecord& in, RegisterRecord& out) {
    if (number == 0x67) {
        // AX read whole: a byte load of AH could not be served from the caller's 16-bit store.
        const uint16_t ax = static_cast<const volatile RegisterRecord&>(in).ax;
        if ((ax >> 8) == 0x44) {
            if (MapQuietly(ax, in, out)) [[likely]]
                return;
            if (attachedEms) return MapEmsPageQuickly(ax, in, out);
        } else if (ax == 0x5700 && attachedEms) {
            return MoveEmsRegion(in, out);
        }
    } else if (number == 0x10 && attached) {
        if (static_cast<const volatile RegisterRecord&>(in).ax == 0x4F05) return VbeWindowControl(in, out);
    }
    Dispatch(number, in, out);
}

// Answer for the answer watcher: true when a direct entry answered, with the same paths.
inline bool AnswerDirectly(uint8_t number, const RegisterRecord& in, RegisterRecord& out) {
    if (number == 0x67) {
        const uint16_t ax = static_cast<const volatile RegisterRecord&>(in).ax;
        if ((ax >> 8) == 0x44) {
            if (MapQuietly(ax, in, out)) return true;
            if (attachedEms) return MapEmsPageQuickly(ax, in, out), true;
        } else if (ax == 0x5700 && attachedEms) {
            return MoveEmsRegion(in, out), true;
        }
    } else if (number == 0x10 && attached) {
        if (static_cast<const volatile RegisterRecord&>(in).ax == 0x4F05)
            return VbeWindowControl(in, out), true;
    }
    return false;
}

// A watched request.  With an answer watcher `in` is kept, since it may be `out`, and the watcher
// hears of an end of the program before it unwinds (no try here: in the web build, where the
// page's host watches every request, a try would cost every call inside it).  The watchers are
// read once: a host may change them while the request waits at a poll.
[[gnu::noinline]] void WatchedRequest(uint8_t number, const RegisterRecord& in, RegisterRecord& out) {
    const RequestWatcher before = requestWatcher;
    const AnswerWatcher after = answerWatcher;
    if (!after) { // a host's own check before each request, as cheap as it was
        if (before) before(number, in);
        return Answer(number, in, out);
    }
    const RegisterRecord made = in;
    if (before) before(number, made);
    if (!AnswerDirectly(number, made, out)) {
        if (const std::optional<int> ended = DispatchOrEnd(number, made, out)) {
            after(number, made, nullptr);
            throw ProgramEnded{*ended};
        }
    }
    after(number, made, &out);
}

// The host's turn first (CheckAttention), then the request as CallInterrupt makes it.
[[gnu::noinline, gnu::cold]] void AttendedRequest(uint8_t number, const RegisterRecord& in,
                                                  RegisterRecord& out) {
    Attend();
    if (watched) return WatchedRequest(number, in, out);
    Answer(number, in, out);
}

} // namespace

// The one entry of every request, fast paths included: what must see each request (the host's
// turn, the watchers) sits here, before Answer, each behind one test and a tail call, so that the
// inline answers save no registers.
void CallInterrupt(uint8_t number, const RegisterRecord& in, RegisterRecord& out) {
    if (attention.load(std::memory_order_relaxed)) [[unlikely]]
        return AttendedRequest(number, in, out);
    if (watched) [[unlikely]]
        return WatchedRequest(number, in, out);
    Answer(number, in, out);
}

namespace {

// CallEmsMap where a host or watcher must see the record, or without an EMS driver.
[[gnu::noinline, gnu::cold]] uint8_t MapEmsPageByRecord(uint8_t physical, uint16_t logical, uint16_t handle) {
    RegisterRecord r;
    r.ax = uint16_t(0x4400 | physical);
    r.bx = logical;
    r.dx = handle;
    CallInterrupt(0x67, r, r);
    return uint8_t(r.ax >> 8);
}

// CallEmsMap for the maps the quick map leaves: out of line, so that the quick answers save no
// registers for it.
[[gnu::noinline]] uint8_t MapEmsPageFully(uint8_t physical, uint16_t logical, uint16_t handle) {
    return attached->mapEmsPage(physical, logical, handle);
}

} // namespace

// The answers of Answer's map branch for a record of its own (`in` is `out`): the map that
// changes nothing, the quick map, the driver's full path.
uint8_t CallEmsMap(uint8_t physical, uint16_t logical, uint16_t handle) {
    if (attention.load(std::memory_order_relaxed) || watched || !attachedEms) [[unlikely]]
        return MapEmsPageByRecord(physical, logical, handle);
    const machine::EmsDriver::QuietMaps& quiet = *attachedQuietMaps;
    if (physical < 4 && quiet.keys[physical] == machine::EmsDriver::MapKey(handle, logical)) {
        machine::CountQuietEmsMap(attachedMapParts);
        return quiet.status[physical];
    }
    uint8_t status;
    if (machine::QuickMapEmsPage(attachedMapParts, physical, logical, handle, status)) [[likely]]
        return status;
    return MapEmsPageFully(physical, logical, handle);
}

uint8_t PortIn(uint16_t port) {
    CheckAttention();
    return Current().portIn(port);
}

uint16_t DataSegment() {
    return Current().dataSegment();
}

FarAddress RegisterNativeRoutine(NativeRoutine routine) {
    auto address =
        Current().registerRoutine(reinterpret_cast<const void*>(routine), [routine](machine::Registers& r) {
            RegisterRecord record;
            ToRecord(r, record);
            routine(record);
            r = ToMachine(record, record.ds);
            r.ds = record.ds;
            r.es = record.es;
        });
    return {address.offset, address.segment};
}

// --- memory ------------------------------------------------------------------------------------

uint16_t PeekWord(uint16_t segment, uint16_t offset) {
    return uint16_t(PeekByte(segment, offset) | PeekByte(segment, uint16_t(offset + 1)) << 8);
}

uint32_t PeekDword(uint16_t segment, uint16_t offset) {
    return uint32_t(PeekWord(segment, offset)) | uint32_t(PeekWord(segment, uint16_t(offset + 2))) << 16;
}

void PokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
    PokeByte(segment, offset, uint8_t(value));
    PokeByte(segment, uint16_t(offset + 1), uint8_t(value >> 8));
}

void PokeDword(uint16_t segment, uint16_t offset, uint32_t value) {
    PokeWord(segment, offset, uint16_t(value));
    PokeWord(segment, uint16_t(offset + 2), uint16_t(value >> 16));
}

void ReadFar(uint16_t segment, uint16_t offset, void* destination, uint32_t count) {
    auto* out = static_cast<uint8_t*>(destination);
    while (count > 0) {
        ReadableRun run = ReadRunAt(segment, offset);
        uint32_t n = run.length < count ? run.length : count;
        std::memcpy(out, run.data, n);
        out += n;
        count -= n;
        offset = uint16_t(offset + n);
    }
}

void WriteFar(uint16_t segment, uint16_t offset, const void* source, uint32_t count) {
    auto* in = static_cast<const uint8_t*>(source);
    while (count > 0) {
        WritableRun run = WriteRunAt(segment, offset);
        uint32_t n = run.length < count ? run.length : count;
        std::memcpy(run.data, in, n);
        in += n;
        count -= n;
        offset = uint16_t(offset + n);
    }
}

void FillFar(uint16_t segment, uint16_t offset, uint8_t value, uint32_t count) {
    while (count > 0) {
        WritableRun run = WriteRunAt(segment, offset);
        uint32_t n = run.length < count ? run.length : count;
        std::memset(run.data, value, n);
        count -= n;
        offset = uint16_t(offset + n);
    }
}

void CopyFar(uint16_t sourceSegment, uint16_t sourceOffset, uint16_t destinationSegment,
             uint16_t destinationOffset, uint32_t count) {
    // The bus's copy, which also gets overlapping runs right; without a machine nothing is there.
    if (attached) attached->copy(sourceSegment, sourceOffset, destinationSegment, destinationOffset, count);
}

namespace {

// A run from a far address, `length` bytes to its page's end, taken on over the pages after it
// that continue it in host memory (conventional memory, the window's pages of video memory), up
// to `wanted` bytes or the 64 KiB wrap: one copy then spans a page end.
uint32_t ContinuedRun(uint8_t* const* pages, uint16_t segment, uint16_t offset, uint32_t length,
                      uint32_t wanted) {
    const uint32_t linear = detail::Linear(segment, offset);
    const uint32_t toWrap = 0x10000u - offset;
    for (uint32_t page = linear / PAGE_SIZE;
         length < wanted && length < toWrap && page + 1 < 0x100000 / PAGE_SIZE; ++page, length += PAGE_SIZE)
        if (pages[page + 1] != pages[page] + PAGE_SIZE) break;
    return length < toWrap ? length : toWrap;
}

} // namespace

void CopyFarApart(uint16_t sourceSegment, uint16_t sourceOffset, uint16_t destinationSegment,
                  uint16_t destinationOffset, uint32_t count) {
    while (count > 0) {
        ReadableRun from = ReadRunAt(sourceSegment, sourceOffset);
        WritableRun to = WriteRunAt(destinationSegment, destinationOffset);
        if (from.length < count)
            from.length = ContinuedRun(detail::readPages, sourceSegment, sourceOffset, from.length, count);
        if (to.length < count)
            to.length =
                ContinuedRun(detail::writePages, destinationSegment, destinationOffset, to.length, count);
        uint32_t n = from.length < to.length ? from.length : to.length;
        if (n > count) n = count;
        machine::CopyBlock(to.data, from.data, n);
        count -= n;
        sourceOffset = uint16_t(sourceOffset + n);
        destinationOffset = uint16_t(destinationOffset + n);
    }
}

void CopyRowsApart(uint8_t* to, uint32_t toStride, const uint8_t* from, uint32_t fromStride, uint32_t bytes,
                   uint32_t rows) {
    machine::CopyBlockRows(to, toStride, from, fromStride, bytes, rows);
}

// --- far heap ----------------------------------------------------------------------------------

uint16_t AllocateParagraphs(uint16_t count) {
    RegisterRecord r;
    r.ax = 0x4800;
    r.bx = count;
    CallInterrupt(0x21, r, r);
    if (r.flags & CARRY_FLAG) {
        SetFatalDetail("Out of conventional memory in AllocateParagraphs(" + std::to_string(count) +
                       "): DOS error " + std::to_string(r.ax) + ", the largest free block has " +
                       std::to_string(r.bx) + " paragraphs");
        PrintLine("Out of conventional memory: " + std::to_string(uint32_t(count) * 16) + " bytes wanted, " +
                  std::to_string(uint32_t(r.bx) * 16) + " free");
        EndProgram(1);
    }
    return r.ax;
}

void FreeParagraphs(uint16_t segment) {
    RegisterRecord r;
    r.ax = 0x4900;
    r.es = segment;
    CallInterrupt(0x21, r, r);
}

// --- console -----------------------------------------------------------------------------------

int16_t ReadKey() {
    CheckAttention();
    return Current().pollKey();
}

int16_t WaitForKey() {
    CheckAttention();
    return Current().waitKey();
}

void PrintLine(std::string_view text) {
    CheckAttention();
    Current().printLine(text);
}

void SetTextScreen(int columns) {
    RegisterRecord r;
    r.ax = columns == 40 ? 0x0001 : 0x0003;
    CallInterrupt(0x10, r, r);
}

void EndProgram(int exitCode) {
    throw ProgramEnded{exitCode};
}

// --- files -------------------------------------------------------------------------------------

namespace {

// The text of a DOS error code of the file functions.
std::string DosErrorText(uint16_t code) {
    const char* meaning = code == 2    ? "file not found"
                          : code == 3  ? "path not found"
                          : code == 4  ? "too many open files"
                          : code == 5  ? "access denied"
                          : code == 6  ? "invalid handle"
                          : code == 29 ? "write fault"
                          : code == 80 ? "file exists"
                                       : nullptr;
    return "DOS error " + std::to_string(code) + (meaning ? std::string(" (") + meaning + ")" : "");
}

// Extended open (6Ch) with the access mode in BX and the action in DX.
int16_t OpenWith(std::string_view name, uint16_t access, uint16_t action) {
    // The name goes to DOS as a zero-terminated string in the far heap.
    machine::Machine& m = Current();
    uint32_t bytes = uint32_t(name.size()) + 1;
    auto segment = m.allocateParagraphs(uint16_t((bytes + 15) / 16));
    if (!segment || name.size() > 255 || name.find('\0') != std::string_view::npos) {
        if (segment) m.releaseParagraphs(*segment);
        SetLastError("cannot open \"" + std::string(name.substr(0, 255)) +
                     "\": not a DOS file name (up to 255 characters, no zero byte)");
        return -1;
    }
    WriteFar(*segment, 0, name.data(), uint32_t(name.size()));
    PokeByte(*segment, uint16_t(name.size()), 0);
    RegisterRecord r;
    r.ax = 0x6C00;
    r.bx = access;
    r.cx = 0;
    r.dx = action;
    r.ds = *segment;
    r.si = 0;
    CallInterrupt(0x21, r, r);
    m.releaseParagraphs(*segment);
    if (r.flags & CARRY_FLAG) {
        SetLastError("cannot open \"" + std::string(name) + "\": " + DosErrorText(r.ax));
        return -1;
    }
    return int16_t(r.ax);
}

// Read (3Fh) or write (40h) of `count` bytes at segment:offset; the count moved, or -1.
int32_t Transfer(uint8_t function, int16_t handle, uint16_t segment, uint16_t offset, uint16_t count) {
    RegisterRecord r;
    r.ax = uint16_t(function << 8);
    r.bx = uint16_t(handle);
    r.cx = count;
    r.ds = segment;
    r.dx = offset;
    CallInterrupt(0x21, r, r);
    if (r.flags & CARRY_FLAG) {
        SetLastError(std::string(function == 0x3F ? "ReadFile" : "WriteFile") + "(handle " +
                     std::to_string(handle) + "): " + DosErrorText(r.ax));
        return -1;
    }
    return r.ax;
}

// Moves up to `count` bytes between host memory and a file through a buffer in the far heap, a
// block of at most 32 KB at a time; stops at the first short or failed request.
int32_t TransferThroughBuffer(uint8_t function, int16_t handle, uint8_t* data, int32_t count) {
    if (count <= 0) return Transfer(function, handle, DataSegment(), 0, 0) < 0 ? -1 : 0;
    constexpr uint16_t BLOCK = 32768;
    uint16_t buffer = AllocateParagraphs(BLOCK / 16);
    int32_t moved = 0;
    while (moved < count) {
        uint16_t part = uint16_t(count - moved < BLOCK ? count - moved : BLOCK);
        if (function == 0x40) WriteFar(buffer, 0, data + moved, part);
        int32_t n = Transfer(function, handle, buffer, 0, part);
        if (n < 0) {
            FreeParagraphs(buffer);
            return moved > 0 ? moved : -1;
        }
        if (function == 0x3F) ReadFar(buffer, 0, data + moved, uint32_t(n));
        moved += n;
        if (n < part) break;
    }
    FreeParagraphs(buffer);
    return moved;
}

} // namespace

int16_t OpenFile(std::string_view name) {
    return OpenWith(name, 0x0002, 0x0011); // read/write; open if it exists, create if not, never truncate
}

int16_t OpenFileForReading(std::string_view name) {
    return OpenWith(name, 0x0000, 0x0001); // read only; open if it exists, fail if not
}

int32_t ReadFile(int16_t handle, void* destination, int32_t count) {
    return TransferThroughBuffer(0x3F, handle, static_cast<uint8_t*>(destination), count);
}

int32_t WriteFile(int16_t handle, const void* source, int32_t count) {
    int32_t moved =
        TransferThroughBuffer(0x40, handle, const_cast<uint8_t*>(static_cast<const uint8_t*>(source)), count);
    if (moved >= 0 && moved < count)
        SetLastError("WriteFile(handle " + std::to_string(handle) + "): " + std::to_string(moved) + " of " +
                     std::to_string(count) + " bytes written (disk full?)");
    return moved;
}

void SeekFile(int16_t handle, uint32_t position) {
    RegisterRecord r;
    r.ax = 0x4200;
    r.bx = uint16_t(handle);
    r.cx = uint16_t(position >> 16);
    r.dx = uint16_t(position);
    CallInterrupt(0x21, r, r);
}

void CloseFile(int16_t handle) {
    RegisterRecord r;
    r.ax = 0x3E00;
    r.bx = uint16_t(handle);
    CallInterrupt(0x21, r, r);
}

} // namespace platform
