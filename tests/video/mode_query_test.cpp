// The mode query and TrySetResolution: the answer SetResolution would act on, without its end.
#include <gtest/gtest.h>

#include <string>

#include "desktop/system_state.h"
#include "gfx/state.h"
#include "gfx/vesa.h"
#include "machine/video_adapter.h"
#include "platform/attach.h"
#include "platform/errors.h"
#include "platform/platform.h"
#include "tests/support/test_machine.h"
#include "video/mode_select.h"

namespace {

// Checks that a video mode can be looked up or tried without ending the program. The table built
// here goes to a new TestMachine in most blocks, and requests against it have known answers:
// 640x480 at 8 bits gives 104h, because 101h is planar and 105h comes later. The tests then
// compare three entry points on such requests: FindVesaMode only answers, TrySetResolution sets
// the mode or returns false, and SetResolution ends the program on failure. Each test calls
// ResetSystemState after creating a machine and before any video call.
machine::Profile Table() {
    machine::Profile profile;
    profile.name = "query";
    profile.modes = {
        {0x101, 640, 480, 8, 3, 0},  // planar: never matches
        {0x102, 640, 480, 16, 4, 0}, // reports no mask sizes
        {0x104, 640, 480, 8, 4, 0},  // the 8-bit answer
        {0x105, 640, 480, 8, 4, 0},  // same geometry, higher number
        {0x107, 640, 480, 16, 6, 0}, //
        {0x10B, 800, 600, 4, 3, 0},  // listed by DescribeVesaMode, never set
    };
    return profile;
}

// A found mode goes with an empty error, so LastError() is compared in every case, not only in the
// failing ones.
struct QueryCase {
    int16_t width, height, bits;
    uint16_t mode;     // 0: none
    const char* error; // LastError() for none
};

TEST(ModeQuery, FindsWhatSetResolutionWouldChooseAndChangesNothing) {
    // The table has no 320x200 entry, so 8 bits falls back to mode 19 (13h) while 16 bits finds
    // nothing. 800x600 at 4 bits fails although 10Bh has exactly that geometry and depth, because
    // the depth is refused.
    const QueryCase cases[] = {
        {640, 480, 8, 0x104, ""},
        {640, 480, 16, 0x107, ""},
        {320, 200, 8, 19, ""}, // the fallback counts as found
        {320, 200, 16, 0,
         "FindVesaMode(320, 200, 16): no VESA mode of 320x200 at 16 bits per pixel among modes 100h to 400h "
         "(the list: DescribeVesaMode, or the modes program)"},
        {800, 600, 4, 0,
         "FindVesaMode(800, 600, 4): no VESA mode of 800x600 at 4 bits per pixel; only 8, 15, 16, 24 and 32 "
         "can be "
         "set"},
        {640, 480, 12, 0,
         "FindVesaMode(640, 480, 12): no VESA mode of 640x480 at 12 bits per pixel; only 8, 15, 16, 24 and "
         "32 can "
         "be set"},
    };
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits);
        TestMachine m(Table());
        desktop::ResetSystemState();
        // Starts from a format that no case asks for, so a query at 8 or 16 bits that selected its
        // own format would fail the check below.
        video::SelectPixelFormat(15);
        const uint16_t modeBefore = m->video().currentMode();
        EXPECT_EQ(video::FindVesaMode(c.width, c.height, c.bits), c.mode);
        EXPECT_STREQ(platform::LastError(), c.error);
        EXPECT_EQ(m->video().currentMode(), modeBefore);
        EXPECT_EQ(video::CurrentPixelFormat(), gfx::PIXEL_FORMAT_15);
        EXPECT_TRUE(m->dos().printedLines().empty());
    }
}

TEST(ModeQuery, TrySetResolutionSetsAsSetResolutionOrReportsAndKeepsEverything) {
    {
        TestMachine m(Table());
        desktop::ResetSystemState();
        ASSERT_TRUE(video::TrySetResolution(640, 480, 16));
        EXPECT_EQ(m->video().currentMode(), 0x107);
        EXPECT_EQ(video::CurrentPixelFormat(), gfx::PIXEL_FORMAT_16);
        EXPECT_EQ(gfx::lib.charHeight, 16);
    }
    {
        TestMachine m(Table());
        desktop::ResetSystemState();
        video::SetResolution(640, 480, 8);
        const uint16_t modeBefore = m->video().currentMode();
        EXPECT_FALSE(video::TrySetResolution(1024, 768, 8));
        // rfind with position 0 can match only at the start, so this is a prefix test; the rest of
        // the message is left open.
        EXPECT_EQ(std::string(platform::LastError()).rfind("TrySetResolution(1024, 768, 8): no VESA mode", 0),
                  0u);
        EXPECT_EQ(m->video().currentMode(), modeBefore) << "still in the graphics mode, not text";
        EXPECT_EQ(video::CurrentPixelFormat(), gfx::PIXEL_FORMAT_8);
        EXPECT_TRUE(m->dos().printedLines().empty());
        // A refused try leaves no fatal detail, unlike the failing SetResolution in the next test.
        EXPECT_EQ(platform::TakeFatalDetail(), "");
    }
    {
        TestMachine m(TestMachine::Named("vga-only"));
        desktop::ResetSystemState();
        EXPECT_EQ(video::FindVesaMode(640, 480, 8), 0);
        EXPECT_FALSE(video::TrySetResolution(640, 480, 8));
        // The message names TrySetResolution, the later of the two failing calls.
        EXPECT_STREQ(platform::LastError(),
                     "TrySetResolution(640, 480, 8): no VESA BIOS answered the presence request (4F00h)");
        EXPECT_TRUE(m->dos().printedLines().empty()) << "no message, no wait for a key";
    }
}

TEST(ModeQuery, TheFatalFormsLeaveTheirDetailForTheHost) {
    TestMachine m(Table());
    desktop::ResetSystemState();
    // The end of the program arrives here as a ProgramEnded exception. ADD_FAILURE only records a
    // failure, so the checks below run even if SetResolution returns.
    try {
        video::SetResolution(640, 480, 12);
        ADD_FAILURE() << "SetResolution did not end the program";
    } catch (const platform::ProgramEnded& ended) {
        EXPECT_EQ(ended.exitCode, platform::FATAL_EXIT_CODE);
    }
    EXPECT_EQ(m->dos().printedLines(), std::vector<std::string>{"VESA: Mode not found"});
    // The detail is the printed line, then the request, then the reason FindVesaMode gives for 12
    // bits; the screen gets only the short line.
    EXPECT_EQ(
        platform::TakeFatalDetail(),
        "VESA: Mode not found in SetResolution(640, 480, 12): no VESA mode of 640x480 at 12 bits per pixel; "
        "only 8, 15, 16, 24 and 32 can be set");
}

} // namespace
