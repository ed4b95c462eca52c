// Helpers shared by the EMS tests: a machine with the library reset, modes by depth, and direct
// access to handle bytes and video memory that does not go through the code under test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "desktop/system_state.h"
#include "ems/ems_services.h"
#include "gfx/state.h"
#include "gfx/vesa.h"
#include "images/ems_screen.h"
#include "images/image_blocks.h"
#include "machine/ems_driver.h"
#include "machine/machine.h"
#include "machine/video_adapter.h"
#include "platform/attach.h"
#include "platform/platform.h"
#include "tests/support/test_machine.h"

namespace emstest {

// A seeded byte pattern, the same for the same seed on every run.
inline std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = uint8_t(random());
    return bytes;
}

// A fresh machine per test, attached, with the library state and the EMS tables at load values.
class EmsTest : public ::testing::Test {
  protected:
    void SetUp() override { Boot(machine::Profile{}); }
    void TearDown() override { machine_.reset(); }

    void Boot(const machine::Profile& profile) {
        machine_.reset();
        machine_ = std::make_unique<TestMachine>(profile);
        desktop::ResetSystemState();
    }
    void BootProfile(std::string_view name) { Boot(TestMachine::Named(name)); }

    machine::Machine& Machine() { return **machine_; }
    machine::Statistics& Stats() { return Machine().statistics(); }
    std::filesystem::path Drive() const { return machine_->drive; }
    std::filesystem::path Outside() const { return machine_->drive.parent_path(); }

    // Sets the 640 x 480 mode of the given depth (8, 15, 16, 24, 32) through the library.
    void SetMode(int bits, int width = 640, int height = 480) {
        uint8_t code = bits == 8    ? gfx::PIXEL_FORMAT_8
                       : bits == 15 ? gfx::PIXEL_FORMAT_15
                       : bits == 16 ? gfx::PIXEL_FORMAT_16
                       : bits == 24 ? gfx::PIXEL_FORMAT_24
                                    : gfx::PIXEL_FORMAT_32;
        gfx::SetPixelFormat(code);
        const machine::ModeSpec* found = nullptr;
        for (const auto& mode : Machine().video().modes()) {
            if (mode.width == width && mode.height == height && mode.bitsPerPixel == bits) {
                found = &mode;
                break;
            }
        }
        ASSERT_NE(found, nullptr) << width << "x" << height << "x" << bits;
        gfx::SetVesaMode(found->number);
        ASSERT_EQ(gfx::lib.bitsPerPixel, bits);
    }

    // Video memory as the adapter holds it.
    std::span<const uint8_t> Vram() { return Machine().video().memory(); }
    // Bytes of screen pixel (x, y) of page 0.
    std::vector<uint8_t> ScreenBytes(int x, int y, int count) {
        auto vram = Vram();
        size_t at = size_t(y) * gfx::lib.screenBytesPerLine + size_t(x) * gfx::lib.bytesPerPixel;
        return {vram.begin() + at, vram.begin() + at + size_t(count) * gfx::lib.bytesPerPixel};
    }

    // Writes raw bytes into row y of the visible screen from column x on, through the window
    // (not through the code under test): one bank per 64 KB block.
    void PokeScreen(int x, int y, const std::vector<uint8_t>& bytes) {
        uint32_t at = uint32_t(y) * gfx::lib.screenBytesPerLine + uint32_t(x) * gfx::lib.bytesPerPixel;
        for (uint8_t b : bytes) {
            WindowAt(at >> 16);
            platform::PokeByte(0xA000, uint16_t(at), b);
            ++at;
        }
        gfx::lib.windowPosition = 0xFFFF; // the library must not trust its cache after this
    }
    // Fills the whole visible screen with bytes from the generator.
    void FillScreenRandom(uint32_t seed) {
        std::mt19937 random(seed);
        uint32_t total = uint32_t(gfx::lib.screenBytesPerLine) * gfx::lib.screenHeight;
        std::vector<uint8_t> block(65536);
        for (uint32_t start = 0; start < total; start += 65536) {
            for (auto& b : block) b = uint8_t(random());
            WindowAt(start >> 16);
            platform::WriteFar(0xA000, 0, block.data(), std::min<uint32_t>(65536, total - start));
        }
        gfx::lib.windowPosition = 0xFFFF;
        std::mt19937 check(seed);
        check.discard(total - 1);
        ASSERT_EQ(Vram()[total - 1], uint8_t(check())) << "the fill must reach the screen's end";
    }

    // The bytes of a handle, read by mapping its pages into physical page 3 (the library's own
    // page-frame records are told).
    std::vector<uint8_t> HandleBytes(int16_t handle, uint32_t offset, uint32_t count) {
        std::vector<uint8_t> out(count);
        for (uint32_t i = 0; i < count;) {
            uint32_t at = offset + i;
            Map(3, handle, uint16_t(at >> 14));
            uint32_t n = std::min<uint32_t>(count - i, 16384 - (at & 0x3FFF));
            platform::ReadFar(0xE000, uint16_t(0xC000 + (at & 0x3FFF)), out.data() + i, n);
            i += n;
        }
        images::InvalidateEmsMapping();
        return out;
    }
    void SetHandleBytes(int16_t handle, uint32_t offset, const std::vector<uint8_t>& bytes) {
        for (uint32_t i = 0; i < bytes.size();) {
            uint32_t at = offset + i;
            Map(3, handle, uint16_t(at >> 14));
            uint32_t n = std::min<uint32_t>(uint32_t(bytes.size()) - i, 16384 - (at & 0x3FFF));
            platform::WriteFar(0xE000, uint16_t(0xC000 + (at & 0x3FFF)), bytes.data() + i, n);
            i += n;
        }
        images::InvalidateEmsMapping();
    }

    // Allocates pages straight from the driver, recording no image for the handle.
    int16_t RawAllocate(uint16_t pages) {
        platform::RegisterRecord r;
        r.ax = 0x4300;
        r.bx = pages;
        platform::CallInterrupt(0x67, r, r);
        EXPECT_EQ(r.ax >> 8, 0) << "allocation of " << pages << " pages";
        return int16_t(r.dx);
    }

    // Runs `body` and returns the exit code if it ended the program.
    template <typename F>
    std::optional<int> RunUntilEnd(F&& body) {
        try {
            body();
        } catch (const platform::ProgramEnded& ended) {
            return ended.exitCode;
        }
        return std::nullopt;
    }
    // The lines that the program printed, one after another, each with its line break.
    std::string Printed() {
        std::string out;
        for (const auto& line : Machine().dos().printedLines()) out += line + "\n";
        return out;
    }

  private:
    // Both windows: the adapter reads through window A and writes through window B.
    void WindowAt(uint32_t block) {
        for (uint16_t window : {0, 1}) {
            platform::RegisterRecord r;
            r.ax = 0x4F05;
            r.bx = window;
            r.dx = uint16_t(block << gfx::lib.granularityShift);
            platform::CallInterrupt(0x10, r, r);
        }
    }
    void Map(uint8_t physical, int16_t handle, uint16_t page) {
        platform::RegisterRecord r;
        r.ax = uint16_t(0x4400 | physical);
        r.bx = page;
        r.dx = uint16_t(handle);
        platform::CallInterrupt(0x67, r, r);
        ASSERT_EQ(r.ax >> 8, 0) << "map of page " << page << " of handle " << handle;
    }

    std::unique_ptr<TestMachine> machine_;
};

} // namespace emstest
