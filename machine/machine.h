// The emulated PC: bus and memory map, video adapter, mouse, EMS, DOS, keyboard, timer.
//
// This header is the contract between the machine and its users (platform/, host/, tests/).
// Members may be added; what is here is relied on.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

// Registers as the machine sees them (same layout as platform::RegisterRecord).
struct Registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0, si = 0, di = 0, flags = 0, ds = 0, es = 0;
};

// One entry of the adapter's VESA mode table.
struct ModeSpec {
    uint16_t number;
    uint16_t width, height;
    uint8_t bitsPerPixel;  // 4, 8, 15, 16, 24, 32
    uint8_t memoryModel;   // 3 planar, 4 packed pixel, 6 direct colour
    uint16_t bytesPerLine; // 0: derived from width and depth
    // Colour mask sizes reported by 4F01h; 0 takes the standard sizes of the depth.  Lets a
    // table offer, say, a 16-bit mode that reports 5/5/5.
    uint8_t redMaskSize = 0, greenMaskSize = 0, blueMaskSize = 0;
};

// Faults a profile can inject, each striking a seeded, repeatable share of the requests.
struct FaultInjection {
    uint64_t seed = 0;
    uint8_t emsMapRefusedPercent = 0;   // 44h answers 80h and leaves the frame as it was
    uint8_t emsMoveRefusedPercent = 0;  // 5700h answers 80h and moves nothing
    uint8_t fileWriteFailedPercent = 0; // 40h (CX > 0) fails with carry and error 1Dh, writes nothing
    uint8_t fileWriteShortPercent = 0;  // 40h (CX > 0) writes fewer bytes than asked, no carry
    uint8_t mouseOutOfRangePercent = 0; // 0003h reports CX and DX outside the ranges
};
enum class Fault : uint8_t { EmsMap, EmsMove, FileWriteFailed, FileWriteShort, MouseRange };
// Whether the `count`th request of its kind is struck, and a number to shape the fault with.
bool FaultStrikes(const FaultInjection& faults, Fault kind, uint64_t count, uint32_t* shape = nullptr);

// A named set of choices: which services exist and how big they are.
struct Profile {
    std::string name = "svga";
    bool vbe = true;                       // false: no VBE BIOS (4F00h leaves the buffer alone)
    uint32_t videoMemoryBytes = 16u << 20; // video memory behind the window
    uint16_t windowGranularityKB = 64;     // WinGranularity of every banked mode
    bool ems = true;                       // false: no EMS driver, no device name
    uint16_t emsTotalPages = 1024;         // 16 KiB logical pages in all
    uint16_t emsPagesInUse = 0;            // pages already held by another program (busy-ems)
    uint8_t emsVersion = 0x40;             // BCD version that 46h reports
    bool mouse = true;                     // false: int 33h is not answered (AX stays 0)
    uint32_t conventionalBytes = 640u << 10;
    std::vector<ModeSpec> modes; // empty: the default mode table
    FaultInjection faults;       // none by default (the `faulty` profile has some)
    std::string description;
};
std::optional<Profile> FindProfile(std::string_view name); // svga, vga-only, no-ems, small-ems, ...
std::vector<Profile> AllProfiles();
// The adapter's own table: every preset resolution at 8, 15, 16, 24, 32 bits, plus planar modes.
std::vector<ModeSpec> DefaultModeTable();

// What the program asked of the machine, for tests and benchmarks.
struct Statistics {
    std::array<uint64_t, 256> int10{}; // requests by AH (int10[4Fh]: all VBE requests)
    std::array<uint64_t, 256> vbe{};   // AX=4Fxxh requests by AL
    std::array<uint64_t, 256> int33{}; // by AX (low byte)
    std::array<uint64_t, 256> int67{}; // by AH
    std::array<uint64_t, 256> int21{}; // by AH
    uint64_t bankSwitches = 0;         // window moves: 4F05h sets that changed a window, except
                                       // the one that brings it level with the other window
    uint64_t emsMaps = 0;              // AH=44h requests
    uint64_t emsMoves = 0;             // AX=5700h requests
    uint64_t emsBytesMoved = 0;
    uint64_t mousePolls = 0; // AX=0003h
    uint64_t keyboardPolls = 0;
    uint64_t otherRequests = 0; // interrupts and port reads besides the input polls (int 33h
                                // AX=0003h, int 16h AH=01h/11h)
};

// How the current video mode lays out its picture, for hosts that show it.
enum class ScreenKind { Text, Planar4, Indexed8, Direct15, Direct16, Direct24, Direct32 };
struct ScreenLayout {
    ScreenKind kind = ScreenKind::Text;
    uint16_t mode = 3; // BIOS or VESA mode number
    int width = 80;    // pixels (text: columns)
    int height = 25;   // pixels (text: rows)
    int bytesPerLine = 160;
    uint32_t displayStart = 0; // byte offset in video memory of the first shown pixel
};

class Bus;
class VideoAdapter;
class MouseDriver;
class EmsDriver;
class Timer;
class WriteWatch;

// The parts of the machine an EMS map entry touches, each reached by one pointer from where the
// entry keeps them (machine/entries.h): after a pixel loop has pushed their lines out of the
// cache, they come back side by side instead of one after another down a chain of pointers.
struct EmsMapParts {
    EmsDriver* ems = nullptr;
    Timer* timer = nullptr;
    Statistics* statistics = nullptr;
    const WriteWatch* watch = nullptr;
};
// Int 67h AH=44h answered without a call where it can be (EmsDriver::quickMap): counted and timed
// as Machine::mapEmsPage does it, the status in `status`, and true; false, with nothing done,
// where mapEmsPage must answer it (machine/entries.h).
inline bool QuickMapEmsPage(const EmsMapParts& parts, uint8_t physicalPage, uint16_t logicalPage,
                            uint16_t handle, uint8_t& status);
// One of the maps that change nothing (EmsQuietMaps), answered with its status: counted and timed
// as Machine::mapEmsPage counts it.
inline void CountQuietEmsMap(const EmsMapParts& parts);

// The EMS maps that change nothing, one a physical page (EmsDriver::quietMaps): the map's key
// Key(handle, logical page) and the status it is answered with.
struct EmsQuietMaps {
    static constexpr uint64_t NO_MAP = uint64_t(1) << 32; // the key of no request
    static constexpr uint64_t Key(uint16_t handle, uint16_t logicalPage) {
        return uint64_t(handle) << 16 | logicalPage;
    }
    std::array<uint64_t, 4> keys{NO_MAP, NO_MAP, NO_MAP, NO_MAP};
    std::array<uint8_t, 4> status{};
};
class Dos;
class Keyboard;
class NativeRoutines;

// What the host is told when the program polls for input.
enum class Poll { Mouse, Keyboard, WaitKey };

class Machine {
  public:
    explicit Machine(const Profile& profile = {}, std::filesystem::path driveDirectory = ".");
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const Profile& profile() const;

    // A software interrupt with the given registers (segments already resolved).
    void interrupt(uint8_t number, Registers& registers);
    uint8_t portIn(uint16_t port);

    Bus& bus();
    VideoAdapter& video();
    MouseDriver& mouse();
    EmsDriver& ems();
    Dos& dos();
    Keyboard& keyboard();
    Timer& timer();
    Statistics& statistics();
    NativeRoutines& natives();

    // The segment that ds and es hold while the program runs.
    uint16_t dataSegment() const;

    // --- the platform interface's entries: each keeps the bookkeeping of what it stands for ---

    // interrupt(), then the exit code when the request ended the program (read once).
    std::optional<int> request(uint8_t number, Registers& registers);
    // Int 67h AH=44h without the general dispatch (counted and timed as interrupt() does it):
    // the driver's status.  Only with an EMS driver.  Inline (machine/entries.h): a redraw makes
    // hundreds, a textured row four, most of which find the page already in view.
    bool emsPresent() const;
    uint8_t mapEmsPage(uint8_t physicalPage, uint16_t logicalPage, uint16_t handle);
    // The EMS maps that change nothing (EmsDriver::quietMaps); null without EMS.
    const EmsQuietMaps* emsQuietMaps() const;
    // What QuickMapEmsPage and CountQuietEmsMap reach, for an entry that keeps it (EmsMapParts).
    EmsMapParts emsMapParts();
    // Int 67h AX=5700h (move a region) likewise, for the descriptor at DS:SI: the status for AH.
    uint8_t moveEmsRegion(uint16_t descriptorSegment, uint16_t descriptorOffset);
    // Int 10h AX=4F05h (VESA window control) likewise: BX and DX of the request, the answer's AX
    // returned and DX set as the request leaves it.
    uint16_t vbeWindowControl(uint16_t bx, uint16_t& dx);
    // DOS console input without waiting, counted as a keyboard poll: one character, an extended
    // key as 0 and then its scan code; -1 when none is waiting.
    int16_t pollKey();
    // Waits for one key press and returns its character (0 for an extended key, whose scan code
    // is dropped); ESC when nobody is there to type.
    int16_t waitKey();
    // The bus's page tables of host pointers (16 KiB pages) and its overlap-safe copy.
    uint8_t* const* readPages();
    uint8_t* const* writePages();
    void copy(uint16_t sourceSegment, uint16_t sourceOffset, uint16_t destinationSegment,
              uint16_t destinationOffset, uint32_t count);
    // The DOS side of the console and the far heap, without a request.
    void printLine(std::string_view text);
    std::optional<uint16_t> allocateParagraphs(uint16_t paragraphs);
    void releaseParagraphs(uint16_t segment);
    // A native routine at a far address of its own in the system ROM; the same key keeps the
    // same address.
    struct RoutineAddress {
        uint16_t segment = 0, offset = 0;
    };
    RoutineAddress registerRoutine(const void* key, std::function<void(Registers&)> routine);

    // Called whenever the program polls the mouse or the keyboard, or waits for a key; the host
    // delivers input, presents the screen and idles here.  In a WaitKey poll the host must put a
    // key into the keyboard buffer or end the program.
    std::function<void(Poll)> onPoll;

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
    // What the inline entries reach without the parts' definition.
    Timer* timer_ = nullptr;
    Statistics* statistics_ = nullptr;
    EmsDriver* ems_ = nullptr;
};

} // namespace machine
