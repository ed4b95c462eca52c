#include "machine/ems_driver.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>
#include <tuple>

#include "platform/driver_blocks.h"

namespace machine {

namespace {

constexpr uint32_t ONE_MIB = 0x100000;
constexpr uint32_t FRAME_START = uint32_t(EmsDriver::PAGE_FRAME_SEGMENT) << 4;
constexpr uint32_t FRAME_END = FRAME_START + EmsDriver::PHYSICAL_PAGES * EmsDriver::PAGE_BYTES;

void SetStatus(Registers& r, uint8_t status) {
    r.ax = uint16_t(status << 8 | (r.ax & 0x00FF));
}

// A run of bytes as it lands in storage: conventional memory (owner -1), the pages of a handle
// (owner = handle), or nothing (owner -2: an unmapped page of the frame).
struct Piece {
    int owner;
    uint64_t begin, end;
};
// At most: below the frame, its four pages, above it.
struct Pieces {
    std::array<Piece, 6> items;
    size_t count = 0;
    void push_back(Piece piece) { items[count++] = piece; }
    const Piece* begin() const { return items.data(); }
    const Piece* end() const { return items.data() + count; }
};

} // namespace

EmsDriver::EmsDriver(const Profile& profile, Statistics& statistics, Bus& bus)
    : profile_(profile), statistics_(statistics), bus_(bus) {
    if (!profile_.ems) return;
    totalPages_ = profile_.emsTotalPages;
    foreignPages_ = std::min(profile_.emsPagesInUse, totalPages_);
    handles_[0].allocated = true; // the driver's own, with no pages
}

void EmsDriver::install(uint16_t deviceSegment) {
    if (!present()) return;
    std::array<uint8_t, 32> block{};
    std::fill_n(block.begin(), 4, uint8_t(0xFF)); // no next device
    block[4] = 0xCF;                              // IRET at the interrupt 67h entry
    std::memcpy(block.data() + 0x0A, "EMMXXXX0", 8);
    bus_.write(deviceSegment, 0, block);
}

bool EmsDriver::present() const {
    return profile_.ems;
}
uint16_t EmsDriver::totalPages() const {
    return totalPages_;
}
uint16_t EmsDriver::freePages() const {
    return uint16_t(totalPages_ - foreignPages_ - allocatedPages_);
}

int EmsDriver::handlePages(uint16_t handle) const {
    return validHandle(handle) ? handles_[handle].pages : -1;
}

void EmsDriver::interrupt(Registers& r) {
    if (!present()) return;
    uint8_t function = uint8_t(r.ax >> 8);
    uint8_t subfunction = uint8_t(r.ax);
    switch (function) {
    case 0x40: SetStatus(r, OK); break;
    case 0x41:
        r.bx = PAGE_FRAME_SEGMENT;
        SetStatus(r, OK);
        break;
    case 0x42:
        r.bx = freePages();
        r.dx = totalPages_;
        SetStatus(r, OK);
        break;
    case 0x43: allocate(r); break;
    case 0x44: SetStatus(r, mapPage(subfunction, r.bx, r.dx)); break;
    case 0x45: release(r); break;
    case 0x46: r.ax = uint16_t(OK << 8 | profile_.emsVersion); break;
    case 0x4B: {
        uint16_t count = 0;
        for (const Handle& handle : handles_) count += handle.allocated;
        r.bx = count;
        SetStatus(r, OK);
        break;
    }
    case 0x4C:
        if (!validHandle(r.dx)) {
            SetStatus(r, BAD_HANDLE);
            break;
        }
        r.bx = handles_[r.dx].pages;
        SetStatus(r, OK);
        break;
    case 0x4D: directory(r); break;
    case 0x57:
        if (subfunction == 0x00) ++statistics_.emsMoves;
        moveOrExchange(r);
        break;
    case 0x58:
        if (subfunction > 1) {
            SetStatus(r, BAD_SUBFUNCTION);
            break;
        }
        if (subfunction == 0) {
            for (uint16_t p = 0; p < PHYSICAL_PAGES; ++p) {
                uint16_t offset = uint16_t(r.di + 4 * p);
                bus_.write16(r.es, offset, uint16_t(PAGE_FRAME_SEGMENT + p * (PAGE_BYTES >> 4)));
                bus_.write16(r.es, uint16_t(offset + 2), p);
            }
        }
        r.cx = PHYSICAL_PAGES;
        SetStatus(r, OK);
        break;
    default: SetStatus(r, BAD_FUNCTION); break;
    }
}

void EmsDriver::allocate(Registers& r) {
    uint16_t pages = r.bx;
    if (pages == 0) return SetStatus(r, ZERO_PAGES);
    if (pages > totalPages_) return SetStatus(r, MORE_THAN_TOTAL);
    if (pages > freePages()) return SetStatus(r, MORE_THAN_FREE);
    uint16_t number = 1;
    while (number < HANDLE_COUNT && handles_[number].allocated) ++number;
    if (number == HANDLE_COUNT) return SetStatus(r, NO_FREE_HANDLE);
    Handle& handle = handles_[number];
    try {
        handle.memory.assign(size_t(pages) * PAGE_BYTES, 0);
    } catch (const std::bad_alloc&) {
        return SetStatus(r, INTERNAL_ERROR);
    }
    handle.allocated = true;
    handle.pages = pages;
    allocatedPages_ += pages;
    r.dx = number;
    SetStatus(r, OK);
}

void EmsDriver::unmapPhysical(uint16_t physicalPage) {
    bus_.unmap(PAGE_FRAME_FIRST_BUS_PAGE + physicalPage);
    frame_[physicalPage] = {};
}

void EmsDriver::release(Registers& r) {
    uint16_t number = r.dx;
    if (!validHandle(number)) return SetStatus(r, BAD_HANDLE);
    for (uint16_t p = 0; p < PHYSICAL_PAGES; ++p)
        if (frame_[p].mapped && frame_[p].handle == number) unmapPhysical(p);
    Handle& handle = handles_[number];
    allocatedPages_ -= handle.pages;
    handle.pages = 0;
    std::vector<uint8_t>().swap(handle.memory); // give the host memory back
    handle.allocated = number == 0;             // the driver's own handle stays
    SetStatus(r, OK);
}

void EmsDriver::directory(Registers& r) {
    uint16_t count = 0;
    for (uint16_t number = 0; number < HANDLE_COUNT; ++number) {
        if (!handles_[number].allocated) continue;
        uint16_t offset = uint16_t(r.di + 4 * count);
        bus_.write16(r.es, offset, number);
        bus_.write16(r.es, uint16_t(offset + 2), handles_[number].pages);
        ++count;
    }
    r.bx = count;
    SetStatus(r, OK);
}

// Reads one side of a move descriptor (type byte, handle, offset, segment or page) and checks it
// against the region length.
uint8_t EmsDriver::readRegion(uint16_t segment, uint16_t offset, uint32_t length, Region& region) const {
    namespace field = platform::move_region;
    region.expanded = bus_.read8(segment, uint16_t(offset + field::TYPE)) != field::CONVENTIONAL;
    region.handle = bus_.read16(segment, uint16_t(offset + field::HANDLE));
    uint16_t start = bus_.read16(segment, uint16_t(offset + field::OFFSET));
    uint16_t segmentOrPage = bus_.read16(segment, uint16_t(offset + field::SEGMENT_OR_PAGE));
    if (!region.expanded) {
        region.start = (uint32_t(segmentOrPage) << 4) + start;
        return region.start + uint64_t(length) > ONE_MIB ? CONVENTIONAL_WRAP : OK;
    }
    if (!validHandle(region.handle)) return BAD_HANDLE;
    if (start >= PAGE_BYTES) return BAD_OFFSET;
    region.start = uint32_t(segmentOrPage) * PAGE_BYTES + start;
    uint64_t end = uint64_t(segmentOrPage) * PAGE_BYTES + start + length;
    return end > uint64_t(handles_[region.handle].pages) * PAGE_BYTES ? BAD_LOGICAL_PAGE : OK;
}

namespace {

// Where the bytes of a region live.  A conventional run through the page frame lands in the pages
// that the frame shows, so two regions can share bytes without sharing addresses.
template <typename FrameLookup>
void Resolve(bool expanded, uint16_t handle, uint32_t start, uint32_t length, FrameLookup frame,
             Pieces& pieces) {
    if (expanded) {
        pieces.push_back({handle, start, uint64_t(start) + length});
        return;
    }
    uint64_t at = start, end = uint64_t(start) + length;
    while (at < end) {
        if (at < FRAME_START || at >= FRAME_END) {
            uint64_t stop = at < FRAME_START ? std::min<uint64_t>(end, FRAME_START) : end;
            pieces.push_back({-1, at, stop});
            at = stop;
            continue;
        }
        uint32_t physical = uint32_t(at - FRAME_START) / EmsDriver::PAGE_BYTES;
        uint64_t pageStart = FRAME_START + uint64_t(physical) * EmsDriver::PAGE_BYTES;
        uint64_t stop = std::min<uint64_t>(end, pageStart + EmsDriver::PAGE_BYTES);
        auto [mapped, owner, logical] = frame(physical);
        if (mapped) {
            uint64_t base = uint64_t(logical) * EmsDriver::PAGE_BYTES;
            pieces.push_back({owner, base + (at - pageStart), base + (stop - pageStart)});
        } else {
            pieces.push_back({-2, at, stop});
        }
        at = stop;
    }
}

} // namespace

bool EmsDriver::overlaps(const Region& a, const Region& b, uint32_t length) const {
    auto frame = [this](uint32_t physical) {
        const Mapping& m = frame_[physical];
        return std::tuple{m.mapped, int(m.handle), m.logicalPage};
    };
    Pieces first, second;
    Resolve(a.expanded, a.handle, a.start, length, frame, first);
    Resolve(b.expanded, b.handle, b.start, length, frame, second);
    for (const Piece& p : first)
        for (const Piece& q : second)
            if (p.owner != -2 && p.owner == q.owner && p.begin < q.end && q.begin < p.end) return true;
    return false;
}

uint8_t* EmsDriver::hostBytes(const Region& region) {
    return handles_[region.handle].memory.data() + region.start;
}

void EmsDriver::copyRegion(const Region& source, const Region& destination, uint32_t length,
                           bool throughBuffer) {
    if (!throughBuffer && source.expanded && destination.expanded) {
        std::memcpy(hostBytes(destination), hostBytes(source), length);
    } else if (!throughBuffer && source.expanded) {
        bus_.writeLinear(destination.start, std::span<const uint8_t>(hostBytes(source), length));
    } else if (!throughBuffer && destination.expanded) {
        bus_.readLinear(source.start, std::span<uint8_t>(hostBytes(destination), length));
    } else {
        buffer_.resize(length);
        if (source.expanded)
            std::memcpy(buffer_.data(), hostBytes(source), length);
        else
            bus_.readLinear(source.start, buffer_);
        if (destination.expanded)
            std::memcpy(hostBytes(destination), buffer_.data(), length);
        else
            bus_.writeLinear(destination.start, buffer_);
    }
}

void EmsDriver::exchangeRegions(const Region& a, const Region& b, uint32_t length) {
    // The regions do not share bytes, so each side can be read whole before it is overwritten.
    std::vector<uint8_t> other(length);
    buffer_.resize(length);
    auto load = [this, length](const Region& region, std::span<uint8_t> into) {
        if (region.expanded)
            std::memcpy(into.data(), hostBytes(region), length);
        else
            bus_.readLinear(region.start, into);
    };
    auto store = [this, length](const Region& region, std::span<const uint8_t> from) {
        if (region.expanded)
            std::memcpy(hostBytes(region), from.data(), length);
        else
            bus_.writeLinear(region.start, from);
    };
    load(a, buffer_);
    load(b, other);
    store(a, other);
    store(b, buffer_);
}

void EmsDriver::moveOrExchange(Registers& r) {
    uint8_t subfunction = uint8_t(r.ax);
    if (subfunction > 1) return SetStatus(r, BAD_FUNCTION);
    if (FaultStrikes(profile_.faults, Fault::EmsMove, statistics_.int67[0x57]))
        return SetStatus(r, INTERNAL_ERROR);
    namespace field = platform::move_region;
    uint32_t length = bus_.read32(r.ds, uint16_t(r.si + field::LENGTH));
    if (length > ONE_MIB) return SetStatus(r, REGION_TOO_LONG);
    Region source, destination;
    if (uint8_t status = readRegion(r.ds, uint16_t(r.si + field::SOURCE), length, source))
        return SetStatus(r, status);
    if (uint8_t status = readRegion(r.ds, uint16_t(r.si + field::DESTINATION), length, destination))
        return SetStatus(r, status);
    bool overlap = length > 0 && overlaps(source, destination, length);
    if (subfunction == 1) {
        if (overlap) return SetStatus(r, EXCHANGE_OVERLAP);
        if (length > 0) exchangeRegions(source, destination, length);
        return SetStatus(r, OK);
    }
    if (length > 0) copyRegion(source, destination, length, overlap);
    statistics_.emsBytesMoved += length;
    SetStatus(r, overlap ? MOVE_OVERLAPPED : OK);
}

} // namespace machine
