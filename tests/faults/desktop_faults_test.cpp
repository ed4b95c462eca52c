// The desktop on the faulty machine: refused EMS maps and moves garble what it shows (no status
// of a mapping or a move is examined), and mouse positions out of range put the pointer anywhere,
// but the window table keeps its invariants, no EMS page leaks, and the program and the host end
// cleanly.
#include <gtest/gtest.h>

#include "desktop/system_state.h"
#include "host/headless.h"
#include "tests/soak/desktop_soak.h"
#include "tests/support/test_machine.h"

namespace {

uint64_t Struck(const machine::FaultInjection& faults, machine::Fault kind, uint64_t requests) {
    uint64_t struck = 0;
    for (uint64_t n = 1; n <= requests; ++n) struck += machine::FaultStrikes(faults, kind, n);
    return struck;
}

TEST(FaultyDesktop, RandomInputOnTheFaultyMachineKeepsTheTableAndEndsCleanly) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        machine::Profile profile = *machine::FindProfile("faulty");
        profile.faults.seed = seed;
        TestMachine m(profile);
        soak::EventStream stream(seed, 3000);
        soak::Figures figures;
        soak::DesktopRun run(*m, false);
        EXPECT_EQ(run.run([&] { return stream.next(); }, figures), "");
        EXPECT_EQ(figures.events, 3000u);
        EXPECT_EQ(m->dos().printedLines(), std::vector<std::string>{}) << "no fatal message";
        const machine::Statistics& s = m->statistics();
        EXPECT_GT(Struck(profile.faults, machine::Fault::EmsMap, s.emsMaps), 0u) << "maps were refused";
        EXPECT_GT(Struck(profile.faults, machine::Fault::EmsMove, s.int67[0x57]), 0u) << "moves were refused";
        EXPECT_GT(Struck(profile.faults, machine::Fault::MouseRange, s.mousePolls), 0u)
            << "positions were wild";
    }
}

TEST(FaultyDesktop, TheHeadlessHostRunsTheDesktopOnTheFaultyMachineToItsEnd) {
    TestMachine scratch; // a drive directory of its own
    const std::string script = "move 300 60\n"
                               "drag 300 60 100 300 12\n"
                               "key TAB\n"
                               "drag 450 300 620 470 6\n"
                               "click\n"
                               "move 440 58\n"
                               "click\n"
                               "move 630 5\n"
                               "click\n"
                               "key TAB\n"
                               "wait 40\n"
                               "key ESC\n";
    auto reset = [] { desktop::ResetSystemState(); };
    host::HeadlessResult result;
    ASSERT_NO_THROW(result = host::RunHeadless(
                        script, [] { desktop::RunDesktop(); }, reset, "faulty", {}, scratch.drive));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(result.forcedEnd);
    EXPECT_EQ(result.unappliedSteps, 0);
    EXPECT_EQ(result.printedLines, std::vector<std::string>{});
    EXPECT_GT(result.statistics.mousePolls, 100u);
}

} // namespace
