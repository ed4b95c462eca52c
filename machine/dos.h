// DOS (interrupt 21h): the far heap, interrupt vectors, files in the drive directory, console
// output and program end.
//
// Conventional memory: 0000h IVT, 0040h BIOS data, 0050h..0FFFh DOS and the drivers' resident
// blocks, 1000h the program's data segment (64 KiB), 2000h up to the end of conventional memory
// the far heap.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/bus.h"
#include "machine/machine.h"

namespace machine {

class VideoAdapter;

class Dos {
  public:
    static constexpr uint16_t DATA_SEGMENT = 0x1000;
    static constexpr uint16_t HEAP_SEGMENT = 0x2000;
    static constexpr uint16_t EMS_DEVICE_SEGMENT = 0x0070;
    static constexpr uint16_t FIRST_FILE_HANDLE = 5;
    static constexpr uint16_t MAX_FILES = 32;

    // DOS error codes (AX with carry set).
    enum Error : uint16_t {
        INVALID_FUNCTION = 1,
        FILE_NOT_FOUND = 2,
        PATH_NOT_FOUND = 3,
        TOO_MANY_FILES = 4,
        ACCESS_DENIED = 5,
        INVALID_HANDLE = 6,
        NOT_ENOUGH_MEMORY = 8,
        INVALID_BLOCK = 9,
        INVALID_ACCESS = 12,
    };

    Dos(const Profile& profile, Statistics& statistics, Bus& bus, VideoAdapter& video,
        std::filesystem::path driveDirectory);
    ~Dos();
    Dos(const Dos&) = delete;
    Dos& operator=(const Dos&) = delete;

    // Interrupt 21h.
    void interrupt(Registers& registers);

    // Console output: the line goes to the text screen, to the host's stdout (when echo is on)
    // and into printedLines().
    void printLine(std::string_view text);
    const std::vector<std::string>& printedLines() const { return printed_; }
    void setEcho(bool echo) { echo_ = echo; }

    // Program end (AH=4Ch): recorded here; the platform turns it into ProgramEnded.
    bool ended() const { return exitCode_.has_value(); }
    int exitCode() const { return exitCode_.value_or(0); }
    void clearEnded() { exitCode_.reset(); }

    // Far heap.
    std::optional<uint16_t> allocate(uint16_t paragraphs);
    bool release(uint16_t segment);
    uint16_t largestFreeBlock() const;
    uint16_t heapStart() const { return HEAP_SEGMENT; }
    uint16_t heapEnd() const { return heapEnd_; }

    // How a name is resolved beneath the drive directory.  Either way no component may be a
    // symlink or "..", so a directory swapped for a link while a name is being opened is never
    // followed out of the drive.
    enum class DriveWalk {
        Kernel,     // one openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS
        Components, // one openat with O_NOFOLLOW per directory, from the drive's descriptor
    };
    // Kernel where the running kernel has openat2, else Components.
    DriveWalk driveWalk() const { return walk_; }
    void setDriveWalk(DriveWalk walk) { walk_ = walk; }
    const std::filesystem::path& driveDirectory() const { return drive_; }
    size_t openFileCount() const;
    // Told the DOS name of every open or create before it is tried (a run's recorder keeps the
    // file as it was before the program first touches it).
    std::function<void(std::string_view name)> onOpen;

  private:
    struct OpenFile {
        int descriptor = -1; // -1: free
        uint8_t access = 2;  // 0 read, 1 write, 2 both
    };
    // What an open does with a file that exists or is missing.
    struct OpenRule {
        uint8_t access = 2;       // 0 read, 1 write, 2 both
        bool openExisting = true; // false: an existing file is error 80
        bool truncateExisting = false;
        bool createMissing = false; // false: a missing file is error 2
    };
    struct Opened {
        int descriptor = -1;
        uint16_t error = 0; // DOS error when descriptor < 0
        bool existed = false;
    };
    void fail(Registers& r, uint16_t error);
    Opened openInDrive(std::string_view name, const OpenRule& rule);
    int openDirectory(const std::vector<std::string>& directories) const;
    void open(Registers& r, const OpenRule& rule, uint16_t nameOffset);
    void extendedOpen(Registers& r);
    void close(Registers& r);
    void read(Registers& r);
    void write(Registers& r);
    void seek(Registers& r);
    OpenFile* file(uint16_t handle);

    const Profile& profile_;
    Statistics& statistics_;
    Bus& bus_;
    VideoAdapter& video_;
    std::filesystem::path drive_; // canonical
    int driveDescriptor_ = -1;    // O_PATH descriptor of drive_, the root of every name
    DriveWalk walk_ = DriveWalk::Components;
    uint16_t heapEnd_;
    // Allocated blocks in segment order (a few at a time, so a flat list: taking and giving back
    // one allocates no host memory).
    struct Block {
        uint16_t segment, paragraphs;
    };
    std::vector<Block> blocks_;
    std::vector<Block>::iterator findBlock(uint16_t segment);
    std::vector<OpenFile> files_; // by handle - FIRST_FILE_HANDLE
    std::vector<std::string> printed_;
    bool echo_ = true;
    std::optional<int> exitCode_;
};

} // namespace machine
