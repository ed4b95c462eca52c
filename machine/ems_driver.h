// The LIM EMS 4.0 driver behind interrupt 67h.
//
// Logical pages are 16 KiB of host memory, taken when a handle is allocated and given back when it
// is released.  The page frame at E000h is four bus pages (56..59); a map only rewrites their
// page-table entries, and an unmapped physical page reads FFh.
//
// Choices where the standard leaves room:
// - handles 1..254 are the program's; handle 0 is the driver's own and holds 0 pages (it is
//   listed by 4Bh/4Dh; releasing it succeeds and keeps it);
// - 43h with BX = 0 fails with 89h; 5Axxh allocates 0 pages, and raw pages are standard pages;
// - pages that the profile marks as held by another program count as allocated, belong to no
//   handle of this program and can never be released by it;
// - 5700h/5701h refuse a region over 1 MiB (96h) and a conventional side past 1 MiB (A2h) instead
//   of wrapping into the vector table; an overlapping move within one memory type is done as if
//   through a buffer and reports 92h, an overlapping exchange is refused with 97h, and a
//   conventional side whose frame pages show bytes of the expanded side is refused with 94h;
// - handles are volatile only (52h); there are no alternate map or DMA register sets (5Bh works
//   on a caller's save area, as the standard has drivers without them do);
// - 55h/56h (alter the map and jump or call) are answered 84h: the machine runs no x86 code;
// - a page-map context (4Eh, 5Bh) is FRAME_CONTEXT_BYTES: a signature word, a (handle, logical
//   page) word pair per physical page (FFFFh: unmapped) and a check word; a partial map (4Fh) is
//   a count, a (segment, handle, page) triple per page and a check word.  A set from an array
//   that does not check is refused with A3h and changes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "machine/bus.h"
#include "machine/machine.h"

namespace machine {

class EmsDriver {
  public:
    static constexpr uint16_t PAGE_FRAME_SEGMENT = 0xE000;
    static constexpr uint32_t PAGE_FRAME_FIRST_BUS_PAGE = 56; // E0000h / 16 KiB
    static constexpr uint16_t PHYSICAL_PAGES = 4;
    static constexpr uint32_t PAGE_BYTES = 16384;
    static constexpr uint16_t HANDLE_COUNT = 255; // 0..254
    static constexpr uint8_t VERSION = 0x40;

    // Status codes returned in AH.
    static constexpr uint8_t OK = 0x00, INTERNAL_ERROR = 0x80, BAD_HANDLE = 0x83, BAD_FUNCTION = 0x84,
                             NO_FREE_HANDLE = 0x85, MAP_SAVED = 0x86, MORE_THAN_TOTAL = 0x87,
                             MORE_THAN_FREE = 0x88, ZERO_PAGES = 0x89, BAD_LOGICAL_PAGE = 0x8A,
                             BAD_PHYSICAL_PAGE = 0x8B, ALREADY_SAVED = 0x8D, NOTHING_SAVED = 0x8E,
                             BAD_SUBFUNCTION = 0x8F, BAD_ATTRIBUTE = 0x90, NOT_SUPPORTED = 0x91,
                             MOVE_OVERLAPPED = 0x92, REGION_PAST_HANDLE = 0x93, REGIONS_SHARE_FRAME = 0x94,
                             BAD_OFFSET = 0x95, REGION_TOO_LONG = 0x96, EXCHANGE_OVERLAP = 0x97,
                             BAD_MEMORY_TYPE = 0x98, NO_ALTERNATE_SETS = 0x9C, NO_DMA_CHANNELS = 0x9E,
                             NAME_NOT_FOUND = 0xA0, NAME_EXISTS = 0xA1, CONVENTIONAL_WRAP = 0xA2,
                             BAD_MAP_ARRAY = 0xA3, ACCESS_DENIED = 0xA4;

    static constexpr uint16_t FRAME_CONTEXT_BYTES = 2 + PHYSICAL_PAGES * 4 + 2;
    static constexpr uint16_t NAME_BYTES = 8;

    EmsDriver(const Profile& profile, Statistics& statistics, Bus& bus);

    // Writes the driver's device header ("EMMXXXX0" at offset 0Ah) into the 32-byte block at
    // deviceSegment:0; the machine points the interrupt 67h vector at deviceSegment:0004h.
    // Does nothing when the profile has no EMS.
    void install(uint16_t deviceSegment);

    // Interrupt 67h, the functions of LIM EMS 4.0 (40h..5Dh).  Not answered at all when the
    // profile has no EMS; anything else 84h.
    void interrupt(Registers& registers);
    // 44h from its three inputs, for a caller that dispatches the hot request itself: counts the
    // map, may refuse it with an injected fault, and returns the status for AH.  Only while
    // present() (without EMS the request is not answered at all).
    // Inline: a redraw or a textured triangle makes hundreds of these.
    uint8_t mapPage(uint8_t physicalPage, uint16_t logicalPage, uint16_t handle);
    // The same map without a call on the way, for the common case: a page mapped while no fault
    // can be injected, its status in `status`; the caller counts it in emsMaps as mapPage counts
    // it, and says whether the write watch is on (`watching`).  False, with nothing done, for the
    // rest (unmapping, faults, any page while the write watch is on), which mapPage then takes.
    // The page already shown there is mostly answered before (quietMaps).
    bool quickMap(uint8_t physicalPage, uint16_t logicalPage, uint16_t handle, bool watching,
                  uint8_t& status);
    // The map at each physical page that changes nothing, found by one comparison: its key
    // MapKey(handle, logical page) and its status.  That is the page shown there (status 0), or
    // else the map last refused there for its handle (83h) or page (8Ah) until a handle is
    // allocated, released or resized.  NO_MAP where there is neither, and everywhere while the
    // profile may refuse maps (each map must then be judged).  Valid as long as the driver lives.
    using QuietMaps = EmsQuietMaps;
    static constexpr uint64_t NO_MAP = QuietMaps::NO_MAP;
    static constexpr uint64_t MapKey(uint16_t handle, uint16_t logicalPage) {
        return QuietMaps::Key(handle, logicalPage);
    }
    const QuietMaps& quietMaps() const { return quiet_; }

    // 57h (AL = 0 move, 1 exchange) of the descriptor at segment:offset, likewise: counts the move,
    // may refuse it with an injected fault, and returns the status for AH.
    uint8_t moveRequest(uint8_t subfunction, uint16_t segment, uint16_t offset);

    bool present() const;
    uint16_t totalPages() const;
    uint16_t freePages() const;
    // Pages of an allocated handle, or -1 when the handle is not allocated.
    int handlePages(uint16_t handle) const;
    // For inspectors: what a physical page of the frame shows, and a handle's name (53h) up to
    // its first zero byte.
    struct Mapping {
        uint16_t handle = 0;
        uint16_t logicalPage = 0;
        bool mapped = false;
    };
    Mapping framePage(uint16_t physicalPage) const { return frame_[physicalPage % PHYSICAL_PAGES]; }
    std::string handleNameText(uint16_t handle) const;
    // The bytes of an allocated handle's pages (empty for any other handle).
    std::span<const uint8_t> handleBytes(uint16_t handle) const {
        if (!validHandle(handle)) return {};
        return handles_[handle].memory;
    }

  private:
    using Frame = std::array<Mapping, PHYSICAL_PAGES>;
    struct Handle {
        bool allocated = false;
        uint16_t pages = 0;
        std::vector<uint8_t> memory; // pages * PAGE_BYTES
        std::array<uint8_t, NAME_BYTES> name{};
        std::optional<Frame> savedFrame; // 47h
    };
    // One side of a move or exchange, resolved and checked.
    struct Region {
        bool expanded = false;
        uint16_t handle = 0;
        uint32_t start = 0; // byte offset in the handle, or linear address
    };

    bool validHandle(uint16_t handle) const;
    void allocate(Registers& r);
    void allocatePages(Registers& r, uint16_t pages);
    void release(Registers& r);
    void reallocate(Registers& r);
    void directory(Registers& r);
    void attributes(Registers& r);
    void handleName(Registers& r);
    void handleDirectory(Registers& r);
    void hardwareInformation(Registers& r);
    void alternateMapSets(Registers& r);
    void osFunctions(Registers& r);

    // Page maps (ems_driver_maps.cpp).
    void savePageMap(Registers& r);
    void restorePageMap(Registers& r);
    void pageMap(Registers& r);
    void partialPageMap(Registers& r);
    void mapMultiple(Registers& r);
    void writeContext(uint16_t segment, uint16_t offset) const;
    bool readContext(uint16_t segment, uint16_t offset, Frame& frame) const;
    bool usable(const Mapping& m) const;
    uint8_t changeMap(uint8_t physical, uint16_t logical, uint16_t number);
    void showFrame(const Frame& frame);
    void showPage(uint16_t physicalPage, const Mapping& m);
    uint8_t readRegion(const uint8_t* side, uint32_t length, Region& region) const;
    bool overlaps(const Region& a, const Region& b, uint32_t length) const;
    uint8_t* hostBytes(const Region& region);
    void copyRegion(const Region& source, const Region& destination, uint32_t length, bool throughBuffer);
    void exchangeRegions(const Region& a, const Region& b, uint32_t length);
    void unmapPhysical(uint16_t physicalPage);

    const Profile& profile_;
    Statistics& statistics_;
    Bus& bus_;
    const bool mapFaults_; // the profile may refuse maps (read by every quick map)
    // quietMaps(), kept with frame_: every change of frame_ goes through setShown (quickMap,
    // which never runs with map faults, stores both itself), every refusal through setRefused.
    QuietMaps quiet_;
    void setShown(uint16_t physicalPage, const Mapping& m) {
        frame_[physicalPage] = m;
        quiet_.keys[physicalPage] = m.mapped && !mapFaults_ ? MapKey(m.handle, m.logicalPage) : NO_MAP;
        quiet_.status[physicalPage] = OK;
    }
    uint8_t setRefused(uint16_t physicalPage, uint16_t handle, uint16_t logicalPage, uint8_t status) {
        if (!mapFaults_) {
            quiet_.keys[physicalPage] = MapKey(handle, logicalPage);
            quiet_.status[physicalPage] = status;
        }
        return status;
    }
    // After a handle was allocated, released or resized: the refusals may answer otherwise now,
    // so each physical page's key is what it shows again.
    void forgetRefusals() {
        for (uint16_t p = 0; p < PHYSICAL_PAGES; ++p)
            if (quiet_.status[p] != OK) setShown(p, frame_[p]);
    }
    uint16_t totalPages_ = 0;
    uint16_t foreignPages_ = 0;   // held by another program
    uint32_t allocatedPages_ = 0; // by this program's handles
    std::array<Handle, HANDLE_COUNT> handles_;
    std::array<Mapping, PHYSICAL_PAGES> frame_{};
    std::vector<uint8_t> buffer_; // for overlapping moves and exchanges
    // 5Bh on a driver without alternate sets: the caller's context save area, 0:0 for none.
    uint16_t contextAreaSegment_ = 0, contextAreaOffset_ = 0;
    // 5Dh: the functions for operating systems (59h, 5Bh, 5Dh) and the key that guards them,
    // handed out by the first 5D00h/5D01h.
    bool osFunctionsEnabled_ = true;
    std::optional<uint32_t> osAccessKey_;
};

inline bool EmsDriver::validHandle(uint16_t handle) const {
    return handle < HANDLE_COUNT && handles_[handle].allocated;
}

// The rest of a map (44h), counted already: what changes the frame, and the refusals.
inline uint8_t EmsDriver::changeMap(uint8_t physical, uint16_t logical, uint16_t number) {
    if (physical >= PHYSICAL_PAGES) return BAD_PHYSICAL_PAGE;
    if (logical == 0xFFFF) {
        unmapPhysical(physical);
        return OK;
    }
    if (!validHandle(number)) return setRefused(physical, number, logical, BAD_HANDLE);
    Handle& handle = handles_[number];
    if (logical >= handle.pages) return setRefused(physical, number, logical, BAD_LOGICAL_PAGE);
    bus_.mapRam(PAGE_FRAME_FIRST_BUS_PAGE + physical, handle.memory.data() + size_t(logical) * PAGE_BYTES);
    setShown(physical, {number, logical, true});
    return OK;
}

inline bool EmsDriver::quickMap(uint8_t physical, uint16_t logical, uint16_t number, bool watching,
                                uint8_t& status) {
    // A map quietMaps answers is answered the same way here: the same page again, the same refusal.
    if (mapFaults_ || physical >= PHYSICAL_PAGES) return false;
    if (watching) return false; // a new page must be touched
    // A handle that is not allocated has no pages, so one comparison finds a page to show (and
    // leaves out unmapping: FFFFh is past the end of every handle).
    if (number < HANDLE_COUNT && logical < handles_[number].pages) [[likely]] {
        bus_.mapRamUnwatched(PAGE_FRAME_FIRST_BUS_PAGE + physical,
                             handles_[number].memory.data() + size_t(logical) * PAGE_BYTES);
        frame_[physical] = {number, logical, true};
        quiet_.keys[physical] = MapKey(number, logical);
        status = quiet_.status[physical] = OK;
    } else {
        if (logical == 0xFFFF) return false;
        status = quiet_.status[physical] = validHandle(number) ? BAD_LOGICAL_PAGE : BAD_HANDLE;
        quiet_.keys[physical] = MapKey(number, logical); // no map faults here
    }
    return true;
}

inline uint8_t EmsDriver::mapPage(uint8_t physical, uint16_t logical, uint16_t number) {
    ++statistics_.emsMaps;
    // A profile without map faults pays one predictable branch here, not the hash.
    if (profile_.faults.emsMapRefusedPercent != 0 &&
        FaultStrikes(profile_.faults, Fault::EmsMap, statistics_.emsMaps)) [[unlikely]]
        return INTERNAL_ERROR;
    // The page already shown there: a mapped page's handle and page are valid (release and 51h
    // unmap or show again what they take away), and its bus page already points at it.
    if (physical < PHYSICAL_PAGES) {
        const Mapping& shown = frame_[physical];
        if (shown.mapped && shown.logicalPage == logical && shown.handle == number) return OK;
    }
    return changeMap(physical, logical, number);
}

} // namespace machine
