// The three parts of a redraw apart: the desktop fill of the virtual screen, the painting of the
// three start-up windows into it (frames, bodies, lines, title bars, buttons, text), and its copy
// to the screen; beside them the bound of that copy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "desktop/painting.h"
#include "ems/screen_images.h"
#include "gfx/lines.h"
#include "gfx/vesa.h"
#include "host/started_desktop.h"
#include "images/ems_screen.h"
#include "video/adapters.h"

namespace {

void BM_PaintWindows(benchmark::State& state) {
    StartedDesktop desk;
    images::SelectEmsScreen(0);
    for (auto _ : state) {
        // The windows from the bottom of the stack to the top, as the redraw paints them.
        for (int p = desktop::MAX_WINDOWS; p >= 1; --p) {
            const int16_t w = desktop::WindowStack[p];
            if (w > 0 && w <= desktop::MAX_WINDOWS && desktop::WindowTable[w].isOpen == -1)
                desktop::PaintWindow(w);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PaintWindows)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);

void BM_DesktopFill(benchmark::State& state) {
    StartedDesktop desk;
    for (auto _ : state) {
        images::SelectEmsScreen(0);
        gfx::FillBox(0, 0, 639, 479, desktop::DESKTOP_COLOUR);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DesktopFill)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);

void BM_CopyToScreen(benchmark::State& state) {
    StartedDesktop desk;
    for (auto _ : state) {
        gfx::SelectScreenPage(0);
        ems::ShowEmsImage(0, 0, desktop::screenHandle);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyToScreen)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);

// A window's title as the painting draws it: 16 characters of transparent text on the virtual
// screen, inside one block (at row 52 of "A Window") and across the end of block 0 (row 100).
void BM_TitleText(benchmark::State& state) {
    StartedDesktop desk;
    images::SelectEmsScreen(0);
    const int16_t y = int16_t(state.range(0));
    for (auto _ : state) {
        video::DrawTextString(208, y, "Window number 17", 15, -1);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TitleText)
    ->Arg(52)
    ->Arg(100)
    ->Unit(benchmark::kNanosecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

// The bound of the copy to the screen: its bytes moved twice, as the prescribed path moves them
// (each 16 KB page into a transfer buffer, then on to the screen), by plain memcpy between host
// buffers of the same sizes.
void BM_TwoCopiesBound(benchmark::State& state) {
    constexpr size_t FRAME = 640 * 480, PIECE = 16384;
    // The three buffers half a 4 KB page apart, so that no copy runs between addresses a multiple
    // of 4 KB apart (slower on many processors, which would flatter the bound).
    std::vector<uint8_t> memory(2 * FRAME + PIECE + 3 * 4096, 0x5A);
    uint8_t* source = memory.data();
    uint8_t* buffer = source + FRAME + 2048;
    uint8_t* screen = buffer + PIECE + 2048;
    for (auto _ : state) {
        for (size_t at = 0; at < FRAME; at += PIECE) {
            const size_t n = std::min(PIECE, FRAME - at);
            std::memcpy(buffer, source + at, n);
            std::memcpy(screen + at, buffer, n);
        }
        benchmark::DoNotOptimize(screen);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TwoCopiesBound)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
