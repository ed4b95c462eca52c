// The three parts of a redraw apart: the desktop fill of the virtual screen, the painting of the
// three start-up windows into it (frames, bodies, lines, title bars, buttons, text), and its copy
// to the screen.
#include <benchmark/benchmark.h>

#include "desktop/painting.h"
#include "ems/screen_images.h"
#include "gfx/lines.h"
#include "gfx/vesa.h"
#include "host/started_desktop.h"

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

} // namespace

BENCHMARK_MAIN();
