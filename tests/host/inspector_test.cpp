// The inspector: the request trace line by line, its filters, the summary against the machine's
// own counters, breaks and steps, and that a run looks the same to the program with it on or off.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/system_state.h"
#include "desktop/windows.h"
#include "host/headless.h"
#include "host/inspector.h"
#include "host/program.h"
#include "host/request_trace.h"
#include "platform/attach.h"
#include "platform/platform.h"
#include "tests/support/test_machine.h"

namespace {

using platform::RegisterRecord;
using testing_support::TestMachine;

// Reads with getline, so a newline at the end of the file adds no empty last line. A file that
// cannot be opened gives an empty vector, which the callers' size or equality checks then report.
std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The record is taken by value and serves as both input and output of the interrupt, so the
// caller's copy keeps its request values and the returned one holds the answer. Registers left out
// of the initializer keep the record's defaults.
RegisterRecord Call(uint8_t number, RegisterRecord r) {
    platform::CallInterrupt(number, r, r);
    return r;
}

// A small program of a dozen requests, the direct paths (map, move, window move) among them.
void SmallProgram() {
    // The numbers expected by the trace and filter tests follow the order of these calls. Adding,
    // removing or moving one shifts every later request number.
    Call(0x10, {.ax = 0x4F02, .bx = 0x0101});
    Call(0x10, {.ax = 0x4F05, .bx = 0x0000, .dx = 0x0002});
    // The handle comes back in DX, and the map and move calls below take it from there instead of
    // assuming its number.
    const RegisterRecord allocated = Call(0x67, {.ax = 0x4300, .bx = 2});
    // AL is the page of the frame and BX the page of the handle. With two pages allocated, 0 and 1
    // are the valid values of BX, so the 5 in the next call is refused.
    Call(0x67, {.ax = 0x4401, .bx = 0x0001, .dx = allocated.dx});
    Call(0x67, {.ax = 0x4400, .bx = 0x0005, .dx = allocated.dx}); // no such page: 8Ah
    // Move 100h bytes from conventional memory at 3000:0010 to page 1 of the handle.
    const uint16_t segment = platform::AllocateParagraphs(2);
    // The fields are packed and little-endian: a four-byte length, then for source and destination
    // a type byte, handle, offset and segment or page. Thus 00 01 00 00 is 100h, 10 00 00 30 is
    // 3000:0010, and the last four bytes are offset 20h in page 1. The handle's high byte is a
    // literal zero, so this holds for handles below 100h.
    const uint8_t descriptor[18] = {
        0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x30, 0x01, uint8_t(allocated.dx),
        0x00, 0x20, 0x00, 0x01, 0x00};
    // The request finds its descriptor through DS:SI, so the host's array has to be copied into
    // the program's memory first. The two paragraphs allocated give 32 bytes, enough for these 18.
    platform::WriteFar(segment, 0, descriptor, sizeof descriptor);
    Call(0x67, {.ax = 0x5700, .si = 0, .ds = segment});
    Call(0x33, {.ax = 0x0003});
    Call(0x21, {.ax = 0x3F00, .bx = 99, .cx = 4, .dx = 0}); // not an open handle: carry, error 6
    Call(0x42, {.ax = 0x1234, .bx = 0x5678});               // a vector nobody answers
    // Ending the program throws ProgramEnded out of this function, so every caller has to expect
    // the exception. The 3 in AL is the exit code.
    Call(0x21, {.ax = 0x4C03});
}

// The inspector lives in an inner block so that it is destroyed before the trace is read. The
// exception is caught inside that block, while the inspector is still there to write the last
// line.
TEST(RequestTrace, TheLinesOfASmallProgramAreItsRequests) {
    TestMachine m;
    const std::filesystem::path trace = m.drive / "trace.txt";
    {
        host::InspectorOptions options;
        options.tracePath = trace.string();
        host::Inspector inspector(*m, options);
        EXPECT_THROW(SmallProgram(), platform::ProgramEnded);
    }
    // A line starts with the number of mouse polls made so far and the request's own number; what
    // follows the arrow is the answer. The prefix turns from 0 to 1 after #8, the poll. Request #6
    // has no Call of its own in SmallProgram: it is what AllocateParagraphs asks of int 21h.
    const std::vector<std::string> expected = {
        "0 #1 int 10h AX=4F02h set VESA mode: BX=0101 -> AX=004F",
        "0 #2 int 10h AX=4F05h window move: BX=0000 DX=0002 -> AX=004F DX=0002",
        "0 #3 int 67h AH=43h allocate pages: BX=0002 -> AH=00 DX=0001",
        "0 #4 int 67h AH=44h map page: AL=01 BX=0001 DX=0001 -> AH=00",
        "0 #5 int 67h AH=44h map page: AL=00 BX=0005 DX=0001 -> AH=8A",
        "0 #6 int 21h AH=48h allocate memory: BX=0002 -> AX=2000 BX=0002",
        "0 #7 int 67h AX=5700h move region: SI=0000 DS=2000 {length 256, conventional 3000:0010 -> "
        "expanded 1/1:0020} -> AH=00",
        "0 #8 int 33h AX=0003h position and buttons: -> BX=0000 CX=0140 DX=0064",
        "1 #9 int 21h AH=3Fh read file: BX=0063 CX=0004 DX=0000 DS=1000 -> AX=0006 CF=1",
        "1 #10 int 42h: AX=1234 BX=5678 CX=0000 DX=0000 SI=0000 DI=0000 DS=1000 ES=1000 -> AX=1234 BX=5678 "
        "CX=0000 DX=0000 SI=0000 DI=0000 DS=1000 ES=1000",
        "1 #11 int 21h AH=4Ch end program: AL=03 -> ended",
    };
    const std::vector<std::string> lines = ReadLines(trace);
    // A fatal check, because the loop below indexes both vectors by the expected size and would
    // run past the end of a shorter trace.
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
}

// The mouse driver calls the program's handler while it answers a poll, and the handler makes
// requests of its own: the poll's line is broken there, and its answer follows on a line of its own.
void HandlerMakingARequest(RegisterRecord&) {
    // This gets the number after the poll's, since it is made before the poll is answered.
    Call(0x10, {.ax = 0x4F05, .bx = 0x0000, .dx = 0x0001});
}

TEST(RequestTrace, ARequestMadeInsideAnotherBreaksItsLine) {
    TestMachine m;
    const std::filesystem::path trace = m.drive / "trace.txt";
    const platform::FarAddress handler = platform::RegisterNativeRoutine(&HandlerMakingARequest);
    // Moving the mouse within the poll raises the event while the request is still open. The poll
    // then answers with the new place: 80 and 40 are the 0050 and 0028 expected in CX and DX.
    m->onPoll = [&m](machine::Poll) { m->mouse().moveTo(80, 40); };
    // Made before the inspector exists, so it is neither traced nor numbered, and the installation
    // of the handler becomes #1.
    Call(0x10, {.ax = 0x4F02, .bx = 0x0101});
    {
        host::InspectorOptions options;
        options.tracePath = trace.string();
        host::Inspector inspector(*m, options);
        // CX is the mask of events that call the handler; bit 0 stands for movement, which is what
        // the poll hook causes.
        Call(0x33, {.ax = 0x000C, .cx = 0x0001, .dx = handler.offset, .es = handler.segment});
        Call(0x33, {.ax = 0x0003});
        // An ordinary request after the nested one shows that the trace goes back to whole lines
        // and that numbering goes on at #4.
        Call(0x67, {.ax = 0x4000});
    }
    char handlerText[16];
    // The handler's address is chosen at registration, so the expected text is built from it
    // rather than written out.
    std::snprintf(handlerText, sizeof handlerText, "%04X ES=%04X", handler.offset, handler.segment);
    // The resumed line repeats both the number and the prefix its request began with: it says 0 #2
    // although the poll count has reached 1 by then, as #3 before it shows.
    const std::vector<std::string> expected = {
        std::string("0 #1 int 33h AX=000Ch event handler: CX=0001 DX=") + handlerText + " -> -",
        "0 #2 int 33h AX=0003h position and buttons: ...",
        "1 #3 int 10h AX=4F05h window move: BX=0000 DX=0001 -> AX=004F DX=0001", // the poll has counted
        "0 #2 ... -> BX=0000 CX=0050 DX=0028",
        "1 #4 int 67h AH=40h status: -> AH=00",
    };
    EXPECT_EQ(ReadLines(trace), expected);
}

// A host may end the program inside a poll (the headless runner's grace, the page's Stop): the
// poll's line says so when the trace ends.
TEST(RequestTrace, ARequestInWhichTheHostEndsTheProgramEndsItsLine) {
    TestMachine m;
    const std::filesystem::path trace = m.drive / "trace.txt";
    // The exception passes through the interrupt call itself, so this poll has no answer to print.
    m->onPoll = [](machine::Poll) { throw platform::ProgramEnded{0}; };
    {
        host::InspectorOptions options;
        options.tracePath = trace.string();
        host::Inspector inspector(*m, options);
        // A request that makes no poll is answered normally, which shows that the ending belongs
        // to the poll's line alone.
        Call(0x67, {.ax = 0x4000});
        EXPECT_THROW(Call(0x33, {.ax = 0x0003}), platform::ProgramEnded);
    }
    const std::vector<std::string> expected = {"0 #1 int 67h AH=40h status: -> AH=00",
                                               "0 #2 int 33h AX=0003h position and buttons: -> ended"};
    EXPECT_EQ(ReadLines(trace), expected);
}

// Each case runs SmallProgram afresh on its own machine. Filtered requests still take a number, so
// the numbers read back identify the requests in the full trace above.
TEST(RequestTrace, FiltersKeepTheInterruptsAndFunctionsNamed) {
    struct Case {
        const char* filters;
        std::vector<int> kept; // request numbers of SmallProgram
    };
    // Two digits after the colon match AH with whatever AL, so 67h:44h keeps both 4401h and 4400h;
    // four digits match the whole AX. The h may be left out and the number is still hexadecimal:
    // 42 keeps the int 42h request. A valid filter that matches nothing leaves an empty trace.
    const Case cases[] = {
        {"67h", {3, 4, 5, 7}},
        {"67h:44h", {4, 5}},
        {"10h:4F05h,21h:3Fh", {2, 9}},
        {"10h:4Fh", {1, 2}},
        {"67h:5700h, 33h:0003h", {7, 8}},
        {"42", {10}},
        {"16h", {}},
    };
    for (const Case& c : cases) {
        TestMachine m;
        const std::filesystem::path trace = m.drive / "trace.txt";
        std::string error;
        auto filters = host::ParseTraceFilters(c.filters, error);
        ASSERT_TRUE(filters) << c.filters << ": " << error;
        {
            host::InspectorOptions options;
            options.tracePath = trace.string();
            options.traceOnly = *filters;
            host::Inspector inspector(*m, options);
            EXPECT_THROW(SmallProgram(), platform::ProgramEnded);
        }
        std::vector<int> kept;
        for (const std::string& line : ReadLines(trace))
            kept.push_back(std::stoi(line.substr(line.find('#') + 1)));
        EXPECT_EQ(kept, c.kept) << c.filters;
    }
    // In order: nothing at all, a missing function, one digit, three digits, an interrupt above
    // FFh, a word that is no number, an empty entry between commas, and a third part. The message
    // has to name the option so the user knows which argument to mend.
    for (const char* bad : {"", "67h:", "67h:4", "67h:444h", "100h", "x", "67h,,10h", "10h:4F05h:1"}) {
        std::string error;
        EXPECT_FALSE(host::ParseTraceFilters(bad, error)) << bad;
        EXPECT_NE(error.find("--trace-only"), std::string::npos) << bad;
    }
}

// The desktop run by a script, with or without an inspector.
struct DesktopRun {
    // What is kept of a run after its machine and inspector are gone. The last two members stay
    // empty when no inspector was asked for.
    host::HeadlessResult result;
    uint64_t elapsed = 0;
    std::map<host::RequestFunction, uint64_t> counts;
    std::string stats;
};
// No step here ends the desktop. When the steps are used up, the runner types ESC, as it does for
// any program at the end of its input.
constexpr const char* SCRIPT =
    "drag 200 58 260 158\nwait 20\nkey TAB\nwait 20\ndrag 502 202 400 130\nwait 20\n"
    "move 572 108\nclick\nwait 20\n";

// Null options mean that no inspector is made at all, which gives the plain run to compare with.
// The handler is used only along with options.
DesktopRun RunDesktop(const host::InspectorOptions* options,
                      std::function<host::Resume(host::Inspector&)> onPause = {}) {
    TestMachine m;
    DesktopRun run;
    // Declared after the machine and therefore destroyed before it; the inspector holds on to the
    // machine it was given.
    std::optional<host::Inspector> inspector;
    if (options) {
        inspector.emplace(*m, *options);
        inspector->onPause = onPause;
    }
    // The reset is called before the program, so several runs in one process start from the same
    // desktop state.
    run.result = host::RunHeadless(*m, SCRIPT, desktop::RunDesktop, desktop::ResetSystemState);
    run.elapsed = m->timer().elapsedCounts();
    if (inspector) {
        // Copied out here because the inspector ends when this function returns.
        run.counts = inspector->counts();
        run.stats = inspector->statsText();
    }
    return run;
}

// A function that was not requested has no entry in the map and counts as 0, so it can be compared
// directly with a machine counter that stayed at zero.
uint64_t Count(const std::map<host::RequestFunction, uint64_t>& counts, uint8_t number, uint16_t ax) {
    auto it = counts.find(host::FunctionOf(number, ax));
    return it == counts.end() ? 0 : it->second;
}

TEST(RequestStatistics, TotalsEqualTheMachinesCounters) {
    host::InspectorOptions options;
    options.stats = true;
    const DesktopRun run = RunDesktop(&options);
    const machine::Statistics& s = run.result.statistics;
    // Without a fair number of maps the equalities below could hold simply because both sides were
    // zero.
    ASSERT_GT(s.emsMaps, 100u);
    EXPECT_EQ(Count(run.counts, 0x67, 0x4400), s.emsMaps);
    EXPECT_EQ(Count(run.counts, 0x67, 0x5700), s.emsMoves);
    EXPECT_EQ(Count(run.counts, 0x10, 0x4F05), s.vbe[0x05]);
    EXPECT_EQ(Count(run.counts, 0x33, 0x0003), s.mousePolls);
    // The machine counts per function in arrays and the inspector in a map keyed by interrupt and
    // function. Summing both per interrupt also catches requests filed under a wrong function or
    // missed altogether, which the four single comparisons above would not show.
    uint64_t int33 = 0, counted33 = 0, int67 = 0, counted67 = 0, int21 = 0, counted21 = 0;
    for (uint64_t n : s.int33) int33 += n;
    for (uint64_t n : s.int67) int67 += n;
    for (uint64_t n : s.int21) int21 += n;
    for (const auto& [function, count] : run.counts) {
        if (function.number == 0x33) counted33 += count;
        if (function.number == 0x67) counted67 += count;
        if (function.number == 0x21) counted21 += count;
    }
    EXPECT_EQ(counted33, int33);
    EXPECT_EQ(counted67, int67);
    EXPECT_EQ(counted21, int21);
    // The summary says the same.
    char line[256];
    std::snprintf(line, sizeof line,
                  "bank switches %llu, EMS maps %llu, EMS moves %llu, EMS bytes moved %llu",
                  (unsigned long long)s.bankSwitches, (unsigned long long)s.emsMaps,
                  (unsigned long long)s.emsMoves, (unsigned long long)s.emsBytesMoved);
    EXPECT_NE(run.stats.find(line), std::string::npos) << run.stats;
    // The row is matched with its padding and its newline: the count is right-aligned in ten
    // columns, so a changed layout fails here as a wrong count does.
    std::snprintf(line, sizeof line, "%10llu  int 67h AH=44h    map page\n", (unsigned long long)s.emsMaps);
    EXPECT_NE(run.stats.find(line), std::string::npos) << run.stats;
}

// Compares the counters one by one. A counter added to the machine's statistics has to be added
// here too, or a difference in it goes unnoticed.
bool SameStatistics(const machine::Statistics& a, const machine::Statistics& b) {
    return a.int10 == b.int10 && a.vbe == b.vbe && a.int33 == b.int33 && a.int67 == b.int67 &&
           a.int21 == b.int21 && a.bankSwitches == b.bankSwitches && a.emsMaps == b.emsMaps &&
           a.emsMoves == b.emsMoves && a.emsBytesMoved == b.emsBytesMoved && a.mousePolls == b.mousePolls &&
           a.keyboardPolls == b.keyboardPolls && a.otherRequests == b.otherRequests;
}

// The second run has trace, statistics, a break that stops often and a watched memory range all
// switched on, so each of them would show if it disturbed the program.
TEST(Inspector, TheProgramSeesTheSameRunWithItOnAndOff) {
    const DesktopRun off = RunDesktop(nullptr);
    TestMachine scratch;
    host::InspectorOptions options;
    // The scratch machine runs nothing; it lends its drive as a place for the trace that outlasts
    // the machine made inside RunDesktop.
    options.tracePath = (scratch.drive / "trace.txt").string();
    options.stats = true;
    std::string error;
    options.breaks.push_back(*host::ParseBreak("33h:0003h", error));           // every mouse poll
    // 400h bytes are the 256 interrupt vectors of four bytes each. This break has to be checked
    // throughout the run yet not stop it; a stop would raise the count of views above the number
    // of polls.
    options.breaks.push_back(*host::ParseBreak("write:0000:0000+400", error)); // the vectors stay
    size_t views = 0;
    const DesktopRun on = RunDesktop(&options, [&views](host::Inspector& inspector) {
        // Adds one for each stop whose view has text, so building the view is also part of what
        // must not affect the run.
        views += !inspector.view().empty();
        return host::Resume::Continue;
    });
    EXPECT_EQ(views, off.result.statistics.mousePolls);
    // Compared inside EXPECT_TRUE so that a failure does not print the whole pixel buffer.
    EXPECT_TRUE(on.result.endScreen.pixels == off.result.endScreen.pixels);
    EXPECT_TRUE(on.result.endScreen.palette == off.result.endScreen.palette);
    EXPECT_TRUE(SameStatistics(on.result.statistics, off.result.statistics));
    // The machine's own timer has to agree as well, so time spent in the inspector or in a pause
    // may not reach the program's clock.
    EXPECT_EQ(on.elapsed, off.elapsed);
    EXPECT_EQ(on.result.exitCode, off.result.exitCode);
    EXPECT_GT(ReadLines(options.tracePath).size(), 1000u);
}

TEST(Inspector, ABreakOnTheMapStopsAtTheFirstMapAndAStepMakesOneRequest) {
    // Where the first map comes, from a trace of the same run.
    TestMachine scratch;
    host::InspectorOptions traced;
    traced.tracePath = (scratch.drive / "trace.txt").string();
    // The empty third member leaves AX open, so maps to any page of the frame are kept.
    traced.traceOnly = {{0x67, 0x44, std::nullopt}};
    RunDesktop(&traced);
    const std::vector<std::string> maps = ReadLines(traced.tracePath);
    ASSERT_GT(maps.size(), 2u);
    // Numbers in a filtered trace still count all requests, so this one can be compared with the
    // inspector's requests() in the second run.
    const uint64_t firstMap = std::stoull(maps[0].substr(maps[0].find('#') + 1));

    host::InspectorOptions options;
    std::string error;
    options.breaks.push_back(*host::ParseBreak("67h:44h", error));
    struct Stop {
        std::string reason;
        uint64_t requests, emsMaps;
        std::string at;
    };
    std::vector<Stop> stops;
    // Only the first stop asks for a step; after that the break alone decides where the run stops.
    // The machine is local to RunDesktop, so its counters are reached through the attached
    // machine.
    RunDesktop(&options, [&stops](host::Inspector& inspector) {
        EXPECT_TRUE(inspector.paused());
        stops.push_back({inspector.stopReason(), inspector.requests(),
                         platform::AttachedMachine().statistics().emsMaps, inspector.stoppedAt()});
        return stops.size() == 1 ? host::Resume::StepRequest : host::Resume::Continue;
    });
    ASSERT_GE(stops.size(), 3u);
    EXPECT_EQ(stops[0].reason, "break on int 67h AH=44h");
    // The request stopped at is already counted although it has not been answered.
    EXPECT_EQ(stops[0].requests, firstMap);
    EXPECT_EQ(stops[0].emsMaps, 0u); // stopped before the map is answered
    EXPECT_NE(stops[0].at.find("#" + std::to_string(firstMap) + " int 67h AH=44h map page:"),
              std::string::npos)
        << stops[0].at;
    EXPECT_EQ(stops[1].reason, "stepped one request");
    // The step lets the map be answered and stops at the following request, before that one is
    // answered; hence one more request and exactly one map.
    EXPECT_EQ(stops[1].requests, firstMap + 1);
    EXPECT_EQ(stops[1].emsMaps, 1u);
    // Every map after that stops again, once each.
    EXPECT_EQ(stops.size(), maps.size() + 1);
}

TEST(Inspector, StepsByPollAndPausesAtTheNextRequest) {
    host::InspectorOptions options;
    std::string error;
    options.breaks.push_back(*host::ParseBreak("33h:0003h", error));
    struct Stop {
        std::string reason;
        uint64_t polls, requests;
    };
    std::vector<Stop> stops;
    // The first stop asks for a step by poll; the second asks for a pause and then continues, so
    // the third shows that the pause outlives the Continue. Later stops come from the break again.
    RunDesktop(&options, [&stops](host::Inspector& inspector) {
        stops.push_back({inspector.stopReason(), inspector.polls(), inspector.requests()});
        if (stops.size() == 1) return host::Resume::StepPoll;
        if (stops.size() == 2) inspector.requestPause();
        return host::Resume::Continue;
    });
    ASSERT_GE(stops.size(), 4u);
    EXPECT_EQ(stops[0].reason, "break on int 33h AX=0003h");
    // A step of one poll stops at the first request after that poll was made...
    EXPECT_EQ(stops[1].reason, "stepped one poll");
    // At the first stop the poll is not yet counted, because it has not been answered. By the
    // second stop it is, and one further request has arrived.
    EXPECT_EQ(stops[1].polls, stops[0].polls + 1);
    EXPECT_EQ(stops[1].requests, stops[0].requests + 1);
    // ...and a pause asked for stops at the very next request.
    EXPECT_EQ(stops[2].reason, "paused");
    EXPECT_EQ(stops[2].requests, stops[1].requests + 1);
}

TEST(Inspector, AWriteBreakStopsAfterTheStoreThatChangedTheRange) {
    TestMachine m;
    host::InspectorOptions options;
    std::string error;
    options.breaks.push_back(*host::ParseBreak("write:3000:0100-01FF", error));
    ASSERT_TRUE(error.empty()) << error;
    std::vector<std::string> stops;
    host::Inspector inspector(*m, options);
    // Nothing is traced here; the reason and the place of each stop are collected and compared as
    // one string.
    inspector.onPause = [&stops](host::Inspector& i) {
        stops.push_back(i.stopReason() + " | " + i.stoppedAt());
        return host::Resume::Continue;
    };
    Call(0x33, {.ax = 0x0003});
    // One byte below the start of the range, to test its lower edge.
    platform::PokeByte(0x3000, 0x00FF, 1); // outside
    Call(0x33, {.ax = 0x0003});
    // Another segment for the same memory: 30100h + 20h is 30120h, which is 3000:0120. The break
    // therefore has to compare places in memory, not segment and offset as written.
    platform::PokeByte(0x3010, 0x0020, 7); // 3000:0120
    Call(0x33, {.ax = 0x0003});
    // The range was changed before the previous poll and not since, so this request must not stop
    // again.
    Call(0x33, {.ax = 0x0003});
    ASSERT_EQ(stops.size(), 1u);
    // The store itself makes no request, so the change is found at the next one, the third poll,
    // with two polls already counted.
    EXPECT_EQ(stops[0],
              "break on write to 3000:0100-01FF: 3000:0120 changed from 00 to 07 | 2 #3 int 33h AX=0003h "
              "position and buttons:");
    // In order: no offset, an address without a range, a length of zero, a range past the end of
    // its segment (FF00h + 200h), an end before the start, an interrupt above FFh, two requests in
    // one break, and a segment that is no number.
    for (const char* bad : {"write:3000", "write:3000:0100", "write:3000:0100+0", "write:3000:FF00+200",
                            "write:3000:0200-0100", "167h", "67h,10h", "write:X:0+1"}) {
        EXPECT_FALSE(host::ParseBreak(bad, error)) << bad;
        EXPECT_NE(error.find("--break"), std::string::npos) << bad;
    }
}

TEST(Inspector, TheViewShowsModeHandlesFrameAndMouse) {
    host::InspectorOptions options;
    std::string view;
    std::string error;
    options.breaks.push_back(*host::ParseBreak("33h:0003h", error));
    host::Screenshot picture;
    // Only the first stop is kept, since the view is no longer empty afterwards. View and picture
    // are both taken during the pause, while the machine of the run still exists.
    RunDesktop(&options, [&view, &picture](host::Inspector& inspector) {
        if (view.empty()) {
            view = inspector.view();
            picture = host::DrawInspectorView(platform::AttachedMachine(), &inspector);
        }
        return host::Resume::Continue;
    });
    // The picture shows the virtual screen at a quarter of its size: most of it the desktop's
    // background colour (553971h, as the screen shows it).
    ASSERT_GT(picture.width, 160);
    // At a quarter of its size the 640 by 480 screen takes 160 by 120 points, 19200 in all. A
    // third of them, 6400, is asked for, which leaves room for windows and icons over the
    // background.
    int background = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) background += picture.rgb(x, y) == 0x553971;
    EXPECT_GT(background, 160 * 120 / 3) << "the screen image's handle is not drawn";
    // A screen in this mode takes 640 * 480 = 307200 bytes, or 18.75 expanded memory pages of
    // 16384, which is why the handle checked below has nineteen.
    EXPECT_NE(view.find("video   mode 101h  640x480 8 bits  640 bytes per line"), std::string::npos) << view;
    EXPECT_NE(view.find("window A at 040000h, window B at 040000h, display start 000000h"), std::string::npos)
        << view;
    // The virtual screen's handle, with the four pages of the frame mapped to its first pages.
    EXPECT_NE(view.find("handle   1    19 pages  (the screen's picture)"), std::string::npos) << view;
    // Each entry gives the page of the frame, then the handle and its page: 2: 1/2 is frame page 2
    // showing page 2 of handle 1.
    EXPECT_NE(view.find("frame  0: 1/0  1: 1/1  2: 1/2  3: 1/3"), std::string::npos) << view;
    // The offset depends on the routine's registration, so just the segment is checked.
    EXPECT_NE(view.find("handler F000:"), std::string::npos) << view;
    // The stop comes before the first poll is counted, hence the 0. The request number is left
    // open because it depends on how many requests the desktop makes while starting.
    EXPECT_NE(view.find("paused  break on int 33h AX=0003h\n        before 0 #"), std::string::npos) << view;
}

} // namespace

namespace {

TEST(InspectorOptions, TheCommandLineTakesTraceFiltersStatsAndBreaks) {
    // Values are given both as the next argument and after an equals sign, and --break appears
    // twice because breaks add up rather than replace each other.
    const char* arguments[] = {"--trace", "t.txt",   "--trace-only", "67h,10h:4F05h",
                               "--stats", "--break", "67h:44h",      "--break=write:A000:0000+10"};
    std::string error;
    const auto line = host::ParseCommandLine(arguments, error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(line->inspector.tracePath, "t.txt");
    ASSERT_EQ(line->inspector.traceOnly.size(), 2u);
    EXPECT_EQ(line->inspector.traceOnly[1].ax, 0x4F05);
    EXPECT_TRUE(line->inspector.stats);
    ASSERT_EQ(line->inspector.breaks.size(), 2u);
    EXPECT_EQ(host::DescribeBreak(line->inspector.breaks[0]), "int 67h AH=44h");
    // The length after the plus sign is hexadecimal: 10h bytes from 0000 end at 000F.
    EXPECT_EQ(host::DescribeBreak(line->inspector.breaks[1]), "write to A000:0000-000F");

    struct Bad {
        std::vector<const char*> arguments;
        const char* says;
    };
    const Bad bad[] = {
        {{"--break", "67h:4"}, "--break takes"},
        {{"--trace-only", "sixty"}, "--trace-only takes"},
        {{"--stats=yes"}, "takes no value"},
        {{"--trace"}, "needs a value"},
    };
    for (const Bad& b : bad) {
        // The string is shared by all cases, so it is cleared to keep one case's message from
        // satisfying the next.
        error.clear();
        EXPECT_FALSE(host::ParseCommandLine(b.arguments, error)) << b.arguments[0];
        EXPECT_NE(error.find(b.says), std::string::npos) << error;
    }
}

// Puts a program name in front, as argv[0] would hold, and runs a program that returns at once, so
// the exit code depends on how the options were handled. The const_cast gives the arguments the
// type that main has.
int RunWith(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "inspected");
    return host::RunProgram(int(arguments.size()), const_cast<char**>(arguments.data()), "inspected", [] {});
}

TEST(InspectorOptions, ATraceNarrowedWithoutATraceIsRefusedAndAnUnwritableTraceFails) {
    // Contradictory options give the usage code; a trace that cannot be opened gives 1. The last
    // line shows that the same kind of command succeeds when its trace can be written.
    EXPECT_EQ(RunWith({"--headless", "--trace-only", "67h"}), host::EXIT_USAGE);
    EXPECT_EQ(RunWith({"--headless", "--stats", "--record", "kept.run"}), host::EXIT_USAGE);
    EXPECT_EQ(RunWith({"--headless", "--trace", "/nonexistent-directory/trace.txt"}), 1);
    EXPECT_EQ(RunWith({"--headless", "--trace", "/dev/null", "--stats"}), 0);
}

// A run file replayed by --script runs on a machine the inspector does not watch: its counts
// would be wrong, so it is refused as --record and --resume are.
TEST(InspectorOptions, ARunFileGivenToScriptIsRefusedToo) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "dosdesk-inspector-run-file";
    // Clears what an earlier run may have left: a failed ASSERT below returns before the removal
    // at the end.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string script = (dir / "s.script").string(), run = (dir / "s.run").string();
    std::FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("key ESC\n", f);
    std::fclose(f);
    // Like RunWith, but the program waits for a key, so the ESC of the script is really taken and
    // recorded.
    auto runKeyReader = [](std::vector<const char*> arguments) {
        arguments.insert(arguments.begin(), "inspected");
        return host::RunProgram(int(arguments.size()), const_cast<char**>(arguments.data()), "inspected",
                                [] { platform::WaitForKey(); });
    };
    // Makes the run file that the remaining calls replay; without it their results would mean
    // nothing.
    ASSERT_EQ(runKeyReader({"--script", script.c_str(), "--record", run.c_str()}), 0);
    // The same file is accepted without inspector options, so the two refusals below are due to
    // the options and not to the file.
    EXPECT_EQ(runKeyReader({"--script", run.c_str()}), 0);
    EXPECT_EQ(runKeyReader({"--script", run.c_str(), "--stats"}), host::EXIT_USAGE);
    EXPECT_EQ(runKeyReader({"--script", run.c_str(), "--trace", "/dev/null"}), host::EXIT_USAGE);
    std::filesystem::remove_all(dir);
}

} // namespace

namespace {

// A watcher is a plain function without captures, so its count has to be a global; the test sets
// it to zero before use.
int hostWatched = 0;
void HostWatcher(uint8_t, const platform::RegisterRecord&) {
    ++hostWatched;
}

// A host watches requests of its own (the page's stop check): the inspector calls that watcher
// in turn while it lives and puts it back at its end.
TEST(Inspector, AHostsOwnWatcherGoesOnBesideItAndIsPutBack) {
    TestMachine m;
    hostWatched = 0;
    // Setting a watcher returns the one it replaces; null here shows that none was left by an
    // earlier test.
    EXPECT_EQ(platform::WatchRequests(&HostWatcher), nullptr);
    {
        host::Inspector inspector(*m, host::InspectorOptions{});
        Call(0x67, {.ax = 0x4000});
        // The one request reaches both: the host's watcher counts it and so does the inspector.
        EXPECT_EQ(hostWatched, 1);
        EXPECT_EQ(inspector.requests(), 1u);
    }
    Call(0x67, {.ax = 0x4000});
    EXPECT_EQ(hostWatched, 2);
    // Asks who was watching and clears the watcher at the same time, so later tests start without
    // one. The answers' watcher, which the host had not set, must be back at null as well.
    EXPECT_EQ(platform::WatchRequests(nullptr), &HostWatcher);
    EXPECT_EQ(platform::WatchAnswers(nullptr), nullptr);
}

} // namespace

namespace {

// The window starts the inspector at a host key and the page ends it at its panel's close, both
// while the program waits at a poll, inside a request.
TEST(Inspector, StartingOrEndingItWhileARequestWaitsAtAPollIsSafe) {
    TestMachine m;
    std::optional<host::Inspector> inspector;
    inspector.emplace(*m, host::InspectorOptions{});
    // Destroys the inspector from within the request it is watching; the answer that follows must
    // not go to the destroyed object.
    m->onPoll = [&inspector](machine::Poll) { inspector.reset(); };
    EXPECT_EQ(Call(0x33, {.ax = 0x0003}).cx, 320); // answered as ever
    EXPECT_FALSE(inspector);
    m->onPoll = [&inspector, &m](machine::Poll) {
        // The opposite case: the inspector begins when the request is already under way and sees
        // its answer without having seen its start.
        if (!inspector) inspector.emplace(*m, host::InspectorOptions{});
    };
    Call(0x33, {.ax = 0x0003});
    ASSERT_TRUE(inspector);
    // The poll that was open when the inspector started is not counted; the next request is its
    // first.
    EXPECT_EQ(inspector->requests(), 0u);
    Call(0x67, {.ax = 0x4000});
    EXPECT_EQ(inspector->requests(), 1u);
    inspector.reset();
}

} // namespace

namespace {

// Started by a host key in the middle of a run, the inspector has counted only the requests since;
// its view says so instead of setting them beside the polls of the whole run.
TEST(Inspector, TheViewOfAnInspectorStartedLateSaysWhatItCounted) {
    TestMachine m;
    for (int i = 0; i < 3; ++i) Call(0x33, {.ax = 0x0003});
    {
        host::Inspector inspector(*m, {});
        Call(0x33, {.ax = 0x0003});
        // Makes no poll, so requests and polls come apart: two requests since the start, but four
        // polls in the whole run, three of them from before.
        Call(0x10, {.ax = 0x4F03});
        EXPECT_EQ(inspector.startPoll(), 3u);
        const std::string view = inspector.view();
        EXPECT_NE(view.find("requests 2 and frames 0 since the inspector started at poll 3, polls 4; in the "
                            "last frame:"),
                  std::string::npos)
            << view;
    }
    // The start is taken from the machine's poll count, now 4, and not from anything the previous
    // inspector held.
    host::Inspector fromTheStart(*m, {});
    EXPECT_EQ(fromTheStart.startPoll(), 4u);
}

TEST(Inspector, TheViewOfAnInspectorFromTheStartCountsTheWholeRun) {
    TestMachine m;
    host::Inspector inspector(*m, {});
    Call(0x33, {.ax = 0x0003});
    // With a start at poll 0 the view uses the shorter form below, without saying where counting
    // began.
    EXPECT_EQ(inspector.startPoll(), 0u);
    const std::string view = inspector.view();
    EXPECT_NE(view.find("requests 1, polls 1, frames 0; in the last frame:"), std::string::npos) << view;
}

} // namespace
