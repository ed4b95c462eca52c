// EMS driver services against the emulated LIM EMS 4.0 driver.
#include "desktop/system_state.h"
#include "ems/ems_services.h"

#include "ems/screen_images.h"
#include "tests/ems/ems_test_support.h"

namespace {

using emstest::EmsTest;

// Drives the EMS services against an emulated driver and checks their results together with the
// driver's own page and handle counts. Handles come from AllocateEms, which also records a corner
// of the screen as an image, or from RawAllocate, which calls the interrupt directly and records
// none; the release tests rest on that difference. Calls that may end the program run inside
// RunUntilEnd, which turns the ProgramEnded exception into an exit code. Booting another profile
// replaces the machine, so earlier handles, page counts and printed lines are gone afterwards.
class EmsServices : public EmsTest {};

TEST_F(EmsServices, AllocateReservesOnePageMoreThanTheWholePagesAndStoresTheCorner) {
    struct Case {
        int32_t bytes;
        int pages;
    };
    // The page count is bytes / 16384 + 1: 16383 gives 0 + 1, an exact 16384 gives 1 + 1, and
    // 307200 (640 x 480 at one byte a pixel) gives 18 + 1.
    const Case cases[] = {{0, 1}, {16383, 1}, {16384, 2}, {16385, 2}, {307200, 19}};
    SetMode(8);
    // The third byte of both rows lies just outside the corner, so a row stored too wide would
    // show up as 0x99.
    PokeScreen(0, 0, {0x11, 0x22, 0x99});
    PokeScreen(0, 1, {0x33, 0x44, 0x99});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // Read anew in each round, because the handles of earlier rounds stay allocated.
        uint16_t freeBefore = Machine().ems().freePages();
        int16_t handle = ems::AllocateEms(c.bytes);
        ASSERT_GT(handle, 0);
        EXPECT_EQ(Machine().ems().handlePages(uint16_t(handle)), c.pages);
        EXPECT_EQ(freeBefore - Machine().ems().freePages(), c.pages);
        // The 2 x 2 top-left corner of the screen, recorded as a 2 x 2 image.
        EXPECT_EQ(images::EmsImageMaxX(handle), 1);
        EXPECT_EQ(images::EmsImageMaxY(handle), 1);
        // Rows are packed one after the other from offset 0 with no header, so the second row
        // begins at byte 2.
        EXPECT_EQ(HandleBytes(handle, 0, 5), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0}));
    }
}

TEST_F(EmsServices, AllocateRefusals) {
    struct Case {
        const char* profile;
        int32_t bytes;
        bool ends;
        const char* message;
    };
    const Case cases[] = {
        {"small-ems", 307200, true, "Error:Out of expanded memory\n"}, // 87h: more than in all
        {"busy-ems", 307200, false, ""},                               // 88h: not enough free
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        BootProfile(c.profile);
        SetMode(8);
        uint16_t freeBefore = Machine().ems().freePages();
        // Starts at -1 so that the 0 expected below can only come from a call that returned.
        int16_t handle = -1;
        auto ended = RunUntilEnd([&] { handle = ems::AllocateEms(c.bytes); });
        EXPECT_EQ(ended.has_value(), c.ends);
        if (ended) {
            EXPECT_EQ(*ended, platform::FATAL_EXIT_CODE);
        } else {
            EXPECT_EQ(handle, 0);
        }
        // A refusal must cost no pages, whether it ends the program or returns.
        EXPECT_EQ(Machine().ems().freePages(), freeBefore);
        // The message goes on the text screen; the display mode stays as it was.
        EXPECT_EQ(Machine().video().currentMode(), 0x101);
        EXPECT_EQ(Printed(), c.message);
    }
}

TEST_F(EmsServices, AllocateWithoutAFreeHandleReturnsZero) {
    SetMode(8);
    // Takes handles 1 to 254, which with the driver's own handle 0 makes 255. Only 254 of the 1024
    // pages are used, so the next request fails for want of a handle, not of memory.
    for (int i = 1; i < 255; ++i) {
        RawAllocate(1);
    }
    EXPECT_EQ(ems::AllocateEms(100), 0);
    EXPECT_EQ(Printed(), "");
}

TEST_F(EmsServices, ReleaseFreesTheHandleAndAFreeHandleIsFatal) {
    SetMode(8);
    int16_t handle = ems::AllocateEms(20000);
    uint16_t freeBefore = Machine().ems().freePages();
    ems::ReleaseEms(handle);
    EXPECT_EQ(Machine().ems().handlePages(uint16_t(handle)), -1);
    // 20000 bytes took 20000 / 16384 + 1 = 2 pages, and both come back.
    EXPECT_EQ(Machine().ems().freePages(), freeBefore + 2);
    EXPECT_EQ(Printed(), "");

    auto ended = RunUntilEnd([&] { ems::ReleaseEms(handle); }); // 83h: not allocated
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(*ended, platform::FATAL_EXIT_CODE);
    EXPECT_EQ(Printed(), "EMM:Critical Error\n");
}

// One nonzero maximum is enough for a release: the 10 x 1 image has maxY 0 and the 1 x 10 image
// has maxX 0, yet both go. Only 1 x 1, with both at 0, looks the same as a handle without an
// image.
TEST_F(EmsServices, ReleaseAllReleasesOnlyHandlesThatHoldAnImageLargerThanOnePixel) {
    SetMode(8);
    int16_t allocated = ems::AllocateEms(100); // 2 x 2 corner: released
    int16_t bare = RawAllocate(1);             // never held an image: kept
    int16_t onePixel = ems::AllocateEms(100);  // re-stored as 1 x 1: kept
    ems::StoreRectInEms(3, 3, 3, 3, onePixel);
    int16_t wide = RawAllocate(2); // 10 x 1: released
    ems::StoreRectInEms(0, 0, 9, 0, wide);
    int16_t tall = RawAllocate(2); // 1 x 10: released
    ems::StoreRectInEms(0, 0, 0, 9, tall);
    // Handle 0 (the driver's own) with an image recorded for it is skipped all the same.
    images::EmsImageTable[0] = {5, 5};
    // Counts the calls of function 45h, the release request. The driver's counter runs on from
    // boot, so the test compares differences.
    uint64_t releasesBefore = Stats().int67[0x45];

    ems::ReleaseAllEmsImages();

    EXPECT_EQ(Machine().ems().handlePages(uint16_t(allocated)), -1);
    EXPECT_EQ(Machine().ems().handlePages(uint16_t(bare)), 1);
    EXPECT_EQ(Machine().ems().handlePages(uint16_t(onePixel)), 1);
    EXPECT_EQ(Machine().ems().handlePages(uint16_t(wide)), -1);
    EXPECT_EQ(Machine().ems().handlePages(uint16_t(tall)), -1);
    EXPECT_EQ(Stats().int67[0x45] - releasesBefore, 3u); // no request for handle 0
    EXPECT_EQ(Printed(), "");
}

TEST_F(EmsServices, HandlesAboveTheTableAreNeverRecordedNorReleased) {
    SetMode(8);
    std::vector<int16_t> handles;
    for (int i = 0; i < 130; ++i) {
        handles.push_back(ems::AllocateEms(10));
    }
    // The fresh driver numbers its handles from 1 without gaps, which lets the checks below use
    // plain numbers instead of the vector's entries.
    ASSERT_EQ(handles.back(), 130);
    // Handles 1..127 hold the 2 x 2 corner; 128 and above lie outside the table.
    EXPECT_EQ(images::EmsImageMaxX(127), 1);
    EXPECT_EQ(images::EmsImageMaxX(128), 0);
    EXPECT_EQ(images::EmsImageMaxY(130), 0);
    for (int h = 1; h < images::EMS_IMAGE_HANDLES; ++h) {
        EXPECT_EQ(images::EmsImageTable[h].maxX, 1) << h;
    }
    for (int16_t slot : images::EmsSlotTable) {
        EXPECT_EQ(slot, 0);
    }
    // The sweep finds handles through the image table, so 128 and above stay allocated; whoever
    // allocated them has to release them one by one.
    ems::ReleaseAllEmsImages();
    EXPECT_EQ(Machine().ems().handlePages(127), -1);
    EXPECT_EQ(Machine().ems().handlePages(128), 1);
    EXPECT_EQ(Machine().ems().handlePages(130), 1);
}

TEST_F(EmsServices, VersionIsReadFromTheBcdDigits) {
    struct Case {
        uint8_t bcd;
        float version;
    };
    // The high digit counts whole versions and the low digit tenths, and a digit above 9 counts as
    // 0: 0x32 is 3 + 0.2, 0x4A is 4 + 0, 0xA0 is 0 + 0. The comparison is exact, so the result
    // must be the same float as the literal.
    const Case cases[] = {{0x40, 4.0f}, {0x32, 3.2f}, {0x4A, 4.0f}, {0xA0, 0.0f},
                          {0x39, 3.9f}, {0x09, 0.9f}, {0xFF, 0.0f}};
    for (const Case& c : cases) {
        EXPECT_EQ(ems::VersionFromBcd(c.bcd), c.version) << std::hex << int(c.bcd);
    }
    EXPECT_EQ(ems::EmsVersion(), 4.0f); // what the emulated driver reports
}

// Does without the fixture because the version is part of the machine's profile: each case builds
// its own machine, which lives for one round, and resets the library state after it, in the order
// Boot uses.
TEST(EmsVersionFromDriver, ReportsWhatFunction46hAnswers) {
    const struct {
        uint8_t bcd;
        float version;
    } cases[] = {{0x40, 4.0f}, {0x32, 3.2f}, {0x4A, 4.0f}, {0xA0, 0.0f}};
    for (const auto& c : cases) {
        machine::Profile profile;
        profile.emsVersion = c.bcd;
        TestMachine rig(profile);
        desktop::ResetSystemState();
        EXPECT_EQ(ems::EmsVersion(), c.version) << std::hex << int(c.bcd);
    }
}

TEST_F(EmsServices, QueriesReturnTheDriversAnswers) {
    RawAllocate(3);
    EXPECT_EQ(ems::EmsPageFrame(), 0xE000);
    EXPECT_EQ(ems::EmsTotalPages(), 1024);
    EXPECT_EQ(ems::EmsFreePages(), 1021);
    EXPECT_EQ(ems::EmsMappablePageCount(), 4);
    uint16_t buffer = platform::AllocateParagraphs(1);
    // The filler makes a word that the call leaves unwritten differ from the expected value. One
    // paragraph is exactly enough: 4 pages of two words each are 16 bytes.
    platform::FillFar(buffer, 0, 0x77, 16);
    ems::EmsMappableAddresses(0, buffer);
    // Pairs of segment and physical page number; neighbouring pages are 0x400 paragraphs, or 16
    // KB, apart.
    const uint16_t expected[] = {0xE000, 0, 0xE400, 1, 0xE800, 2, 0xEC00, 3};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(platform::PeekWord(buffer, uint16_t(2 * i)), expected[i]) << i;
    }
}

TEST_F(EmsServices, QueriesWithoutADriverAreFatal) {
    BootProfile("no-ems");
    auto ended = RunUntilEnd([] { ems::EmsPageFrame(); });
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(*ended, platform::FATAL_EXIT_CODE);
    EXPECT_EQ(Printed(), "EMM:Critical Error\n");
}

TEST_F(EmsServices, AvailableNeedsTheDeviceNameAndOneFreePage) {
    uint16_t freeBefore = Machine().ems().freePages();
    EXPECT_EQ(ems::EmsAvailable(), -1);
    EXPECT_EQ(Machine().ems().freePages(), freeBefore); // the trial page is given back

    // A different name at offset 10 of the vector's segment (case counts).
    platform::RegisterRecord r;
    // DOS function 35h returns the vector of interrupt 67h in ES:BX; only the segment is needed,
    // since the device name sits at a fixed offset in it.
    r.ax = 0x3567;
    platform::CallInterrupt(0x21, r, r);
    uint16_t driver = r.es;
    // Offset 17 is the eighth character of the name at offset 10, the final 0 of EMMXXXX0.
    platform::PokeByte(driver, 17, 'o');
    EXPECT_EQ(ems::EmsAvailable(), 0);
    platform::PokeByte(driver, 17, '0');
    EXPECT_EQ(ems::EmsAvailable(), -1);

    BootProfile("no-ems");
    EXPECT_EQ(ems::EmsAvailable(), 0);

    // The driver is present and its name matches, but all 8 pages are taken, so the trial
    // allocation alone decides the answer.
    machine::Profile full;
    full.emsTotalPages = 8;
    full.emsPagesInUse = 8;
    Boot(full);
    EXPECT_EQ(ems::EmsAvailable(), 0);
    EXPECT_EQ(Printed(), "");
}

TEST_F(EmsServices, MapRefusalDoesNotEndTheProgram) {
    int16_t handle = RawAllocate(1);
    // The arguments are handle, physical page, logical page. A refused map is kept as a status for
    // LastEmsStatus instead of ending the program as a refused release does.
    ems::MapEmsPage(handle, 0, 0);
    EXPECT_EQ(ems::LastEmsStatus(), 0);
    ems::MapEmsPage(handle, 0, 1); // past the handle's one page
    EXPECT_EQ(ems::LastEmsStatus(), machine::EmsDriver::BAD_LOGICAL_PAGE);
    ems::MapEmsPage(200, 1, 0); // not allocated
    EXPECT_EQ(ems::LastEmsStatus(), machine::EmsDriver::BAD_HANDLE);
    EXPECT_EQ(Printed(), "");
}

TEST_F(EmsServices, MapShowsTheLogicalPageAtThePhysicalPage) {
    int16_t handle = RawAllocate(3);
    // Byte 5 of logical page 2. The helper writes it through physical page 3, so it can appear at
    // 0xE800, physical page 2, only through the map call under test.
    SetHandleBytes(handle, 2 * 16384 + 5, {0xAB});
    ems::MapEmsPage(handle, 2, 2);
    EXPECT_EQ(platform::PeekByte(0xE800, 5), 0xAB);
}

TEST_F(EmsServices, CopiesMoveTheFirstBytesOfTheHandle) {
    int16_t source = RawAllocate(2);
    int16_t destination = RawAllocate(2);
    std::vector<uint8_t> pattern(20000);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t(i * 7 + 1);
    SetHandleBytes(source, 0, pattern);
    SetHandleBytes(destination, 0, std::vector<uint8_t>(20000, 0xEE));

    // 17001 is 16384 + 617: the copy crosses into the second page and ends on an odd count, so
    // rounding up to a word or a page would overwrite the 0xEE at byte 17001.
    ems::CopyEmsRegion(source, destination, 17001);
    auto copied = HandleBytes(destination, 0, 17002);
    EXPECT_TRUE(std::equal(copied.begin(), copied.begin() + 17001, pattern.begin()));
    EXPECT_EQ(copied[17001], 0xEE);

    uint16_t memory = platform::AllocateParagraphs(64);
    platform::FillFar(memory, 0, 0xEE, 1024);
    // Fills offsets 3 to 1002; the filler bytes at 2 and 1003 show that an odd start and the end
    // are both kept exactly.
    ems::CopyEmsToMemory(source, memory, 3, 1000);
    EXPECT_EQ(platform::PeekByte(memory, 2), 0xEE);
    for (uint16_t i = 0; i < 1000; ++i) {
        ASSERT_EQ(platform::PeekByte(memory, uint16_t(3 + i)), pattern[i]) << i;
    }
    EXPECT_EQ(platform::PeekByte(memory, 1003), 0xEE);
}

} // namespace
