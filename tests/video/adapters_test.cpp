// The window manager's adapters: image blocks in far arrays and text from a string.
#include <gtest/gtest.h>

#include <vector>

#include "desktop/system_state.h"
#include "gfx/lines.h"
#include "gfx/state.h"
#include "machine/video_adapter.h"
#include "platform/platform.h"
#include "tests/support/test_machine.h"
#include "video/adapters.h"
#include "video/mode_select.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Rig {
    TestMachine machine;
    Rig() {
        desktop::ResetSystemState();
        video::Set640x480(8);
    }
    uint8_t pixel(int x, int y) { return machine->video().memory()[size_t(y) * 640 + size_t(x)]; }
};

TEST(ImageArrays, GetAndPutThroughTheCallersBuffer) {
    Rig rig;
    for (int y = 10; y < 14; ++y)
        for (int x = 20; x < 23; ++x) gfx::SetPixel(int16_t(x), int16_t(y), 30 + (y - 10) * 3 + (x - 20));

    const uint16_t segment = platform::AllocateParagraphs(4);
    platform::FillFar(segment, 0, 0xEE, 64);
    const platform::FarAddress buffer{8, segment}; // element 0 need not start a paragraph
    video::GetImageArray(22, 13, 20, 10, buffer);  // corners in either order

    Bytes block(4 + 12 + 2);
    platform::ReadFar(segment, 8, block.data(), uint32_t(block.size()));
    const Bytes expected = {2,  0,  3,  0, // maxX, maxY
                            30, 31, 32, 33, 34, 35,   36,
                            37, 38, 39, 40, 41, 0xEE, 0xEE}; // nothing past the block
    EXPECT_EQ(block, expected);
    EXPECT_EQ(platform::PeekByte(segment, 7), 0xEE);

    video::PutImageArray(100, 200, buffer);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(rig.pixel(100 + x, 200 + y), 30 + y * 3 + x) << x << "," << y;
    EXPECT_EQ(rig.pixel(103, 200), 0);
    EXPECT_EQ(rig.pixel(100, 204), 0);
}

TEST(DrawTextString, DrawsExactlyTheStringsGlyphs) {
    Rig rig;
    // Leave printable bytes in the heap where the copy will go: a missing terminator would draw them.
    const uint16_t dirty = platform::AllocateParagraphs(1);
    platform::FillFar(dirty, 0, 'X', 16);
    platform::FreeParagraphs(dirty);

    gfx::FillBox(0, 0, 63, 31, 9);
    video::DrawTextString(8, 4, "Ab", 15, -1); // background -1: cells keep colour 9
    auto font = rig.machine->video().font(16);
    for (int character = 0; character < 2; ++character) {
        const uint8_t code = uint8_t("Ab"[character]);
        for (int row = 0; row < 16; ++row)
            for (int column = 0; column < 8; ++column) {
                const bool set = (font[size_t(code) * 16 + size_t(row)] & (0x80 >> column)) != 0;
                EXPECT_EQ(rig.pixel(8 + character * 8 + column, 4 + row), set ? 15 : 9)
                    << char(code) << " " << column << "," << row;
            }
    }
    for (int y = 0; y < 32; ++y)
        for (int x = 24; x < 64; ++x) ASSERT_EQ(rig.pixel(x, y), 9) << x << "," << y; // nothing after "b"

    // The copy is released again.
    const uint16_t next = platform::AllocateParagraphs(1);
    EXPECT_EQ(next, dirty);
}

} // namespace
