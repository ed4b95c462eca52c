#include "machine/ems_driver.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <random>
#include <span>
#include <tuple>

#include "pc/driver_blocks.h"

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
    : profile_(profile), statistics_(statistics), bus_(bus),
      mapFaults_(profile.faults.emsMapRefusedPercent != 0) {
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

// Function numbers (AH) of LIM EMS 4.0.
enum Function : uint8_t {
    GET_STATUS = 0x40,
    GET_PAGE_FRAME = 0x41,
    GET_PAGE_COUNTS = 0x42,
    ALLOCATE_PAGES = 0x43,
    MAP_PAGE = 0x44,
    RELEASE_PAGES = 0x45,
    GET_VERSION = 0x46,
    SAVE_PAGE_MAP = 0x47,
    RESTORE_PAGE_MAP = 0x48,
    GET_HANDLE_COUNT = 0x4B,
    GET_HANDLE_PAGES = 0x4C,
    GET_ALL_HANDLE_PAGES = 0x4D,
    PAGE_MAP = 0x4E,
    PARTIAL_PAGE_MAP = 0x4F,
    MAP_MULTIPLE = 0x50,
    REALLOCATE_PAGES = 0x51,
    HANDLE_ATTRIBUTES = 0x52,
    HANDLE_NAME = 0x53,
    HANDLE_DIRECTORY = 0x54,
    MAP_AND_JUMP = 0x55,
    MAP_AND_CALL = 0x56,
    MOVE_OR_EXCHANGE = 0x57,
    MAPPABLE_PAGES = 0x58,
    HARDWARE_INFORMATION = 0x59,
    ALLOCATE_STANDARD_OR_RAW = 0x5A,
    ALTERNATE_MAP_SETS = 0x5B,
    PREPARE_WARM_BOOT = 0x5C,
    OS_FUNCTIONS = 0x5D,
};

void EmsDriver::interrupt(Registers& r) {
    if (!present()) return;
    uint8_t function = uint8_t(r.ax >> 8);
    uint8_t subfunction = uint8_t(r.ax);
    // Functions that may free, move or rewrite expanded memory count as a change for the bus's
    // write watch; the maps and the move region tell it what they touch.
    constexpr std::array<uint8_t, 10> KEEP_MEMORY{0x40, 0x41, 0x42, 0x44, 0x46, 0x4B, 0x4C, 0x4D, 0x57, 0x58};
    if (std::find(KEEP_MEMORY.begin(), KEEP_MEMORY.end(), function) == KEEP_MEMORY.end())
        bus_.watch().invalidate();
    switch (function) {
    case GET_STATUS: SetStatus(r, OK); break;
    case GET_PAGE_FRAME:
        r.bx = PAGE_FRAME_SEGMENT;
        SetStatus(r, OK);
        break;
    case GET_PAGE_COUNTS:
        r.bx = freePages();
        r.dx = totalPages_;
        SetStatus(r, OK);
        break;
    case ALLOCATE_PAGES: allocate(r); break;
    case MAP_PAGE: SetStatus(r, mapPage(subfunction, r.bx, r.dx)); break;
    case RELEASE_PAGES: release(r); break;
    case GET_VERSION: r.ax = uint16_t(OK << 8 | profile_.emsVersion); break;
    case SAVE_PAGE_MAP: savePageMap(r); break;
    case RESTORE_PAGE_MAP: restorePageMap(r); break;
    case GET_HANDLE_COUNT: {
        uint16_t count = 0;
        for (const Handle& handle : handles_) count += handle.allocated;
        r.bx = count;
        SetStatus(r, OK);
        break;
    }
    case GET_HANDLE_PAGES:
        if (!validHandle(r.dx)) {
            SetStatus(r, BAD_HANDLE);
            break;
        }
        r.bx = handles_[r.dx].pages;
        SetStatus(r, OK);
        break;
    case GET_ALL_HANDLE_PAGES: directory(r); break;
    case PAGE_MAP: pageMap(r); break;
    case PARTIAL_PAGE_MAP: partialPageMap(r); break;
    case MAP_MULTIPLE: mapMultiple(r); break;
    case REALLOCATE_PAGES: reallocate(r); break;
    case HANDLE_ATTRIBUTES: attributes(r); break;
    case HANDLE_NAME: handleName(r); break;
    case HANDLE_DIRECTORY: handleDirectory(r); break;
    case MAP_AND_JUMP:
    case MAP_AND_CALL: SetStatus(r, BAD_FUNCTION); break; // they would run x86 code
    case MOVE_OR_EXCHANGE: SetStatus(r, moveRequest(subfunction, r.ds, r.si)); break;
    case MAPPABLE_PAGES:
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
    case HARDWARE_INFORMATION: hardwareInformation(r); break;
    case ALLOCATE_STANDARD_OR_RAW:
        if (subfunction > 1) {
            SetStatus(r, BAD_SUBFUNCTION);
            break;
        }
        allocatePages(r, r.bx); // raw pages are standard pages here
        break;
    case ALTERNATE_MAP_SETS: alternateMapSets(r); break;
    case PREPARE_WARM_BOOT: SetStatus(r, OK); break; // no hardware state to prepare
    case OS_FUNCTIONS: osFunctions(r); break;
    default: SetStatus(r, BAD_FUNCTION); break;
    }
}

void EmsDriver::allocate(Registers& r) {
    if (r.bx == 0) return SetStatus(r, ZERO_PAGES);
    allocatePages(r, r.bx);
}

// 43h and 5Ah: a new handle with `pages` pages (0 only through 5Ah).
void EmsDriver::allocatePages(Registers& r, uint16_t pages) {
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
    forgetRefusals();
    handle.name = {};
    handle.savedFrame.reset();
    allocatedPages_ += pages;
    r.dx = number;
    SetStatus(r, OK);
}

void EmsDriver::unmapPhysical(uint16_t physicalPage) {
    bus_.unmap(PAGE_FRAME_FIRST_BUS_PAGE + physicalPage);
    setShown(physicalPage, {});
}

void EmsDriver::release(Registers& r) {
    uint16_t number = r.dx;
    if (!validHandle(number)) return SetStatus(r, BAD_HANDLE);
    if (handles_[number].savedFrame) return SetStatus(r, MAP_SAVED); // 48h has not taken it back
    for (uint16_t p = 0; p < PHYSICAL_PAGES; ++p)
        if (frame_[p].mapped && frame_[p].handle == number) unmapPhysical(p);
    Handle& handle = handles_[number];
    allocatedPages_ -= handle.pages;
    handle.pages = 0;
    std::vector<uint8_t>().swap(handle.memory); // give the host memory back
    handle.allocated = number == 0;             // the driver's own handle stays
    handle.name = {};
    forgetRefusals();
    SetStatus(r, OK);
}

// 51h: a handle's page count changes; frame pages past the new end are unmapped, the others
// are shown again from the moved memory.
void EmsDriver::reallocate(Registers& r) {
    uint16_t number = r.dx, pages = r.bx;
    if (!validHandle(number)) return SetStatus(r, BAD_HANDLE);
    Handle& handle = handles_[number];
    r.bx = handle.pages;
    if (pages > totalPages_) return SetStatus(r, MORE_THAN_TOTAL);
    if (pages > handle.pages && pages - handle.pages > freePages()) return SetStatus(r, MORE_THAN_FREE);
    try {
        handle.memory.resize(size_t(pages) * PAGE_BYTES, 0);
        if (pages < handle.pages) handle.memory.shrink_to_fit();
    } catch (const std::bad_alloc&) {
        return SetStatus(r, INTERNAL_ERROR);
    }
    allocatedPages_ = allocatedPages_ - handle.pages + pages;
    handle.pages = pages;
    forgetRefusals();
    for (uint16_t p = 0; p < PHYSICAL_PAGES; ++p) {
        const Mapping m = frame_[p];
        if (!m.mapped || m.handle != number) continue;
        if (m.logicalPage < pages)
            showPage(p, m);
        else
            unmapPhysical(p);
    }
    r.bx = pages;
    SetStatus(r, OK);
}

// 52h: every handle is volatile; non-volatile ones are not offered.
void EmsDriver::attributes(Registers& r) {
    enum : uint8_t { GET = 0, SET = 1, CAPABILITY = 2 };
    uint8_t subfunction = uint8_t(r.ax);
    if (subfunction > CAPABILITY) return SetStatus(r, BAD_SUBFUNCTION);
    if (subfunction == CAPABILITY) {
        r.ax = 0x0000; // volatile handles only
        return;
    }
    if (!validHandle(r.dx)) return SetStatus(r, BAD_HANDLE);
    if (subfunction == GET) {
        r.ax = 0x0000; // volatile
        return;
    }
    uint8_t attribute = uint8_t(r.bx);
    if (attribute > 1) return SetStatus(r, BAD_ATTRIBUTE);
    SetStatus(r, attribute == 1 ? NOT_SUPPORTED : OK);
}

// 53h: eight bytes of name per handle, all zero until set.  A name other than all zeros belongs
// to one handle at a time.
void EmsDriver::handleName(Registers& r) {
    enum : uint8_t { GET = 0, SET = 1 };
    uint8_t subfunction = uint8_t(r.ax);
    if (subfunction > SET) return SetStatus(r, BAD_SUBFUNCTION);
    if (!validHandle(r.dx)) return SetStatus(r, BAD_HANDLE);
    Handle& handle = handles_[r.dx];
    if (subfunction == GET) {
        bus_.write(r.es, r.di, handle.name);
        return SetStatus(r, OK);
    }
    std::array<uint8_t, NAME_BYTES> name{};
    bus_.read(r.ds, r.si, name);
    const bool blank = std::all_of(name.begin(), name.end(), [](uint8_t b) { return b == 0; });
    if (!blank)
        for (uint16_t other = 0; other < HANDLE_COUNT; ++other)
            if (other != r.dx && handles_[other].allocated && handles_[other].name == name)
                return SetStatus(r, NAME_EXISTS);
    handle.name = name;
    SetStatus(r, OK);
}

// 54h: the handles with their names, a search by name, the number of handles.
void EmsDriver::handleDirectory(Registers& r) {
    enum : uint8_t { DIRECTORY = 0, SEARCH = 1, TOTAL_HANDLES = 2 };
    uint8_t subfunction = uint8_t(r.ax);
    if (subfunction == DIRECTORY) {
        uint16_t count = 0;
        for (uint16_t number = 0; number < HANDLE_COUNT; ++number) {
            if (!handles_[number].allocated) continue;
            uint16_t offset = uint16_t(r.di + 10 * count);
            bus_.write16(r.es, offset, number);
            bus_.write(r.es, uint16_t(offset + 2), handles_[number].name);
            ++count;
        }
        r.ax = uint16_t(OK << 8 | count);
        return;
    }
    if (subfunction == SEARCH) {
        std::array<uint8_t, NAME_BYTES> name{};
        bus_.read(r.ds, r.si, name);
        if (std::all_of(name.begin(), name.end(), [](uint8_t b) { return b == 0; }))
            return SetStatus(r, NAME_EXISTS); // the standard's answer to a search for no name
        for (uint16_t number = 0; number < HANDLE_COUNT; ++number)
            if (handles_[number].allocated && handles_[number].name == name) {
                r.dx = number;
                return SetStatus(r, OK);
            }
        return SetStatus(r, NAME_NOT_FOUND);
    }
    if (subfunction == TOTAL_HANDLES) {
        r.bx = HANDLE_COUNT;
        return SetStatus(r, OK);
    }
    SetStatus(r, BAD_SUBFUNCTION);
}

// 59h: the hardware configuration, for operating systems.
void EmsDriver::hardwareInformation(Registers& r) {
    enum : uint8_t { CONFIGURATION = 0, RAW_PAGE_COUNTS = 1 };
    uint8_t subfunction = uint8_t(r.ax);
    if (subfunction > RAW_PAGE_COUNTS) return SetStatus(r, BAD_SUBFUNCTION);
    if (!osFunctionsEnabled_) return SetStatus(r, ACCESS_DENIED);
    if (subfunction == RAW_PAGE_COUNTS) {
        r.bx = freePages();
        r.dx = totalPages_;
        return SetStatus(r, OK);
    }
    const uint16_t words[5] = {
        uint16_t(PAGE_BYTES >> 4), // raw page size in paragraphs
        0,                         // alternate register sets
        FRAME_CONTEXT_BYTES,       // context save area
        0,                         // DMA register sets
        0,                         // DMA channel operation: the standard one
    };
    for (uint16_t i = 0; i < 5; ++i) bus_.write16(r.es, uint16_t(r.di + 2 * i), words[i]);
    SetStatus(r, OK);
}

// 5Bh, as a driver without alternate map or DMA register sets: set 0 is the only one, and its
// "get" and "set" work on a context save area that the caller names.
void EmsDriver::alternateMapSets(Registers& r) {
    enum : uint8_t {
        GET_SET = 0,
        SET_SET = 1,
        SAVE_AREA_SIZE = 2,
        ALLOCATE_SET = 3,
        DEALLOCATE_SET = 4,
        ALLOCATE_DMA_SET = 5,
        ENABLE_DMA = 6,
        DISABLE_DMA = 7,
        DEALLOCATE_DMA_SET = 8,
    };
    uint8_t subfunction = uint8_t(r.ax);
    if (subfunction > DEALLOCATE_DMA_SET) return SetStatus(r, BAD_SUBFUNCTION);
    if (!osFunctionsEnabled_) return SetStatus(r, ACCESS_DENIED);
    uint8_t set = uint8_t(r.bx);
    switch (subfunction) {
    case GET_SET:
        if (contextAreaSegment_ != 0 || contextAreaOffset_ != 0)
            writeContext(contextAreaSegment_, contextAreaOffset_);
        r.bx = uint16_t(r.bx & 0xFF00); // BL = 0: no alternate set is active
        r.es = contextAreaSegment_;
        r.di = contextAreaOffset_;
        return SetStatus(r, OK);
    case SET_SET: {
        if (set != 0) return SetStatus(r, NO_ALTERNATE_SETS);
        if (r.es == 0 && r.di == 0) {
            contextAreaSegment_ = contextAreaOffset_ = 0;
            return SetStatus(r, OK);
        }
        Frame frame;
        if (!readContext(r.es, r.di, frame)) return SetStatus(r, BAD_MAP_ARRAY);
        showFrame(frame);
        contextAreaSegment_ = r.es;
        contextAreaOffset_ = r.di;
        return SetStatus(r, OK);
    }
    case SAVE_AREA_SIZE: r.dx = FRAME_CONTEXT_BYTES; return SetStatus(r, OK);
    case ALLOCATE_SET:
    case ALLOCATE_DMA_SET:
        r.bx = uint16_t(r.bx & 0xFF00); // BL = 0: none to give
        return SetStatus(r, OK);
    case ENABLE_DMA:
        if (set != 0) return SetStatus(r, NO_ALTERNATE_SETS);
        return SetStatus(r, uint8_t(r.dx) != 0 ? NO_DMA_CHANNELS : OK);
    default: // DEALLOCATE_SET, DISABLE_DMA, DEALLOCATE_DMA_SET: set 0 is always there
        return SetStatus(r, set != 0 ? NO_ALTERNATE_SETS : OK);
    }
}

// 5Dh: the first enable or disable hands out the access key in BX:CX; every later call must
// give it back.  Returning the key (5D02h) enables the functions and retires the key.
void EmsDriver::osFunctions(Registers& r) {
    enum : uint8_t { ENABLE = 0, DISABLE = 1, RETURN_KEY = 2 };
    uint8_t subfunction = uint8_t(r.ax);
    if (subfunction > RETURN_KEY) return SetStatus(r, BAD_SUBFUNCTION);
    const uint32_t given = uint32_t(r.bx) << 16 | r.cx;
    if (!osAccessKey_) {
        if (subfunction == RETURN_KEY) return SetStatus(r, ACCESS_DENIED);
        std::random_device random;
        osAccessKey_ = uint32_t(random());
        r.bx = uint16_t(*osAccessKey_ >> 16);
        r.cx = uint16_t(*osAccessKey_);
    } else if (given != *osAccessKey_) {
        return SetStatus(r, ACCESS_DENIED);
    }
    if (subfunction == RETURN_KEY) {
        osAccessKey_.reset();
        osFunctionsEnabled_ = true;
    } else {
        osFunctionsEnabled_ = subfunction == ENABLE;
    }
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

// Reads one side of a move descriptor (type byte, handle, offset, segment or page) from its bytes
// and checks it against the region length.
uint8_t EmsDriver::readRegion(const uint8_t* side, uint32_t length, Region& region) const {
    namespace field = pc::move_region;
    auto word = [side](uint16_t at) { return uint16_t(side[at] | side[at + 1] << 8); };
    const uint8_t type = side[field::TYPE];
    region.expanded = type != field::CONVENTIONAL;
    region.handle = word(field::HANDLE);
    uint16_t start = word(field::OFFSET);
    uint16_t segmentOrPage = word(field::SEGMENT_OR_PAGE);
    if (type > field::EXPANDED) return BAD_MEMORY_TYPE;
    if (!region.expanded) {
        region.start = (uint32_t(segmentOrPage) << 4) + start;
        return region.start + uint64_t(length) > ONE_MIB ? CONVENTIONAL_WRAP : OK;
    }
    if (!validHandle(region.handle)) return BAD_HANDLE;
    if (start >= PAGE_BYTES) return BAD_OFFSET;
    // A start past the handle is a bad page; a region that starts in it and runs on past its
    // end is too long for it.
    if (segmentOrPage >= handles_[region.handle].pages) return BAD_LOGICAL_PAGE;
    region.start = uint32_t(segmentOrPage) * PAGE_BYTES + start;
    uint64_t end = uint64_t(segmentOrPage) * PAGE_BYTES + start + length;
    return end > uint64_t(handles_[region.handle].pages) * PAGE_BYTES ? REGION_PAST_HANDLE : OK;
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
    // The common move between a handle and conventional memory outside the frame shares nothing.
    if (a.expanded != b.expanded) {
        const Region& conventional = a.expanded ? b : a;
        if (conventional.start + uint64_t(length) <= FRAME_START || conventional.start >= FRAME_END)
            return false;
    }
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

namespace {

// The host bytes of `length` bytes of conventional memory from linear address `start` when its
// pages follow each other in host memory (conventional memory itself does, as do the window's
// pages of video memory), so that a move into or out of it is one copy; null otherwise.
uint8_t* ContinuousRun(uint8_t* const* table, uint32_t start, uint32_t length) {
    const uint32_t end = start + length; // a conventional region ends within 1 MiB
    uint8_t* const first = table[start / Bus::PAGE_SIZE];
    for (uint32_t page = start / Bus::PAGE_SIZE + 1; page * Bus::PAGE_SIZE < end; ++page)
        if (table[page] != first + size_t(page - start / Bus::PAGE_SIZE) * Bus::PAGE_SIZE) return nullptr;
    return first + (start & (Bus::PAGE_SIZE - 1));
}

} // namespace

void EmsDriver::copyRegion(const Region& source, const Region& destination, uint32_t length,
                           bool throughBuffer) {
    if (destination.expanded) bus_.watch().touch(hostBytes(destination), length);
    if (!throughBuffer && source.expanded && destination.expanded) {
        std::memcpy(hostBytes(destination), hostBytes(source), length);
    } else if (!throughBuffer && source.expanded) {
        if (uint8_t* to = ContinuousRun(bus_.writeTable(), destination.start, length))
            CopyBlock(to, hostBytes(source), length);
        else
            bus_.writeLinear(destination.start, std::span<const uint8_t>(hostBytes(source), length));
    } else if (!throughBuffer && destination.expanded) {
        if (const uint8_t* from = ContinuousRun(bus_.readTable(), source.start, length))
            CopyBlock(hostBytes(destination), from, length);
        else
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
        if (region.expanded) bus_.watch().touch(hostBytes(region), length);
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

namespace {

// The move descriptor's bytes.  One inside a page is copied with one fixed-size copy: the bus's
// general copy of a few bytes stores them in overlapping pieces, from which the reads of its
// fields that follow cannot be forwarded, and each move would wait for those stores to finish.
void ReadDescriptor(const Bus& bus, uint16_t segment, uint16_t offset,
                    std::array<uint8_t, pc::move_region::BYTES>& out) {
    const uint32_t at = Bus::linear(segment, offset);
    if ((at & (Bus::PAGE_SIZE - 1)) + out.size() <= Bus::PAGE_SIZE && offset <= 0x10000 - out.size())
        std::memcpy(out.data(), bus.readTable()[at / Bus::PAGE_SIZE] + (at & (Bus::PAGE_SIZE - 1)),
                    out.size());
    else
        bus.read(segment, offset, out);
}

} // namespace

uint8_t EmsDriver::moveRequest(uint8_t subfunction, uint16_t segment, uint16_t offset) {
    if (subfunction == 0x00) ++statistics_.emsMoves;
    if (subfunction > 1) return BAD_SUBFUNCTION;
    if (profile_.faults.emsMoveRefusedPercent != 0 &&
        FaultStrikes(profile_.faults, Fault::EmsMove, statistics_.int67[0x57]))
        return INTERNAL_ERROR;
    namespace field = pc::move_region;
    std::array<uint8_t, field::BYTES> descriptor;
    ReadDescriptor(bus_, segment, offset, descriptor);
    const uint32_t length =
        uint32_t(descriptor[field::LENGTH]) | uint32_t(descriptor[field::LENGTH + 1]) << 8 |
        uint32_t(descriptor[field::LENGTH + 2]) << 16 | uint32_t(descriptor[field::LENGTH + 3]) << 24;
    if (length > ONE_MIB) return REGION_TOO_LONG;
    Region source, destination;
    if (uint8_t status = readRegion(&descriptor[field::SOURCE], length, source)) return status;
    if (uint8_t status = readRegion(&descriptor[field::DESTINATION], length, destination)) return status;
    bool overlap = length > 0 && overlaps(source, destination, length);
    // A conventional side can only share bytes with an expanded one through the frame.
    if (overlap && source.expanded != destination.expanded) return REGIONS_SHARE_FRAME;
    if (subfunction == 1) {
        if (overlap) return EXCHANGE_OVERLAP;
        if (length > 0) exchangeRegions(source, destination, length);
        return OK;
    }
    if (length > 0) copyRegion(source, destination, length, overlap);
    statistics_.emsBytesMoved += length;
    return overlap ? MOVE_OVERLAPPED : OK;
}

std::string EmsDriver::handleNameText(uint16_t handle) const {
    if (!validHandle(handle)) return {};
    const auto& name = handles_[handle].name;
    std::string text;
    for (uint8_t c : name) {
        if (c == 0) break;
        text += char(c);
    }
    return text;
}

} // namespace machine
