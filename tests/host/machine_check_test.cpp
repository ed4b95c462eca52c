// The machine check program run headless: its picture, pixel for pixel, against the bar and grid
// geometry and the ROM font; byte-identical PNGs from two runs; what it reports on other machines.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "host/headless.h"
#include "tests/support/test_machine.h"

// The program itself, without its main.
#define main MachineCheckMain
#include "apps/machine_check.cpp"
#undef main

namespace {

// The picture the program promises: 640x480 in colour 0; colours 0..15 as 40-pixel bars from line
// 16 to 63; the 256 colours as 24x16 cells from (128, 96), row by row; one line of 8x16 ROM-font
// text in colour 15 at (8, 400) on a box of colour 1 reaching 4 pixels around it.
std::vector<uint8_t> ExpectedPicture(std::span<const uint8_t> font) {
    std::vector<uint8_t> picture(640 * 480, 0);
    auto box = [&](int x0, int y0, int x1, int y1, uint8_t colour) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) picture[size_t(y * 640 + x)] = colour;
    };
    for (int c = 0; c < 16; ++c) box(c * 40, 16, c * 40 + 39, 63, uint8_t(c));
    for (int i = 0; i < 256; ++i) {
        int x = 128 + (i % 16) * 24, y = 96 + (i / 16) * 16;
        box(x, y, x + 23, y + 15, uint8_t(i));
    }
    const std::string text = "Machine check: 640x480x8, banked window, ROM font 8x16";
    box(4, 396, 8 + int(text.size()) * 8 + 3, 419, 1);
    for (size_t i = 0; i < text.size(); ++i)
        for (int row = 0; row < 16; ++row)
            for (int column = 0; column < 8; ++column)
                if (font[size_t(uint8_t(text[i])) * 16 + size_t(row)] & (0x80 >> column))
                    picture[size_t((400 + row) * 640 + 8 + int(i) * 8 + column)] = 15;
    return picture;
}

class MachineCheckRun : public testing::Test {
  protected:
    std::filesystem::path directory = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "dosdesk-check-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary directory");
        return std::filesystem::path(pattern);
    }();
    ~MachineCheckRun() override { std::filesystem::remove_all(directory); }

    static std::vector<char> Bytes(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

void ExpectPicture(const host::Screenshot& shot, std::span<const uint8_t> font) {
    ASSERT_TRUE(shot.indexed);
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 480);
    std::vector<uint8_t> expected = ExpectedPicture(font);
    int wrong = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            if (shot.index(x, y) != expected[size_t(y * 640 + x)] && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(shot.index(x, y)) << ", expected "
                              << int(expected[size_t(y * 640 + x)]);
    EXPECT_EQ(wrong, 0);
    // The default palette: entry 4 is EGA red, 42, 0, 0.
    EXPECT_EQ(shot.rgb(4 * 40, 20), 0xAA0000u);
}

TEST_F(MachineCheckRun, ThePictureHasTheBarsTheGridAndTheText) {
    for (const char* profile : {"svga", "granularity-4k"}) {
        SCOPED_TRACE(profile);
        TestMachine pc(profile);
        host::HeadlessResult result = host::RunHeadless(*pc, "screenshot\n", MachineCheck);
        EXPECT_EQ(result.exitCode, 0);
        ASSERT_EQ(result.screenshots.size(), 1u);
        ExpectPicture(result.screenshots[0], pc->video().font(16));
        // It returned to text mode and said so.
        EXPECT_EQ(pc->video().layout().kind, machine::ScreenKind::Text);
        ASSERT_FALSE(result.printedLines.empty());
        EXPECT_EQ(result.printedLines.back(), "Machine check done.");
    }
}

TEST_F(MachineCheckRun, TheSameScriptGivesByteIdenticalPngsAndStatistics) {
    const std::string script = "screenshot " + (directory / "first.png").string() + "\nkey a\n";
    const std::string again = "screenshot " + (directory / "second.png").string() + "\nkey a\n";
    TestMachine one, two;
    host::HeadlessResult a = host::RunHeadless(*one, script, MachineCheck);
    host::HeadlessResult b = host::RunHeadless(*two, again, MachineCheck);
    std::vector<char> first = Bytes(directory / "first.png"), second = Bytes(directory / "second.png");
    ASSERT_GT(first.size(), 100u);
    EXPECT_EQ(first, second);
    // The file holds the same picture, indices and all.
    ExpectPicture(host::ReadPng(directory / "first.png"), one->video().font(16));
    EXPECT_EQ(a.statistics.int10, b.statistics.int10);
    EXPECT_EQ(a.statistics.vbe, b.statistics.vbe);
    EXPECT_EQ(a.statistics.int21, b.statistics.int21);
    EXPECT_EQ(a.statistics.int67, b.statistics.int67);
    EXPECT_EQ(a.statistics.bankSwitches, b.statistics.bankSwitches);
    EXPECT_GT(a.statistics.bankSwitches, 4u) << "the picture spans five 64 KB banks";
    EXPECT_EQ(a.printedLines, b.printedLines);
}

TEST_F(MachineCheckRun, ItReportsWhatEachMachineHas) {
    struct Case {
        const char* profile;
        int exitCode;
        const char* line; // a line it must print
    };
    const Case cases[] = {
        {"svga", 0, "EMS driver: LIM EMS 4.0, page frame E000h, 1024 pages in all, 1024 free (16384 KB)"},
        {"svga", 0, "Mouse driver: present, 3 buttons"},
        {"vga-only", 1, "Video BIOS: no VESA BIOS extensions (4F00h returned AX=4F00h)"},
        {"no-ems", 0, "EMS driver: none (no EMMXXXX0 device)"},
        {"no-mouse", 0, "Mouse driver: none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        TestMachine pc(c.profile);
        host::HeadlessResult result = host::RunHeadless(*pc, "", MachineCheck);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_NE(std::find(result.printedLines.begin(), result.printedLines.end(), c.line),
                  result.printedLines.end())
            << c.line;
    }
}

} // namespace
