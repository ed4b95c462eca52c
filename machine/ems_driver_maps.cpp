// The EMS driver's page-map functions: saving and restoring what the frame shows (47h, 48h, 4Eh,
// 4Fh, the context area of 5Bh) and mapping several pages at once (50h).
#include <array>

#include "machine/ems_driver.h"

namespace machine {

namespace {

constexpr uint16_t CONTEXT_SIGNATURE = 0x4D43; // "CM"
constexpr uint16_t UNMAPPED = 0xFFFF;
constexpr uint16_t PAGE_PARAGRAPHS = EmsDriver::PAGE_BYTES >> 4;

void SetStatus(Registers& r, uint8_t status) {
    r.ax = uint16_t(status << 8 | (r.ax & 0x00FF));
}

// The check word of an array: the complement of the sum of its words.
uint16_t Check(const uint16_t* words, size_t count) {
    uint16_t sum = 0;
    for (size_t i = 0; i < count; ++i) sum = uint16_t(sum + words[i]);
    return uint16_t(~sum);
}

// The physical page shown at a segment of the frame, or -1.
int PhysicalPageAt(uint16_t segment) {
    if (segment < EmsDriver::PAGE_FRAME_SEGMENT) return -1;
    uint16_t from = uint16_t(segment - EmsDriver::PAGE_FRAME_SEGMENT);
    if (from % PAGE_PARAGRAPHS != 0 || from / PAGE_PARAGRAPHS >= EmsDriver::PHYSICAL_PAGES) return -1;
    return from / PAGE_PARAGRAPHS;
}

} // namespace

bool EmsDriver::usable(const Mapping& m) const {
    return validHandle(m.handle) && m.logicalPage < handles_[m.handle].pages;
}

void EmsDriver::showPage(uint16_t physical, const Mapping& m) {
    Handle& handle = handles_[m.handle];
    bus_.mapRam(PAGE_FRAME_FIRST_BUS_PAGE + physical,
                handle.memory.data() + size_t(m.logicalPage) * PAGE_BYTES);
    setShown(physical, {m.handle, m.logicalPage, true});
}

// A page whose handle was released or shrunk since the map was taken is left unmapped.
void EmsDriver::showFrame(const Frame& frame) {
    for (uint16_t p = 0; p < PHYSICAL_PAGES; ++p) {
        if (frame[p].mapped && usable(frame[p]))
            showPage(p, frame[p]);
        else
            unmapPhysical(p);
    }
}

void EmsDriver::writeContext(uint16_t segment, uint16_t offset) const {
    std::array<uint16_t, FRAME_CONTEXT_BYTES / 2> words{};
    words[0] = CONTEXT_SIGNATURE;
    for (uint16_t p = 0; p < PHYSICAL_PAGES; ++p) {
        words[1 + 2 * p] = frame_[p].mapped ? frame_[p].handle : UNMAPPED;
        words[2 + 2 * p] = frame_[p].mapped ? frame_[p].logicalPage : UNMAPPED;
    }
    words.back() = Check(words.data(), words.size() - 1);
    for (uint16_t i = 0; i < words.size(); ++i) bus_.write16(segment, uint16_t(offset + 2 * i), words[i]);
}

// False when the array is not one that writeContext made, or names a page that is gone.
bool EmsDriver::readContext(uint16_t segment, uint16_t offset, Frame& frame) const {
    std::array<uint16_t, FRAME_CONTEXT_BYTES / 2> words{};
    for (uint16_t i = 0; i < words.size(); ++i) words[i] = bus_.read16(segment, uint16_t(offset + 2 * i));
    if (words[0] != CONTEXT_SIGNATURE || words.back() != Check(words.data(), words.size() - 1)) return false;
    for (uint16_t p = 0; p < PHYSICAL_PAGES; ++p) {
        uint16_t handle = words[1 + 2 * p], page = words[2 + 2 * p];
        if (handle == UNMAPPED && page == UNMAPPED) {
            frame[p] = {};
            continue;
        }
        frame[p] = {handle, page, true};
        if (!usable(frame[p])) return false;
    }
    return true;
}

// 47h: one saved frame per handle, until 48h takes it back.
void EmsDriver::savePageMap(Registers& r) {
    if (!validHandle(r.dx)) return SetStatus(r, BAD_HANDLE);
    Handle& handle = handles_[r.dx];
    if (handle.savedFrame) return SetStatus(r, ALREADY_SAVED);
    handle.savedFrame = frame_;
    SetStatus(r, OK);
}

// 48h.
void EmsDriver::restorePageMap(Registers& r) {
    if (!validHandle(r.dx)) return SetStatus(r, BAD_HANDLE);
    Handle& handle = handles_[r.dx];
    if (!handle.savedFrame) return SetStatus(r, NOTHING_SAVED);
    Frame saved = *handle.savedFrame;
    handle.savedFrame.reset();
    showFrame(saved);
    SetStatus(r, OK);
}

// 4Eh: the whole frame's map into ES:DI, from DS:SI, both, or the size of the array in AL.
void EmsDriver::pageMap(Registers& r) {
    enum : uint8_t { GET = 0, SET = 1, GET_AND_SET = 2, SIZE = 3 };
    uint8_t subfunction = uint8_t(r.ax);
    if (subfunction > SIZE) return SetStatus(r, BAD_SUBFUNCTION);
    if (subfunction == SIZE) {
        r.ax = FRAME_CONTEXT_BYTES; // AH = 0
        return;
    }
    Frame incoming{};
    if (subfunction != GET && !readContext(r.ds, r.si, incoming)) return SetStatus(r, BAD_MAP_ARRAY);
    if (subfunction != SET) writeContext(r.es, r.di);
    if (subfunction != GET) showFrame(incoming);
    SetStatus(r, OK);
}

// 4Fh: the map of chosen frame segments.  DS:SI of the get holds a count and the segments; the
// array it writes (count, then segment, handle, page per entry, then the check word) is what
// the set takes back.
void EmsDriver::partialPageMap(Registers& r) {
    enum : uint8_t { GET = 0, SET = 1, SIZE = 2 };
    auto size = [](uint16_t count) { return uint16_t(2 + 6 * count + 2); };
    uint8_t subfunction = uint8_t(r.ax);
    if (subfunction > SIZE) return SetStatus(r, BAD_SUBFUNCTION);
    if (subfunction == SIZE) {
        if (r.bx > PHYSICAL_PAGES) return SetStatus(r, BAD_PHYSICAL_PAGE);
        r.ax = size(r.bx);
        return;
    }
    if (subfunction == GET) {
        uint16_t count = bus_.read16(r.ds, r.si);
        if (count > PHYSICAL_PAGES) return SetStatus(r, BAD_PHYSICAL_PAGE);
        std::array<uint16_t, 2 + 3 * PHYSICAL_PAGES> words{};
        words[0] = count;
        for (uint16_t i = 0; i < count; ++i) {
            uint16_t segment = bus_.read16(r.ds, uint16_t(r.si + 2 + 2 * i));
            int p = PhysicalPageAt(segment);
            if (p < 0) return SetStatus(r, BAD_PHYSICAL_PAGE);
            const Mapping& m = frame_[size_t(p)];
            words[1 + 3 * i] = segment;
            words[2 + 3 * i] = m.mapped ? m.handle : UNMAPPED;
            words[3 + 3 * i] = m.mapped ? m.logicalPage : UNMAPPED;
        }
        words[1 + 3 * count] = Check(words.data(), 1 + 3 * count);
        for (uint16_t i = 0; i < 2 + 3 * count; ++i) bus_.write16(r.es, uint16_t(r.di + 2 * i), words[i]);
        return SetStatus(r, OK);
    }
    uint16_t count = bus_.read16(r.ds, r.si);
    if (count > PHYSICAL_PAGES) return SetStatus(r, BAD_MAP_ARRAY);
    std::array<uint16_t, 2 + 3 * PHYSICAL_PAGES> words{};
    for (uint16_t i = 0; i < 2 + 3 * count; ++i) words[i] = bus_.read16(r.ds, uint16_t(r.si + 2 * i));
    if (words[1 + 3 * count] != Check(words.data(), 1 + 3 * count)) return SetStatus(r, BAD_MAP_ARRAY);
    Frame changed = frame_;
    for (uint16_t i = 0; i < count; ++i) {
        int p = PhysicalPageAt(words[1 + 3 * i]);
        uint16_t handle = words[2 + 3 * i], page = words[3 + 3 * i];
        if (p < 0) return SetStatus(r, BAD_MAP_ARRAY);
        Mapping m = handle == UNMAPPED && page == UNMAPPED ? Mapping{} : Mapping{handle, page, true};
        if (m.mapped && !usable(m)) return SetStatus(r, BAD_MAP_ARRAY);
        changed[size_t(p)] = m;
    }
    showFrame(changed);
    SetStatus(r, OK);
}

// 50h: CX pairs at DS:SI of a logical page (FFFFh: unmap) and a physical page number (AL = 0)
// or frame segment (AL = 1), all checked before any is mapped.
void EmsDriver::mapMultiple(Registers& r) {
    enum : uint8_t { BY_NUMBER = 0, BY_SEGMENT = 1 };
    uint8_t subfunction = uint8_t(r.ax);
    if (subfunction > BY_SEGMENT) return SetStatus(r, BAD_SUBFUNCTION);
    if (!validHandle(r.dx)) return SetStatus(r, BAD_HANDLE);
    const uint16_t pages = handles_[r.dx].pages;
    auto entry = [&](uint16_t i, uint16_t& logical, int& physical) {
        logical = bus_.read16(r.ds, uint16_t(r.si + 4 * i));
        uint16_t where = bus_.read16(r.ds, uint16_t(r.si + 4 * i + 2));
        physical =
            subfunction == BY_NUMBER ? (where < PHYSICAL_PAGES ? int(where) : -1) : PhysicalPageAt(where);
    };
    for (uint16_t i = 0; i < r.cx; ++i) {
        uint16_t logical;
        int physical;
        entry(i, logical, physical);
        if (physical < 0) return SetStatus(r, BAD_PHYSICAL_PAGE);
        if (logical != UNMAPPED && logical >= pages) return SetStatus(r, BAD_LOGICAL_PAGE);
    }
    for (uint16_t i = 0; i < r.cx; ++i) {
        uint16_t logical;
        int physical;
        entry(i, logical, physical);
        if (uint8_t status = mapPage(uint8_t(physical), logical, r.dx)) return SetStatus(r, status);
    }
    SetStatus(r, OK);
}

} // namespace machine
