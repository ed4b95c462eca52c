#include "machine/native_routines.h"

namespace machine {

namespace {
constexpr uint16_t FIRST_OFFSET = 0x1000;
constexpr uint16_t SPACING = 4;
constexpr size_t CAPACITY = (0x10000 - FIRST_OFFSET) / SPACING;
constexpr unsigned MAX_DEPTH = 8; // a routine that calls back into itself stops here
} // namespace

NativeRoutines::Address NativeRoutines::add(Routine routine) {
    return add(nullptr, std::move(routine));
}

NativeRoutines::Address NativeRoutines::add(const void* key, Routine routine) {
    if (key)
        for (size_t i = 0; i < keys_.size(); ++i)
            if (keys_[i] == key) return {SEGMENT, uint16_t(FIRST_OFFSET + i * SPACING)};
    if (routines_.size() >= CAPACITY) return {SEGMENT, 0xFFFF}; // a bare RETF: calls are ignored
    routines_.push_back(std::move(routine));
    keys_.push_back(key);
    return {SEGMENT, uint16_t(FIRST_OFFSET + (routines_.size() - 1) * SPACING)};
}

bool NativeRoutines::call(uint16_t segment, uint16_t offset, Registers& registers) {
    uint32_t linear = ((uint32_t(segment) << 4) + offset) & 0xFFFFF;
    uint32_t base = uint32_t(SEGMENT) << 4;
    if (linear < base + FIRST_OFFSET) return false;
    uint32_t relative = linear - base - FIRST_OFFSET;
    if (relative % SPACING) return false;
    size_t index = relative / SPACING;
    if (index >= routines_.size() || !routines_[index] || depth_ >= MAX_DEPTH) return false;
    ++depth_;
    struct Leave {
        unsigned& depth;
        ~Leave() { --depth; }
    } leave{depth_};
    // A copy, so a routine that registers another cannot invalidate the one running.
    Routine routine = routines_[index];
    routine(registers);
    return true;
}

} // namespace machine
