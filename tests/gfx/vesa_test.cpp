/*
 * Drives mode setting, page selection, bank switching and single-pixel drawing on a simulated PC,
 * then checks the shared state in `lib`, the bytes in video memory and the number of BIOS calls
 * made. A mode set fills `lib` with the geometry, and drawing adds the page origin and turns a
 * position into a byte address. The address bits above the low 16 choose a 64 KB block, which is
 * brought into view through the adapter's window or expanded memory. `lib` remembers which block
 * is in view, so many checks count calls to prove that a move happens when needed and is not
 * repeated. The Screen must exist before `lib` is used.
 */
#include <gtest/gtest.h>

#include "cursor/cursor.h"
#include "gfx/lines.h"
#include "gfx/vesa.h"
#include "machine/mouse_driver.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

using gfx::lib;
using gfx_test::Screen;

TEST(LibraryState, LoadValues) {
    Screen screen;
    // The buffer starts with the signature reversed, so a BIOS that never fills it cannot be
    // mistaken for one that answered.
    EXPECT_EQ(platform::PeekDword(lib.vesaInfo.segment, lib.vesaInfo.offset), 0x56455341u); // "ASEV"
    EXPECT_EQ(lib.targetSegment, 0xA000);
    EXPECT_EQ(lib.bytesPerPixel, 1);
    EXPECT_EQ(lib.mappedEmsBlock, -1);
    EXPECT_EQ(lib.transparentColour, -1);
    EXPECT_EQ(lib.clipRight, 0);
    for (auto block : {lib.cursorImage, lib.cursorBackground, lib.cursorSpare}) {
        EXPECT_EQ(platform::PeekWord(block.segment, block.offset), 15);
        EXPECT_EQ(platform::PeekWord(block.segment, block.offset + 2), 15);
    }
    auto d = lib.moveDescriptor;
    // The descriptor is preset to move one 16 KB expanded memory page into conventional memory.
    EXPECT_EQ(platform::PeekDword(d.segment, d.offset), 16384u);
    EXPECT_EQ(platform::PeekByte(d.segment, d.offset + 4), 1);      // source expanded
    EXPECT_EQ(platform::PeekWord(d.segment, d.offset + 9), 0xFFFF); // no page held
    EXPECT_EQ(platform::PeekByte(d.segment, d.offset + 11), 0);     // destination conventional
    // Before any mode every pixel fails the clip test.
    gfx::SetPixel(0, 0, 7);
    EXPECT_EQ(screen.Vram()[0], 0);
}

// Red, green and blue sit in separate bytes of the colour and are shifted together: at 16 bits
// 0x010203 gives 1 << 11 | 2 << 5 | 3 = 0x0843, at 15 bits 1 << 10 | 2 << 5 | 3 = 0x0443. Surplus
// red bits are carried along: 0x20001F at 15 bits has bit 21 set, which lands in bit 15 and gives
// 0x801F. That is also why -1 packs to 0x1FFFFF, more than a 16-bit pixel can hold. At 8, 24 and
// 32 bits the colour passes unchanged.
TEST(ColourToPixel, PacksAtFifteenAndSixteenBitsOnly) {
    struct Case {
        uint8_t bits;
        int32_t colour;
        uint32_t pixel;
    } cases[] = {
        {16, 0x1F3F1F, 0xFFFF},   {16, -1, 0x1FFFFF},
        {16, 0x010203, 0x0843},   {16, 0x1F0000, 0xF800},
        {16, 0x003F00, 0x07E0},   {16, 0x0400001F, 0x1F},
        {15, 0x1F1F1F, 0x7FFF},   {15, -1, 0x1FFFFF},
        {15, 0x010203, 0x0443},   {15, 0x003F00, 0x03E0},
        {15, 0x20001F, 0x801F},   {15, 0x0800001F, 0x1F},
        {8, -1, 0xFFFFFFFF},      {8, 0x1234, 0x1234},
        {24, 0x123456, 0x123456}, {32, int32_t(0x80FF00FF), 0x80FF00FF},
    };
    Screen screen;
    for (const auto& c : cases) {
        // The depth field alone selects the packing, so no mode has to be set here.
        lib.bitsPerPixel = c.bits;
        EXPECT_EQ(gfx::ColourToPixel(c.colour), c.pixel)
            << int(c.bits) << " bits, colour " << std::hex << c.colour;
    }
}

// Only the low byte of the code counts, so 0x0104 acts as 4. Codes 5 and 0xFF must leave both
// fields as they were.
TEST(SetPixelFormat, CodesAndIgnoredCodes) {
    struct Case {
        uint16_t code;
        uint16_t bytesPerPixel;
        uint8_t pixelShift;
    } cases[] = {{0, 1, 0}, {1, 2, 1},      {2, 2, 1}, {3, 4, 2},
                 {4, 3, 1}, {0x0104, 3, 1}, {5, 9, 7}, {0xFF, 9, 7}};
    Screen screen;
    for (const auto& c : cases) {
        lib.bytesPerPixel = 9; // a value no code gives, to see whether the call changed it
        lib.pixelShift = 7;
        gfx::SetPixelFormat(c.code);
        EXPECT_EQ(lib.bytesPerPixel, c.bytesPerPixel) << c.code;
        EXPECT_EQ(lib.pixelShift, c.pixelShift) << c.code;
    }
}

TEST(VesaPresent, AnsweringBiosAndSilentBios) {
    {
        Screen screen;
        EXPECT_EQ(gfx::VesaPresent(), -1);
        EXPECT_EQ(screen.statistics().vbe[0x00], 1u);
    }
    {
        Screen screen("vga-only");
        // This BIOS leaves the buffer alone, so the load-time signature is still there and the
        // answer is 0.
        EXPECT_EQ(gfx::VesaPresent(), 0);
        // Whatever signature got into the buffer decides, as the buffer is never refilled.
        platform::WriteFar(lib.vesaInfo.segment, lib.vesaInfo.offset, "VESA", 4);
        EXPECT_EQ(gfx::VesaPresent(), -1);
    }
}

TEST(SetVesaMode, VesaModeGeometryRequestsAndMouse) {
    Screen screen;
    lib.drawPage = 3; // not SetVesaMode's to change
    screen.SetMode(640, 480, 16);
    // 640 pixels of two bytes each.
    EXPECT_EQ(lib.bytesPerLine, 1280);
    EXPECT_EQ(lib.surfaceWidth, 640);
    EXPECT_EQ(lib.surfaceHeight, 480);
    EXPECT_EQ(lib.bitsPerPixel, 16);
    EXPECT_GT(lib.imagePages, 0);
    EXPECT_EQ(lib.clipLeft, 0);
    EXPECT_EQ(lib.clipTop, 0);
    EXPECT_EQ(lib.clipRight, 640);
    EXPECT_EQ(lib.clipBottom, 480);
    EXPECT_EQ(lib.screenBytesPerLine, 1280);
    EXPECT_EQ(lib.granularityShift, 0);
    EXPECT_EQ(lib.modeChanged, 1);
    EXPECT_EQ(lib.drawPage, 3);
    EXPECT_EQ(screen.pc().video().currentMode(), screen.ModeNumber(640, 480, 16));
    const auto& s = screen.statistics();
    EXPECT_EQ(s.vbe[0x01], 1u);
    EXPECT_EQ(s.vbe[0x02], 2u); // 12h on the way, then the mode
    EXPECT_EQ(s.vbe[0x03], 2u);
    EXPECT_EQ(s.int33[0x0C], 1u);
    auto range = screen.pc().mouse().range();
    EXPECT_EQ(range.minX, 0);
    // The mouse range ends at the width itself, like the exclusive clip edge, and not at column
    // 639.
    EXPECT_EQ(range.maxX, 640);
    EXPECT_EQ(range.maxY, 480);

    // The same mode again sets nothing but still resets the target.
    lib.clipRight = 5;
    // Both fields are spoilt on purpose: only a call that rewrites them can pass the checks below,
    // even though the BIOS mode set is skipped.
    lib.targetSegment = 0xE000;
    uint64_t modeSets = screen.pc().video().modeSetCount();
    gfx::SetVesaMode(screen.ModeNumber(640, 480, 16));
    EXPECT_EQ(screen.pc().video().modeSetCount(), modeSets);
    EXPECT_EQ(lib.clipRight, 640);
    EXPECT_EQ(lib.targetSegment, 0xA000);
}

TEST(SetVesaMode, Mode13hWhenAlreadyCurrentSetsOnlyTheGeometry) {
    Screen screen;
    // This first call does the real mode set, and the second one is measured against it.
    gfx::SetVesaMode(0x13);
    EXPECT_EQ(screen.pc().video().currentMode(), 0x13);
    uint64_t modeSets = screen.pc().video().modeSetCount();
    lib.clipRight = 1;
    lib.surfaceWidth = 1;
    gfx::SetVesaMode(0x13);
    EXPECT_EQ(screen.pc().video().modeSetCount(), modeSets);
    EXPECT_EQ(lib.surfaceWidth, 320);
    EXPECT_EQ(lib.surfaceHeight, 200);
    EXPECT_EQ(lib.bytesPerLine, 320);
    EXPECT_EQ(lib.clipRight, 320);
    EXPECT_EQ(lib.clipBottom, 200);
    EXPECT_EQ(screen.pc().mouse().range().maxX, 320);
    EXPECT_EQ(screen.pc().mouse().range().maxY, 200);
    // The last pixel lies at 199 * 320 + 319 = 63999, so the whole mode fits in block 0.
    gfx::SetPixel(319, 199, 9);
    EXPECT_EQ(screen.Vram()[199 * 320 + 319], 9);
}

TEST(SelectBank, FourKilobyteGranularity) {
    Screen screen("granularity-4k");
    screen.SetMode(640, 480, 8);
    // A 64 KB block is 16 steps of 4 KB, hence a shift of 4.
    EXPECT_EQ(lib.granularityShift, 4);
    uint64_t before = screen.WindowRequests();
    gfx::SelectBank(3);
    // The position is kept in granularity units: 3 << 4 = 48, and 48 * 4096 is the start of block
    // 3.
    EXPECT_EQ(lib.windowPosition, 48);
    EXPECT_EQ(screen.pc().video().windowPosition(0), 3u * 65536);
    EXPECT_EQ(screen.pc().video().windowPosition(1), 3u * 65536);
    EXPECT_EQ(screen.WindowRequests() - before, 2u); // A and B, once
    // Two pixels in one block: one window move.
    before = screen.WindowRequests();
    gfx::SetPixel(0, 110, 1); // 70400: block 1
    // 120 * 640 + 639 = 77439 is still below 131072, the end of block 1, so the window stays where
    // the first pixel put it.
    gfx::SetPixel(639, 120, 2);
    EXPECT_EQ(screen.WindowRequests() - before, 2u);
    EXPECT_EQ(screen.Pixel(0, 110), 1u);
    EXPECT_EQ(screen.Pixel(639, 120), 2u);
}

TEST(SetVesaMode, AModeSetForgetsTheWindowPosition) {
    // A mode set puts the adapter's window at 0; drawing in the block the cache last named must
    // still move it there.
    Screen screen;
    screen.SetMode(640, 480, 8);
    gfx::SetPixel(0, 200, 1); // block 1
    screen.SetMode(640, 480, 16);
    gfx::SetPixel(0, 100, 0x1F); // 128000: block 1 again
    EXPECT_EQ(screen.Pixel(0, 100), 0x1Fu);
    // With a stale cached position the write would skip the window move and land at the same
    // offset in block 0, which is this byte.
    EXPECT_EQ(screen.Vram()[128000 - 65536], 0);
}

TEST(PixelWrite, TwentyFourBitPixelAcrossABlockEnd) {
    Screen screen;
    screen.SetMode(640, 480, 24);
    // (170, 68) lies at 68 * 1920 + 510 = 1FFFEh: offset FFFEh of block 1.
    ASSERT_EQ(gfx::PixelAddress(170, 68), 0x1FFFEu);
    gfx::SetPixel(170, 68, 0x112233);
    EXPECT_EQ(screen.Vram()[0x1FFFE], 0x33); // blue
    EXPECT_EQ(screen.Vram()[0x1FFFF], 0x22); // green
    EXPECT_EQ(screen.Vram()[0x20000], 0x11); // red, in block 2
    // The window stays at the block of the pixel's last byte, so the cached position has to name
    // block 2 for the next draw.
    EXPECT_EQ(screen.pc().video().windowPosition(0), 2u * 65536);
}

// Each list ends with a 0 for the byte after the pixel, which must stay untouched. Colour bits
// beyond the pixel size are dropped: 0x1234 stores 0x34 at 8 bits, and the 0x7F on top is lost at
// 24 bits but would be kept at 32.
TEST(PixelWrite, EveryDepthStoresItsBytes) {
    struct Case {
        int bits;
        int32_t colour;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {8, 0x1234, {0x34, 0}},
        {15, 0x1F1F1F, {0xFF, 0x7F, 0}},
        {16, 0x1F3F1F, {0xFF, 0xFF, 0}},
        {16, -1, {0xFF, 0xFF, 0}},
        {24, 0x7F123456, {0x56, 0x34, 0x12, 0}},
        {32, int32_t(0x80123456), {0x56, 0x34, 0x12, 0x80, 0}},
    };
    for (const auto& c : cases) {
        Screen screen;
        screen.SetMode(640, 480, c.bits);
        gfx::SetPixel(1, 1, c.colour);
        // Pixel (1, 1) starts one row and one pixel in, so there is a neighbour on either side to
        // check.
        size_t at = screen.bytesPerLine + screen.bytesPerPixel;
        for (size_t i = 0; i < c.bytes.size(); ++i)
            EXPECT_EQ(screen.Vram()[at + i], c.bytes[i]) << c.bits << " bits, byte " << i;
        EXPECT_EQ(screen.Vram()[at - 1], 0) << c.bits;
    }
}

// 300 is 0x012C, whose low byte 44 is clamped to the last page, 1. 200 is 0xC8, or -56 as a signed
// byte, and becomes 0, as does 0xFFFF.
TEST(SelectScreenPage, LowByteTakenAsSignedAndClamped) {
    machine::Profile profile;
    // A page takes 307200 bytes, so 786432 bytes hold two; imagePages counts those beyond the
    // first and is 1.
    profile.videoMemoryBytes = 768u << 10; // two 640x480x8 pages
    struct Case {
        uint16_t page;
        uint16_t drawPage;
    } cases[] = {{300, 1}, {200, 0}, {1, 1}, {2, 1}, {0xFFFF, 0}, {0x0100, 0}, {0, 0}};
    Screen screen(profile);
    screen.SetMode(640, 480, 8);
    ASSERT_EQ(lib.imagePages, 1);
    for (const auto& c : cases) {
        gfx::SelectScreenPage(c.page);
        EXPECT_EQ(lib.drawPage, c.drawPage) << c.page;
        EXPECT_EQ(lib.originY, c.drawPage * 480) << c.page;
        EXPECT_EQ(lib.originX, 0);
    }
    gfx::SelectScreenPage(1);
    // Row 0 is relative to the selected page, so the pixel lands 480 rows down in video memory.
    gfx::SetPixel(3, 0, 5);
    EXPECT_EQ(screen.Vram()[480 * 640 + 3], 5);
}

TEST(SelectScreenPage, ClipRectangleKeptOnScreenResetAfterEmsScreen) {
    Screen screen;
    screen.SetMode(640, 480, 8);
    lib.clipLeft = 10, lib.clipTop = 20, lib.clipRight = 30, lib.clipBottom = 40;
    gfx::SelectScreenPage(0);
    EXPECT_EQ(lib.clipLeft, 10);
    EXPECT_EQ(lib.clipBottom, 40);

    // An EmsScreen as target, as its select operation leaves the state.
    lib.targetSegment = 0xE000;
    lib.surfaceWidth = lib.clipRight = 100;
    lib.surfaceHeight = lib.clipBottom = 50;
    lib.bytesPerLine = 100;
    lib.mappedEmsBlock = 2;
    lib.mappedEmsPage = 7;
    gfx::SelectScreenPage(0);
    EXPECT_EQ(lib.targetSegment, 0xA000);
    EXPECT_EQ(lib.clipLeft, 0);
    EXPECT_EQ(lib.clipTop, 0);
    EXPECT_EQ(lib.clipRight, 640);
    EXPECT_EQ(lib.clipBottom, 480);
    EXPECT_EQ(lib.surfaceWidth, 640);
    EXPECT_EQ(lib.bytesPerLine, 640);
    // Leaving expanded memory also forgets what was mapped there, so no old block can pass for the
    // current one.
    EXPECT_EQ(lib.mappedEmsBlock, -1);
    EXPECT_EQ(lib.mappedEmsPage, -1);
    EXPECT_EQ(lib.mappedEmsHandle, 0xFFFF);
}

TEST(MapEmsBlock, MapsFourPagesOnceAndDrawingLandsInExpandedMemory) {
    Screen screen;
    screen.SetMode(640, 480, 8);
    platform::RegisterRecord r;
    r.ax = 0x4300;
    // 307200 / 16384 = 18.75, rounded up to 19 pages.
    r.bx = 19; // 640 x 480 bytes
    platform::CallInterrupt(0x67, r, r);
    ASSERT_EQ(r.ax >> 8, 0);
    uint16_t handle = r.dx;

    lib.targetSegment = 0xE000;
    lib.targetEmsHandle = handle;
    // No block counts as mapped, which forces the first call below to map.
    lib.mappedEmsBlock = -1;
    uint64_t maps = screen.statistics().emsMaps;
    gfx::MapEmsBlock(1);
    // Block 1 is logical pages 4 to 7. The repeated call finds it mapped and adds nothing to the
    // count.
    gfx::MapEmsBlock(1);
    EXPECT_EQ(screen.statistics().emsMaps - maps, 4u);
    EXPECT_EQ(lib.mappedEmsBlock, 1);
    EXPECT_EQ(lib.mappedEmsHandle, handle);

    // Row 150 at 640 bytes a row lies at 96000: block 1, offset 30464.
    uint64_t windowRequests = screen.WindowRequests();
    // The end column is inclusive, so this writes ten bytes, and block 1 is already mapped.
    gfx::FillSpan(150, 0, 9, 77);
    EXPECT_EQ(screen.WindowRequests(), windowRequests);
    EXPECT_EQ(screen.statistics().emsMaps - maps, 4u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(screen.pc().bus().read8(0xE000, uint16_t(30464 + i)), 77);
    EXPECT_EQ(screen.pc().bus().read8(0xE000, 30474), 0);
    for (uint8_t byte : screen.Vram().subspan(0, 300000))
        if (byte != 0) FAIL() << "the screen was drawn on";

    // Block 4 starts at logical page 16: its first byte is what page 16 holds.
    gfx::SetPixel(0, 410, 5); // 262400 = block 4, offset 256
    EXPECT_EQ(screen.statistics().emsMaps - maps, 8u);
    r = {};
    // Maps logical page 16 at the start of the frame directly through the driver, so the check
    // does not rely on the library's own mapping.
    r.ax = 0x4400;
    r.bx = 16;
    r.dx = handle;
    platform::CallInterrupt(0x67, r, r);
    EXPECT_EQ(screen.pc().bus().read8(0xE000, 256), 5);
}

TEST(ShowPage, MovesTheDisplayStartAndIgnoresPagesItCannotShow) {
    machine::Profile profile;
    profile.videoMemoryBytes = 768u << 10;
    Screen screen(profile);
    screen.SetMode(640, 480, 8);
    ASSERT_EQ(lib.imagePages, 1);
    uint64_t requests = screen.statistics().vbe[0x07];
    gfx::ShowPage(1);
    EXPECT_EQ(lib.displayPage, 1);
    EXPECT_EQ(lib.displayOriginY, 480);
    EXPECT_EQ(screen.pc().video().layout().displayStart, 480u * 640);
    gfx::ShowPage(1);
    gfx::ShowPage(2);
    gfx::ShowPage(-1);
    // Only the first call reaches the BIOS: the page already shown, one past the last and a
    // negative one are all dropped.
    EXPECT_EQ(screen.statistics().vbe[0x07] - requests, 1u);
    EXPECT_EQ(lib.displayPage, 1);
    gfx::ShowPage(0);
    EXPECT_EQ(screen.pc().video().layout().displayStart, 0u);
}

TEST(ShowPage, CarriesAVisibleCursorToTheNewPage) {
    machine::Profile profile;
    profile.videoMemoryBytes = 768u << 10;
    Screen screen(profile);
    screen.SetMode(640, 480, 8);
    gfx::SelectScreenPage(0);
    // The pages get different colours so that a pixel under the cursor tells which page its
    // background came from.
    gfx::FillBox(0, 0, 639, 479, 40);
    gfx::SelectScreenPage(1);
    gfx::FillBox(0, 0, 639, 479, 41);
    gfx::SelectScreenPage(0);
    screen.pc().mouse().moveTo(100, 50);
    cursor::ShowCursor();
    ASSERT_EQ(lib.cursorVisible, 1);
    ASSERT_EQ(screen.Pixel(100, 50), 0u); // the arrow's black tip

    gfx::ShowPage(1);
    // Page 0 is whole again, page 1 shows the arrow at the same place.
    for (int y = 50; y < 66; ++y)
        for (int x = 100; x < 116; ++x) ASSERT_EQ(screen.Pixel(x, y), 40u) << x << "," << y;
    EXPECT_EQ(screen.Pixel(100, 480 + 50), 0u);
    // 41 shows that the background was saved afresh from page 1; pixels carried over from page 0
    // would be 40.
    EXPECT_EQ(screen.Pixel(115, 480 + 50), 41u); // transparent part of the arrow
    EXPECT_EQ(lib.cursorVisible, 1);
    EXPECT_EQ(lib.transparentColour, -1);
    // Moving the cursor draws on page 1, yet the caller's drawing page must still be 0 afterwards.
    EXPECT_EQ(lib.originY, 0);
}

} // namespace
