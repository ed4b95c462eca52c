// A screen mode and a texture in EMS for the triangle and rotation tests.  Textures are written
// into the handle's pages straight through the driver, and the screen is read straight from the
// adapter's video memory, never through the code under test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "desktop/system_state.h"
#include "gfx/state.h"
#include "gfx/vesa.h"
#include "images/ems_screen.h"
#include "machine/video_adapter.h"
#include "platform/platform.h"
#include "tests/support/test_machine.h"

namespace texture_test {

constexpr uint8_t SENTINEL = 0xEE; // every byte of the screen before a test draws

inline int BytesPerPixel(int bits) {
    return bits == 8 ? 1 : bits == 24 ? 3 : bits == 32 ? 4 : 2;
}

// A distinct texel value for (s, t) that never equals the sentinel pixel.
inline uint32_t Texel(int bits, int s, int t) {
    switch (BytesPerPixel(bits)) {
    case 1: return uint32_t(1 + (s * 5 + t * 11) % 200);
    case 2: return uint32_t(1 + s + 64 * t) & (bits == 15 ? 0x7FFF : 0xFFFF);
    case 3: return uint32_t(0x010000 | (t << 8) | s);
    default: return uint32_t(0x01000000 | (t << 12) | s);
    }
}

class TextureTest : public ::testing::Test {
  protected:
    std::unique_ptr<TestMachine> machine_;
    int bits_ = 8;
    int bytesPerPixel_ = 1;
    int bytesPerLine_ = 640;

    void SetUp() override { machine_ = std::make_unique<TestMachine>(); }
    void TearDown() override { machine_.reset(); }

    // Resets the library and sets width x height at `bits`, with the whole screen SENTINEL, on a
    // machine of the named profile.
    void Mode(int bits, int width = 640, int height = 480, const char* profile = "svga") {
        machine_.reset(); // detach the old machine before the new one attaches
        machine_ = std::make_unique<TestMachine>(profile);
        desktop::ResetSystemState();
        uint8_t code = bits == 8    ? gfx::PIXEL_FORMAT_8
                       : bits == 15 ? gfx::PIXEL_FORMAT_15
                       : bits == 16 ? gfx::PIXEL_FORMAT_16
                       : bits == 24 ? gfx::PIXEL_FORMAT_24
                                    : gfx::PIXEL_FORMAT_32;
        gfx::SetPixelFormat(code);
        uint16_t number = 0;
        for (const auto& mode : Pc().video().modes())
            if (mode.width == width && mode.height == height && mode.bitsPerPixel == bits &&
                mode.memoryModel != 3)
                number = mode.number;
        ASSERT_NE(number, 0) << width << "x" << height << "x" << bits;
        gfx::SetVesaMode(number);
        bits_ = bits;
        bytesPerPixel_ = BytesPerPixel(bits);
        bytesPerLine_ = Pc().video().layout().bytesPerLine;
        ClearScreen();
    }

    machine::Machine& Pc() { return **machine_; }

    void ClearScreen() {
        auto memory = Pc().video().memory();
        std::memset(const_cast<uint8_t*>(memory.data()), SENTINEL, size_t(bytesPerLine_) * 480 * 2);
    }

    uint32_t Sentinel() const { return 0xEEEEEEEEu >> (8 * (4 - bytesPerPixel_)); }

    // The pixel value at (x, y) of page 0, from video memory.
    uint32_t Pixel(int x, int y) {
        auto memory = Pc().video().memory();
        size_t at = size_t(y) * bytesPerLine_ + size_t(x) * bytesPerPixel_;
        uint32_t value = 0;
        for (int i = 0; i < bytesPerPixel_; ++i) value |= uint32_t(memory[at + i]) << (8 * i);
        return value;
    }

    // Allocates a handle for a (maxX + 1) x (maxY + 1) texture of the current depth, records its
    // geometry and fills texel index i with value(s, t) for s = i % width, t = i / width.
    int16_t MakeTexture(int16_t maxX, int16_t maxY, const std::function<uint32_t(int, int)>& value) {
        const int width = maxX + 1, height = maxY + 1;
        const uint32_t bytes = uint32_t(width) * height * bytesPerPixel_;
        platform::RegisterRecord r;
        r.ax = 0x4300;
        r.bx = uint16_t((bytes + 16383) / 16384);
        platform::CallInterrupt(0x67, r, r);
        EXPECT_EQ(r.ax >> 8, 0);
        const int16_t handle = int16_t(r.dx);
        images::EmsImageTable[handle] = {maxX, maxY};
        std::vector<uint8_t> data(bytes);
        for (int t = 0; t < height; ++t)
            for (int s = 0; s < width; ++s) {
                uint32_t v = value(s, t);
                for (int i = 0; i < bytesPerPixel_; ++i)
                    data[(size_t(t) * width + s) * bytesPerPixel_ + i] = uint8_t(v >> (8 * i));
            }
        WriteHandle(handle, data);
        return handle;
    }
    int16_t MakeTexture(int16_t maxX, int16_t maxY) {
        return MakeTexture(maxX, maxY, [this](int s, int t) { return Texel(bits_, s, t); });
    }

    // Writes bytes from the start of the handle through physical page 3.
    void WriteHandle(int16_t handle, const std::vector<uint8_t>& data) {
        for (uint32_t at = 0; at < data.size(); at += 16384) {
            platform::RegisterRecord r;
            r.ax = 0x4403;
            r.bx = uint16_t(at / 16384);
            r.dx = uint16_t(handle);
            platform::CallInterrupt(0x67, r, r);
            ASSERT_EQ(r.ax >> 8, 0);
            platform::WriteFar(0xE000, 0xC000, data.data() + at,
                               std::min<uint32_t>(16384, uint32_t(data.size()) - at));
        }
        images::InvalidateEmsMapping();
    }

    // Every screen pixel of rows 0..479 that differs from `expected(x, y)`, counted, with the first
    // few reported.
    int Mismatches(const std::function<uint32_t(int, int)>& expected, int width = 640, int height = 480) {
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint32_t want = expected(x, y), got = Pixel(x, y);
                if (want != got && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " instead of "
                                  << want;
            }
        return wrong;
    }

    // Copies the handle's first 64 x 64 bytes-per-pixel image to the screen's top left, straight
    // through physical page 3 (the library's records are told).
    void ShowFromHandle(int16_t handle) {
        ClearScreen();
        platform::RegisterRecord r;
        r.ax = 0x4403;
        r.bx = 0;
        r.dx = uint16_t(handle);
        platform::CallInterrupt(0x67, r, r);
        auto memory = Pc().video().memory();
        for (int y = 0; y < 64; ++y)
            platform::ReadFar(0xE000, uint16_t(0xC000 + y * 64 * bytesPerPixel_),
                              const_cast<uint8_t*>(memory.data()) + size_t(y) * bytesPerLine_,
                              64u * bytesPerPixel_);
        images::InvalidateEmsMapping();
    }

    std::vector<uint8_t> Screen() {
        auto memory = Pc().video().memory();
        return {memory.begin(), memory.begin() + size_t(bytesPerLine_) * 480};
    }
};

} // namespace texture_test
