// Painting the three start-up windows into the virtual screen alone: the part of a redraw between
// the desktop fill and the copy to the screen (frames, bodies, lines, title bars, buttons, text).
#include <benchmark/benchmark.h>

#include <memory>

#include "desktop/painting.h"
#include "desktop/pointer.h"
#include "desktop/windows.h"
#include "ems/screen_images.h"
#include "gfx/lines.h"
#include "gfx/state.h"
#include "gfx/vesa.h"
#include "images/ems_screen.h"
#include "images/image_blocks.h"
#include "machine/machine.h"
#include "machine/timer.h"
#include "platform/attach.h"
#include "video/mode_select.h"

namespace {

void BM_PaintWindows(benchmark::State& state) {
    auto pc = std::make_unique<machine::Machine>();
    pc->timer().setVirtual(true);
    platform::Attach(*pc);
    gfx::ResetLibraryState();
    video::ResetVideoState();
    images::ResetEmsTables();
    desktop::ResetDesktopState();
    desktop::ReservePointerBuffers(images::ImageSize(16, 20));
    desktop::StartDesktop();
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
    platform::Detach();
}
BENCHMARK(BM_PaintWindows)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);

// The two other parts of a redraw: the desktop fill of the virtual screen, and its copy to the screen.
void BM_DesktopFill(benchmark::State& state) {
    auto pc = std::make_unique<machine::Machine>();
    pc->timer().setVirtual(true);
    platform::Attach(*pc);
    gfx::ResetLibraryState();
    video::ResetVideoState();
    images::ResetEmsTables();
    desktop::ResetDesktopState();
    desktop::ReservePointerBuffers(images::ImageSize(16, 20));
    desktop::StartDesktop();
    for (auto _ : state) {
        images::SelectEmsScreen(0);
        gfx::FillBox(0, 0, 639, 479, 130);
        benchmark::ClobberMemory();
    }
    platform::Detach();
}
BENCHMARK(BM_DesktopFill)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);

void BM_CopyToScreen(benchmark::State& state) {
    auto pc = std::make_unique<machine::Machine>();
    pc->timer().setVirtual(true);
    platform::Attach(*pc);
    gfx::ResetLibraryState();
    video::ResetVideoState();
    images::ResetEmsTables();
    desktop::ResetDesktopState();
    desktop::ReservePointerBuffers(images::ImageSize(16, 20));
    desktop::StartDesktop();
    for (auto _ : state) {
        gfx::SelectScreenPage(0);
        ems::ShowEmsImage(0, 0, desktop::screenHandle);
        benchmark::ClobberMemory();
    }
    platform::Detach();
}
BENCHMARK(BM_CopyToScreen)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
