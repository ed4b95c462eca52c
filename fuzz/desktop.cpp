// The desktop driven by arbitrary input events: each input is a sequence of moves (to any pixel,
// off the screen too), presses, releases and TABs, applied while the desktop runs, with the soak
// test's invariants checked at every event.  The first byte picks the machine: the plain one (the
// screen must equal the virtual screen) or the faulty one (refused EMS maps and moves, mouse
// positions out of range), where only the structural invariants and a clean end are checked.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/fuzz_machine.h"
#include "tests/soak/desktop_soak.h"

namespace {

constexpr int MAX_EVENTS = 400;

void Run(FuzzedDataProvider& data) {
    bool faulty = data.ConsumeIntegralInRange<int>(0, 3) == 0;
    machine::Profile profile = *machine::FindProfile(faulty ? "faulty" : "svga");
    profile.videoMemoryBytes = 1u << 20;
    if (faulty) profile.faults.seed = data.ConsumeIntegral<uint16_t>();
    fuzzing::FuzzMachine pc(profile);
    int events = 0;
    auto next = [&]() -> std::optional<soak::Event> {
        if (data.remaining_bytes() == 0 || ++events > MAX_EVENTS) return std::nullopt;
        soak::Event e;
        switch (data.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: e.kind = soak::Event::Press; break;
        case 1: e.kind = soak::Event::Release; break;
        case 2: e.kind = soak::Event::Tab; break;
        case 3: // anywhere, off the screen included
            e.x = data.ConsumeIntegralInRange<int>(-2000, 2000);
            e.y = data.ConsumeIntegralInRange<int>(-2000, 2000);
            break;
        default:
            e.x = data.ConsumeIntegralInRange<int>(0, 639);
            e.y = data.ConsumeIntegralInRange<int>(0, 479);
            break;
        }
        return e;
    };
    soak::Figures figures;
    soak::DesktopRun run(*pc, !faulty);
    std::string failure = run.run(next, figures);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        fuzzing::Fail(faulty ? "desktop invariant on the faulty machine" : "desktop invariant");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    Run(data);
    return 0;
}
