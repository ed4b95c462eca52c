// What a program can learn when an EMS request goes wrong: the Try forms, the last-error text,
// the detail left for the host when a failure ends the program, and handles that the image table
// has no entry for.
#include "ems/ems_services.h"
#include "ems/rotate.h"
#include "ems/screen_images.h"
#include "platform/errors.h"
#include "tests/ems/ems_test_support.h"

namespace {

using emstest::EmsTest;

// Cases that expect the program to end run inside RunUntilEnd, which hands back an optional exit
// code: empty when the code returned normally, set when it ended. Each test can therefore go on to
// look at the screen text and the host's detail after a fatal call.
class EmsErrors : public EmsTest {};

// 307200 bytes are 18.75 pages of 16384, which rounds up to the 19 pages in the messages.
TEST_F(EmsErrors, TryAllocateReturnsNoHandleWithTheReasonWhereAllocateWouldEnd) {
    struct Case {
        const char* profile;
        const char* error;
    };
    const Case cases[] = {
        {"small-ems",
         "AllocateEms(307200 bytes, 19 pages): EMS status 87h (more pages than the driver has in all)"},
        {"busy-ems", "AllocateEms(307200 bytes, 19 pages): EMS status 88h (more pages than are free)"},
        {"no-ems", "AllocateEms(307200 bytes, 19 pages): no EMS driver answered (AH still 43h)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        BootProfile(c.profile);
        SetMode(8);
        // Starting from -1 shows that the 0 checked below was really returned and is not a
        // leftover.
        int16_t handle = -1;
        auto ended = RunUntilEnd([&] { handle = ems::TryAllocateEms(307200); });
        EXPECT_FALSE(ended.has_value());
        EXPECT_EQ(handle, 0);
        EXPECT_STREQ(platform::LastError(), c.error);
        EXPECT_EQ(Printed(), "");
    }
    Boot(machine::Profile{});
    SetMode(8);
    // The failing cases above leave error text behind, so it is cleared to let the last check
    // speak for this call alone.
    platform::ClearLastError();
    int16_t handle = ems::TryAllocateEms(307200);
    EXPECT_GT(handle, 0);
    EXPECT_EQ(images::EmsImageMaxX(handle), 1); // counts as holding an image, as with AllocateEms
    EXPECT_STREQ(platform::LastError(), "");
}

TEST_F(EmsErrors, ADoubleReleaseIsRefusedByTryAndFatalWithItsDetail) {
    SetMode(8);
    int16_t handle = ems::AllocateEms(100);
    EXPECT_TRUE(ems::TryReleaseEms(handle));
    EXPECT_FALSE(ems::TryReleaseEms(handle));
    // One string serves both forms: it is the whole last-error text of the Try call, and the fatal
    // call's detail is the same text after "EMM:Critical Error in ".
    const std::string expected =
        "ReleaseEms(handle " + std::to_string(handle) + "): EMS status 83h (no such handle)";
    EXPECT_EQ(platform::LastError(), expected);
    EXPECT_EQ(platform::TakeFatalDetail(), "") << "a refused Try call ends nothing";

    auto ended = RunUntilEnd([&] { ems::ReleaseEms(handle); });
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(*ended, platform::FATAL_EXIT_CODE);
    EXPECT_EQ(Printed(), "EMM:Critical Error\n"); // the screen keeps the fixed text
    EXPECT_EQ(platform::TakeFatalDetail(), "EMM:Critical Error in " + expected);
    EXPECT_EQ(platform::TakeFatalDetail(), "") << "taking the detail clears it";
}

// Without a driver AH comes back unchanged, so it still holds the function number asked for: 46h
// for the version here, 43h for an allocation.
TEST_F(EmsErrors, FatalQueriesNameTheCallAndTheStatus) {
    BootProfile("no-ems");
    auto ended = RunUntilEnd([] { ems::EmsVersion(); });
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(platform::TakeFatalDetail(),
              "EMM:Critical Error in EmsVersion: no EMS driver answered (AH still 46h)");
}

// The driver hands out handles up to 254; the image table ends at 127.
TEST_F(EmsErrors, ImagesOnHandlesBeyondTheTableAreAClearErrorNotSilence) {
    SetMode(8);
    int16_t high = 0;
    // Nothing is released in the loop, so the handle numbers climb until one falls outside the
    // table. The limit of 140 only keeps the loop finite if they never do.
    for (int i = 0; i < 140 && high < images::EMS_IMAGE_HANDLES; ++i) high = ems::AllocateEms(10);
    ASSERT_GE(high, images::EMS_IMAGE_HANDLES) << "AllocateEms itself does not fail beyond the table";
    EXPECT_EQ(Printed(), "");

    EXPECT_FALSE(ems::TryShowEmsImage(0, 0, high));
    const std::string beyond =
        "(handle " + std::to_string(high) + "): the image table holds handles 0 to 127";
    EXPECT_EQ(platform::LastError(), "ShowEmsImage" + beyond);
    EXPECT_FALSE(ems::TryStoreRectInEms(0, 0, 9, 9, high));
    EXPECT_EQ(platform::LastError(), "StoreRectInEms" + beyond);
    // The table has a lower bound too: a negative handle is refused as well.
    EXPECT_FALSE(ems::TryShowEmsImage(0, 0, -1));

    struct Case {
        const char* call;
        void (*run)(int16_t handle);
    };
    // The name is the one expected in the message, not always the function called:
    // StoreCornerInEms reports as StoreRectInEms.
    const Case cases[] = {
        {"ShowEmsImage", [](int16_t h) { ems::ShowEmsImage(0, 0, h); }},
        {"ShowEmsRect", [](int16_t h) { ems::ShowEmsRect(0, 0, h, 0, 0, 5, 5); }},
        {"ShowEmsFrame", [](int16_t h) { ems::ShowEmsFrame(0, 0, h, 1); }},
        {"StoreRectInEms", [](int16_t h) { ems::StoreRectInEms(0, 0, 9, 9, h); }},
        {"StoreRectInEms", [](int16_t h) { ems::StoreCornerInEms(10, 10, h); }},
        {"StoreRectInEmsAt", [](int16_t h) { ems::StoreRectInEmsAt(2, 2, h, 0, 0, 9, 9); }},
        {"StoreFrameInEms", [](int16_t h) { ems::StoreFrameInEms(0, 0, h, 1); }},
        {"ShowEmsImageRotated", [](int16_t h) { ems::ShowEmsImageRotated(100, 100, 30, 1.0f, h); }},
        {"ShowEmsImageRotatedInPlace", [](int16_t h) { ems::ShowEmsImageRotatedInPlace(0, 0, 30, 1.0f, h); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // All cases run on one machine and its printed lines add up, so each case checks for
        // exactly one more line.
        const size_t printedBefore = Machine().dos().printedLines().size();
        auto ended = RunUntilEnd([&] { c.run(high); });
        ASSERT_TRUE(ended.has_value());
        EXPECT_EQ(*ended, platform::FATAL_EXIT_CODE);
        ASSERT_EQ(Machine().dos().printedLines().size(), printedBefore + 1);
        EXPECT_EQ(Machine().dos().printedLines().back(), "EMM:Critical Error");
        EXPECT_EQ(platform::TakeFatalDetail(), "EMM:Critical Error in " + std::string(c.call) + beyond);
    }
}

TEST_F(EmsErrors, TryImageCallsOnAGoodHandleDoWhatThePlainCallsDo) {
    SetMode(8);
    PokeScreen(3, 4, {0x42});
    int16_t handle = ems::AllocateEms(1000);
    ASSERT_TRUE(ems::TryStoreRectInEms(3, 4, 12, 13, handle));
    // Columns 3 to 12 make ten pixels, so the largest x is 12 - 3 = 9, and the pixel poked at (3,
    // 4) becomes byte 0 of the handle.
    EXPECT_EQ(images::EmsImageMaxX(handle), 9);
    EXPECT_EQ(HandleBytes(handle, 0, 1), std::vector<uint8_t>{0x42});
    ASSERT_TRUE(ems::TryShowEmsImage(100, 50, handle));
    EXPECT_EQ(ScreenBytes(100, 50, 1), std::vector<uint8_t>{0x42});

    ems::ReleaseEms(handle);
    // This handle number lies within the table, so the refusal carries the driver's status 83h and
    // not the table's range message.
    EXPECT_FALSE(ems::TryShowEmsImage(0, 0, handle)) << "a released handle holds no image";
    EXPECT_EQ(platform::LastError(),
              "ShowEmsImage(handle " + std::to_string(handle) + "): EMS status 83h (no such handle)");
}

} // namespace
