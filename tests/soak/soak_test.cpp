// A seeded stream of random moves, presses, releases, TABs and held drags through the whole
// desktop, with its invariants checked at every event (tests/soak/desktop_soak.h).
//
// DOSDESK_SOAK_EVENTS sets the number of events (default 20000), DOSDESK_SOAK_SEED the seed, e.g.
//   DOSDESK_SOAK_EVENTS=200000 ./test_soak
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <iostream>
#include <random>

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

// Events aimed mostly at the places where something happens: title bars, edges, corners, the
// buttons and the icon row, read from the window table as it is when the event is made.
class EventStream {
  public:
    EventStream(uint32_t seed, uint64_t count) : random_(seed), left_(count) {}

    std::optional<soak::Event> next() {
        if (left_ == 0) return std::nullopt;
        if (pending_.empty()) make();
        soak::Event e = pending_.front();
        pending_.pop_front();
        --left_;
        return e;
    }

  private:
    int uniform(int a, int b) { return std::uniform_int_distribution<int>(a, b)(random_); }

    // A point on or near something of a random open window, or anywhere.
    std::pair<int, int> target() {
        std::vector<int16_t> open;
        for (int16_t w = 1; w <= desktop::MAX_WINDOWS; ++w)
            if (desktop::WindowTable[w].isOpen != 0) open.push_back(w);
        if (open.empty() || uniform(0, 9) == 0) return {uniform(-20, 660), uniform(-20, 500)};
        const desktop::WindowRecord& r = desktop::WindowTable[open[size_t(uniform(0, int(open.size()) - 1))]];
        const int L = r.left, R = r.right, T = r.top, B = r.bottom;
        switch (uniform(0, 7)) {
        case 0: return {uniform(L + 19, std::max(L + 19, R - 38)), uniform(T, T + 17)}; // title bar
        case 1: return {uniform(L - 4, L + 2), uniform(T, B)};                          // left edge
        case 2: return {uniform(R - 2, R + 4), uniform(T, B)};                          // right edge
        case 3: return {uniform(L, R), uniform(B - 2, B + 4)};                          // bottom edge
        case 4: return {uniform(L - 4, L + 4), uniform(T - 4, T + 4)};                  // corner
        case 5: return {uniform(R - 17, R), uniform(T, T + 17)};                        // maximise/restore
        case 6: return {uniform(R - 36, R - 19), uniform(T, T + 17)};                   // minimise
        default: return {uniform(0, 639), uniform(400, 479)};                           // icons
        }
    }

    void make() {
        using soak::Event;
        int choice = uniform(0, 99);
        auto [x, y] = target();
        if (choice < 35) {
            pending_.push_back({Event::Move, x, y});
        } else if (choice < 47) {
            pending_.push_back({Event::Press});
        } else if (choice < 60) {
            pending_.push_back({Event::Release});
        } else if (choice < 65) {
            pending_.push_back({Event::Tab});
        } else {
            // A held drag: onto the target, press, a few steps anywhere, release.
            pending_.push_back({Event::Move, x, y});
            pending_.push_back({Event::Press});
            int steps = uniform(1, 12);
            int tx = uniform(-40, 680), ty = uniform(-40, 520);
            for (int i = 1; i <= steps; ++i)
                pending_.push_back({Event::Move, x + (tx - x) * i / steps, y + (ty - y) * i / steps});
            pending_.push_back({Event::Release});
        }
    }

    std::mt19937 random_;
    uint64_t left_;
    std::deque<soak::Event> pending_;
};

TEST(Soak, RandomInputKeepsEveryInvariant) {
    const uint64_t events = FromEnvironment("DOSDESK_SOAK_EVENTS", 20000);
    const uint32_t seed = uint32_t(FromEnvironment("DOSDESK_SOAK_SEED", 20261222));
    TestMachine machine;
    EventStream stream(seed, events);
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
