// What a program that misuses the libraries gets, as docs/programming.md tells it: drawing before
// a mode draws nothing, far addresses wrap as 16-bit code's do and ROM ignores writes, an
// exhausted far heap and a C++ exception end the program with a message, never a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "gfx/circles.h"
#include "gfx/lines.h"
#include "gfx/state.h"
#include "host/headless.h"
#include "host/program.h"
#include "images/ems_screen.h"
#include "images/image_blocks.h"
#include "platform/attach.h"
#include "platform/platform.h"
#include "tests/support/test_machine.h"
#include "video/adapters.h"
#include "video/mode_select.h"

namespace {

void ResetState() {
    gfx::ResetLibraryState();
    video::ResetVideoState();
    images::ResetEmsTables();
}

bool VideoMemoryIsBlank(machine::Machine& pc) {
    const auto memory = pc.video().memory();
    return std::all_of(memory.begin(), memory.end(), [](uint8_t b) { return b == 0; });
}

TEST(Misuse, DrawingBeforeAModeDrawsNothing) {
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"FillBox", [] { gfx::FillBox(0, 0, 639, 479, 15); }},
        {"SetPixel", [] { gfx::SetPixel(0, 0, 15); }},
        {"DrawLine", [] { gfx::DrawLine(0, 0, 100, 100, 15, gfx::SOLID_LINE); }},
        {"FillCircle", [] { gfx::FillCircle(50, 50, 20, 15); }},
        {"DrawTextString", [] { video::DrawTextString(0, 0, "text", 15, 1); }},
        {"ImagePut",
         [] {
             const uint16_t block = platform::AllocateParagraphs(8);
             platform::PokeWord(block, 0, 3), platform::PokeWord(block, 2, 3);
             platform::FillFar(block, 4, 15, 16);
             images::ImagePut(0, 0, 0, block);
         }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        TestMachine pc;
        host::HeadlessResult result = host::RunHeadless(*pc, "", call, ResetState);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(VideoMemoryIsBlank(*pc));
        EXPECT_EQ(result.statistics.bankSwitches, 0u) << "not even a window move";
    }
}

TEST(Misuse, FarAddressesWrapInsideTheirSegmentAndRomIgnoresWrites) {
    TestMachine pc;
    // A run that passes the end of its segment continues at offset 0 of the same segment.
    const uint8_t bytes[] = {1, 2, 3, 4};
    platform::WriteFar(0x3000, 0xFFFE, bytes, 4);
    EXPECT_EQ(platform::PeekByte(0x3000, 0xFFFF), 2);
    EXPECT_EQ(platform::PeekByte(0x3000, 0x0000), 3);
    EXPECT_EQ(platform::PeekByte(0x3001, 0x0000), 0) << "nothing lands past the segment";
    // The system ROM keeps its bytes.
    const uint8_t before = platform::PeekByte(0xF000, 0x0100);
    platform::PokeByte(0xF000, 0x0100, uint8_t(before + 1));
    EXPECT_EQ(platform::PeekByte(0xF000, 0x0100), before);
    // Segment FFFFh reaches past 1 MiB and wraps to the bottom, as on the real PC.
    platform::PokeByte(0xFFFF, 0x8010, 0x5A);
    EXPECT_EQ(platform::PeekByte(0x0800, 0), 0x5A);
}

TEST(Misuse, AnExhaustedFarHeapEndsTheProgramWithAMessage) {
    TestMachine pc;
    host::HeadlessResult result = host::RunHeadless(
        *pc, "",
        [] {
            for (;;) platform::AllocateParagraphs(0x1000);
        },
        ResetState);
    EXPECT_EQ(result.exitCode, 1);
    ASSERT_FALSE(result.printedLines.empty());
    EXPECT_EQ(result.printedLines.back().rfind("Out of conventional memory: 65536 bytes wanted", 0), 0u)
        << result.printedLines.back();
    // The host's detail line: the call and what DOS answered.
    const std::string detail = platform::TakeFatalDetail();
    EXPECT_EQ(
        detail.rfind("Out of conventional memory in AllocateParagraphs(4096): DOS error 8, the largest free "
                     "block has ",
                     0),
        0u)
        << detail;
}

void Throws() {
    throw std::runtime_error("the program's own error");
}

TEST(Misuse, AnExceptionFromTheProgramEndsItWithItsMessage) {
    const char* argv[] = {"mine", "--headless", nullptr};
    testing::internal::CaptureStderr();
    const int status = host::RunProgram(2, const_cast<char**>(argv), "mine", Throws, ResetState);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(errors, "mine: the program's own error\n");
}

} // namespace
