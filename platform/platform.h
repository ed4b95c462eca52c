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
constexpr uint16_t KEEP_SEGMENT = 0xFFFF; ///< A ds or es that keeps the data segment.
constexpr uint16_t CARRY_FLAG = 0x0001;   ///< The flags bit DOS and the drivers set on failure.

/// Loads the registers from `in`, raises interrupt `number` and stores the registers into `out`
/// (which may be the same record).  Never fails: an unknown request leaves the registers as the
/// answering service leaves them.
/// \param number the interrupt: 10h video BIOS, 21h DOS, 33h mouse, 67h EMS, ...
/// \param in the registers the request is made with.
/// \param out receives the registers after it (flags included: CARRY_FLAG for DOS failures).
void CallInterrupt(uint8_t number, const RegisterRecord& in, RegisterRecord& out);

/// The EMS map request (int 67h AH=44h) as CallInterrupt(0x67, r, r) makes it with a fresh record
/// r of AX = 4400h | physicalPage, BX = logicalPage and DX = handle: the same request, seen by the
/// host's turn and the watchers with that record, counted and answered as CallInterrupt answers
/// it, without the record in memory while nothing watches (a redraw makes thousands).
/// \param physicalPage the page of the frame (AL).
/// \param logicalPage the handle's page (BX), FFFFh to unmap.
/// \param handle the handle (DX).
/// \returns AH after the request: the status, or 44h where no EMS driver answers.
uint8_t CallEmsMap(uint8_t physicalPage, uint16_t logicalPage, uint16_t handle);

/// Reads an 8-bit I/O port (3DAh input status, 42h timer channel 2, ...).
/// \param port the port number.
/// \returns the byte the port answers (FFh for a port nothing answers).
uint8_t PortIn(uint16_t port);

/// The segment that ds and es hold while the program runs (its data segment).
/// \returns the segment.
uint16_t DataSegment();

/// A native routine that a driver can call through a far address (the mouse driver's user event
/// handler).  It receives the registers the driver passes and may change them.
using NativeRoutine = void (*)(RegisterRecord& registers);
struct FarAddress {
    uint16_t offset = 0;
    uint16_t segment = 0;
};
/// Gives `routine` a far address a driver can call (the mouse driver's event handler).
/// Registering the same routine again gives the same address.
/// \param routine the routine.
/// \returns the far address.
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
/// \param segment, offset the far address.
/// \returns segment * 16 + offset, modulo 1 MiB.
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
    /// \param linear a 20-bit linear address (LinearAddress).
    /// \returns the host pointer to that byte.
    uint8_t* At(uint32_t linear) const { return pages[linear >> 14] + (linear & 0x3FFF); }
};
/// The pages as stores see them.
/// \returns the write side's view.
inline PageView WritablePages() {
    return {detail::writePages};
}
/// The same for the read side (which a dual-window adapter may map elsewhere).
/// \returns the read side's view.
inline PageView ReadablePages() {
    return {detail::readPages};
}

/// The byte at a far address.
/// \param segment, offset the far address.
/// \returns the byte (FFh in unmapped memory).
inline uint8_t PeekByte(uint16_t segment, uint16_t offset) {
    uint32_t a = detail::Linear(segment, offset);
    return detail::readPages[a >> 14][a & 0x3FFF];
}
/// Stores a byte at a far address (dropped in ROM and unmapped memory).
/// \param segment, offset the far address.
/// \param value the byte.
inline void PokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
    uint32_t a = detail::Linear(segment, offset);
    detail::writePages[a >> 14][a & 0x3FFF] = value;
}
/// The little-endian word at a far address; the offset wraps at 64 KiB between its bytes.
/// \param segment, offset the far address.
/// \returns the word.
uint16_t PeekWord(uint16_t segment, uint16_t offset);
/// The little-endian double word at a far address, as PeekWord.
/// \param segment, offset the far address.
/// \returns the double word.
uint32_t PeekDword(uint16_t segment, uint16_t offset);
/// Stores a little-endian word at a far address, as PokeByte.
/// \param segment, offset the far address.
/// \param value the word.
void PokeWord(uint16_t segment, uint16_t offset, uint16_t value);
/// Stores a little-endian double word at a far address, as PokeByte.
/// \param segment, offset the far address.
/// \param value the double word.
void PokeDword(uint16_t segment, uint16_t offset, uint32_t value);

/// Copies `count` bytes from far memory into C++ memory.  Runs of bytes walk page by page; the
/// offset wraps at 64 KiB.
/// \param segment, offset the far address of the first byte.
/// \param destination C++ memory of `count` bytes.
/// \param count the bytes.
void ReadFar(uint16_t segment, uint16_t offset, void* destination, uint32_t count);
/// Copies `count` bytes from C++ memory into far memory (dropped in ROM and unmapped memory).
/// \param segment, offset the far address of the first byte.
/// \param source C++ memory of `count` bytes.
/// \param count the bytes.
void WriteFar(uint16_t segment, uint16_t offset, const void* source, uint32_t count);
/// Sets `count` bytes of far memory to `value`.
/// \param segment, offset the far address of the first byte.
/// \param value the byte.
/// \param count the bytes.
void FillFar(uint16_t segment, uint16_t offset, uint8_t value, uint32_t count);
/// Copies `count` bytes between far addresses as one memmove: runs that overlap (or two windows
/// onto the same video memory) get the source as it was before the copy.
/// \param sourceSegment, sourceOffset the far address of the source.
/// \param destinationSegment, destinationOffset the far address of the destination.
/// \param count the bytes.
void CopyFar(uint16_t sourceSegment, uint16_t sourceOffset, uint16_t destinationSegment,
             uint16_t destinationOffset, uint32_t count);
/// CopyFar of runs that the caller knows share no byte (a buffer in conventional memory and the
/// screen's window, say): each stretch that lies in one page on both sides is moved as one block,
/// at the host's fastest.  Runs that do share bytes end up with unspecified contents.
/// \param sourceSegment, sourceOffset the far address of the source.
/// \param destinationSegment, destinationOffset the far address of the destination.
/// \param count the bytes.
void CopyFarApart(uint16_t sourceSegment, uint16_t sourceOffset, uint16_t destinationSegment,
                  uint16_t destinationOffset, uint32_t count);
/// Rows between host views of far memory (ReadRunAt, WriteRunAt) that share no byte, each row
/// `toStride` (`fromStride`) bytes after the one before, with the same block copy.
/// \param to, toStride the first destination row and the distance between rows.
/// \param from, fromStride the first source row and the distance between rows.
/// \param bytes the bytes of each row.
/// \param rows the number of rows.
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
/// \param segment, offset the far address.
/// \returns the host pointer and the bytes it may be read for (1 to 16384).
inline ReadableRun ReadRunAt(uint16_t segment, uint16_t offset) {
    uint32_t a = detail::Linear(segment, offset);
    uint32_t inPage = PAGE_SIZE - (a & 0x3FFF);
    uint32_t toWrap = 0x10000u - offset;
    return {detail::readPages[a >> 14] + (a & 0x3FFF), inPage < toWrap ? inPage : toWrap};
}
/// The writable run from a far address to the end of its page (or the 64 KiB wrap).
/// \param segment, offset the far address.
/// \returns the host pointer and the bytes it may be written for (1 to 16384).
inline WritableRun WriteRunAt(uint16_t segment, uint16_t offset) {
    uint32_t a = detail::Linear(segment, offset);
    uint32_t inPage = PAGE_SIZE - (a & 0x3FFF);
    uint32_t toWrap = 0x10000u - offset;
    return {detail::writePages[a >> 14] + (a & 0x3FFF), inPage < toWrap ? inPage : toWrap};
}

/// Reserves a block of the far heap (DOS 48h).
/// \param count the size in paragraphs of 16 bytes.
/// \returns the block's segment (its offset is 0).
/// \note Running out prints "Out of conventional memory: N bytes wanted, M free" and ends the
///       program with FATAL_EXIT_CODE, LastError() naming the call and DOS's answer.  There is no
///       Try form.
/// \see sprite.cpp
uint16_t AllocateParagraphs(uint16_t count);
/// Frees a block of the far heap (DOS 49h); DOS's answer is not examined.
/// \param segment a segment AllocateParagraphs returned.
void FreeParagraphs(uint16_t segment);

// ---------------------------------------------------------------------------------------------
// Console, keyboard, program end
// ---------------------------------------------------------------------------------------------

/// One character from the keyboard without waiting: -1 when none is waiting.  An extended key
/// reads as two characters, 0 and then its scan code.
/// \returns the character (0..255), or -1 when no key is waiting.
/// \see ems_screen.cpp, mouse.cpp, sprite.cpp
int16_t ReadKey();
/// Waits for one key press and returns its character (0 for an extended key, whose scan code
/// is then dropped).
/// \returns the character, 0 for an extended key.
/// \see hello.cpp, screen_file.cpp
int16_t WaitForKey();
/// Prints a line on the text screen.
/// \param text the line, without its line break.
/// \see ems_screen.cpp, rotation.cpp
void PrintLine(std::string_view text);
/// Sets the text screen to `columns` (40 or 80) by 25 characters.
/// \param columns 40; any other number gives 80.
void SetTextScreen(int columns);

/// Ending the program unwinds to the host with the exit code.
struct ProgramEnded {
    int exitCode;
};
/// Ends the program with `exitCode` by throwing ProgramEnded, which the host catches.
/// \param exitCode 0 for a normal end, FATAL_EXIT_CODE after a failure message.
/// \see ems_screen.cpp, standalone/starfield.cpp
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
/// \param name a name in the DOS drive, up to 255 characters without a zero byte.
/// \returns the handle for ReadFile, WriteFile, SeekFile and CloseFile, or -1.
int16_t OpenFile(std::string_view name);
/// Opens an existing file for reading only: never creates one, and a read-only file opens.
/// Returns the DOS file handle, or -1 (LastError() says why: "file not found", ...).
/// \param name a name in the DOS drive, up to 255 characters without a zero byte.
/// \returns the handle for ReadFile, SeekFile and CloseFile, or -1.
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
/// Moves the file position to `position` bytes from the start; DOS's answer is not examined.
/// \param handle an open file's handle.
/// \param position bytes from the start; beyond the end, the next write extends the file.
void SeekFile(int16_t handle, uint32_t position);
/// Closes the file; DOS's answer is not examined.
/// \param handle an open file's handle.
void CloseFile(int16_t handle);

} // namespace platform
