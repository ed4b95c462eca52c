// Every primitive of the graphics library draws the same pixels into an EmsScreen as onto the
// visible screen, at every depth.
#include <functional>

#include "gfx/lines.h"
#include "gfx/text.h"
#include "images/ems_screen.h"
#include "images/image_blocks.h"
#include "tests/ems/ems_test_support.h"

namespace {

using emstest::EmsTest;

// Draws each entry of a table of drawing calls twice, once onto the visible screen and once into
// an EMS handle registered as the target, and requires both frames to match byte for byte. A
// Primitive pairs a name for failure messages with a closure, and Primitives builds the table from
// the far buffers that MakeInputs fills. For each entry the test boots a machine and sets the mode
// before making the inputs, since their layout follows the bytes per pixel of that mode.
struct Primitive {
    const char* name;
    std::function<void()> draw;
};

// Far buffers the primitives read; set up once per machine, before either target is drawn.
struct Inputs {
    platform::FarAddress text;
    platform::FarAddress block; // 100 x 60 image block, every fifth pixel 0
    platform::FarAddress row;   // 700 pixels
};

// SetMode must have run first, because sizes and offsets come from gfx::lib.bytesPerPixel. The
// generator has a fixed seed, so each run gets the same pixels.
Inputs MakeInputs() {
    Inputs in;
    const char message[] = "EMS \x01\xDB g|";
    in.text.segment = platform::AllocateParagraphs(2);
    platform::WriteFar(in.text.segment, 0, message, sizeof message);

    const uint16_t bpp = gfx::lib.bytesPerPixel;
    std::mt19937 random(17);
    uint32_t pixels = 100 * 60;
    // The block is a 4-byte header, last column 99 and last row 59, followed by packed pixels: at
    // 4 bytes a pixel that is 24004 bytes, or 1501 paragraphs.
    in.block.segment = platform::AllocateParagraphs(uint16_t((4 + pixels * bpp) / 16 + 1));
    platform::PokeWord(in.block.segment, 0, 99);
    platform::PokeWord(in.block.segment, 2, 59);
    for (uint32_t i = 0; i < pixels; ++i) {
        for (uint16_t b = 0; b < bpp; ++b) {
            // The | 1 keeps the other pixels nonzero, so only every fifth one matches transparent
            // colour 0. As 100 is a multiple of 5, these line up in columns 0, 5, 10 and so on.
            uint8_t value = i % 5 == 0 ? 0 : uint8_t(random() | 1);
            platform::PokeByte(in.block.segment, uint16_t(4 + i * bpp + b), value);
        }
    }
    in.row.segment = platform::AllocateParagraphs(uint16_t(700 * 4 / 16 + 1));
    for (uint32_t i = 0; i < 700u * bpp; ++i) {
        platform::PokeByte(in.row.segment, uint16_t(i), uint8_t(random() | 0x10));
    }
    return in;
}

std::vector<Primitive> Primitives(const Inputs& in) {
    const int32_t colour = 0x00C3A5F7; // at 15/16 bits packed with its channel bits cut
    return {
        {"SetPixel",
         [=] {
             const int16_t points[][2] = {{0, 0},  {639, 479}, {383, 102}, {384, 102}, {639, 102},
                                          {-1, 5}, {640, 5},   {5, 480},   {321, 204}, {21, 409}};
             for (auto& p : points) gfx::SetPixel(p[0], p[1], colour);
         }},
        {"DrawLine",
         [=] {
             gfx::DrawLine(-20, -10, 660, 490, colour, gfx::SOLID_LINE);
             gfx::DrawLine(600, 0, 30, 479, colour, 0xF0F0);
             gfx::DrawLine(320, -5, 330, 500, colour, 0x1234);
         }},
        {"FillBox", [=] { gfx::FillBox(630, 110, 10, 95, colour); }},
        {"DrawBox", [=] { gfx::DrawBox(5, 5, 634, 474, colour); }},
        {"FillSpan",
         [=] {
             // At 8 bits the first 64 KB block ends at byte 65536, which is row 102, column 256;
             // later blocks end inside rows 204, 307 and 409.
             for (int16_t y : {0, 102, 204, 307, 409, 479}) gfx::FillSpan(y, -10, 700, colour);
         }},
        {"DrawText",
         [=] {
             gfx::SelectFont(gfx::FONT_8X16);
             gfx::DrawText(300, 95, in.text, colour, 0x10);
             gfx::DrawText(380, 17, in.text, colour, -1); // cells across the end of page 0
             gfx::SelectFont(gfx::FONT_8X8);
             gfx::DrawText(-4, 470, in.text, colour, -1);
         }},
        {"ImagePut",
         [=] {
             images::SetTransparentColour(-1);
             images::ImagePut(560, 80, in.block.offset, in.block.segment);
             images::SetTransparentColour(0);
             images::ImagePut(-30, 300, in.block.offset, in.block.segment);
             images::SetTransparentColour(-1);
         }},
        {"PutPixelRow",
         [=] {
             images::PutPixelRow(102, -30, 669, in.row.offset, in.row.segment);
             images::PutPixelRow(409, 639, 100, in.row.offset, in.row.segment);
         }},
    };
}

class EmsScreenDraw : public EmsTest, public ::testing::WithParamInterface<int> {};

TEST_P(EmsScreenDraw, PrimitivesDrawTheSamePixelsIntoTheVirtualScreen) {
    const int bits = GetParam();
    // The table is built from empty Inputs just to count it; no closure runs, so the null
    // addresses are not read.
    const size_t count = Primitives(Inputs{}).size();
    for (size_t p = 0; p < count; ++p) {
        Boot(machine::Profile{});
        SetMode(bits);
        Inputs inputs = MakeInputs();
        Primitive primitive = Primitives(inputs)[p];
        SCOPED_TRACE(primitive.name);
        const uint32_t rowBytes = 640u * gfx::lib.bytesPerPixel;

        primitive.draw();
        std::vector<uint8_t> screen;
        for (int y = 0; y < 480; ++y) {
            auto row = ScreenBytes(0, y, 640);
            screen.insert(screen.end(), row.begin(), row.end());
        }
        // A primitive that drew nothing on either target would pass the comparison below, so some
        // byte must be nonzero.
        ASSERT_GT(std::count_if(screen.begin(), screen.end(), [](uint8_t b) { return b != 0; }), 0);

        int16_t handle = RawAllocate(uint16_t(480 * rowBytes / 16384 + 1));
        images::RegisterEmsScreen(handle, 639, 479, 0);
        // The whole frame is compared, so pixels the primitive leaves alone must agree too: the
        // handle and the screen have to start out with the same bytes.
        primitive.draw();
        gfx::SelectScreenPage(0);
        auto ems = HandleBytes(handle, 0, 480 * rowBytes);
        for (int y = 0; y < 480; ++y) {
            auto begin = size_t(y) * rowBytes;
            ASSERT_TRUE(
                std::equal(ems.begin() + begin, ems.begin() + begin + rowBytes, screen.begin() + begin))
                << "row " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, EmsScreenDraw, ::testing::Values(8, 15, 16, 24, 32),
                         [](const auto& info) { return std::to_string(info.param) + "bit"; });

} // namespace
