// The cost of one request end to end: an EMS map (int 67h AH=44h) as MapEmsBlock makes it, from
// the caller's register record through the machine to the page-table rewrite and back, and the
// same map when it changes nothing: the page already shown, or one past the handle's end.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "platform/platform.h"
#include "tests/support/test_machine.h"

namespace {

uint16_t AllocatePages(uint16_t pages) {
    platform::RegisterRecord r;
    r.ax = 0x4300;
    r.bx = pages;
    platform::CallInterrupt(0x67, r, r);
    return r.dx;
}

// Four maps of a 64 KB block, alternating between two blocks, as a walk across block ends does.
void BM_EmsMapRequest(benchmark::State& state) {
    TestMachine machine;
    uint16_t handle = AllocatePages(8);
    uint16_t block = 0;
    for (auto _ : state) {
        for (uint16_t p = 0; p < 4; ++p) {
            platform::RegisterRecord r;
            r.ax = uint16_t(0x4400 | p);
            r.bx = uint16_t(4 * block + p);
            r.dx = handle;
            platform::CallInterrupt(0x67, r, r);
            benchmark::DoNotOptimize(r.ax);
        }
        block ^= 1;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 4);
}
BENCHMARK(BM_EmsMapRequest);

// The same four maps through the entry that takes the registers as values (MapEmsBlock's).
void BM_EmsMapEntry(benchmark::State& state) {
    TestMachine machine;
    uint16_t handle = AllocatePages(8);
    uint16_t block = 0;
    for (auto _ : state) {
        for (uint16_t p = 0; p < 4; ++p)
            benchmark::DoNotOptimize(platform::CallEmsMap(uint8_t(p), uint16_t(4 * block + p), handle));
        block ^= 1;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 4);
}
BENCHMARK(BM_EmsMapEntry);

// Four maps of pages 0-3 of a handle of `pages` pages into the four frame pages, each by a
// register record made for it, as MapEmsBlock and CallInterrupt's callers make them.
void MapFourByRecord(benchmark::State& state, uint16_t pages) {
    TestMachine machine;
    uint16_t handle = AllocatePages(pages);
    for (auto _ : state) {
        for (uint16_t p = 0; p < 4; ++p) {
            platform::RegisterRecord r;
            r.ax = uint16_t(0x4400 | p);
            r.bx = p;
            r.dx = handle;
            platform::CallInterrupt(0x67, r, r);
            benchmark::DoNotOptimize(r.ax);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 4);
}

// Four maps of the block already in view, as a textured row asks for its texture block: each
// request changes nothing and is still counted.
void BM_EmsMapUnchanged(benchmark::State& state) {
    MapFourByRecord(state, 8);
}
BENCHMARK(BM_EmsMapUnchanged);

// The four maps of a texture smaller than 16 KB, as each of its textured rows makes them: its one
// page, already shown, and three past the handle's end, each refused again.
void BM_EmsMapSmallTexture(benchmark::State& state) {
    MapFourByRecord(state, 1);
}
BENCHMARK(BM_EmsMapSmallTexture);

// A status request (40h): the path through the platform and the machine without the map.
void BM_EmsStatusRequest(benchmark::State& state) {
    TestMachine machine;
    for (auto _ : state) {
        platform::RegisterRecord r;
        r.ax = 0x4000;
        platform::CallInterrupt(0x67, r, r);
        benchmark::DoNotOptimize(r.ax);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_EmsStatusRequest);

// A string's place in the far heap as the text of a window title takes it: DOS allocate (48h)
// and release (49h) of two paragraphs.
void BM_DosAllocateRelease(benchmark::State& state) {
    TestMachine machine;
    for (auto _ : state) {
        platform::RegisterRecord r;
        r.ax = 0x4800;
        r.bx = 2;
        platform::CallInterrupt(0x21, r, r);
        platform::RegisterRecord f;
        f.ax = 0x4900;
        f.es = r.ax;
        platform::CallInterrupt(0x21, f, f);
        benchmark::DoNotOptimize(f.ax);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2);
}
BENCHMARK(BM_DosAllocateRelease);

} // namespace

BENCHMARK_MAIN();
