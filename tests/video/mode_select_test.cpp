// Mode search, presets, mode descriptions, failures and the return to text mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "desktop/system_state.h"
#include "gfx/state.h"
#include "gfx/vesa.h"
#include "machine/keyboard.h"
#include "machine/mouse_driver.h"
#include "machine/video_adapter.h"
#include "platform/platform.h"
#include "tests/support/test_machine.h"
#include "video/mode_select.h"

namespace {

using machine::ModeSpec;

// A table in which every rule of the search decides one request.
machine::Profile TailoredProfile() {
    machine::Profile profile;
    profile.name = "tailored";
    profile.modes = {
        {0x100, 320, 200, 8, 3, 0},  // planar: never matches
        {0x101, 640, 480, 8, 3, 0},  // planar
        {0x102, 640, 480, 16, 4, 0}, // reports no mask sizes
        {0x104, 640, 480, 8, 4, 0},  // the 8-bit answer (a gap at 103h)
        {0x105, 640, 480, 8, 4, 0},  // same geometry, higher number
        {0x106, 640, 480, 15, 6, 0}, //
        {0x107, 640, 480, 16, 6, 0}, //
        {0x108, 640, 480, 24, 6, 0}, //
        {0x109, 640, 480, 32, 6, 0}, //
        {0x10A, 320, 200, 16, 4, 0}, // no masks: 320x200x16 must fail
        {0x10B, 800, 600, 4, 3, 0},  // listed by DescribeVesaMode, never set
        {0x400, 800, 600, 8, 4, 0},  // the last number searched
        {0x401, 1024, 768, 8, 4, 0}, // beyond the search
    };
    return profile;
}

struct Rig {
    TestMachine machine;
    explicit Rig(const machine::Profile& profile = {}) : machine(profile) { desktop::ResetSystemState(); }
    machine::VideoAdapter& adapter() { return machine->video(); }
    const machine::Statistics& statistics() { return machine->statistics(); }
    const std::vector<std::string>& printed() { return machine->dos().printedLines(); }
    // The 80 x 25 text screen as 25 strings.
    std::vector<std::string> textRows() {
        std::vector<std::string> rows;
        auto buffer = adapter().textBuffer();
        for (int row = 0; row < 25; ++row) {
            std::string line;
            for (int column = 0; column < 80; ++column) line += char(buffer[size_t(row * 160 + column * 2)]);
            rows.push_back(line);
        }
        return rows;
    }
    bool textScreenShows(const std::string& message) {
        for (const auto& row : textRows())
            if (row.rfind(message, 0) == 0) return true;
        return false;
    }
    void expectTextMode80x25() {
        auto layout = adapter().layout();
        EXPECT_EQ(layout.kind, machine::ScreenKind::Text);
        EXPECT_EQ(layout.mode, 3);
        EXPECT_EQ(layout.width, 80);
        EXPECT_EQ(layout.height, 25);
    }
};

// Runs `body`, which must end the program, and returns its exit code (-1 when it did not end).
template <typename Body>
int ExitCodeOf(Body body) {
    try {
        body();
    } catch (const platform::ProgramEnded& ended) {
        return ended.exitCode;
    }
    return -1;
}

struct SearchCase {
    int16_t width, height, bits;
    uint16_t mode; // as 4F03h reports it afterwards
    int16_t pixelFormat;
    uint16_t bytesPerPixel;
};

class ModeSearch : public testing::TestWithParam<SearchCase> {};

TEST_P(ModeSearch, SetsTheLowestMatchingMode) {
    const SearchCase c = GetParam();
    Rig rig(TailoredProfile());
    video::SetResolution(c.width, c.height, c.bits);
    EXPECT_EQ(rig.adapter().currentMode(), c.mode);
    EXPECT_EQ(video::CurrentPixelFormat(), c.pixelFormat);
    EXPECT_EQ(gfx::lib.bytesPerPixel, c.bytesPerPixel);
    EXPECT_EQ(gfx::lib.surfaceWidth, uint16_t(c.width));
    EXPECT_EQ(gfx::lib.surfaceHeight, uint16_t(c.height));
    EXPECT_EQ(gfx::lib.bitsPerPixel, c.bits);
    EXPECT_EQ(gfx::lib.charHeight, 16); // SetResolution ends with the 8 x 16 font
    EXPECT_TRUE(rig.printed().empty());
}

INSTANTIATE_TEST_SUITE_P(TailoredTable, ModeSearch,
                         testing::Values(SearchCase{640, 480, 8, 0x104, 0,
                                                    1}, // planar 101h skipped, 105h loses to 104h
                                         SearchCase{640, 480, 15, 0x106, 1, 2}, //
                                         SearchCase{640, 480, 16, 0x107, 2, 2}, // 102h has no masks
                                         SearchCase{640, 480, 24, 0x108, 4, 3}, // 24 bits: code 4
                                         SearchCase{640, 480, 32, 0x109, 3, 4}, // 32 bits: code 3
                                         SearchCase{320, 200, 8, 0x13, 0, 1}, // planar 100h skipped: mode 19
                                         SearchCase{800, 600, 8, 0x400, 0, 1})); // 1024 is still searched

// The depth alone does not make a match: a mode's colour masks must have the sizes of the depth.
TEST(ModeSearchMasks, SixteenBitsRefuseAModeReporting555) {
    machine::Profile profile;
    profile.name = "masks";
    profile.modes = {
        {0x110, 800, 600, 16, 6, 0, 5, 5, 5}, // says 16 bits, reports 5/5/5
        {0x111, 800, 600, 16, 6, 0},          // 5/6/5
        {0x112, 800, 600, 15, 6, 0, 5, 6, 5}, // says 15 bits, reports 5/6/5
        {0x113, 800, 600, 15, 6, 0},          // 5/5/5
        {0x114, 800, 600, 32, 6, 0, 8, 8, 6}, // a blue mask too narrow
        {0x115, 800, 600, 32, 6, 0},
    };
    const struct {
        int16_t bits;
        uint16_t mode;
    } cases[] = {{16, 0x111}, {15, 0x113}, {32, 0x115}};
    for (const auto& c : cases) {
        Rig rig(profile);
        video::SetResolution(800, 600, c.bits);
        EXPECT_EQ(rig.adapter().currentMode(), c.mode) << c.bits;
        EXPECT_TRUE(rig.printed().empty());
    }
}

TEST(ModeSearchDefaultTable, FifteenAndSixteenBitsPickTheirOwnMasks) {
    struct Case {
        int16_t bits;
        uint8_t red, green, blue;
    };
    for (const Case c : {Case{15, 5, 5, 5}, Case{16, 5, 6, 5}, Case{24, 8, 8, 8}, Case{32, 8, 8, 8}}) {
        SCOPED_TRACE(c.bits);
        Rig rig;
        video::SetResolution(640, 480, c.bits);
        const ModeSpec* mode = rig.adapter().findMode(rig.adapter().currentMode());
        ASSERT_NE(mode, nullptr);
        EXPECT_EQ(mode->bitsPerPixel, c.bits);
        // What the BIOS reports for the chosen mode, read back into the library's modeInfo.
        EXPECT_EQ(platform::PeekByte(gfx::lib.modeInfo.segment, uint16_t(gfx::lib.modeInfo.offset + 31)),
                  c.red);
        EXPECT_EQ(platform::PeekByte(gfx::lib.modeInfo.segment, uint16_t(gfx::lib.modeInfo.offset + 33)),
                  c.green);
        EXPECT_EQ(platform::PeekByte(gfx::lib.modeInfo.segment, uint16_t(gfx::lib.modeInfo.offset + 35)),
                  c.blue);
        // No lower number has the same geometry and depth.
        for (const ModeSpec& other : rig.adapter().modes()) {
            if (other.width == 640 && other.height == 480 && other.bitsPerPixel == c.bits) {
                EXPECT_GE(other.number, mode->number);
            }
        }
    }
}

TEST(ModeSearchDefaultTable, VesaModeIsPreferredToModeNineteen) {
    Rig rig;
    video::SetResolution(320, 200, 8);
    const uint16_t mode = rig.adapter().currentMode();
    EXPECT_GE(mode, 0x100);
    EXPECT_EQ(rig.adapter().layout().kind, machine::ScreenKind::Indexed8);
    EXPECT_EQ(gfx::lib.surfaceWidth, 320);
}

struct FailureCase {
    int16_t width, height, bits;
    int16_t pixelFormatAfter; // the format is chosen before the search
};

class ModeNotFound : public testing::TestWithParam<FailureCase> {};

TEST_P(ModeNotFound, PrintsTheMessageInTextModeWithoutWaiting) {
    const FailureCase c = GetParam();
    Rig rig(TailoredProfile());
    video::SelectPixelFormat(15); // a previous choice, kept by an unknown depth
    bool waited = false;
    rig.machine->onPoll = [&](machine::Poll poll) { waited = waited || poll == machine::Poll::WaitKey; };
    const auto queriesBefore = rig.statistics().vbe[0x01];

    EXPECT_EQ(ExitCodeOf([&] { video::SetResolution(c.width, c.height, c.bits); }),
              platform::FATAL_EXIT_CODE);
    EXPECT_EQ(rig.printed(), std::vector<std::string>{"VESA: Mode not found"});
    EXPECT_TRUE(rig.textScreenShows("VESA: Mode not found"));
    rig.expectTextMode80x25();
    EXPECT_FALSE(waited);
    EXPECT_EQ(rig.statistics().vbe[0x01] - queriesBefore, 769u); // every number from 256 to 1024
    EXPECT_EQ(rig.statistics().vbe[0x02], 0u);                   // no mode was set
    EXPECT_EQ(video::CurrentPixelFormat(), c.pixelFormatAfter);
}

INSTANTIATE_TEST_SUITE_P(TailoredTable, ModeNotFound,
                         testing::Values(FailureCase{320, 200, 16, 2},  // no masks; no fallback above 8 bits
                                         FailureCase{320, 200, 15, 1},  //
                                         FailureCase{320, 200, 32, 3},  //
                                         FailureCase{640, 480, 12, 1},  // unknown depth keeps the format
                                         FailureCase{1024, 768, 8, 0},  // only at 401h, beyond the search
                                         FailureCase{800, 600, 4, 1})); // 4 bits is listed but never set

TEST(NoVesaBios, SetResolutionAndDescribeWaitForAKeyInTextMode) {
    for (int operation = 0; operation < 2; ++operation) {
        SCOPED_TRACE(operation);
        Rig rig(TestMachine::Named("vga-only"));
        int waits = 0;
        rig.machine->onPoll = [&](machine::Poll poll) {
            if (poll != machine::Poll::WaitKey) return;
            ++waits;
            rig.machine->keyboard().push(' ', 0x39);
        };
        const int code = ExitCodeOf([&] {
            if (operation == 0)
                video::SetResolution(640, 480, 8);
            else
                video::DescribeVesaMode(0);
        });
        EXPECT_EQ(code, platform::FATAL_EXIT_CODE);
        EXPECT_EQ(rig.printed(), std::vector<std::string>{"VESA not supported"});
        EXPECT_TRUE(rig.textScreenShows("VESA not supported"));
        EXPECT_EQ(waits, 1);
        EXPECT_TRUE(rig.machine->keyboard().empty()); // the key was taken
        rig.expectTextMode80x25();
        EXPECT_EQ(rig.statistics().vbe[0x01], 0u); // no mode was queried
    }
}

// A search buffer that starts or stays dirty would find a mode the BIOS never described.
TEST(ModeSearchBuffer, StartsZeroedEvenOverStaleHeapBytes) {
    machine::Profile profile;
    profile.modes = {{0x110, 640, 480, 8, 4, 0}}; // nothing at 100h, the first number queried
    Rig rig(profile);
    // Leave a block in the heap that reads as a 640 x 480 x 8 packed-pixel mode, and free it.
    const uint16_t stale = platform::AllocateParagraphs(16);
    platform::FillFar(stale, 0, 0, 256);
    platform::PokeWord(stale, 18, 640);
    platform::PokeWord(stale, 20, 480);
    platform::PokeByte(stale, 25, 8);
    platform::PokeByte(stale, 27, 4);
    platform::FreeParagraphs(stale);
    ASSERT_EQ(platform::AllocateParagraphs(16), stale) << "the heap no longer reuses a freed block";
    platform::FreeParagraphs(stale);

    video::SetResolution(640, 480, 8);
    EXPECT_EQ(rig.adapter().currentMode(), 0x110);
}

TEST(DescribeVesaMode, ListsUsableModesInNumberOrder) {
    Rig rig(TailoredProfile());
    const std::vector<std::string> expected = {
        "320x200 8 Bits (100h)",  "640x480 8 Bits (101h)",  "640x480 16 Bits (102h)",
        "640x480 8 Bits (104h)",  "640x480 8 Bits (105h)",  "640x480 15 Bits (106h)",
        "640x480 16 Bits (107h)", "640x480 24 Bits (108h)", "640x480 32 Bits (109h)",
        "320x200 16 Bits (10Ah)", "800x600 4 Bits (10Bh)",  "800x600 8 Bits (400h)",
    };
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(video::DescribeVesaMode(int16_t(i)), expected[i]) << i;
    for (int16_t beyond :
         {int16_t(expected.size()), int16_t(expected.size() + 1), int16_t(-1), int16_t(32767)})
        EXPECT_EQ(video::DescribeVesaMode(beyond), "") << beyond;
    EXPECT_TRUE(rig.printed().empty());
}

TEST(DescribeVesaMode, DefaultTableStandardNumbers) {
    Rig rig;
    std::vector<std::string> lines;
    for (int16_t i = 0;; ++i) {
        std::string line = video::DescribeVesaMode(i);
        if (line.empty()) break;
        lines.push_back(line);
    }
    EXPECT_EQ(lines.size(), rig.adapter().modes().size()); // every mode of the table has a usable depth
    auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("640x480 8 Bits (101h)"));
    EXPECT_TRUE(has("640x480 16 Bits (111h)"));
}

TEST(SelectPixelFormat, DepthTable) {
    struct Case {
        int16_t bits, code;
        uint16_t bytesPerPixel;
        uint8_t pixelShift;
    };
    Rig rig;
    for (const Case c :
         {Case{8, 0, 1, 0}, Case{15, 1, 2, 1}, Case{16, 2, 2, 1}, Case{24, 4, 3, 1}, Case{32, 3, 4, 2}}) {
        video::SelectPixelFormat(c.bits);
        EXPECT_EQ(video::CurrentPixelFormat(), c.code) << c.bits;
        EXPECT_EQ(gfx::lib.bytesPerPixel, c.bytesPerPixel) << c.bits;
        EXPECT_EQ(gfx::lib.pixelShift, c.pixelShift) << c.bits;
    }
    for (int16_t bits : {0, 4, 12, 31, 255, -8}) {
        video::SelectPixelFormat(bits);
        EXPECT_EQ(video::CurrentPixelFormat(), 3) << bits;
        EXPECT_EQ(gfx::lib.bytesPerPixel, 4) << bits;
    }
}

TEST(Presets, GeometryAndFont) {
    struct Case {
        void (*preset)(int16_t);
        uint16_t width, height, charHeight;
    };
    const Case cases[] = {
        {video::Set320x200, 320, 200, 8},      {video::Set320x240, 320, 240, 8},
        {video::Set320x400, 320, 400, 8},      {video::Set320x480, 320, 480, 16},
        {video::Set400x300, 400, 300, 16},     {video::Set512x384, 512, 384, 16},
        {video::Set640x350, 640, 350, 16},     {video::Set640x400, 640, 400, 16},
        {video::Set640x480, 640, 480, 16},     {video::Set720x480, 720, 480, 16},
        {video::Set720x576, 720, 576, 16},     {video::Set800x600, 800, 600, 16},
        {video::Set1024x768, 1024, 768, 16},   {video::Set1152x864, 1152, 864, 16},
        {video::Set1280x960, 1280, 960, 16},   {video::Set1280x1024, 1280, 1024, 16},
        {video::Set1600x1200, 1600, 1200, 16}, {video::Set1920x1080, 1920, 1080, 16},
        {video::Set1920x1200, 1920, 1200, 16}, {video::Set1920x1440, 1920, 1440, 16},
        {video::Set2048x1536, 2048, 1536, 16},
    };
    Rig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        c.preset(8);
        const ModeSpec* mode = rig.adapter().findMode(rig.adapter().currentMode());
        ASSERT_NE(mode, nullptr);
        EXPECT_EQ(mode->width, c.width);
        EXPECT_EQ(mode->height, c.height);
        EXPECT_EQ(mode->bitsPerPixel, 8);
        EXPECT_EQ(gfx::lib.surfaceWidth, c.width);
        EXPECT_EQ(gfx::lib.surfaceHeight, c.height);
        EXPECT_EQ(gfx::lib.charHeight, c.charHeight);
        EXPECT_EQ(gfx::lib.charWidth, 8);
    }
}

TEST(RestoreTextMode, EndsIn80x25AndStopsTheEventHandler) {
    Rig rig;
    video::Set640x480(8);
    rig.machine->mouse().moveTo(100, 60);
    ASSERT_EQ(gfx::lib.mouseEventX, 100); // the handler runs while in graphics
    ASSERT_EQ(gfx::lib.mouseEventY, 60);

    video::RestoreTextMode();
    rig.expectTextMode80x25();
    rig.machine->mouse().moveTo(200, 120);
    rig.machine->mouse().setButtons(1);
    EXPECT_EQ(gfx::lib.mouseEventX, 100);
    EXPECT_EQ(gfx::lib.mouseEventY, 60);
    EXPECT_EQ(gfx::lib.mouseEventButtons, 0);
}

} // namespace
