// Rewind: the screen one step back in a desktop run of 100, 1,000 and 10,000 input steps, from
// checkpoints kept as forked copies (host/run_timeline.h), and the memory they hold.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "desktop/system_state.h"
#include "desktop/windows.h"
#include "host/run_headless.h"
#include "host/run_timeline.h"

namespace {

// Window drags back and forth (a move, a press, eight moves, a release: 11 steps each), then
// single moves to make up `steps`.
std::string DragScript(size_t steps) {
    std::string script;
    size_t made = 0;
    for (int i = 0; made + 11 <= steps; ++i, made += 11)
        script += i % 2 == 0 ? "drag 200 58 260 158\n" : "drag 260 158 200 58\n";
    for (; made < steps; ++made) script += "move " + std::to_string(300 + made % 40) + " 300\n";
    return script;
}

struct Prepared {
    std::filesystem::path drive;
    host::Run run;
    std::unique_ptr<host::RunTimeline> timeline;
};

Prepared& Prepare(size_t steps, size_t interval) {
    static std::map<std::pair<size_t, size_t>, std::unique_ptr<Prepared>> cache;
    auto& slot = cache[{steps, interval}];
    if (slot) return *slot;
    slot = std::make_unique<Prepared>();
    std::string pattern = (std::filesystem::temp_directory_path() / "dosdesk-rewind-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    slot->drive = pattern;
    host::RecordedRunOptions options;
    options.program = "desktop";
    options.drive = slot->drive;
    slot->run =
        host::RunRecorded(nullptr, DragScript(steps), desktop::RunDesktop, desktop::ResetSystemState, options)
            .run;
    slot->timeline = std::make_unique<host::RunTimeline>(slot->run, desktop::RunDesktop,
                                                         desktop::ResetSystemState, slot->drive, interval);
    slot->timeline->waitUntilReady();
    return *slot;
}

// One step back from the end: the screen after the last step but one.
void BM_RewindOneStep(benchmark::State& state) {
    Prepared& p = Prepare(size_t(state.range(0)), size_t(state.range(1)));
    const size_t last = p.run.steps.size();
    size_t step = last - 1;
    for (auto _ : state) {
        host::Screenshot shot = p.timeline->screenAfter(step);
        benchmark::DoNotOptimize(shot.pixels.data());
        step = step == last - 1 ? last : last - 1; // back, forward, back, ...
    }
    state.counters["steps"] = double(last);
    state.counters["checkpoints"] = double(p.timeline->checkpoints());
    state.counters["checkpoint_MiB"] = double(p.timeline->checkpointMemory()) / (1 << 20);
}
BENCHMARK(BM_RewindOneStep)
    ->Args({100, 25})
    ->Args({1000, 50})
    ->Args({10000, 100})
    ->Args({10000, 200})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

} // namespace

BENCHMARK_MAIN();
