// Graphics library speed, each figure beside memset/memcpy of the same bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "desktop/system_state.h"
#include "gfx/lines.h"
#include "gfx/state.h"
#include "gfx/text.h"
#include "gfx/vesa.h"
#include "images/image_blocks.h"
#include "machine/machine.h"
#include "machine/video_adapter.h"
#include "platform/attach.h"

namespace {

// A machine in 640 x 480 at the given depth, attached for the benchmark's lifetime.
struct Bench {
    // The destructor detaches before this member is destroyed, so the platform layer is not left
    // attached to a machine that is already gone.
    std::unique_ptr<machine::Machine> pc;
    explicit Bench(int bits) {
        pc = std::make_unique<machine::Machine>();
        platform::Attach(*pc);
        desktop::ResetSystemState();
        // 24 bits takes the last code, 4, after 32 bits with 3, so the codes do not follow the
        // order of the depths.
        uint8_t code = bits == 8 ? 0 : bits == 15 ? 1 : bits == 16 ? 2 : bits == 32 ? 3 : 4;
        gfx::SetPixelFormat(code);
        // The pixel format above and the mode chosen here must describe the same depth; the match
        // on bitsPerPixel is exact, so 15 and 16 stay distinct. The first match wins.
        for (const auto& mode : pc->video().modes())
            if (mode.width == 640 && mode.height == 480 && mode.bitsPerPixel == bits &&
                mode.memoryModel != 3) {
                gfx::SetVesaMode(mode.number);
                break;
            }
        // The text benchmark counts 16 rows a character and relies on this font.
        gfx::SelectFont(gfx::FONT_8X16);
    }
    ~Bench() { platform::Detach(); }
};

int BytesPerPixel(int bits) {
    // Depths 15 and 16 both fall through to 2.
    return bits == 8 ? 1 : bits == 24 ? 3 : bits == 32 ? 4 : 2;
}

void BM_FillBoxFullScreen(benchmark::State& state) {
    int bits = int(state.range(0));
    // Built outside the timed loop, so creating the machine and setting the mode do not count.
    Bench bench(bits);
    int32_t colour = 0x12;
    for (auto _ : state) {
        gfx::FillBox(0, 0, 639, 479, colour);
        // Alternates between 0x12 and 0x1D, so no fill repeats the colour of the one before.
        colour ^= 0x0F;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 640 * 480 * BytesPerPixel(bits));
}
BENCHMARK(BM_FillBoxFullScreen)->Arg(8)->Arg(16)->Arg(24)->Arg(32);

void BM_MemsetFullScreen(benchmark::State& state) {
    size_t bytes = size_t(640) * 480 * BytesPerPixel(int(state.range(0)));
    std::vector<uint8_t> buffer(bytes);
    uint8_t value = 0x12;
    for (auto _ : state) {
        std::memset(buffer.data(), value, bytes);
        // Makes the compiler assume the buffer is read, so it cannot drop the memset.
        benchmark::ClobberMemory();
        value ^= 0x0F;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_MemsetFullScreen)->Arg(8)->Arg(16)->Arg(24)->Arg(32);

// Save the 16 x 20 rectangle under a pointer and put the pointer shape back over it.
void BM_ImageGetPut16x20(benchmark::State& state) {
    int bits = int(state.range(0));
    bool transparent = state.range(1) != 0;
    Bench bench(bits);
    // Rounds up to whole 16-byte paragraphs: 1284 bytes would take 81.
    uint16_t block = platform::AllocateParagraphs(uint16_t((images::ImageSize(16, 20) + 15) / 16));
    gfx::FillBox(0, 0, 639, 479, 7);
    // The key 255 differs from the fill colour 7, so the transparent runs still have whole blocks
    // to draw; -1 turns transparency off.
    gfx::lib.transparentColour = transparent ? 255 : -1;
    int16_t x = 100;
    for (auto _ : state) {
        // Corners are inclusive: x to x + 15 and 200 to 219 give 16 x 20.
        images::ImageGet(x, 200, int16_t(x + 15), 219, 0, block);
        images::ImagePut(int16_t(x + 1), 200, 0, block);
        // The left edge walks from 100 to 500 and wraps; the put reaches column 516 at most, well
        // inside the screen.
        x = int16_t(x == 500 ? 100 : x + 1);
    }
    // The factor 2 counts the get and the put: 2560 bytes a pass at 32 bits.
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * 16 * 20 * BytesPerPixel(bits));
}
BENCHMARK(BM_ImageGetPut16x20)->Args({8, 0})->Args({8, 1})->Args({32, 0})->Args({32, 1});

void BM_Memcpy16x20(benchmark::State& state) {
    size_t row = size_t(16) * BytesPerPixel(int(state.range(0)));
    std::vector<uint8_t> screen(size_t(640) * 480 * 4), block(row * 20);
    for (auto _ : state) {
        // The stride stays 2560 bytes at both depths; only the row length changes, 16 or 64 bytes.
        // The copy back lands 4 bytes further on, one pixel at 32 bits.
        for (size_t y = 0; y < 20; ++y) std::memcpy(&block[y * row], &screen[(200 + y) * 2560 + 400], row);
        for (size_t y = 0; y < 20; ++y) std::memcpy(&screen[(200 + y) * 2560 + 404], &block[y * row], row);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * int64_t(row) * 20);
}
BENCHMARK(BM_Memcpy16x20)->Arg(8)->Arg(32);

void BM_DrawLineAcrossTheScreen(benchmark::State& state) {
    Bench bench(8);
    for (auto _ : state) gfx::DrawLine(0, 0, 639, 479, 15, gfx::SOLID_LINE);
    // The line is x-major, so it has one pixel, here one byte, in each of 640 columns.
    state.SetBytesProcessed(int64_t(state.iterations()) * 640);
}
BENCHMARK(BM_DrawLineAcrossTheScreen);

void BM_MemsetLineBytes(benchmark::State& state) {
    std::vector<uint8_t> buffer(640);
    for (auto _ : state) {
        std::memset(buffer.data(), 15, buffer.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 640);
}
BENCHMARK(BM_MemsetLineBytes);

void BM_DrawText80Characters(benchmark::State& state) {
    Bench bench(8);
    // Six paragraphs are 96 bytes, enough for 80 characters and the closing zero.
    uint16_t text = platform::AllocateParagraphs(6);
    for (uint16_t i = 0; i < 80; ++i) platform::PokeByte(text, i, uint8_t('A' + i % 26));
    platform::PokeByte(text, 80, 0);
    // The far address is offset first, then segment. Background 1, unlike -1, is opaque, so whole
    // character cells are painted and the count below holds.
    for (auto _ : state) gfx::DrawText(0, 10, {0, text}, 15, 1);
    state.SetBytesProcessed(int64_t(state.iterations()) * 80 * 8 * 16);
}
BENCHMARK(BM_DrawText80Characters);

void BM_MemsetTextBytes(benchmark::State& state) {
    // 640 x 16 equals the 80 x 8 x 16 bytes of the text row.
    std::vector<uint8_t> buffer(640 * 16);
    for (auto _ : state) {
        std::memset(buffer.data(), 1, buffer.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 640 * 16);
}
BENCHMARK(BM_MemsetTextBytes);

} // namespace

BENCHMARK_MAIN();
