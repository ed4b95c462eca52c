// ROM fonts found by content in the vgabios image, and the default DAC palette.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/fonts.h"
#include "machine/palette.h"
#include "platform/platform.h"
#include "tests/support/test_machine.h"

namespace {

// Checks the fonts and default colours against three sources: fixed expected values, the font file
// on disk, and what Interrupt 10h hands to a program. FontFile supplies the raw file bytes, and is
// empty if the file cannot be opened, which makes the search for a table in it fail. The loader is
// also tried on an image built from the real tables and on bad files, and the palette tests
// compare sampled entries and the sixteen EGA colours.
std::vector<uint8_t> FontFile() {
    std::ifstream in(machine::DEFAULT_FONT_FILE, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RomFonts, GlyphAOfEachTableIsTheFilesAndInt10PointsAtIt) {
    TestMachine m;
    // 'A' as the vgabios image draws it at each height.
    struct Case {
        uint8_t bh;
        int height;
        std::vector<uint8_t> glyph;
    };
    const Case cases[] = {
        {0x03, 8, {0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x00}},
        {0x02, 14, {0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00}},
        {0x06,
         16,
         {0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00}},
    };
    auto file = FontFile();
    for (const auto& c : cases) {
        platform::RegisterRecord r;
        r.ax = 0x1130;
        // BH selects the table, and the call returns its address in ES:BP.
        r.bx = uint16_t(c.bh << 8);
        platform::CallInterrupt(0x10, r, r);
        std::vector<uint8_t> rom(size_t(c.height));
        // Glyphs are stored in character order, one byte per row, so 'A' (65) starts at 65 x 16 =
        // 1040 in the 8x16 table.
        platform::ReadFar(r.es, uint16_t(r.bp + 'A' * c.height), rom.data(), uint32_t(c.height));
        EXPECT_EQ(rom, c.glyph) << c.height;
        // The whole table is a run of the file.
        auto table = m->video().font(c.height);
        ASSERT_EQ(table.size(), 256u * size_t(c.height));
        EXPECT_NE(std::search(file.begin(), file.end(), table.begin(), table.end()), file.end()) << c.height;
    }
}

TEST(RomFonts, FoundByContentAtAnyOffset) {
    machine::RomFonts real = machine::LoadRomFonts();
    // A made-up image: the tables in another order at odd offsets, with noise between them.
    std::vector<uint8_t> image(20000, 0x5A);
    // The tables take 4096, 2048 and 3584 bytes, so they occupy 3 to 4098, 7001 to 9048 and 11111
    // to 14694 without touching each other.
    std::copy(real.font16.begin(), real.font16.end(), image.begin() + 3);
    std::copy(real.font8.begin(), real.font8.end(), image.begin() + 7001);
    std::copy(real.font14.begin(), real.font14.end(), image.begin() + 11111);
    machine::RomFonts found;
    ASSERT_TRUE(machine::FindRomFonts(image, found));
    EXPECT_EQ(found.font8, real.font8);
    EXPECT_EQ(found.font14, real.font14);
    EXPECT_EQ(found.font16, real.font16);
    // Without the 8x14 table the image is not a font ROM.
    std::fill(image.begin() + 11111, image.begin() + 11111 + 3584, 0x5A);
    EXPECT_FALSE(machine::FindRomFonts(image, found));
}

TEST(RomFonts, MissingOrUnrecognisedFileStopsWithOneLineNamingThePackage) {
    TestMachine m; // for its directory
    // Only std::runtime_error is caught; another exception type would leave the lambda and fail
    // the test.
    auto expectMessage = [](const std::filesystem::path& file) {
        try {
            machine::LoadRomFonts(file);
            ADD_FAILURE() << "no error for " << file;
        } catch (const std::runtime_error& error) {
            std::string message = error.what();
            EXPECT_NE(message.find("vgabios"), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    };
    expectMessage(m.drive / "missing.bin");
    // The temporary stream is closed at the end of this statement, so the data is on disk before
    // the loader opens it. At 40000 bytes the file has room for the 9728 bytes of tables, but
    // holds none.
    std::ofstream(m.drive / "garbage.bin") << std::string(40000, 'x');
    expectMessage(m.drive / "garbage.bin");
}

TEST(DefaultPalette, EntriesAndStructure) {
    const auto& p = machine::DefaultPalette();
    struct Case {
        int index;
        uint8_t r, g, b;
    };
    // The samples follow the table's blocks: 16 EGA colours, 16 greys, then colour runs whose
    // brightest component is 63 from 32, 28 from 104 and 16 from 176, and black from 248.
    const Case cases[] = {
        {0, 0, 0, 0},     {1, 0, 0, 42},     {6, 42, 21, 0},    {7, 42, 42, 42},   {8, 21, 21, 21},
        {15, 63, 63, 63}, {16, 0, 0, 0},     {23, 24, 24, 24},  {31, 63, 63, 63},  {32, 0, 0, 63},
        {36, 63, 0, 63},  {40, 63, 0, 0},    {55, 0, 16, 63},   {56, 31, 31, 63},  {80, 45, 45, 63},
        {104, 0, 0, 28},  {119, 7, 28, 0},   {130, 21, 14, 28}, {152, 20, 20, 28}, {176, 0, 0, 16},
        {200, 8, 8, 16},  {224, 11, 11, 16}, {247, 11, 12, 16}, {248, 0, 0, 0},    {255, 0, 0, 0}};
    for (auto c : cases) EXPECT_EQ(p[size_t(c.index)], (std::array<uint8_t, 3>{c.r, c.g, c.b})) << c.index;
    // DAC components have six bits, so 63 is the highest value.
    for (const auto& entry : p)
        for (uint8_t component : entry) EXPECT_LE(component, 63);
}

// Ties two routes to one colour together: number to attribute to DAC triple, and the direct
// palette entry. Colour 6 must be 42, 21, 0 by both.
TEST(EgaPalette, SixteenColoursMatchTheDefaultFirstSixteen) {
    const auto& attributes = machine::EgaAttributes();
    for (int c = 0; c < 16; ++c)
        EXPECT_EQ(machine::EgaColour(attributes[size_t(c)]), machine::DefaultPalette()[size_t(c)]) << c;
}

} // namespace
