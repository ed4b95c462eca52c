// Pictures of the screen: text cells with the font and the 16 colours, every direct-colour depth,
// the display start, the palette, and PNG files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "host/screenshot.h"
#include "platform/platform.h"
#include "tests/support/test_machine.h"

namespace {

using platform::RegisterRecord;

// Leaves whatever the interrupt returns in a local record that is dropped, so these tests can
// issue requests but not read an answer or a status from one.
void Interrupt(uint8_t number, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    RegisterRecord r;
    r.ax = ax, r.bx = bx, r.cx = cx, r.dx = dx;
    platform::CallInterrupt(number, r, r);
}

// Offsets assume 80 columns of two bytes, character first and attribute after it: row 2, column 5
// lands at (2 * 80 + 5) * 2 = 330. A 40-column screen needs its own arithmetic.
void PutCell(int row, int column, uint8_t character, uint8_t attribute) {
    uint16_t at = uint16_t((row * 80 + column) * 2);
    platform::PokeByte(0xB800, at, character);
    platform::PokeByte(0xB800, uint16_t(at + 1), attribute);
}

// The standard text colours (EGA/VGA), as 8-bit RGB.
constexpr uint32_t BLACK = 0x000000, BLUE = 0x0000AA, LIGHT_GREY = 0xAAAAAA, YELLOW = 0xFFFF55;

// Expected pixels are computed from the machine's own font rather than a stored picture, so the
// test holds for whichever glyphs that font contains. 720 x 400 is 80 columns of 9 pixels by 25
// rows of 16.
TEST(TextScreen, ACellIsTheGlyphInItsColoursWithANinthColumn) {
    TestMachine pc;
    PutCell(2, 5, 'A', 0x1E);  // yellow on blue
    PutCell(3, 0, 0xC4, 0x07); // a line-drawing character: the 9th column repeats the 8th
    PutCell(0, 79, 'x', 0x9E); // blink bit: shown steadily on a dark background
    std::span<const uint8_t> font = pc->video().font(16);
    ASSERT_EQ(font.size(), 256u * 16);
    host::Screenshot shot = host::CaptureScreen(*pc);
    ASSERT_FALSE(shot.indexed);
    ASSERT_EQ(shot.width, 720);
    ASSERT_EQ(shot.height, 400);
    struct Cell {
        int row, column;
        uint8_t character;
        uint32_t foreground, background;
        bool copiesEighth;
    };
    // The last cell is never written; it checks that a fresh screen holds blanks in light grey on
    // black. For 0x9E the top bit is dropped from the background, leaving 1, blue, under
    // foreground 14, yellow.
    const Cell cells[] = {{2, 5, 'A', YELLOW, BLUE, false},
                          {3, 0, 0xC4, LIGHT_GREY, BLACK, true},
                          {0, 79, 'x', YELLOW, BLUE, false},
                          {10, 40, ' ', LIGHT_GREY, BLACK, false}};
    for (const Cell& c : cells) {
        // Counts glyph pixels, because an all-zero font would match a plain background everywhere
        // and let the colour checks pass.
        int lit = 0;
        for (int y = 0; y < 16; ++y) {
            uint8_t bits = font[size_t(c.character) * 16 + size_t(y)];
            for (int x = 0; x < 9; ++x) {
                // The font has only 8 bits a row, so x = 8 has no bit of its own: it takes bit 0,
                // the 8th pixel, for the line-drawing character and is background otherwise.
                bool on = x < 8 ? (bits & (0x80 >> x)) != 0 : c.copiesEighth && (bits & 1);
                lit += on;
                ASSERT_EQ(shot.rgb(c.column * 9 + x, c.row * 16 + y), on ? c.foreground : c.background)
                    << "character " << int(c.character) << " at cell pixel " << x << "," << y;
            }
        }
        if (c.character != ' ') {
            EXPECT_GT(lit, 8) << "the font has no glyph for " << int(c.character);
        }
    }
}

// 40 columns of 18 pixels give the same 720 width as 80 columns of 9. Column 39 is the last one,
// covering x = 702 to 719, so a wrong cell width would misplace it.
TEST(TextScreen, FortyColumnCellsAreTwiceAsWide) {
    TestMachine pc;
    Interrupt(0x10, 0x0001);
    platform::PokeByte(0xB800, 2 * 39, 'W'); // row 0, column 39
    platform::PokeByte(0xB800, 2 * 39 + 1, 0x1E);
    host::Screenshot shot = host::CaptureScreen(*pc);
    ASSERT_EQ(shot.width, 720);
    ASSERT_EQ(shot.height, 400);
    std::span<const uint8_t> font = pc->video().font(16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 18; ++x) {
            // Each font bit covers two pixels, hence x / 2: x = 6 and 7 both test bit 0x10. Pixels
            // 16 and 17 are the doubled 9th column, background for a letter.
            bool on = x < 16 && (font['W' * 16 + y] & (0x80 >> (x / 2)));
            ASSERT_EQ(shot.rgb(39 * 18 + x, y), on ? YELLOW : BLUE) << x << "," << y;
        }
}

// The cell is written before the switch to mode 13h and must still be there afterwards.
// CaptureTextScreen is called instead of CaptureScreen because the current mode is now a graphics
// one.
TEST(TextScreen, ATextScreenIsShownAfterAGraphicsModeToo) {
    TestMachine pc;
    PutCell(0, 0, 'M', 0x07);
    Interrupt(0x10, 0x0013);
    host::Screenshot text = host::CaptureTextScreen(*pc);
    ASSERT_EQ(text.width, 720);
    std::span<const uint8_t> font = pc->video().font(16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(text.rgb(x, y), (font['M' * 16 + y] & (0x80 >> x)) ? LIGHT_GREY : BLACK);
}

// Pixel bytes are in memory order, low byte first, while the expected colours read 0xRRGGBB.
struct DirectCase {
    uint16_t mode;
    int bytesPerPixel;
    std::vector<uint8_t> pixel0, pixel1, pixel2;
    uint32_t rgb0, rgb1, rgb2;
};

TEST(GraphicsScreen, DirectColourPixelsBecomeRgb) {
    // Narrow channels are scaled to the full 8 bits and rounded. In 5:6:5, 0x8410 holds 16, 32,
    // 16: 16 * 255 / 31 gives 0x84 and 32 * 255 / 63 gives 0x82. The fourth byte of a 32-bit pixel
    // must not affect the colour, as its third pixel shows.
    const DirectCase cases[] = {
        {0x110, 2, {0x00, 0x7C}, {0xE0, 0x03}, {0x10, 0x42}, 0xFF0000, 0x00FF00, 0x848484},       // 1:5:5:5
        {0x111, 2, {0x00, 0xF8}, {0xE0, 0x07}, {0x10, 0x84}, 0xFF0000, 0x00FF00, 0x848284},       // 5:6:5
        {0x112, 3, {0x11, 0x22, 0x33}, {0xFF, 0, 0}, {0, 0, 0x80}, 0x332211, 0x0000FF, 0x800000}, // B, G, R
        {0x164, 4, {0x44, 0x55, 0x66, 0x77}, {0, 0xFF, 0, 0}, {0, 0, 0, 0xFF}, 0x665544, 0x00FF00, 0x000000},
    };
    for (const DirectCase& c : cases) {
        TestMachine pc;
        Interrupt(0x10, 0x4F02, c.mode);
        // Pixels (0,0), (1,0) and (3,2); the write window starts at bank 0 after the mode set.
        auto put = [&](int x, int y, const std::vector<uint8_t>& bytes) {
            // The furthest write, pixel (3,2) at 4 bytes each, starts at (2 * 640 + 3) * 4 = 5132,
            // well inside the first 64 KB, so no bank switch is needed.
            platform::WriteFar(0xA000, uint16_t((y * 640 + x) * c.bytesPerPixel), bytes.data(),
                               uint32_t(bytes.size()));
        };
        put(0, 0, c.pixel0);
        put(1, 0, c.pixel1);
        put(3, 2, c.pixel2);
        host::Screenshot shot = host::CaptureScreen(*pc);
        ASSERT_FALSE(shot.indexed) << std::hex << c.mode;
        ASSERT_EQ(shot.width, 640);
        ASSERT_EQ(shot.height, 480);
        EXPECT_EQ(shot.rgb(0, 0), c.rgb0) << std::hex << c.mode;
        EXPECT_EQ(shot.rgb(1, 0), c.rgb1) << std::hex << c.mode;
        EXPECT_EQ(shot.rgb(3, 2), c.rgb2) << std::hex << c.mode;
        // The untouched neighbours must stay black; a wrong pixel size or line length would tend
        // to move colour into them.
        EXPECT_EQ(shot.rgb(2, 0), 0u) << std::hex << c.mode;
        EXPECT_EQ(shot.rgb(3, 1), 0u) << std::hex << c.mode;
    }
}

TEST(GraphicsScreen, EightBitScreensKeepIndicesAndTheDacPalette) {
    TestMachine pc;
    Interrupt(0x10, 0x4F02, 0x101);
    // This call takes red in DH, green in CH and blue in CL, so the three values are split over
    // two registers.
    Interrupt(0x10, 0x1010, 200, uint16_t(32 << 8 | 1), uint16_t(63 << 8)); // R 63, G 32, B 1
    platform::PokeByte(0xA000, 5, 200);
    host::Screenshot shot = host::CaptureScreen(*pc);
    ASSERT_TRUE(shot.indexed);
    EXPECT_EQ(shot.index(5, 0), 200);
    EXPECT_EQ(shot.index(4, 0), 0);
    // 6-bit DAC values scaled to 8 bits as v * 255 / 63, rounded.
    EXPECT_EQ(shot.palette[200 * 3], 255);
    // 32 * 255 / 63 is 129.5, which rounds up to 130; truncation would give 129.
    EXPECT_EQ(shot.palette[200 * 3 + 1], 130);
    EXPECT_EQ(shot.palette[200 * 3 + 2], 4);
    // Default palette entry 1 is the EGA blue, 0, 0, 42.
    EXPECT_EQ(shot.palette[3], 0);
    EXPECT_EQ(shot.palette[4], 0);
    EXPECT_EQ(shot.palette[5], 170);
}

TEST(GraphicsScreen, TheShownAreaStartsAtTheDisplayStart) {
    TestMachine pc;
    Interrupt(0x10, 0x4F02, 0x101);
    platform::FillFar(0xA000, 0, 9, 640);         // line 0
    platform::FillFar(0xA000, 10 * 640, 7, 640);  // line 10
    platform::PokeByte(0xA000, 11 * 640 + 3, 33); // line 11, pixel 3
    Interrupt(0x10, 0x4F07, 0x0000, 0, 10);       // first shown line 10
    host::Screenshot shot = host::CaptureScreen(*pc);
    EXPECT_EQ(shot.index(0, 0), 7);
    EXPECT_EQ(shot.index(639, 0), 7);
    EXPECT_EQ(shot.index(3, 1), 33);
    EXPECT_EQ(shot.index(0, 2), 0);
    Interrupt(0x10, 0x4F07, 0x0000, 3, 11); // first shown pixel: line 11, pixel 3
    shot = host::CaptureScreen(*pc);
    EXPECT_EQ(shot.index(0, 0), 33);
    EXPECT_EQ(shot.index(1, 0), 0);
}

class PngFiles : public testing::Test {
  protected:
    // mkdtemp replaces the X's in place, so the pattern must be a writable string, and the path is
    // built from it only after the call.
    std::filesystem::path directory = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "dosdesk-png-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary directory");
        return std::filesystem::path(pattern);
    }();
    ~PngFiles() override { std::filesystem::remove_all(directory); }

    // Byte 25 follows the 8-byte signature, the chunk length and type (8), width and height (8)
    // and the bit depth (1). A missing or shorter file gives -1, which matches no colour type.
    static int ColourType(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        return bytes.size() > 25 ? bytes[25] : -1; // IHDR colour type
    }
};

TEST_F(PngFiles, IndexedAndRgbPicturesSurviveTheRoundTrip) {
    host::Screenshot indexed;
    indexed.width = 3, indexed.height = 2, indexed.indexed = true;
    indexed.pixels = {0, 1, 255, 7, 7, 128};
    // The multiples of 7 wrap at 256, giving neighbouring palette bytes different values, so
    // swapped channels or shifted entries show up.
    for (size_t i = 0; i < indexed.palette.size(); ++i) indexed.palette[i] = uint8_t(i * 7);
    host::Screenshot rgb;
    rgb.width = 2, rgb.height = 2;
    rgb.pixels = {1, 2, 3, 4, 5, 6, 250, 251, 252, 0, 128, 255};
    host::WritePng(indexed, directory / "indexed.png");
    host::WritePng(rgb, directory / "rgb.png");
    EXPECT_EQ(ColourType(directory / "indexed.png"), 3); // palette
    EXPECT_EQ(ColourType(directory / "rgb.png"), 2);     // truecolour
    EXPECT_EQ(host::ReadPng(directory / "indexed.png"), indexed);
    EXPECT_EQ(host::ReadPng(directory / "rgb.png"), rgb);
    // Pixel (2,0) has index 255, so its colour comes from palette bytes 765 to 767: 235, 242 and
    // 249 after wrapping.
    EXPECT_EQ(indexed.toRgb().rgb(2, 0), uint32_t(255 * 3 * 7 % 256) << 16 |
                                             uint32_t((255 * 3 + 1) * 7 % 256) << 8 |
                                             uint32_t((255 * 3 + 2) * 7 % 256));
}

TEST_F(PngFiles, FailuresAreReported) {
    host::Screenshot shot;
    shot.width = 1, shot.height = 1, shot.pixels = {1, 2, 3};
    // The picture is still valid here, so the missing directory is the only reason to fail.
    EXPECT_THROW(host::WritePng(shot, directory / "missing" / "a.png"), std::runtime_error);
    // Two bytes remain where a 1 x 1 RGB picture needs three.
    shot.pixels.pop_back();
    EXPECT_THROW(host::WritePng(shot, directory / "short.png"), std::runtime_error);
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // ReadPng opens the file.
    std::ofstream(directory / "not.png") << "not a png";
    EXPECT_THROW(host::ReadPng(directory / "not.png"), std::runtime_error);
    EXPECT_THROW(host::ReadPng(directory / "absent.png"), std::runtime_error);
}

} // namespace
