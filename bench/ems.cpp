// Copies between a 640 x 480 EMS image and the screen, beside the memory bandwidth of the same
// bytes: every byte of a show is moved twice (EMS page to the transfer buffer, buffer to video
// memory), so two memcpys of the image are the floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "desktop/system_state.h"
#include "ems/ems_services.h"
#include "ems/screen_images.h"
#include "gfx/state.h"
#include "gfx/vesa.h"
#include "images/ems_screen.h"
#include "tests/support/test_machine.h"

namespace {

uint32_t ImageBytes(int bits) {
    return 640u * 480u * (bits == 8 ? 1u : 2u);
}

// A machine in 640 x 480 at the given depth with an image of the whole screen stored in EMS.
struct Scene {
    TestMachine machine;
    int16_t handle = 0;
    explicit Scene(int bits) {
        desktop::ResetSystemState();
        gfx::SetPixelFormat(bits == 8 ? gfx::PIXEL_FORMAT_8 : gfx::PIXEL_FORMAT_16);
        gfx::SetVesaMode(bits == 8 ? 0x101 : 0x111);
        handle = ems::AllocateEms(int32_t(ImageBytes(bits)));
        ems::StoreRectInEms(0, 0, 639, 479, handle);
    }
};

// Source, buffer and destination of the baseline, written once so that no page is first touched
// inside the loop, and placed at different offsets within a page as the machine's memories are.
struct Buffers {
    std::vector<uint8_t> storage;
    uint8_t *ems, *buffer, *screen;
    Buffers(uint32_t bytes, uint32_t bufferBytes) : storage(2 * bytes + bufferBytes + 3 * 4096, 1) {
        ems = storage.data() + 64;
        buffer = ems + bytes + 4096 + 1024;
        screen = buffer + bufferBytes + 4096 + 2048;
    }
};

void BM_TwoMemcpys(benchmark::State& state) {
    const uint32_t bytes = ImageBytes(int(state.range(0)));
    Buffers b(bytes, bytes);
    for (auto _ : state) {
        std::memcpy(b.buffer, b.ems, bytes);
        std::memcpy(b.screen, b.buffer, bytes);
        benchmark::DoNotOptimize(b.screen);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

// The same bytes moved 16 KB at a time, as the page moves and rows of the show are.
void BM_TwoMemcpysInPages(benchmark::State& state) {
    const uint32_t bytes = ImageBytes(int(state.range(0)));
    Buffers b(bytes, 16384);
    for (auto _ : state) {
        for (uint32_t at = 0; at < bytes; at += 16384) {
            uint32_t n = std::min<uint32_t>(16384, bytes - at);
            std::memcpy(b.buffer, b.ems + at, n);
            std::memcpy(b.screen + at, b.buffer, n);
        }
        benchmark::DoNotOptimize(b.screen);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

void BM_ShowEmsImage(benchmark::State& state) {
    Scene scene(int(state.range(0)));
    for (auto _ : state) {
        ems::ShowEmsImage(0, 0, scene.handle);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * ImageBytes(int(state.range(0))));
}

void BM_EmsImageGet(benchmark::State& state) {
    Scene scene(int(state.range(0)));
    for (auto _ : state) {
        ems::StoreRectInEms(0, 0, 639, 479, scene.handle);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * ImageBytes(int(state.range(0))));
}

BENCHMARK(BM_TwoMemcpys)->Arg(8)->Arg(16);
BENCHMARK(BM_TwoMemcpysInPages)->Arg(8)->Arg(16);
BENCHMARK(BM_ShowEmsImage)->Arg(8)->Arg(16);
BENCHMARK(BM_EmsImageGet)->Arg(8)->Arg(16);

} // namespace

BENCHMARK_MAIN();
