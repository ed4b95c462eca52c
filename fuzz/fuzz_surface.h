// Canaries around the drawing surface: a copy of video memory and of chosen EMS handles, and a
// check after each operation that no byte outside the region an operation may write has changed.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_machine.h"
#include "machine/video_adapter.h"

namespace fuzzing {

// Handle bytes read through the driver's move (5700h) into a conventional scratch page, so the
// page frame's mappings are left as the library set them.
inline void HandleBytes(uint16_t handle, uint16_t pages, uint16_t scratchSegment, uint16_t descriptorSegment,
                        std::vector<uint8_t>& bytes) {
    bytes.resize(size_t(pages) * 16384);
    for (uint16_t page = 0; page < pages; ++page) {
        platform::PokeDword(descriptorSegment, 0, 16384);
        platform::PokeByte(descriptorSegment, 4, 1);
        platform::PokeWord(descriptorSegment, 5, handle);
        platform::PokeWord(descriptorSegment, 7, 0);
        platform::PokeWord(descriptorSegment, 9, page);
        platform::PokeByte(descriptorSegment, 11, 0);
        platform::PokeWord(descriptorSegment, 12, 0);
        platform::PokeWord(descriptorSegment, 14, 0);
        platform::PokeWord(descriptorSegment, 16, scratchSegment);
        platform::RegisterRecord r;
        r.ax = 0x5700;
        r.ds = descriptorSegment;
        r.si = 0;
        platform::CallInterrupt(0x67, r, r);
        if (r.ax >> 8) Fail("cannot read a handle's bytes");
        platform::ReadFar(scratchSegment, 0, bytes.data() + size_t(page) * 16384, 16384);
    }
}

// Byte ranges [begin, end) of one memory that an operation may change.
struct Allowed {
    size_t rowStart = 0, rowBytes = 0, stride = 0, rows = 0; // rows of rowBytes every stride bytes
};

// Compares `now` with `before` outside `allowed`; then takes the allowed bytes into `before`.
inline void CheckAndTake(std::vector<uint8_t>& before, std::span<const uint8_t> now, const Allowed& allowed,
                         const char* what) {
    if (before.size() != now.size()) Fail("memory changed size");
    size_t at = 0;
    auto same = [&](size_t from, size_t to) {
        if (from < to && std::memcmp(before.data() + from, now.data() + from, to - from) != 0) {
            for (size_t i = from; i < to; ++i)
                if (before[i] != now[i]) {
                    std::fprintf(stderr, "%s: byte %zu outside the surface changed (%02X -> %02X)\n", what, i,
                                 before[i], now[i]);
                    break;
                }
            Fail(what);
        }
    };
    for (size_t row = 0; row < allowed.rows; ++row) {
        size_t begin = std::min(allowed.rowStart + row * allowed.stride, now.size());
        size_t end = std::min(begin + allowed.rowBytes, now.size());
        same(at, begin);
        std::memcpy(before.data() + begin, now.data() + begin, end - begin);
        at = end;
    }
    same(at, now.size());
}

} // namespace fuzzing
