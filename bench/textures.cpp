// Textured triangles, rotated EMS images and filled circles, each beside memcpy of the bytes it
// writes, in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "desktop/system_state.h"
#include "ems/rotate.h"
#include "gfx/circles.h"
#include "gfx/state.h"
#include "gfx/vesa.h"
#include "images/ems_screen.h"
#include "images/triangles.h"
#include "machine/machine.h"
#include "machine/video_adapter.h"
#include "platform/attach.h"
#include "platform/platform.h"

namespace {

int BytesPerPixel(int bits) {
    return bits == 8 ? 1 : bits == 24 ? 3 : bits == 32 ? 4 : 2;
}

// A machine in 640 x 480 at the given depth with a 256 x 256 texture in EMS.
struct Bench {
    std::unique_ptr<machine::Machine> pc;
    int16_t texture = 0;

    explicit Bench(int bits) {
        pc = std::make_unique<machine::Machine>();
        platform::Attach(*pc);
        desktop::ResetSystemState();
        uint8_t code = bits == 8 ? 0 : bits == 15 ? 1 : bits == 16 ? 2 : bits == 32 ? 3 : 4;
        gfx::SetPixelFormat(code);
        for (const auto& mode : pc->video().modes())
            if (mode.width == 640 && mode.height == 480 && mode.bitsPerPixel == bits &&
                mode.memoryModel != 3) {
                gfx::SetVesaMode(mode.number);
                break;
            }
        const uint32_t bytes = 256u * 256 * BytesPerPixel(bits);
        platform::RegisterRecord r;
        r.ax = 0x4300;
        r.bx = uint16_t(bytes / 16384);
        platform::CallInterrupt(0x67, r, r);
        texture = int16_t(r.dx);
        images::EmsImageTable[texture] = {255, 255};
        std::vector<uint8_t> page(16384);
        for (uint16_t p = 0; p < bytes / 16384; ++p) {
            for (size_t i = 0; i < page.size(); ++i) page[i] = uint8_t(i * 7 + p);
            r = {};
            r.ax = 0x4400;
            r.bx = p;
            r.dx = uint16_t(texture);
            platform::CallInterrupt(0x67, r, r);
            platform::WriteFar(0xE000, 0, page.data(), 16384);
        }
        images::InvalidateEmsMapping();
    }
    ~Bench() { platform::Detach(); }
};

// The destination sits half a 4 KB page away from the source's alignment: a copy between buffers
// whose distance is nearly a multiple of 4 KB runs several times slower on many processors, and
// would flatter the figures beside it.
void MemcpyOf(benchmark::State& state, size_t bytes) {
    std::vector<uint8_t> buffer(2 * bytes + 8192, 0x5A);
    uint8_t* source = buffer.data();
    uint8_t* destination = buffer.data() + ((bytes + 4095) & ~size_t(4095)) + 2048;
    for (auto _ : state) {
        std::memcpy(destination, source, bytes);
        benchmark::DoNotOptimize(destination);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

constexpr int16_t X0 = 300, Y0 = 200;
// Two triangles covering 256 x 256 pixels, each texel once.
void BM_TexturedSquare(benchmark::State& state) {
    const int bits = int(state.range(0));
    Bench bench(bits);
    for (auto _ : state) {
        images::EmsTrianglePut(X0, Y0, X0, Y0 + 255, X0 + 255, Y0 + 255, 0, 0, 0, 255, 255, 255,
                               bench.texture);
        images::EmsTrianglePut(X0, Y0, X0 + 255, Y0, X0 + 255, Y0 + 255, 0, 0, 255, 0, 255, 255,
                               bench.texture);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 256 * 256 * BytesPerPixel(bits));
}
BENCHMARK(BM_TexturedSquare)->Arg(8)->Arg(32);

void BM_MemcpyTexturedSquare(benchmark::State& state) {
    MemcpyOf(state, size_t(256) * 256 * BytesPerPixel(int(state.range(0))));
}
BENCHMARK(BM_MemcpyTexturedSquare)->Arg(8)->Arg(32);

// A 256 x 256 image at 30 degrees and scale 1.5 about the screen's centre.  It covers about
// (256 * 1.5)^2 pixels, cut to the 480 rows of the screen.
void BM_ShowEmsImageRotated(benchmark::State& state) {
    const int bits = int(state.range(0));
    Bench bench(bits);
    const uint64_t mapsBefore = bench.pc->statistics().emsMaps;
    for (auto _ : state) ems::ShowEmsImageRotated(320, 240, 30, 1.5f, bench.texture);
    state.counters["maps/call"] = double(bench.pc->statistics().emsMaps - mapsBefore) /
                                  double(std::max<int64_t>(1, state.iterations()));
    state.SetBytesProcessed(int64_t(state.iterations()) * 384 * 384 * BytesPerPixel(bits));
}
BENCHMARK(BM_ShowEmsImageRotated)->Arg(8)->Arg(32);

void BM_MemcpyRotatedArea(benchmark::State& state) {
    MemcpyOf(state, size_t(384) * 384 * BytesPerPixel(int(state.range(0))));
}
BENCHMARK(BM_MemcpyRotatedArea)->Arg(8)->Arg(32);

// About pi * 200^2 = 125,664 pixels.
void BM_FillCircle200(benchmark::State& state) {
    const int bits = int(state.range(0));
    Bench bench(bits);
    int32_t colour = 0x12;
    for (auto _ : state) {
        gfx::FillCircle(320, 240, 200, colour);
        colour ^= 0x0F;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 125664 * BytesPerPixel(bits));
}
BENCHMARK(BM_FillCircle200)->Arg(8)->Arg(32);

void BM_MemcpyCircle200(benchmark::State& state) {
    MemcpyOf(state, size_t(125664) * BytesPerPixel(int(state.range(0))));
}
BENCHMARK(BM_MemcpyCircle200)->Arg(8)->Arg(32);

} // namespace

BENCHMARK_MAIN();
