// The LIM EMS 4.0 driver behind interrupt 67h.
//
// Logical pages are 16 KiB of host memory, taken when a handle is allocated and given back when it
// is released.  The page frame at E000h is four bus pages (56..59); a map only rewrites their
// page-table entries, and an unmapped physical page reads FFh.
//
// Choices where the standard leaves room:
// - handles 1..254 are the program's; handle 0 is the driver's own and holds 0 pages (it is
//   listed by 4Bh/4Dh; releasing it succeeds and keeps it);
// - 43h with BX = 0 fails with 89h (0 pages is only for the 5Axxh allocations, not offered);
// - pages that the profile marks as held by another program count as allocated, belong to no
//   handle of this program and can never be released by it;
// - 5700h/5701h refuse a region over 1 MiB (96h) and a conventional side past 1 MiB (A2h) instead
//   of wrapping into the vector table; an overlapping move is done as if through a buffer and
//   reports 92h, an overlapping exchange is refused with 97h.
#pragma once

#include <array>
#include <cstdint>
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
                             NO_FREE_HANDLE = 0x85, MORE_THAN_TOTAL = 0x87, MORE_THAN_FREE = 0x88,
                             ZERO_PAGES = 0x89, BAD_LOGICAL_PAGE = 0x8A, BAD_PHYSICAL_PAGE = 0x8B,
                             BAD_SUBFUNCTION = 0x8F, MOVE_OVERLAPPED = 0x92, BAD_OFFSET = 0x95,
                             REGION_TOO_LONG = 0x96, EXCHANGE_OVERLAP = 0x97, CONVENTIONAL_WRAP = 0xA2;

    EmsDriver(const Profile& profile, Statistics& statistics, Bus& bus);

    // Writes the driver's device header ("EMMXXXX0" at offset 0Ah) into the 32-byte block at
    // deviceSegment:0; the machine points the interrupt 67h vector at deviceSegment:0004h.
    // Does nothing when the profile has no EMS.
    void install(uint16_t deviceSegment);

    // Interrupt 67h.  Not answered at all when the profile has no EMS.  Functions: 40h status,
    // 41h page frame, 42h page counts, 43h allocate, 44h map, 45h release, 46h version, 4Bh handle
    // count, 4Ch pages of a handle, 4Dh handle directory, 5700h move, 5701h exchange, 5800h/5801h
    // mappable pages; anything else 84h.
    void interrupt(Registers& registers);
    // 44h from its three inputs, for a caller that dispatches the hot request itself: counts the
    // map, may refuse it with an injected fault, and returns the status for AH.  Only while
    // present() (without EMS the request is not answered at all).
    // Inline: a redraw or a textured triangle makes hundreds of these.
    uint8_t mapPage(uint8_t physicalPage, uint16_t logicalPage, uint16_t handle);

    bool present() const;
    uint16_t totalPages() const;
    uint16_t freePages() const;
    // Pages of an allocated handle, or -1 when the handle is not allocated.
    int handlePages(uint16_t handle) const;

  private:
    struct Handle {
        bool allocated = false;
        uint16_t pages = 0;
        std::vector<uint8_t> memory; // pages * PAGE_BYTES
    };
    struct Mapping {
        uint16_t handle = 0;
        uint16_t logicalPage = 0;
        bool mapped = false;
    };
    // One side of a move or exchange, resolved and checked.
    struct Region {
        bool expanded = false;
        uint16_t handle = 0;
        uint32_t start = 0; // byte offset in the handle, or linear address
    };

    bool validHandle(uint16_t handle) const;
    void allocate(Registers& r);
    void release(Registers& r);
    void directory(Registers& r);
    void moveOrExchange(Registers& r);
    uint8_t readRegion(uint16_t segment, uint16_t offset, uint32_t length, Region& region) const;
    bool overlaps(const Region& a, const Region& b, uint32_t length) const;
    uint8_t* hostBytes(const Region& region);
    void copyRegion(const Region& source, const Region& destination, uint32_t length, bool throughBuffer);
    void exchangeRegions(const Region& a, const Region& b, uint32_t length);
    void unmapPhysical(uint16_t physicalPage);

    const Profile& profile_;
    Statistics& statistics_;
    Bus& bus_;
    uint16_t totalPages_ = 0;
    uint16_t foreignPages_ = 0;   // held by another program
    uint32_t allocatedPages_ = 0; // by this program's handles
    std::array<Handle, HANDLE_COUNT> handles_;
    std::array<Mapping, PHYSICAL_PAGES> frame_{};
    std::vector<uint8_t> buffer_; // for overlapping moves and exchanges
};

inline bool EmsDriver::validHandle(uint16_t handle) const {
    return handle < HANDLE_COUNT && handles_[handle].allocated;
}

inline uint8_t EmsDriver::mapPage(uint8_t physical, uint16_t logical, uint16_t number) {
    ++statistics_.emsMaps;
    // A profile without map faults pays one predictable branch here, not the hash.
    if (profile_.faults.emsMapRefusedPercent != 0 &&
        FaultStrikes(profile_.faults, Fault::EmsMap, statistics_.emsMaps))
        return INTERNAL_ERROR;
    if (physical >= PHYSICAL_PAGES) return BAD_PHYSICAL_PAGE;
    if (logical == 0xFFFF) {
        unmapPhysical(physical);
        return OK;
    }
    if (!validHandle(number)) return BAD_HANDLE;
    Handle& handle = handles_[number];
    if (logical >= handle.pages) return BAD_LOGICAL_PAGE;
    bus_.mapRam(PAGE_FRAME_FIRST_BUS_PAGE + physical, handle.memory.data() + size_t(logical) * PAGE_BYTES);
    frame_[physical] = {number, logical, true};
    return OK;
}

} // namespace machine
