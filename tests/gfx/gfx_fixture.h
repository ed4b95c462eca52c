// A machine in a chosen VESA mode for the graphics and image-block tests, with the pixels read
// back from the adapter's video memory, never through the library.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "desktop/system_state.h"
#include "gfx/state.h"
#include "gfx/vesa.h"
#include "machine/video_adapter.h"
#include "tests/support/test_machine.h"

namespace gfx_test {

inline uint8_t FormatCode(int bitsPerPixel) {
    switch (bitsPerPixel) {
    case 15: return gfx::PIXEL_FORMAT_15;
    case 16: return gfx::PIXEL_FORMAT_16;
    case 24: return gfx::PIXEL_FORMAT_24;
    case 32: return gfx::PIXEL_FORMAT_32;
    default: return gfx::PIXEL_FORMAT_8;
    }
}

inline int BytesPerPixel(int bitsPerPixel) {
    return bitsPerPixel == 8 ? 1 : bitsPerPixel == 24 ? 3 : bitsPerPixel == 32 ? 4 : 2;
}

struct Screen {
    std::unique_ptr<TestMachine> machine;
    int bytesPerPixel = 1;
    int bytesPerLine = 0;

    explicit Screen(const machine::Profile& profile = {}) : machine(std::make_unique<TestMachine>(profile)) {
        desktop::ResetSystemState();
    }
    explicit Screen(std::string_view profileName) : machine(std::make_unique<TestMachine>(profileName)) {
        desktop::ResetSystemState();
    }

    machine::Machine& pc() { return **machine; }
    machine::Statistics& statistics() { return pc().statistics(); }

    // The number of the packed or direct-colour mode of that geometry in the adapter's table.
    uint16_t ModeNumber(int width, int height, int bitsPerPixel) {
        for (const auto& mode : pc().video().modes())
            if (mode.width == width && mode.height == height && mode.bitsPerPixel == bitsPerPixel &&
                mode.memoryModel != 3)
                return mode.number;
        ADD_FAILURE() << "no mode " << width << "x" << height << "x" << bitsPerPixel;
        return 0;
    }

    // SetPixelFormat and SetVesaMode as the mode selector calls them.
    void SetMode(int width, int height, int bitsPerPixel) {
        gfx::SetPixelFormat(FormatCode(bitsPerPixel));
        gfx::SetVesaMode(ModeNumber(width, height, bitsPerPixel));
        bytesPerPixel = BytesPerPixel(bitsPerPixel);
        bytesPerLine = pc().video().layout().bytesPerLine;
    }

    std::span<const uint8_t> Vram() { return pc().video().memory(); }

    // The pixel value at (x, y) of page 0, straight from video memory.
    uint32_t Pixel(int x, int y) {
        size_t at = size_t(y) * bytesPerLine + size_t(x) * bytesPerPixel;
        uint32_t value = 0;
        for (int i = 0; i < bytesPerPixel; ++i) value |= uint32_t(Vram()[at + i]) << (8 * i);
        return value;
    }

    // Every pixel of the rectangle that is not 0, as (x, y) pairs.
    std::set<std::pair<int, int>> Drawn(int x0, int y0, int x1, int y1) {
        std::set<std::pair<int, int>> drawn;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (Pixel(x, y) != 0) drawn.insert({x, y});
        return drawn;
    }

    // Window moves since the start: each SelectBank that moves asks 4F05h twice (windows A, B).
    uint64_t WindowRequests() { return statistics().vbe[0x05]; }
};

// A buffer in the far heap, filled with `fill`.
struct FarBuffer {
    uint16_t segment = 0;
    uint32_t bytes = 0;
    FarBuffer(uint32_t size, uint8_t fill = 0) : bytes(size) {
        segment = platform::AllocateParagraphs(uint16_t((size + 15) / 16));
        platform::FillFar(segment, 0, fill, size);
    }
    std::vector<uint8_t> Read() {
        std::vector<uint8_t> data(bytes);
        platform::ReadFar(segment, 0, data.data(), bytes);
        return data;
    }
    void Write(const std::vector<uint8_t>& data, uint16_t offset = 0) {
        platform::WriteFar(segment, offset, data.data(), uint32_t(data.size()));
    }
};

} // namespace gfx_test
