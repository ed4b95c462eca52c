// Colour conversions, row conversions into each pixel format, the queries and the utilities.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gfx/conversions.h"
#include "gfx/queries.h"
#include "gfx/state.h"
#include "gfx/vesa.h"
#include "machine/timer.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

using gfx_test::FarBuffer;
using gfx_test::Screen;

// The conversions read only the depth of the current mode.
class Conversions : public ::testing::Test {
  protected:
    Screen screen;
    // The depth is changed by setting a real mode, so the conversions find it where they do in
    // normal use.
    void Depth(int bits) { screen.SetMode(640, 480, bits); }
};

TEST_F(Conversions, ChannelsAndPixelValues) {
    struct Case {
        int bits;
        int16_t r, g, b;
        uint32_t pixel;  // RgbToPixel
        int32_t reduced; // ReduceRgb
    };
    // At 15 bits each channel loses its low three bits: 0x12, 0x34, 0x56 become 2, 6, 0x0A, packed
    // as 0x08CA. At 16 bits green loses only two and becomes 0x0D, giving 0x11AA. At 8 bits the
    // low byte of blue is the pixel, though the reduced colour still carries red and green.
    const Case cases[] = {
        {8, 255, 255, 255, 255, 0xFFFFFF},
        {8, 1, 2, 0x1C3, 0xC3, 0x0102C3},
        {15, 255, 255, 255, 0x7FFF, 0x1F1F1F},
        {15, 0x12, 0x34, 0x56, 0x02 << 10 | 0x06 << 5 | 0x0A, 0x02060A},
        {16, 255, 255, 255, 0xFFFF, 0x1F3F1F},
        {16, 0x12, 0x34, 0x56, 0x02 << 11 | 0x0D << 5 | 0x0A, 0x020D0A},
        {16, 0x107, 0x203, 0x3FF, 0x00 << 11 | 0x00 << 5 | 0x1F, 0x00001F}, // only the low 8 bits count
        {24, 0x12, 0x34, 0x56, 0x123456, 0x123456},
        {32, 255, 0, 1, 0xFF0001, 0xFF0001},
    };
    for (const Case& c : cases) {
        Depth(c.bits);
        EXPECT_EQ(gfx::RgbToPixel(c.r, c.g, c.b), c.pixel)
            << c.bits << " bits " << c.r << "," << c.g << "," << c.b;
        // The reduced colour keeps one channel per byte, each already cut to the width of the
        // format, and is not yet packed into a pixel.
        EXPECT_EQ(gfx::ReduceRgb(c.r, c.g, c.b), c.reduced)
            << c.bits << " bits " << c.r << "," << c.g << "," << c.b;
        // A reduced colour packs to the same pixel as RgbToPixel gives (8 bits: b is the index).
        EXPECT_EQ(gfx::ColourToPixel(c.reduced) & (c.bits == 8 ? 0xFF : 0xFFFFFFFF), c.pixel);
    }
}

TEST_F(Conversions, PixelToColourAndSplitColour) {
    struct Case {
        int bits;
        uint32_t pixel;
        int32_t colour;           // PixelToColour
        int16_t red, green, blue; // SplitColour of that colour
    };
    // Splitting shifts a channel back up to 8 bits without filling the low bits, so full red gives
    // 0x1F << 3 = 248 and six-bit green 0x3F << 2 = 252. At 24 and 32 bits the top byte of the
    // pixel is dropped.
    const Case cases[] = {
        {8, 0x1234, 0x34, 0, 0, 0x34},
        {15, 0x7FFF, 0x1F1F1F, 248, 248, 248},
        {15, 0x0A << 10 | 0x15 << 5 | 0x03, 0x0A1503, 0x50, 0xA8, 0x18},
        {16, 0xFFFF, 0x1F3F1F, 248, 252, 248},
        {16, 0xF800, 0x1F0000, 248, 0, 0},
        {24, 0xAABBCCDD, 0xBBCCDD, 0xBB, 0xCC, 0xDD},
        {32, 0xAABBCCDD, 0xBBCCDD, 0xBB, 0xCC, 0xDD},
    };
    for (const Case& c : cases) {
        Depth(c.bits);
        EXPECT_EQ(gfx::PixelToColour(c.pixel), c.colour) << c.bits << " bits " << std::hex << c.pixel;
        // No expected channel is -1, so one that SplitColour failed to set cannot match by luck.
        int16_t r = -1, g = -1, b = -1;
        gfx::SplitColour(c.colour, r, g, b);
        EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{c.red, c.green, c.blue}))
            << c.bits << " bits";
    }
    // Channels beyond the format's width keep only the bits that fit in 8 after the shift.
    Depth(16);
    int16_t r, g, b;
    // Each channel byte is 0xFF here: shifted by 3 it is 0x7F8 and keeps F8, shifted by 2 it is
    // 0x3FC and keeps FC.
    gfx::SplitColour(int32_t(0xFFFFFFFFu), r, g, b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0xF8, 0xFC, 0xF8}));
}

// Three source pixels (blue, green, red), destination bytes checked whole, with a sentinel after.
TEST_F(Conversions, RgbRowIntoEachFormat) {
    const std::vector<uint8_t> source = {0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0x00, 0x80, 0xF8};
    struct Case {
        int bits;
        std::vector<uint8_t> written;
    };
    // Words are stored low byte first, so 0x11AA appears as AA 11. The third pixel, with red F8
    // and green 80, packs to 0xFC00 at 16 bits and 0x7E00 at 15. 32 bits adds a zero byte per
    // pixel, and 8 bits writes nothing.
    const Case cases[] = {
        {32, {0x56, 0x34, 0x12, 0, 0xFF, 0xFF, 0xFF, 0, 0x00, 0x80, 0xF8, 0}},
        {24, {0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0x00, 0x80, 0xF8}},
        {16, {0xAA, 0x11, 0xFF, 0xFF, 0x00, 0xFC}},
        {15, {0xCA, 0x08, 0xFF, 0x7F, 0x00, 0x7E}},
        {8, {}},
    };
    for (const Case& c : cases) {
        Depth(c.bits);
        FarBuffer in(16, 0), out(32, 0xEE);
        in.Write(source);
        gfx::ConvertRgbRow(out.segment, 0, in.segment, 0, 3);
        std::vector<uint8_t> expected = c.written;
        // The rest of the buffer must still hold the sentinel. The longest row is 12 bytes, so at
        // least 20 bytes stand guard against an overrun.
        expected.resize(32, 0xEE);
        EXPECT_EQ(out.Read(), expected) << c.bits << " bits";
        // Both calls reuse the finished buffer. A negative count taken as unsigned would run far
        // past the row and into the sentinel.
        gfx::ConvertRgbRow(out.segment, 0, in.segment, 0, 0);
        gfx::ConvertRgbRow(out.segment, 0, in.segment, 0, -3);
        EXPECT_EQ(out.Read(), expected) << "counts 0 and -3 convert nothing";
    }
}

// Rows converted within one 64 KB segment against a model that reads the whole source before it
// writes: rows inside one page and apart, across page ends, wrapping at the segment's end, and
// over their own source (ahead of it, behind it, in the same place).
TEST_F(Conversions, RgbRowsAcrossPageEndsAndOverTheirSource) {
    FarBuffer segment(0x10000); // a whole segment: offsets wrap inside it
    const uint32_t base = platform::LinearAddress(segment.segment, 0);
    // Offset of the first page end in the segment.
    const uint16_t pageEnd = uint16_t(platform::PAGE_SIZE - (base & 0x3FFF));
    struct Case {
        int32_t source, destination; // offsets from pageEnd (wrapped at 16 bits)
        int16_t count;
    };
    const Case cases[] = {
        {-8000, 4000, 640},                   // both inside a page, apart
        {-7, 4000, 640},                      // the source across the page end
        {4000, -6, 640},                      // the destination across it
        {-4, -2, 5},                          // both, a few pixels
        {4000, 20000, 1},                     // one pixel
        {4000, 20000, 7},                     // a group of four and three more
        {4000, 4003, 300},                    // ahead of its own source
        {4000, 3990, 300},                    // behind it, overlapping
        {4000, 4000, 300},                    // in the same place
        {-pageEnd - 20, -pageEnd + 9000, 30}, // the source wrapping at the segment's end
        {-pageEnd + 9000, -pageEnd - 20, 30}, // the destination wrapping
    };
    for (int bits : {15, 16, 24, 32}) {
        Depth(bits);
        const int bytes = bits == 32 ? 4 : bits == 24 ? 3 : 2;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << bits << " bits, source " << c.source << " destination "
                                            << c.destination << " count " << c.count);
            std::vector<uint8_t> memory(0x10000);
            uint32_t seed = uint32_t(c.source * 31 + c.destination * 7 + bits);
            for (uint8_t& byte : memory) byte = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
            segment.Write(memory);
            const uint16_t from = uint16_t(pageEnd + c.source), to = uint16_t(pageEnd + c.destination);
            std::vector<uint8_t> expected = memory;
            for (int i = 0; i < c.count; ++i) {
                const uint8_t b = memory[uint16_t(from + 3 * i)], g = memory[uint16_t(from + 3 * i + 1)],
                              r = memory[uint16_t(from + 3 * i + 2)];
                uint32_t pixel = uint32_t(r) << 16 | uint32_t(g) << 8 | b;
                if (bits == 16) pixel = (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
                if (bits == 15) pixel = (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
                for (int k = 0; k < bytes; ++k)
                    expected[uint16_t(to + bytes * i + k)] = uint8_t(pixel >> (8 * k));
            }
            gfx::ConvertRgbRow(segment.segment, to, segment.segment, from, c.count);
            std::vector<uint8_t> after(0x10000);
            platform::ReadFar(segment.segment, 0, after.data(), 0x10000);
            ASSERT_EQ(after, expected);
        }
    }
}

TEST_F(Conversions, IndexedAndNibbleRows) {
    // Palette entry i holds 0x40302010 + i * 0x01010101.
    FarBuffer palette(1024);
    std::vector<uint8_t> entries;
    // Each byte wraps on its own, so all four bytes of an entry differ and a wrong byte order or
    // entry is visible. Entry 1 is 11 21 31 41.
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 4; ++k) entries.push_back(uint8_t(0x10 * (k + 1) + i));
    palette.Write(entries);
    // Gives the first bytes of an entry, as many as a pixel takes: entry 0x12 at two bytes is 22
    // 32. With a length of 0 it is empty.
    auto entry = [](int i, int bytes) {
        std::vector<uint8_t> e;
        for (int k = 0; k < bytes; ++k) e.push_back(uint8_t(0x10 * (k + 1) + i));
        return e;
    };
    // The fourth index lies past the count of 3 used for the indexed row, so converting one pixel
    // too many would disturb the sentinel.
    const std::vector<uint8_t> indexes = {0x12, 0x34, 0x56, 0xFF};
    struct Case {
        int bits;
        int indexedBytes; // per pixel in ConvertIndexedRow
        int nibbleBytes;  // per pixel in ConvertNibbleRow (0: nothing; 1: the index itself)
    };
    // The two conversions cover different depths: 24 bits has indexed rows but no nibble rows, and
    // 8 bits the reverse. An unsupported pair must leave the destination alone.
    for (Case c : {Case{32, 4, 4}, Case{24, 3, 0}, Case{16, 2, 2}, Case{15, 2, 2}, Case{8, 0, 1}}) {
        Depth(c.bits);
        FarBuffer in(16), out(64, 0xEE);
        in.Write(indexes);

        gfx::ConvertIndexedRow(palette.segment, 0, out.segment, 0, in.segment, 0, 3);
        std::vector<uint8_t> expected;
        for (int i = 0; i < 3; ++i) {
            auto e = entry(indexes[i], c.indexedBytes);
            expected.insert(expected.end(), e.begin(), e.end());
        }
        expected.resize(64, 0xEE);
        EXPECT_EQ(out.Read(), expected) << "indexed, " << c.bits << " bits";

        // Count 5 converts two source bytes: indexes 1, 2, 3, 4.
        FarBuffer nibbles(64, 0xEE);
        // The high nibble comes first, so 0x12 0x34 gives 1, 2, 3, 4. The count is in pixels and
        // is halved to whole bytes, which drops the fifth.
        gfx::ConvertNibbleRow(palette.segment, 0, nibbles.segment, 0, in.segment, 0, 5);
        expected.clear();
        for (int index : {1, 2, 3, 4}) {
            // A size of 1 stands for the index written as it is, without the palette. A size of 0
            // adds nothing, so the whole buffer is expected to keep its sentinel.
            auto e = c.nibbleBytes == 1 ? std::vector<uint8_t>{uint8_t(index)} : entry(index, c.nibbleBytes);
            expected.insert(expected.end(), e.begin(), e.end());
        }
        expected.resize(64, 0xEE);
        EXPECT_EQ(nibbles.Read(), expected) << "nibbles, " << c.bits << " bits";

        FarBuffer untouched(64, 0xEE);
        // A single pixel is less than one source byte, so it halves to none.
        gfx::ConvertNibbleRow(palette.segment, 0, untouched.segment, 0, in.segment, 0, 1);
        gfx::ConvertNibbleRow(palette.segment, 0, untouched.segment, 0, in.segment, 0, 0);
        gfx::ConvertIndexedRow(palette.segment, 0, untouched.segment, 0, in.segment, 0, 0);
        EXPECT_EQ(untouched.Read(), std::vector<uint8_t>(64, 0xEE)) << "counts 0 and 1";
    }
}

// A palette given at a non-zero offset is indexed from that offset.
TEST_F(Conversions, PaletteOffsetIsHonoured) {
    Depth(32);
    FarBuffer palette(64, 0), in(4), out(8, 0);
    // Entry 0 starts with C1 and entry 1 with A1, both 16 bytes into a zeroed buffer. If the
    // offset were ignored, the look-ups would find zeros.
    palette.Write({0xC1, 0xC2, 0xC3, 0xC4, 0xA1, 0xA2, 0xA3, 0xA4}, 16);
    // Index 1 comes before 0, so the output is the reverse of the palette's order and cannot come
    // from a plain copy.
    in.Write({1, 0});
    gfx::ConvertIndexedRow(palette.segment, 16, out.segment, 0, in.segment, 0, 2);
    EXPECT_EQ(out.Read(), (std::vector<uint8_t>{0xA1, 0xA2, 0xA3, 0xA4, 0xC1, 0xC2, 0xC3, 0xC4}));
}

TEST(Queries, ReportTheStateOfTheModeAndTarget) {
    machine::Profile profile;
    // An 800x600 page at 16 bits takes 960000 bytes, so 4 MiB has room for four whole ones.
    profile.videoMemoryBytes = 4u << 20;
    Screen screen(profile);
    // -1 is the answer for yes. The test stops here without VESA, since the queries after it
    // depend on it.
    ASSERT_EQ(gfx::VesaPresent(), -1);
    EXPECT_EQ(gfx::GetVideoMemory(), 4u << 20);
    screen.SetMode(800, 600, 16);
    EXPECT_EQ(gfx::GetBitsPerPixel(), 16);
    EXPECT_EQ(gfx::GetBytesPerLine(), 1600);
    EXPECT_EQ(gfx::GetSurfaceWidth(), 800);
    EXPECT_EQ(gfx::GetSurfaceHeight(), 600);
    EXPECT_EQ(gfx::GetImagePages(), gfx::lib.imagePages);
    EXPECT_GT(gfx::GetImagePages(), 0) << "4 MiB holds more than one 800x600x16 page";
    gfx::SelectScreenPage(1);
    EXPECT_EQ(gfx::GetDrawPage(), 1);
    // Set by hand to a value with the top bit on: a sign-extended byte C8 would come back as -56
    // and not 200.
    gfx::lib.imagePages = 0xC8;
    EXPECT_EQ(gfx::GetImagePages(), 0xC8) << "zero-extended";
}

TEST(Queries, ReadTimerGivesTheChannel2Counter) {
    Screen screen;
    auto& timer = screen.pc().timer();
    // With a step set, requests made during the mode sets move the counter away from its starting
    // value.
    timer.setStep(9973);
    for (int i = 0; i < 7; ++i) screen.SetMode(640, 480, 8); // some requests move the clock
    // The clock is stopped before the counter is sampled, so that the sample and both later reads
    // see the same value.
    timer.setStep(0);
    const uint16_t counter = timer.counter();
    // With two equal bytes, a read that swapped low and high would go unnoticed.
    ASSERT_NE(counter >> 8, counter & 0xFF) << "pick a step that separates the two bytes";
    EXPECT_EQ(gfx::ReadTimer(), counter);
    // A second read gives the same value only if the first took both bytes; a leftover byte would
    // swap the halves here.
    EXPECT_EQ(gfx::ReadTimer(), counter) << "the low byte comes first each time";
}

TEST(Queries, RotateLeft16) {
    struct Case {
        uint16_t value, count, expected;
    };
    // The count works modulo 16: 16 leaves the value alone, 20 acts as 4, and 0xFFFF acts as 15,
    // which is one step to the right and turns F00F into F807. Bits that leave at the top return
    // at the bottom, as 8001 by 1 gives 0003.
    for (Case c :
         {Case{0x8001, 1, 0x0003}, Case{0x1234, 4, 0x2341}, Case{0x1234, 0, 0x1234}, Case{0x1234, 16, 0x1234},
          Case{0x1234, 20, 0x2341}, Case{0x8000, 15, 0x4000}, Case{0xF00F, 0xFFFF, 0xF807}}) {
        EXPECT_EQ(gfx::RotateLeft16(c.value, c.count), c.expected)
            << std::hex << c.value << " by " << std::dec << c.count;
    }
}

} // namespace
