// The desktop's two hot paths: a whole-scene redraw (compose 640 x 480 in expanded memory, copy
// it to the screen) beside memset + memcpy of the same 307,200 bytes in the same run, and a
// pointer move (restore, save, transparent put of the 16 x 20 cell).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "desktop/painting.h"
#include "desktop/pointer.h"
#include "desktop/windows.h"
#include "gfx/state.h"
#include "host/started_desktop.h"
#include "images/ems_screen.h"
#include "images/image_blocks.h"
#include "machine/machine.h"
#include "machine/mouse_driver.h"
#include "machine/timer.h"
#include "platform/attach.h"
#include "video/mode_select.h"

namespace {

constexpr size_t SCREEN_BYTES = 640 * 480;

// memset of one screen's bytes and memcpy of them to another buffer: what a redraw at least costs.
// The two frames lie half a 4 KiB page apart: two separate large allocations start at the same
// offset in their pages, and a memcpy between such buffers stalls on false store-to-load
// dependencies and runs an order of magnitude slower, which would flatter every ratio.
struct MemoryBaseline {
    std::vector<uint8_t> storage = std::vector<uint8_t>(2 * SCREEN_BYTES + 2048);
    uint8_t* a = storage.data();
    uint8_t* b = storage.data() + SCREEN_BYTES + 2048;
    uint8_t value = 0;
    void run() {
        std::memset(a, value++, SCREEN_BYTES);
        std::memcpy(b, a, SCREEN_BYTES);
        benchmark::DoNotOptimize(b);
        benchmark::ClobberMemory();
    }
    // Nanoseconds per run, measured over `runs` runs after a warm-up.
    double nanoseconds(int runs) {
        for (int i = 0; i < 20; ++i) run();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < runs; ++i) run();
        const auto stop = std::chrono::steady_clock::now();
        return std::chrono::duration<double, std::nano>(stop - start).count() / runs;
    }
};

void BM_MemsetMemcpyScreen(benchmark::State& state) {
    MemoryBaseline baseline;
    for (auto _ : state) baseline.run();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(SCREEN_BYTES) * 2);
}
BENCHMARK(BM_MemsetMemcpyScreen);

void BM_RedrawDesktop(benchmark::State& state) {
    StartedDesktop desktop;
    MemoryBaseline baseline;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) desktop::RedrawDesktop();
    const auto stop = std::chrono::steady_clock::now();
    const double redraw =
        std::chrono::duration<double, std::nano>(stop - start).count() / double(state.iterations());
    // The same run's memset + memcpy of 307,200 bytes; goal: a redraw within 3 times that.
    const double memory = baseline.nanoseconds(200);
    state.counters["baseline_us"] = memory / 1000.0;
    state.counters["times_baseline"] = redraw / memory;
}
BENCHMARK(BM_RedrawDesktop)->Unit(benchmark::kMicrosecond);

void BM_PointerMove(benchmark::State& state) {
    StartedDesktop desktop;
    int step = 0;
    for (auto _ : state) {
        // Alternates between two points over the window body: erase, save, transparent put.
        step ^= 1;
        desktop.pc->mouse().moveTo(8 * (300 + 7 * step), 8 * (200 + 5 * step));
        desktop::UpdatePointer();
    }
}
BENCHMARK(BM_PointerMove);

} // namespace

BENCHMARK_MAIN();
