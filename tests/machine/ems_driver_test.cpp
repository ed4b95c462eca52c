// Interrupt 67h: registers and statuses, the page frame as the bus shows it, handle bookkeeping.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "tests/machine/rig.h"

namespace drivers_test {
namespace {

// Drives the expanded memory driver through its interrupt registers and checks the outcome from
// outside: the registers that come back, the bytes the bus shows in the page frame, and guard
// bytes around the buffers the driver fills. Each test builds its own Rig, so handles, mappings
// and counters start fresh and the expected numbers follow from the profile given to it. Within a
// test the order of calls matters, because later expectations rest on the handles and mappings
// that earlier calls left behind.
constexpr uint32_t FRAME = 0xE0000;
// Four pages of 4000h bytes make up the frame, E0000h to EFFFFh; as segments they lie 400h apart.
constexpr uint32_t PAGE = 16384;

// Pages in use count against the total from the start: SmallEms(16, 4) leaves 12 to allocate. The
// other profile fields keep their defaults.
machine::Profile SmallEms(uint16_t total, uint16_t inUse = 0) {
    machine::Profile p;
    p.emsTotalPages = total;
    p.emsPagesInUse = inUse;
    return p;
}

// One request and what must come back. An empty optional leaves that register uncompared; AX is
// compared in every row, AH being the status and AL often the caller's own value, as in 4404h
// giving 8B04h.
struct StatusCase {
    std::string name;
    uint16_t ax, bx, cx, dx;
    uint16_t expectAx;
    std::optional<uint16_t> expectBx, expectCx, expectDx;
    std::optional<uint16_t> freeAfter; // BX of a 42h request made afterwards
};

// Every case starts from: 16 pages in all, 4 held by another program, handle 1 with 3 pages.
TEST(EmsDriver, AnswersEachRequestWithItsStatus) {
    // Free pages at the start are 16 - 4 - 3 = 9. So a request for 10 is more than is free (88h)
    // and one for 17 more than exists (87h), and releasing handle 1 brings the count to 12. The
    // refused allocations also check that DX keeps the caller's 1234h. Handle 0 belongs to the
    // driver, which is why the handle count is 2 and the next allocation gets handle 2.
    const std::vector<StatusCase> cases = {
        {"status", 0x4000, 0, 0, 0, 0x0000, {}, {}, {}, 9},
        {"page frame", 0x4100, 0, 0, 0, 0x0000, 0xE000, {}, {}, {}},
        {"page counts", 0x4200, 0, 0, 0, 0x0000, 9, {}, 16, {}},
        {"allocate 0 pages", 0x4300, 0, 0, 0x1234, 0x8900, {}, {}, 0x1234, 9},
        {"allocate more than in all", 0x4300, 17, 0, 0x1234, 0x8700, {}, {}, 0x1234, 9},
        {"allocate more than free", 0x4300, 10, 0, 0x1234, 0x8800, {}, {}, 0x1234, 9},
        {"allocate every free page", 0x4300, 9, 0, 0, 0x0000, {}, {}, 2, 0},
        {"map: physical page checked first", 0x4404, 0, 0, 77, 0x8B04, {}, {}, {}, {}},
        {"unmap: physical page checked too", 0x4404, 0xFFFF, 0, 1, 0x8B04, {}, {}, {}, {}},
        {"unmap: handle not looked at", 0x4402, 0xFFFF, 0, 999, 0x0002, {}, {}, {}, {}},
        {"map: handle not allocated", 0x4400, 0, 0, 7, 0x8300, {}, {}, {}, {}},
        {"map: handle past the table", 0x4400, 0, 0, 255, 0x8300, {}, {}, {}, {}},
        {"map: driver's handle has no pages", 0x4400, 0, 0, 0, 0x8A00, {}, {}, {}, {}},
        {"map: logical page past the handle", 0x4401, 3, 0, 1, 0x8A01, {}, {}, {}, {}},
        {"map: last logical page", 0x4403, 2, 0, 1, 0x0003, {}, {}, {}, {}},
        {"release: handle not allocated", 0x4500, 0, 0, 2, 0x8300, {}, {}, {}, 9},
        {"release: handle FFFFh", 0x4500, 0, 0, 0xFFFF, 0x8300, {}, {}, {}, 9},
        {"release", 0x4500, 0, 0, 1, 0x0000, {}, {}, {}, 12},
        {"release: driver's handle stays", 0x4500, 0, 0, 0, 0x0000, {}, {}, {}, 9},
        {"version", 0x4600, 0, 0, 0, 0x0040, {}, {}, {}, {}},
        {"handle count", 0x4B00, 0, 0, 0, 0x0000, 2, {}, {}, {}},
        {"pages of a handle", 0x4C00, 0, 0, 1, 0x0000, 3, {}, {}, {}},
        {"pages of a free handle", 0x4C00, 0x5555, 0, 3, 0x8300, 0x5555, {}, {}, {}},
        {"move: unknown subfunction", 0x5702, 0, 0, 0, 0x8F02, {}, {}, {}, {}},
        {"mappable page count", 0x5801, 0, 0, 0, 0x0001, {}, 4, {}, {}},
        {"mappable pages: unknown subfunction", 0x5802, 0, 0x7777, 0, 0x8F02, {}, 0x7777, {}, {}},
        {"unknown function 60h", 0x6000, 0, 0, 0, 0x8400, {}, {}, {}, {}},
        {"unknown function 00h", 0x0012, 0, 0, 0, 0x8412, {}, {}, {}, {}},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig per row keeps rows that allocate, map or release from changing the starting
        // state of the next one.
        Rig rig(SmallEms(16, 4));
        ASSERT_EQ(rig.allocate(3), 1);
        Registers r;
        r.ax = c.ax;
        r.bx = c.bx;
        r.cx = c.cx;
        r.dx = c.dx;
        rig.int67(r);
        EXPECT_EQ(r.ax, c.expectAx);
        if (c.expectBx) {
            EXPECT_EQ(r.bx, *c.expectBx);
        }
        if (c.expectCx) {
            EXPECT_EQ(r.cx, *c.expectCx);
        }
        if (c.expectDx) {
            EXPECT_EQ(r.dx, *c.expectDx);
        }
        if (c.freeAfter) {
            // The count is asked for after the request, so a refused call that still took or gave
            // back pages would show here.
            EXPECT_EQ(rig.int67(0x4200).bx, *c.freeAfter);
        }
    }
}

// With 300 pages the handles run out before the memory does: after 254 one-page allocations 46
// pages are still free, so status 85h can come only from the handle table.
TEST(EmsDriver, HandsOutTheLowestFreeHandleUpTo254) {
    Rig rig(SmallEms(300));
    for (uint16_t expected = 1; expected <= 254; ++expected) ASSERT_EQ(rig.allocate(1), expected);
    Registers r = rig.int67(0x4300, 1);
    EXPECT_EQ(r.ax, 0x8500);
    EXPECT_EQ(rig.int67(0x4200).bx, 300 - 254);
    EXPECT_EQ(rig.int67(0x4500, 0, 100).ax, 0x0000);
    // Freeing number 100 in the middle leaves it as the single gap, and the next allocation must
    // fill it, whatever its page count.
    EXPECT_EQ(rig.allocate(5), 100);
    // 254 allocated handles plus the driver's handle 0.
    EXPECT_EQ(rig.int67(0x4B00).bx, 255);
}

// The arguments of map are handle, physical page, logical page. The test moves logical page 0 from
// frame page 0 to 3 and then shows it at 1 and 3 together, so a driver that copied bytes in and
// out would miss the write made through the other window.
TEST(EmsDriver, MapShowsLogicalPagesInTheFrameWithoutCopying) {
    Rig rig(SmallEms(8));
    // Nothing is mapped yet: every physical page reads FFh and drops writes.
    rig.bus.write8(FRAME + 5, 0x12);
    for (uint32_t p = 0; p < 4; ++p) {
        EXPECT_EQ(rig.bus.read8(FRAME + p * PAGE), 0xFF);
        EXPECT_EQ(rig.bus.read8(FRAME + p * PAGE + PAGE - 1), 0xFF);
    }
    uint16_t h = rig.allocate(2);
    rig.map(h, 0, 0);
    EXPECT_EQ(rig.read(FRAME, PAGE), std::vector<uint8_t>(PAGE, 0)); // new pages are zero
    std::vector<uint8_t> first = Pattern(PAGE, 1);
    rig.bus.writeLinear(FRAME, first);
    rig.map(h, 0, 1);
    EXPECT_EQ(rig.read(FRAME, PAGE), std::vector<uint8_t>(PAGE, 0));
    rig.map(h, 3, 0); // the same logical page, elsewhere: the very same bytes
    EXPECT_EQ(rig.read(FRAME + 3 * PAGE, PAGE), first);
    rig.bus.write8(FRAME + 3 * PAGE + 100, 0xAB);
    rig.map(h, 1, 0);
    EXPECT_EQ(rig.bus.read8(FRAME + PAGE + 100), 0xAB);
    EXPECT_EQ(rig.bus.read8(FRAME + 2 * PAGE), 0xFF); // page 2 was never mapped
    EXPECT_EQ(rig.int67(0x4403, 0xFFFF, 0).ax, 0x0003);
    EXPECT_EQ(rig.bus.read8(FRAME + 3 * PAGE + 100), 0xFF);
    EXPECT_EQ(rig.bus.read8(FRAME + PAGE + 100), 0xAB); // other mappings stay
    // Four maps and one unmap: an unmap counts as a 44h request too.
    EXPECT_EQ(rig.statistics.emsMaps, 5u);
}

// Handle a shows at frame pages 0 and 2 with b between them, so the release has to unmap two
// separate windows and leave the middle one alone.
TEST(EmsDriver, ReleaseUnmapsTheHandlesPagesAndReturnsThemZeroed) {
    Rig rig(SmallEms(8));
    uint16_t a = rig.allocate(2), b = rig.allocate(1);
    rig.map(a, 0, 1);
    rig.map(b, 1, 0);
    rig.map(a, 2, 0);
    // One linear write runs across the three frame pages and dirties both pages of a, which the
    // zero checks at the end depend on.
    rig.bus.writeLinear(FRAME, Pattern(3 * PAGE, 2));
    ASSERT_EQ(rig.int67(0x4500, 0, a).ax, 0x0000);
    rig.bus.write8(FRAME + 10, 0x55);
    rig.bus.write8(FRAME + 2 * PAGE + 10, 0x55);
    EXPECT_EQ(rig.bus.read8(FRAME + 10), 0xFF);
    EXPECT_EQ(rig.bus.read8(FRAME + 2 * PAGE + 10), 0xFF);
    std::vector<uint8_t> expected = Pattern(3 * PAGE, 2);
    // The middle third of the pattern is what went into b's page.
    EXPECT_EQ(rig.read(FRAME + PAGE, PAGE),
              std::vector<uint8_t>(expected.begin() + PAGE, expected.begin() + 2 * PAGE));
    EXPECT_EQ(rig.int67(0x4400, 0, a).ax, 0x8300);
    uint16_t again = rig.allocate(2);
    EXPECT_EQ(again, a);
    // Both logical pages are mapped, since both were written before the release.
    rig.map(again, 0, 0);
    rig.map(again, 2, 1);
    EXPECT_EQ(rig.read(FRAME, PAGE), std::vector<uint8_t>(PAGE, 0));
    EXPECT_EQ(rig.read(FRAME + 2 * PAGE, PAGE), std::vector<uint8_t>(PAGE, 0));
}

// Each entry is two words, handle and page count. Four entries from 2000:0004 take 16 bytes and
// end at offset 19, so the words at 2 and 20 must keep their AAh fill.
TEST(EmsDriver, HandleDirectoryListsHandlesInAscendingOrder) {
    Rig rig(SmallEms(64));
    uint16_t a = rig.allocate(3), b = rig.allocate(7), c = rig.allocate(1);
    ASSERT_EQ(rig.int67(0x4500, 0, b).ax, 0x0000);
    uint16_t d = rig.allocate(5); // takes b's number again
    ASSERT_EQ(d, b);
    rig.fill(0x20000, 64, 0xAA);
    Registers r;
    r.ax = 0x4D00;
    r.es = 0x2000;
    r.di = 0x0004;
    rig.int67(r);
    EXPECT_EQ(r.ax, 0x0000);
    EXPECT_EQ(r.bx, 4);
    const uint16_t expected[] = {0, 0, a, 3, d, 5, c, 1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(rig.bus.read16(0x2000, uint16_t(4 + 2 * i)), expected[i]) << i;
    EXPECT_EQ(rig.bus.read16(0x2000, 2), 0xAAAA);  // before the list
    EXPECT_EQ(rig.bus.read16(0x2000, 20), 0xAAAA); // after its last entry
}

// Each entry is a segment and its physical page number. Four of them from 3000:0002 end before
// offset 18; the words on either side are guards.
TEST(EmsDriver, MappablePagesListsTheFrame) {
    Rig rig;
    rig.fill(0x30000, 32, 0xAA);
    Registers r;
    r.ax = 0x5800;
    r.es = 0x3000;
    r.di = 0x0002;
    rig.int67(r);
    EXPECT_EQ(r.ax, 0x0000);
    EXPECT_EQ(r.cx, 4);
    const uint16_t expected[] = {0xE000, 0, 0xE400, 1, 0xE800, 2, 0xEC00, 3};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(rig.bus.read16(0x3000, uint16_t(2 + 2 * i)), expected[i]) << i;
    EXPECT_EQ(rig.bus.read16(0x3000, 0), 0xAAAA);
    EXPECT_EQ(rig.bus.read16(0x3000, 18), 0xAAAA);
}

TEST(EmsDriver, DeviceNameIsFoundThroughTheVector) {
    Rig rig;
    // The vector for 67h is at 0:019Ch with its segment word two bytes later. Programs detect the
    // driver by comparing the name at offset 10 of that segment.
    uint16_t segment = rig.bus.read16(0, 0x67 * 4 + 2);
    std::vector<uint8_t> name = rig.read(uint32_t(segment) * 16 + 10, 9);
    // The length of 9 takes in the literal's terminator, so the byte after the name has to be
    // zero.
    EXPECT_EQ(std::string(name.begin(), name.end()), std::string("EMMXXXX0", 9));

    rig.fill(0x3000, 48, 0xAA);
    // Segment 0300h is linear 3000h. The install may write 32 bytes there; the next 16 have to
    // stay as filled.
    rig.ems.install(0x0300);
    std::vector<uint8_t> block = rig.read(0x3000, 48);
    EXPECT_EQ(std::string(block.begin() + 10, block.begin() + 18), "EMMXXXX0");
    for (int i = 32; i < 48; ++i) EXPECT_EQ(block[i], 0xAA) << "outside the block at " << i;
}

TEST(EmsDriver, PagesHeldByAnotherProgramAreNeitherFreeNorListed) {
    Rig rig(SmallEms(64, 40));
    Registers counts = rig.int67(0x4200);
    EXPECT_EQ(counts.bx, 24);
    EXPECT_EQ(counts.dx, 64);
    // 64 - 40 leaves 24, so 30 is refused as more than free while 65 exceeds the whole memory.
    EXPECT_EQ(rig.int67(0x4300, 30).ax, 0x8800);
    EXPECT_EQ(rig.int67(0x4300, 65).ax, 0x8700);
    uint16_t h = rig.allocate(24);
    EXPECT_EQ(rig.int67(0x4200).bx, 0);
    Registers r;
    r.ax = 0x4D00;
    r.es = 0x2000;
    rig.int67(r);
    // The driver's handle and h; the pages held elsewhere get no entry. The second entry starts at
    // offset 4.
    EXPECT_EQ(r.bx, 2);
    EXPECT_EQ(rig.bus.read16(0x2000, 4), h);
    EXPECT_EQ(rig.bus.read16(0x2000, 6), 24);
    EXPECT_EQ(rig.ems.freePages(), 0);
    EXPECT_EQ(rig.ems.totalPages(), 64);
}

TEST(EmsDriver, WithoutEmsNothingIsAnsweredOrWritten) {
    machine::Profile p;
    p.ems = false;
    Rig rig(p);
    EXPECT_FALSE(rig.ems.present());
    rig.fill(0x3000, 32, 0xAA);
    rig.ems.install(0x0300);
    EXPECT_EQ(rig.read(0x3000, 32), std::vector<uint8_t>(32, 0xAA));
    for (uint16_t function = 0x40; function <= 0x5F; ++function) {
        // Distinct nonzero values make a change to a register visible, and the memcmp compares the
        // whole structure rather than chosen fields.
        Registers r{uint16_t(function << 8 | 0x01),
                    0x1111,
                    0x2222,
                    0x3333,
                    0x4444,
                    0x5555,
                    0x6666,
                    0x0202,
                    0x2000,
                    0x2000};
        Registers before = r;
        rig.int67(r);
        EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << "function " << function;
    }
    EXPECT_EQ(rig.bus.read8(FRAME), 0xFF);
}

} // namespace
} // namespace drivers_test
