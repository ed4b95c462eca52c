// A seeded stream of random moves, presses, releases, TABs and held drags through the whole
// desktop, with its invariants checked at every event (tests/soak/desktop_soak.h).
//
// DOSDESK_SOAK_EVENTS sets the number of events (default 20000), DOSDESK_SOAK_SEED the seed, e.g.
//   DOSDESK_SOAK_EVENTS=200000 ./test_soak
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "tests/soak/desktop_soak.h"
#include "tests/support/test_machine.h"

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef UNDER_ADDRESS_SANITIZER
#define UNDER_ADDRESS_SANITIZER 0
#endif

namespace {

uint64_t FromEnvironment(const char* name, uint64_t fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

TEST(Soak, RandomInputKeepsEveryInvariant) {
    const uint64_t events = FromEnvironment("DOSDESK_SOAK_EVENTS", 20000);
    const uint32_t seed = uint32_t(FromEnvironment("DOSDESK_SOAK_SEED", 20261222));
    TestMachine machine;
    soak::EventStream stream(seed, events);
    soak::Figures figures;
    soak::DesktopRun run(*machine);
    const bool trace = std::getenv("DOSDESK_SOAK_TRACE") != nullptr;
    auto next = [&]() -> std::optional<soak::Event> {
        auto e = stream.next();
        if (trace && e)
            std::cout << figures.events << ": "
                      << "MPRT"[e->kind] << " " << e->x << " " << e->y << "\n";
        return e;
    };
    std::string failure = run.run(next, figures, events / 10);
    EXPECT_EQ(failure, "") << "seed " << seed;
    EXPECT_EQ(figures.events, events);
    EXPECT_EQ(figures.checks, events + 1);
    std::cout << "soak: seed " << seed << ", " << figures.events << " events, " << figures.checks
              << " invariant checks passed, " << figures.polls << " mouse polls; peak memory "
              << figures.hwmStartKB << " KiB at " << events / 10 << " events, " << figures.hwmEndKB
              << " KiB at the end (resident " << figures.rssStartKB << " -> " << figures.rssEndKB
              << " KiB)\n";
    RecordProperty("events", int(figures.events));
    RecordProperty("checks", int(figures.checks));
    RecordProperty("peakStartKiB", int(figures.hwmStartKB));
    RecordProperty("peakEndKiB", int(figures.hwmEndKB));
    // No growth: what the run holds after its first tenth it still holds at the end, give or take
    // allocator slack.  AddressSanitizer keeps freed blocks in quarantine, so there the figures
    // are reported only.
#if !UNDER_ADDRESS_SANITIZER
    EXPECT_LE(figures.hwmEndKB, figures.hwmStartKB + 4096);
#endif
}

} // namespace
