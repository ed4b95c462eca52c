/// \file
/// The platform interface: the only way the system's code reaches the PC.
///
/// Every request is a software interrupt made with a RegisterRecord; memory is reached by far
/// address (segment:offset, the offset wrapping at 64 KiB as 16-bit code would); the console, the
/// keyboard, files and program end are offered as operations.  Nothing here names the machine that
/// answers: on a real PC these would be a few lines of assembly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// ---------------------------------------------------------------------------------------------
// Software interrupts
// ---------------------------------------------------------------------------------------------

/// The ten 16-bit registers of a request.  A ds or es of KEEP_SEGMENT (-1) keeps the current
/// segment register, which is the program's data segment (DataSegment()).
struct RegisterRecord {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0, si = 0, di = 0, flags = 0;
    uint16_t ds = 0xFFFF, es = 0xFFFF;
};
constexpr uint16_t KEEP_SEGMENT = 0xFFFF;
constexpr uint16_t CARRY_FLAG = 0x0001;

/// Loads the registers from `in`, raises interrupt `number` and stores the registers into `out`
/// (which may be the same record).  Never fails: an unknown request leaves the registers as the
/// answering service leaves them.
void CallInterrupt(uint8_t number, const RegisterRecord& in, RegisterRecord& out);

/// Reads an 8-bit I/O port (3DAh input status, 42h timer channel 2, ...).
uint8_t PortIn(uint16_t port);

/// The segment that ds and es hold while the program runs (its data segment).
uint16_t DataSegment();

/// A native routine that a driver can call through a far address (the mouse driver's user event
/// handler).  It receives the registers the driver passes and may change them.
using NativeRoutine = void (*)(RegisterRecord& registers);
struct FarAddress {
    uint16_t offset = 0;
    uint16_t segment = 0;
};
/// Registering the same routine again gives the same address.
FarAddress RegisterNativeRoutine(NativeRoutine routine);

// ---------------------------------------------------------------------------------------------
// Memory at far addresses
// ---------------------------------------------------------------------------------------------

namespace detail {
/// Page table of the 1 MiB address space in 16 KiB pages, as host pointers.  Pages that drop
/// writes (ROM, unmapped) point their write entry at a scratch page, so a store never needs a test.
extern uint8_t* const* readPages;
extern uint8_t* const* writePages;
inline uint32_t Linear(uint16_t segment, uint16_t offset) {
    return ((uint32_t(segment) << 4) + offset) & 0xFFFFF;
}
} // namespace detail

constexpr uint32_t PAGE_SIZE = 16384;

/// The 20-bit linear address of a far address.
inline uint32_t LinearAddress(uint16_t segment, uint16_t offset) {
    return detail::Linear(segment, offset);
}
/// A view of memory in 16 KiB pages for loops that store many pixels through host pointers: At
/// gives the host byte of a linear address.  The view itself stays valid while a machine is
/// attached; what each page shows follows the bank switches and EMS maps as they happen.  Stores
/// into ROM or unmapped pages land in a scratch page.
struct PageView {
    uint8_t* const* pages;
    /// The host byte of a linear address.
    uint8_t* At(uint32_t linear) const { return pages[linear >> 14] + (linear & 0x3FFF); }
};
/// The pages as stores see them.
inline PageView WritablePages() {
    return {detail::writePages};
}
/// The same for the read side (which a dual-window adapter may map elsewhere).
inline PageView ReadablePages() {
    return {detail::readPages};
}

/// The byte at a far address.
inline uint8_t PeekByte(uint16_t segment, uint16_t offset) {
    uint32_t a = detail::Linear(segment, offset);
    return detail::readPages[a >> 14][a & 0x3FFF];
}
/// Stores a byte at a far address (dropped in ROM and unmapped memory).
inline void PokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
    uint32_t a = detail::Linear(segment, offset);
    detail::writePages[a >> 14][a & 0x3FFF] = value;
}
///@{
/// Words and double words are little-endian; the offset wraps at 64 KiB between their bytes.
uint16_t PeekWord(uint16_t segment, uint16_t offset);
uint32_t PeekDword(uint16_t segment, uint16_t offset);
void PokeWord(uint16_t segment, uint16_t offset, uint16_t value);
void PokeDword(uint16_t segment, uint16_t offset, uint32_t value);
///@}

///@{
/// Runs of bytes.  Each walks the run page by page; the offset wraps at 64 KiB.
void ReadFar(uint16_t segment, uint16_t offset, void* destination, uint32_t count);
void WriteFar(uint16_t segment, uint16_t offset, const void* source, uint32_t count);
void FillFar(uint16_t segment, uint16_t offset, uint8_t value, uint32_t count);
void CopyFar(uint16_t sourceSegment, uint16_t sourceOffset, uint16_t destinationSegment,
             uint16_t destinationOffset, uint32_t count);
///@}
/// CopyFar of runs that the caller knows share no byte (a buffer in conventional memory and the
/// screen's window, say): each stretch that lies in one page on both sides is moved as one block,
/// at the host's fastest.  Runs that do share bytes end up with unspecified contents.
void CopyFarApart(uint16_t sourceSegment, uint16_t sourceOffset, uint16_t destinationSegment,
                  uint16_t destinationOffset, uint32_t count);
/// Rows between host views of far memory (ReadRunAt, WriteRunAt) that share no byte, each row
/// `toStride` (`fromStride`) bytes after the one before, with the same block copy.
void CopyRowsApart(uint8_t* to, uint32_t toStride, const uint8_t* from, uint32_t fromStride, uint32_t bytes,
                   uint32_t rows);

/// Host view of the run that starts at a far address: a pointer and the number of bytes up to the
/// end of its 16 KiB page (never past the 64 KiB wrap of the offset).  For span kernels that loop
/// over host memory directly; writes through a WritableRun of ROM or unmapped memory are dropped.
struct ReadableRun {
    const uint8_t* data;
    uint32_t length;
};
struct WritableRun {
    uint8_t* data;
    uint32_t length;
};
/// The readable run from a far address to the end of its page (or the 64 KiB wrap).
inline ReadableRun ReadRunAt(uint16_t segment, uint16_t offset) {
    uint32_t a = detail::Linear(segment, offset);
    uint32_t inPage = PAGE_SIZE - (a & 0x3FFF);
    uint32_t toWrap = 0x10000u - offset;
    return {detail::readPages[a >> 14] + (a & 0x3FFF), inPage < toWrap ? inPage : toWrap};
}
/// The writable run from a far address to the end of its page (or the 64 KiB wrap).
inline WritableRun WriteRunAt(uint16_t segment, uint16_t offset) {
    uint32_t a = detail::Linear(segment, offset);
    uint32_t inPage = PAGE_SIZE - (a & 0x3FFF);
    uint32_t toWrap = 0x10000u - offset;
    return {detail::writePages[a >> 14] + (a & 0x3FFF), inPage < toWrap ? inPage : toWrap};
}

///@{
/// Far heap (DOS 48h/49h).  AllocateParagraphs returns the segment of a block of `count`
/// paragraphs (16 bytes); running out prints a message and ends the program.
uint16_t AllocateParagraphs(uint16_t count);
void FreeParagraphs(uint16_t segment);
///@}

// ---------------------------------------------------------------------------------------------
// Console, keyboard, program end
// ---------------------------------------------------------------------------------------------

/// One character from the keyboard without waiting: -1 when none is waiting.  An extended key
/// reads as two characters, 0 and then its scan code.
int16_t ReadKey();
/// Waits for one key press and returns its character (0 for an extended key, whose scan code
/// is then dropped).
int16_t WaitForKey();
/// Prints a line on the text screen.
void PrintLine(std::string_view text);
/// Sets the text screen to `columns` (40 or 80) by 25 characters.
void SetTextScreen(int columns);

/// Ending the program unwinds to the host with the exit code.
struct ProgramEnded {
    int exitCode;
};
/// Ends the program with `exitCode` by throwing ProgramEnded, which the host catches.
[[noreturn]] void EndProgram(int exitCode);
/// The exit code of a program ended by a failure it cannot survive, after its one-line message
/// (a normal end is 0), so a caller can tell the two apart.
constexpr int FATAL_EXIT_CODE = 1;

// ---------------------------------------------------------------------------------------------
// Files in the DOS drive
// ---------------------------------------------------------------------------------------------

/// Opens `name` for reading and writing in binary mode, creating it when missing and never
/// shortening it.  Returns the DOS file handle, or -1 when the file cannot be opened or created
/// (a name that leaves the drive directory counts as such); LastError() then says why.
/// \returns the handle for ReadFile, WriteFile, SeekFile and CloseFile, or -1.
int16_t OpenFile(std::string_view name);
/// Opens an existing file for reading only: never creates one, and a read-only file opens.
/// Returns the DOS file handle, or -1 (LastError() says why: "file not found", ...).
int16_t OpenFileForReading(std::string_view name);
/// Reads up to `count` bytes from the file position into `destination`.  Returns the number read
/// (fewer at the end of the file, 0 there), or -1 when DOS refuses (LastError() says why).
/// \param handle a handle from OpenFile or OpenFileForReading.
/// \param destination C++ memory of at least `count` bytes.
/// \param count the bytes wanted (read in blocks of up to 32 KB through the far heap).
/// \returns the bytes read, 0 at the end of the file, -1 on a DOS error.
int32_t ReadFile(int16_t handle, void* destination, int32_t count);
/// Writes `count` bytes from `source` at the file position.  Returns the number written: fewer
/// than `count` means the disk is full or the write failed part way (LastError() says so), -1
/// that nothing could be written.  A count of 0 sets the file's length to the current position,
/// as DOS does.
/// \param handle a handle from OpenFile.
/// \param source C++ memory of `count` bytes (unused when count is 0).
/// \param count the bytes to write.
/// \returns the bytes written (fewer than count: the write stopped short), -1 when none could be.
int32_t WriteFile(int16_t handle, const void* source, int32_t count);
///@{
/// Moves the file position to `position` bytes from the start.
void SeekFile(int16_t handle, uint32_t position);
void CloseFile(int16_t handle);
///@}

} // namespace platform
