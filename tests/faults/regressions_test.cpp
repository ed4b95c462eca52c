// Faults the fuzz targets found, each pinned by the input that showed it (run these under the
// sanitizer build: several were undefined behaviour that a plain build may hide).
#include <climits>

#include "images/ems_screen.h"
#include "tests/ems/ems_test_support.h"

namespace {

using emstest::EmsTest;

// EMS image addresses are 32-bit byte counts that wrap as the 16-bit original's longs do; they
// must never overflow a signed int on the host.
TEST_F(EmsTest, ImageAddressesWrapInsteadOfOverflowing) {
    SetMode(32);
    int16_t handle = RawAllocate(4);
    std::vector<uint8_t> image(16 * 8 * 4);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 + 1);
    SetHandleBytes(handle, 0, image);
    uint16_t buffer = platform::AllocateParagraphs(1025);
    images::RegisterEmsScreen(handle, 15, 7, 5); // records the geometry
    gfx::SelectScreenPage(0);

    // (0 - 2^30) * 4 bytes wraps to byte 0: the same picture as offset 0.
    images::EmsImagePut(buffer, 0, 0, 10, 10, handle, 0, 0, 15, 7, 0, 0);
    std::vector<uint8_t> plain;
    for (int y = 10; y < 18; ++y) {
        auto row = ScreenBytes(10, y, 16);
        plain.insert(plain.end(), row.begin(), row.end());
    }
    ASSERT_EQ(plain, image);
    images::EmsImagePut(buffer, 0, -(1 << 30), 100, 10, handle, 0, 0, 15, 7, 0, 0);
    std::vector<uint8_t> wrapped;
    for (int y = 10; y < 18; ++y) {
        auto row = ScreenBytes(100, y, 16);
        wrapped.insert(wrapped.end(), row.begin(), row.end());
    }
    EXPECT_EQ(wrapped, image);

    // The same wrap when storing: rows read from (300, 100) land at byte 0 of the handle.
    std::vector<uint8_t> other(image.size());
    for (size_t i = 0; i < other.size(); ++i) other[i] = uint8_t(i * 3 + 100);
    for (int y = 0; y < 8; ++y)
        PokeScreen(300, 100 + y, std::vector<uint8_t>(other.begin() + y * 64, other.begin() + (y + 1) * 64));
    images::EmsImageGet(buffer, 0, -(1 << 30), 300, 100, handle, 0, 0, 15, 7, 15, 7);
    EXPECT_EQ(HandleBytes(handle, 0, uint32_t(other.size())), other);

    // Rows that run past 2^31 bytes and back below 0: no overflow on the way.
    images::EmsImageGet(buffer, 0, INT32_MAX - 20, 0, 0, handle, 0, 0, 15, 7, 15, 7);
    images::EmsImagePut(buffer, 0, INT32_MAX - 20, 200, 10, handle, 0, 0, 15, 7, 0, 0);
    images::EmsImagePut(buffer, 0, INT32_MIN, 200, 10, handle, 0, 0, 15, 7, 0, 0);
}

// The same for the size of a registered screen in CopyEmsImage: 32768 x 32768 x 4 bytes is 2^32,
// which wraps to 0 as the original's long does, so nothing is copied.
TEST_F(EmsTest, CopyingAHugeRegisteredScreenDoesNotOverflow) {
    SetMode(32);
    int16_t source = RawAllocate(2), destination = RawAllocate(2);
    std::vector<uint8_t> before(2 * 16384, 0x5A);
    SetHandleBytes(source, 0, std::vector<uint8_t>(2 * 16384, 0xC3));
    SetHandleBytes(destination, 0, before);
    images::RegisterEmsScreen(source, 32767, 32767, 1);
    images::RegisterEmsScreen(destination, 32767, 32767, 2);
    gfx::SelectScreenPage(0);
    images::CopyEmsImage(2, 1);
    EXPECT_EQ(HandleBytes(destination, 0, 2 * 16384), before);
}

} // namespace
