// Transfers between EMS images and the drawing target, and the EMS virtual screen as a target.
#include "ems/screen_images.h"
#include "gfx/lines.h"
#include "gfx/queries.h"
#include "gfx/target.h"
#include "images/ems_screen.h"
#include "tests/ems/ems_test_support.h"

namespace {

using emstest::Pattern;

using emstest::EmsTest;

// Checks the copying of pixels between EMS handles and the screen, and drawing with an EMS handle
// as the target. A test typically fills a handle or the screen with known bytes, runs a transfer
// and compares the result with a reference built from the same bytes. Two kinds of shared state
// tie the calls together: the geometry recorded per handle, which shows and frame stores rely on,
// and the record in gfx::lib of the mapped EMS page and block, which a store or copy must not
// leave stale. Where moves are counted, Stats() is cleared just before the measured call.
class EmsTransfers : public EmsTest {
  protected:
    // A handle holding `bytes`, with its image geometry recorded.
    int16_t ImageHandle(const std::vector<uint8_t>& bytes, int16_t maxX, int16_t maxY) {
        // The + 1 rounds up to whole 16 KB pages and gives a spare page when the size is an exact
        // multiple: 307200 bytes take 19 pages, 16384 bytes take 2.
        int16_t handle = RawAllocate(uint16_t(bytes.size() / 16384 + 1));
        SetHandleBytes(handle, 0, bytes);
        // The geometry goes straight into the table, as last column and last row rather than width
        // and height. RegisterEmsScreen would record it too, but would also make the handle the
        // drawing target.
        images::EmsImageTable[handle] = {maxX, maxY};
        return handle;
    }
    // The bytes of screen rectangle (x, y) w x h, rows one after another.
    std::vector<uint8_t> ScreenRect(int x, int y, int w, int h) {
        // Widths are in pixels, so the result holds w * h * bytesPerPixel bytes. It has no gap
        // between rows and can be compared directly with packed image data in a handle.
        std::vector<uint8_t> out;
        for (int row = 0; row < h; ++row) {
            auto bytes = ScreenBytes(x, y + row, w);
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
        return out;
    }
    // The count runs from the last time Stats() was cleared, so a test clears it right before the
    // call it measures.
    uint64_t WindowMoves() { return Stats().vbe[0x05] / 2; } // windows A and B per move
};

TEST_F(EmsTransfers, RegisteringAScreenMakesItTheTarget) {
    struct Case {
        int bits;
        uint16_t bytesPerLine;
    };
    const Case cases[] = {{8, 640}, {15, 1280}, {16, 1280}, {24, 1920}, {32, 2560}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        Boot(machine::Profile{});
        SetMode(c.bits);
        // 80 pages are enough for the deepest mode: 640 * 480 * 4 bytes fill exactly 75 pages.
        int16_t handle = RawAllocate(80);
        images::RegisterEmsScreen(handle, 639, 479, 3);
        EXPECT_EQ(images::EmsSlotTable[3], handle);
        EXPECT_EQ(images::EmsImageMaxX(handle), 639);
        EXPECT_EQ(images::EmsImageMaxY(handle), 479);
        EXPECT_EQ(gfx::lib.targetSegment, 0xE000);
        EXPECT_EQ(gfx::lib.targetEmsHandle, handle);
        EXPECT_EQ(gfx::lib.bytesPerLine, c.bytesPerLine);
        EXPECT_EQ(gfx::lib.surfaceWidth, 640);
        EXPECT_EQ(gfx::lib.surfaceHeight, 480);
        EXPECT_EQ(gfx::lib.clipRight, 640);
        EXPECT_EQ(gfx::lib.clipBottom, 480);
        EXPECT_EQ(gfx::lib.mappedEmsBlock, -1);

        gfx::SelectScreenPage(0);
        EXPECT_EQ(gfx::lib.targetSegment, 0xA000);
        // The slot holds just the handle, and the size is looked up by handle on selection, so
        // changing the table entry is enough to change the surface that slot 3 gives.
        images::EmsImageTable[handle] = {99, 49}; // a smaller image in the same slot
        images::SelectEmsScreen(3);
        EXPECT_EQ(gfx::lib.targetSegment, 0xE000);
        EXPECT_EQ(gfx::lib.surfaceWidth, 100);
        EXPECT_EQ(gfx::lib.surfaceHeight, 50);
        EXPECT_EQ(gfx::lib.clipRight, 100);
        // The line length follows the image's width, not the screen's: at 24 bits 1920 * 100 / 640
        // is 300 bytes.
        EXPECT_EQ(gfx::lib.bytesPerLine, c.bytesPerLine * 100 / 640);
    }
}

TEST_F(EmsTransfers, SlotsOutsideTheTableAreNeitherWrittenNorRead) {
    SetMode(8);
    int16_t handle = RawAllocate(20);
    // Gives handle 0 a size of 10 x 10, so that the out-of-range selection below can be recognised
    // by its surface width.
    images::EmsImageTable[0] = {9, 9};
    images::RegisterEmsScreen(handle, 639, 479, 255);
    images::RegisterEmsScreen(handle, 639, 479, -1);
    for (int16_t slot : images::EmsSlotTable) {
        EXPECT_EQ(slot, 0);
    }
    images::SelectEmsScreen(300); // reads as slot holding handle 0
    EXPECT_EQ(gfx::lib.targetEmsHandle, 0);
    EXPECT_EQ(gfx::lib.surfaceWidth, 10);
    EXPECT_EQ(images::EmsImageMaxX(-1), 0);
    EXPECT_EQ(images::EmsImageMaxY(128), 0);
}

TEST_F(EmsTransfers, AFailedPageFrameQueryLeavesTheTarget) {
    BootProfile("no-ems");
    SetMode(8);
    // The 100 x 100 size must not be taken over in part: when the page frame query fails, segment,
    // surface and clip all stay those of the screen.
    images::SetEmsTarget(1, 100, 100);
    EXPECT_EQ(gfx::lib.targetSegment, 0xA000);
    EXPECT_EQ(gfx::lib.surfaceWidth, 640);
    EXPECT_EQ(gfx::lib.clipRight, 640);
}

TEST_F(EmsTransfers, WithoutAPageFrameNothingLandsAtSegmentZero) {
    BootProfile("no-ems");
    SetMode(8);
    FillScreenRandom(15);
    images::EmsSlotTable[1] = 1;
    // The first 32 KB of memory hold the interrupt vectors and the BIOS data. A page frame segment
    // of 0 would turn an EMS copy into a write there, so they are compared before and after both
    // calls.
    std::vector<uint8_t> low(0x8000), after(0x8000);
    platform::ReadFar(0, 0, low.data(), 0x8000);
    ems::StoreRectInEms(0, 0, 99, 99, 1);
    images::CopyEmsImage(1, 0);
    platform::ReadFar(0, 0, after.data(), 0x8000);
    EXPECT_TRUE(low == after);
}

// The whole 640 x 480 x 8 virtual screen copied to the screen: row 25 starts at byte 16000 and
// crosses page 0's end; every page moves once, the window at most once per 64 KB block.
TEST_F(EmsTransfers, ShowingTheVirtualScreenMovesEachPageOnce) {
    SetMode(8);
    auto image = Pattern(640 * 480, 7);
    int16_t handle = ImageHandle(image, 639, 479);
    Stats() = {};

    ems::ShowEmsImage(0, 0, handle);

    EXPECT_EQ(ScreenRect(0, 0, 640, 480), image);
    // 640 * 480 is 307200 bytes, or 18.75 pages. The last page is moved whole, which is why the
    // byte count below is a multiple of 16384.
    EXPECT_EQ(Stats().emsMoves, 19u);
    EXPECT_EQ(Stats().emsBytesMoved, 19u * 16384);
    EXPECT_EQ(Stats().emsMaps, 0u); // the page frame is left to the target
    // 307200 bytes touch five 64 KB blocks, the last one only in part.
    EXPECT_LE(WindowMoves(), 5u);
}

// Images as wide as the screen shown at several heights and rows, under clip rectangles, with a
// 4 KB window granularity and at 1, 2 and 3 bytes a pixel: the pixels inside the rectangle are
// the image's, the others stay, and the window moves exactly where a put per row would move it:
// block by block along each row, and on to the next block when a row ends at a block end.
TEST_F(EmsTransfers, ScreenWideImagesMoveTheWindowAsRowPutsWould) {
    struct Case {
        const char* profile;
        int bits;
        int16_t showY, imageHeight;
        int16_t left, top, right, bottom; // SetClipRect arguments
    };
    // The 16-bit cases with 256 rows reach a block end exactly at a row end: 256 * 1280 is 327680,
    // or 5 * 65536. Shown at y 0, the image's last row lies in block 4 and the byte after it in
    // block 5, so the window is expected to go on to block 5.
    const Case cases[] = {
        {"svga", 8, 0, 480, 0, 0, 640, 479},
        {"svga", 8, 0, 480, 0, 100, 640, 300},
        {"svga", 8, 0, 480, 1, 0, 640, 479},
        {"svga", 8, 0, 480, 0, 0, 639, 479},
        {"svga", 8, 37, 300, 0, 0, 640, 479},
        {"svga", 8, -45, 480, 0, 0, 640, 479},
        {"svga", 8, 400, 200, 0, 0, 640, 479},
        {"svga", 8, 455, 100, 0, 0, 640, 479},
        {"granularity-4k", 8, 0, 480, 0, 0, 640, 479},
        {"granularity-4k", 8, 13, 400, 0, 37, 640, 411},
        {"svga", 16, 0, 256, 0, 0, 640, 479},
        {"svga", 16, 100, 256, 0, 0, 640, 479},
        {"svga", 24, 0, 480, 0, 0, 640, 479},
        {"svga", 24, 0, 480, 0, 50, 640, 479},
        {"svga", 24, 0, 480, 0, 50, 320, 479},
        {"svga", 24, 21, 400, 0, 0, 640, 479},
        {"granularity-4k", 32, 5, 470, 0, 0, 640, 479},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.profile << " " << c.bits << " bits, " << c.imageHeight << " rows at y " << c.showY
                     << ", clip " << c.left << "," << c.top << " " << c.right << "," << c.bottom);
        BootProfile(c.profile);
        SetMode(c.bits);
        const int bpp = gfx::lib.bytesPerPixel;
        const size_t rowBytes = size_t(640 * bpp);
        auto image = Pattern(rowBytes * size_t(c.imageHeight), uint32_t(c.bits * 1000 + c.showY));
        int16_t handle = ImageHandle(image, 639, int16_t(c.imageHeight - 1));
        FillScreenRandom(11);
        auto before = ScreenRect(0, 0, 640, 480);
        gfx::SetClipRect(c.left, c.top, c.right, c.bottom);
        // The edges are read back from gfx::lib rather than taken from the case, so the reference
        // follows what SetClipRect made of its arguments. Right and bottom are exclusive here.
        const int clipLeft = gfx::lib.clipLeft, clipTop = gfx::lib.clipTop, clipRight = gfx::lib.clipRight,
                  clipBottom = gfx::lib.clipBottom;
        auto shown = [&](int x, int y) {
            return x >= clipLeft && x < clipRight && y >= clipTop && y < clipBottom && y >= c.showY &&
                   y < c.showY + c.imageHeight;
        };

        // The window moves of one put per row: the blocks of its bytes and of the byte after it.
        uint32_t position = gfx::lib.windowPosition;
        uint64_t expectedMoves = 0;
        for (int y = 0; y < 480; ++y) {
            // The image is as wide as the screen, so one column inside the clip rectangle decides
            // for the whole row.
            if (!shown(clipLeft, y)) continue;
            const uint32_t first = uint32_t(y) * gfx::lib.bytesPerLine + uint32_t(clipLeft * bpp);
            const uint32_t after = uint32_t(y) * gfx::lib.bytesPerLine + uint32_t(clipRight * bpp);
            // At 8 bits with the full width, row 102 covers bytes 65280 to 65919. Its first byte
            // is in block 0 and the byte after it in block 1, so both blocks are visited.
            for (uint32_t block = first >> 16; block <= after >> 16; ++block) {
                // Window positions count in granularity units. With 4 KB units a 64 KB block is 16
                // units, so block 1 is position 16.
                const uint32_t wanted = uint16_t(block << gfx::lib.granularityShift);
                // The position carries over from row to row, so rows within one block cost a
                // single move. It starts from where the window already stands, which makes the
                // first move count only if it is needed.
                if (wanted != position) ++expectedMoves, position = wanted;
            }
        }
        // The pages of the rows from the screen's top (or the image's) to one past its bottom.
        const int firstRow = std::max(0, -c.showY);
        // Image row 480 - showY would land on screen row 480, just below the last one. For 200
        // rows at y 400 lastRow is 80, although only rows 0 to 79 are visible.
        const int lastRow = std::min(c.imageHeight - 1, 480 - c.showY);
        // Last page minus first page plus one. At 8 bits with 480 rows at y -45, the rows 45 to
        // 479 cover bytes 28800 to 307199, which are pages 1 to 18, so 18 moves. The clip
        // rectangle plays no part in this count.
        const uint64_t expectedPageMoves =
            (uint64_t(lastRow + 1) * rowBytes - 1) / 16384 - uint64_t(firstRow) * rowBytes / 16384 + 1;
        Stats() = {};
        ems::ShowEmsImage(0, c.showY, handle);
        gfx::SetClipRect(0, 0, 640, 479);

        auto after = ScreenRect(0, 0, 640, 480);
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) {
                const size_t at = (size_t(y) * 640 + size_t(x)) * size_t(bpp);
                const bool inside = shown(x, y);
                const uint8_t* expected =
                    inside ? &image[size_t(y - c.showY) * rowBytes + size_t(x * bpp)] : &before[at];
                ASSERT_TRUE(std::equal(after.begin() + long(at), after.begin() + long(at) + bpp, expected))
                    << x << "," << y << (inside ? " inside" : " outside");
            }
        }
        EXPECT_EQ(WindowMoves(), expectedMoves);
        EXPECT_EQ(Stats().emsMoves, expectedPageMoves);
        // The transfer buffer, and a scratch paragraph once a pixel is cut by a page end.
        bool cutPixel = false;
        // Only page ends strictly inside the moved rows matter. At 3 bytes a pixel 16384 leaves a
        // remainder of 1, so a pixel is split; at 1, 2 or 4 bytes no page end can split one.
        for (uint64_t end = 16384; end < uint64_t(lastRow + 1) * rowBytes; end += 16384)
            cutPixel = cutPixel || (end > uint64_t(firstRow) * rowBytes && end % uint64_t(bpp) != 0);
        // Interrupt 21h function 48h is the DOS memory allocation call.
        EXPECT_EQ(Stats().int21[0x48], cutPixel ? 2u : 1u);
    }
}

TEST_F(EmsTransfers, PutRectanglesAreClampedToTheImage) {
    struct Case {
        int16_t x1, y1, x2, y2;
        int imageLeft, imageTop, imageRight, imageBottom; // what lands; right < left: nothing
        int destX, destY;
    };
    // Clamping must not shift the picture. In the first case columns -10 to 20 go to x 200
    // onwards, so column 0 belongs at 210 and row 0 at 105, and the columns and rows before them
    // draw nothing.
    const Case cases[] = {
        {-10, -5, 20, 10, 0, 0, 20, 10, 210, 105}, // image column 0 at x + 10
        {20, 10, -10, -5, 0, 0, 20, 10, 210, 105}, // corners in the other order
        {90, 40, 150, 80, 90, 40, 99, 49, 200, 100}, {5, 6, 5, 6, 5, 6, 5, 6, 200, 100},
        {100, 0, 120, 10, 1, 0, 0, 0, 0, 0}, // starts right of the image
        {-30, 0, -1, 10, 1, 0, 0, 0, 0, 0},  // ends left of it
    };
    SetMode(8);
    auto image = Pattern(100 * 50, 3);
    int16_t handle = ImageHandle(image, 99, 49);
    // 1025 paragraphs are 16400 bytes, one EMS page and 16 bytes more.
    uint16_t buffer = platform::AllocateParagraphs(1025);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2);
        // Each case starts from a black screen, so pixels left by the one before cannot pass for
        // its result.
        gfx::FillBox(0, 0, 639, 479, 0);
        images::EmsImagePut(buffer, 0, 0, 200, 100, handle, c.x1, c.y1, c.x2, c.y2, 0, 0);
        // The area checked has a margin of 5 pixels to the left and above. It also takes in the
        // largest rectangle unclamped, 61 x 41 from (200, 100), so pixels drawn from beyond the
        // image would show up.
        for (int y = 95; y < 170; ++y) {
            for (int x = 195; x < 320; ++x) {
                int ix = x - c.destX + c.imageLeft, iy = y - c.destY + c.imageTop;
                bool inside = c.imageRight >= c.imageLeft && ix >= c.imageLeft && ix <= c.imageRight &&
                              iy >= c.imageTop && iy <= c.imageBottom;
                uint8_t expected = inside ? image[size_t(iy) * 100 + size_t(ix)] : 0;
                ASSERT_EQ(Vram()[size_t(y) * 640 + size_t(x)], expected) << x << "," << y;
            }
        }
    }
}

TEST_F(EmsTransfers, ALargerImageIsCutAtTheScreenAndItsLowerRowsAreNotMoved) {
    SetMode(8);
    auto image = Pattern(800 * 600, 5);
    int16_t handle = ImageHandle(image, 799, 599);
    Stats() = {};
    ems::ShowEmsImage(0, 0, handle);
    std::vector<uint8_t> expected;
    for (int y = 0; y < 480; ++y) {
        // Image rows are 800 bytes apart, but only their first 640 reach the screen. A transfer
        // that stepped by the screen's width would skew the picture from row 1 on.
        expected.insert(expected.end(), image.begin() + y * 800, image.begin() + y * 800 + 640);
    }
    EXPECT_EQ(ScreenRect(0, 0, 640, 480), expected);
    // Rows 0 to 480 lie in pages 0 to 23; all 600 rows would need 30 pages.
    EXPECT_EQ(Stats().emsMoves, 24u);
}

TEST_F(EmsTransfers, RowsAboveTheTargetAreSkippedWithoutMoves) {
    SetMode(8);
    auto image = Pattern(640 * 100, 9);
    int16_t handle = ImageHandle(image, 639, 99);
    Stats() = {};
    ems::ShowEmsImage(0, -60, handle); // rows 60..99 land on screen rows 0..39
    std::vector<uint8_t> expected(image.begin() + 60 * 640, image.end());
    EXPECT_EQ(ScreenRect(0, 0, 640, 40), expected);
    EXPECT_EQ(Stats().emsMoves, 2u); // bytes 38400..63999: pages 2 and 3
}

// Store a rectangle that crosses 64 KB blocks and page ends, check its bytes in EMS, overwrite
// the screen and show it again: the rectangle comes back exactly, nothing else changes.
TEST_F(EmsTransfers, StoreThenShowRestoresTheScreenAtEveryDepth) {
    for (int bits : {8, 15, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        Boot(machine::Profile{});
        SetMode(bits);
        // At 8 bits the rectangle takes 214 * 151 = 32314 bytes, packed row after row, and page 0
        // of the handle ends within row 76, at column 120.
        const int x = 37, y = 90, w = 214, h = 151;
        FillScreenRandom(uint32_t(bits));
        auto stored = ScreenRect(x, y, w, h);
        // AllocateEms takes a size in bytes, whereas RawAllocate takes pages.
        int16_t handle = ems::AllocateEms(int32_t(stored.size()));
        ems::StoreRectInEms(x, y, x + w - 1, y + h - 1, handle);
        EXPECT_EQ(images::EmsImageMaxX(handle), w - 1);
        EXPECT_EQ(images::EmsImageMaxY(handle), h - 1);
        EXPECT_EQ(HandleBytes(handle, 0, uint32_t(stored.size())), stored);

        // A different seed overwrites the rectangle, so the show has to bring the stored pixels
        // back itself.
        FillScreenRandom(uint32_t(bits + 100));
        const size_t frameBytes = size_t(gfx::lib.screenBytesPerLine) * 480;
        std::vector<uint8_t> before(Vram().begin(), Vram().begin() + frameBytes);
        ems::ShowEmsImage(x, y, handle);
        EXPECT_EQ(ScreenRect(x, y, w, h), stored);
        // Outside the rectangle video memory is as it was.
        std::vector<uint8_t> after(Vram().begin(), Vram().begin() + frameBytes);
        int bpp = gfx::lib.bytesPerPixel;
        // The rectangle was checked above, so its new bytes are copied into the old frame. What
        // the full comparison then tests is that nothing outside it changed.
        for (int row = y; row < y + h; ++row) {
            size_t at = size_t(row) * gfx::lib.screenBytesPerLine + size_t(x) * size_t(bpp);
            std::copy(after.begin() + at, after.begin() + at + size_t(w * bpp), before.begin() + at);
        }
        EXPECT_TRUE(before == after);
    }
}

TEST_F(EmsTransfers, StoresKeepTheFirstCornerAndLeaveOffScreenBytes) {
    SetMode(8);
    FillScreenRandom(11);
    int16_t handle = RawAllocate(2);
    SetHandleBytes(handle, 0, std::vector<uint8_t>(400, 0xEE));

    // The size is the distance between the corners plus one, 6 x 6, but the pixels are taken from
    // the first corner onwards and not from the smaller one at (5, 5).
    ems::StoreRectInEms(10, 10, 5, 5, handle); // 6 x 6 from (10, 10)
    EXPECT_EQ(images::EmsImageMaxX(handle), 5);
    EXPECT_EQ(HandleBytes(handle, 0, 36), ScreenRect(10, 10, 6, 6));

    SetHandleBytes(handle, 0, std::vector<uint8_t>(400, 0xEE));
    ems::StoreRectInEms(-5, -3, 10, 10, handle); // 16 x 14, its top-left part off the screen
    auto bytes = HandleBytes(handle, 0, 16 * 14 + 1);
    for (int iy = 0; iy < 14; ++iy) {
        for (int ix = 0; ix < 16; ++ix) {
            int sx = ix - 5, sy = iy - 3;
            // Pixels off the screen still have their place in the 16 x 14 layout but are not
            // written. Screen pixel (0, 0) is therefore stored at column 5, row 3, byte 53.
            uint8_t expected = sx < 0 || sy < 0 ? 0xEE : ScreenBytes(sx, sy, 1)[0];
            ASSERT_EQ(bytes[size_t(iy * 16 + ix)], expected) << ix << "," << iy;
        }
    }
    // The image ends at byte 223, so the next byte shows whether the store ran past it.
    EXPECT_EQ(bytes[16 * 14], 0xEE);

    // Sizes 0 and 2 must both leave a 2 x 2 image recorded.
    for (int16_t size : {0, 2}) {
        ems::StoreCornerInEms(size, size, handle);
        EXPECT_EQ(images::EmsImageMaxX(handle), 1);
        EXPECT_EQ(images::EmsImageMaxY(handle), 1);
    }
}

TEST_F(EmsTransfers, AGetOfARectangleBeyondTheImageReadsNothing) {
    SetMode(8);
    FillScreenRandom(14);
    int16_t handle = RawAllocate(2);
    SetHandleBytes(handle, 0, std::vector<uint8_t>(2000, 0xEE));
    // Columns 50..60 of a 40-wide image: clamped to 50..39, an empty range.
    images::EmsImageGet(0, 0, 0, 100, 100, handle, 50, 0, 60, 5, 39, 9);
    EXPECT_EQ(images::EmsImageMaxX(handle), 39); // the geometry is recorded all the same
    EXPECT_EQ(images::EmsImageMaxY(handle), 9);
    // A 40 x 10 image takes 400 bytes, so the 2000 compared cover all of it and a stretch behind
    // it.
    EXPECT_EQ(HandleBytes(handle, 0, 2000), std::vector<uint8_t>(2000, 0xEE));
}

TEST_F(EmsTransfers, AStoreMapsItsFirstPageWhateverThePageRecordSays) {
    SetMode(8);
    FillScreenRandom(16);
    int16_t handle = RawAllocate(2);
    SetHandleBytes(handle, 0, std::vector<uint8_t>(2 * 16384, 0xEE));
    ems::MapEmsPage(handle, 0, 1); // physical page 0 shows page 1 ...
    gfx::lib.mappedEmsHandle = uint16_t(handle);
    // A store that relied on this record would skip the mapping and write its 100 bytes into page
    // 1. The last check catches that, as page 1 must still be all 0xEE.
    gfx::lib.mappedEmsPage = 0; // ... while the record, kept by another user, says 0
    ems::StoreRectInEms(0, 0, 9, 9, handle);
    EXPECT_EQ(HandleBytes(handle, 0, 100), ScreenRect(0, 0, 10, 10));
    EXPECT_EQ(HandleBytes(handle, 16384, 16384), std::vector<uint8_t>(16384, 0xEE));
}

TEST_F(EmsTransfers, StoreAtPlacesTheRectangleInsideALargerImage) {
    SetMode(8);
    FillScreenRandom(12);
    int16_t handle = RawAllocate(2);
    SetHandleBytes(handle, 0, std::vector<uint8_t>(1000, 0xEE));
    // The recorded image grows to hold offset plus rectangle: 3 + 5 = 8 columns and 2 + 4 = 6
    // rows. The first stored pixel is at byte 2 * 8 + 3 = 19, and the bytes to its left and above
    // keep their filler.
    ems::StoreRectInEmsAt(3, 2, handle, 100, 50, 104, 53); // 5 x 4 at (3, 2)
    ASSERT_EQ(images::EmsImageMaxX(handle), 7);
    ASSERT_EQ(images::EmsImageMaxY(handle), 5);
    auto bytes = HandleBytes(handle, 0, 8 * 6);
    for (int iy = 0; iy < 6; ++iy) {
        for (int ix = 0; ix < 8; ++ix) {
            bool stored = ix >= 3 && iy >= 2;
            uint8_t expected = stored ? ScreenBytes(100 + ix - 3, 50 + iy - 2, 1)[0] : 0xEE;
            ASSERT_EQ(bytes[size_t(iy * 8 + ix)], expected) << ix << "," << iy;
        }
    }
}

TEST_F(EmsTransfers, FramesFollowEachOtherInTheHandle) {
    for (int bits : {8, 24}) {
        SCOPED_TRACE(bits);
        Boot(machine::Profile{});
        SetMode(bits);
        FillScreenRandom(13);
        const int bpp = gfx::lib.bytesPerPixel;
        int16_t handle = RawAllocate(2);
        // This store must come first, because it records the 16 x 20 geometry and the frame stores
        // below pass no size of their own.
        ems::StoreRectInEms(0, 0, 15, 19, handle); // frame 0: 16 x 20
        // Frame 2 is stored before frame 1, so its place must come from its number: frame n starts
        // at n * 320 * bpp, which at 24 bits is byte 1920 for frame 2.
        ems::StoreFrameInEms(300, 200, handle, 2);
        ems::StoreFrameInEms(500, 7, handle, 1);
        EXPECT_EQ(HandleBytes(handle, 0, uint32_t(320 * bpp)), ScreenRect(0, 0, 16, 20));
        EXPECT_EQ(HandleBytes(handle, uint32_t(320 * bpp), uint32_t(320 * bpp)), ScreenRect(500, 7, 16, 20));
        EXPECT_EQ(HandleBytes(handle, uint32_t(640 * bpp), uint32_t(320 * bpp)),
                  ScreenRect(300, 200, 16, 20));

        auto frame2 = ScreenRect(300, 200, 16, 20);
        ems::ShowEmsFrame(10, 400, handle, 2);
        EXPECT_EQ(ScreenRect(10, 400, 16, 20), frame2);
        auto frame0 = ScreenRect(0, 0, 16, 20);
        ems::ShowEmsFrame(620, 470, handle, 0); // clipped to the top-left 10 x 10
        for (int row = 0; row < 10; ++row) {
            auto expected =
                std::vector<uint8_t>(frame0.begin() + row * 16 * bpp, frame0.begin() + (row * 16 + 10) * bpp);
            ASSERT_EQ(ScreenBytes(620, 470 + row, 10), expected) << row;
        }
    }
}

TEST_F(EmsTransfers, ShowRectDrawsPartOfTheImage) {
    SetMode(16);
    auto image = Pattern(50 * 40 * 2, 21);
    int16_t handle = ImageHandle(image, 49, 39);
    // The corners are given in reverse, yet drawing starts at the smaller one, (10, 5), unlike
    // StoreRectInEms, which starts at the first corner. Row 0 thus comes from byte (5 * 50 + 10) *
    // 2 = 520.
    ems::ShowEmsRect(600, 10, handle, 45, 30, 10, 5); // 36 x 26 from (10, 5)
    for (int row = 0; row < 26; ++row) {
        size_t at = (size_t(row + 5) * 50 + 10) * 2;
        std::vector<uint8_t> expected(image.begin() + at, image.begin() + at + 36 * 2);
        ASSERT_EQ(ScreenBytes(600, 10 + row, 36), expected) << row;
    }
}

TEST_F(EmsTransfers, TransparentPixelsOfTheImageLeaveTheTarget) {
    SetMode(8);
    std::vector<uint8_t> image(64 * 64);
    // The other pixels stay below 200, so 255 occurs only where the target must show through.
    for (size_t i = 0; i < image.size(); ++i) image[i] = i % 3 == 0 ? 255 : uint8_t(i % 200);
    int16_t handle = ImageHandle(image, 63, 63);
    gfx::FillBox(0, 0, 100, 100, 7);
    images::SetTransparentColour(255);
    ems::ShowEmsImage(0, 0, handle);
    images::SetTransparentColour(-1);
    for (int i = 0; i < 64 * 64; ++i) {
        ASSERT_EQ(Vram()[size_t(i / 64) * 640 + size_t(i % 64)], i % 3 == 0 ? 7 : uint8_t(i % 200)) << i;
    }
}

TEST_F(EmsTransfers, CopyImageCopiesThePagesBothImagesReach) {
    struct Case {
        int16_t maxX, maxY;
        uint64_t pages;
    };
    // Page counts round up: 128 x 128 is 16384 bytes and fills one page exactly, while one more
    // row gives 16512 bytes and needs a second.
    const Case cases[] = {{639, 479, 19}, {127, 127, 1}, {127, 128, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pages);
        Boot(machine::Profile{});
        SetMode(8);
        auto image = Pattern(size_t(c.pages) * 16384, 4);
        int16_t source = ImageHandle(image, c.maxX, c.maxY);
        // The destination gets at least one page more than the image needs, filled with 0xEE, so a
        // copy that goes a page too far is noticed.
        int16_t destination = ImageHandle(std::vector<uint8_t>(image.size() + 16384, 0xEE), c.maxX, c.maxY);
        images::RegisterEmsScreen(source, c.maxX, c.maxY, 0);
        images::RegisterEmsScreen(destination, c.maxX, c.maxY, 1);
        gfx::SelectScreenPage(0);
        // A value other than -1 is planted here, so the -1 expected at the end can only come from
        // the copy.
        gfx::lib.mappedEmsBlock = 1;
        Stats() = {};
        // The destination slot comes first, the source slot second.
        images::CopyEmsImage(1, 0);
        // Each page takes two maps, one for the source and one for the destination.
        EXPECT_EQ(Stats().emsMaps, 2 * c.pages);
        EXPECT_EQ(HandleBytes(destination, 0, uint32_t(image.size())), image);
        EXPECT_EQ(HandleBytes(destination, uint32_t(image.size()), 16384), std::vector<uint8_t>(16384, 0xEE));
        EXPECT_EQ(gfx::lib.mappedEmsBlock, -1);
        EXPECT_EQ(gfx::lib.mappedEmsPage, -1);
    }
}

TEST_F(EmsTransfers, AStoreLeavesThePageFrameToBeMappedAfresh) {
    SetMode(8);
    int16_t screen = RawAllocate(19);
    images::RegisterEmsScreen(screen, 639, 479, 0);
    gfx::FillBox(0, 0, 639, 479, 5); // maps the EmsScreen's blocks
    gfx::SelectScreenPage(0);
    int16_t store = RawAllocate(2);
    gfx::FillBox(0, 0, 9, 9, 9);
    gfx::lib.mappedEmsBlock = 2; // as if a block of some EmsScreen were still in view
    gfx::lib.mappedEmsPage = 7;
    ems::StoreRectInEms(0, 0, 9, 9, store);
    // Both -1 values mean that nothing is known to be mapped, which makes the next user of the
    // page frame map its own pages.
    EXPECT_EQ(gfx::lib.mappedEmsBlock, -1);
    EXPECT_EQ(gfx::lib.mappedEmsPage, -1);
    EXPECT_EQ(gfx::lib.mappedEmsHandle, store);
    // Drawing into the virtual screen again maps its own pages, not the store's.
    images::SelectEmsScreen(0);
    gfx::SetPixel(3, 3, 1);
    gfx::SelectScreenPage(0);
    auto bytes = HandleBytes(screen, 0, 640 * 4);
    // Pixel (3, 3) is byte 1923 of the screen's handle. It arrives there only if the screen's own
    // page was mapped again before the draw; its neighbour keeps the 5 of the earlier fill.
    EXPECT_EQ(bytes[3 * 640 + 3], 1);
    EXPECT_EQ(bytes[3 * 640 + 4], 5);
    EXPECT_EQ(HandleBytes(store, 0, 100), std::vector<uint8_t>(100, 9));
}

} // namespace
