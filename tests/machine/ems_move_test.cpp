// Interrupt 67h, function 57h: moves and exchanges between conventional and expanded memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/machine/rig.h"

namespace drivers_test {
namespace {

constexpr uint32_t PAGE = 16384;
// Linear 8000h, well below the conventional regions moved here, which begin at 10000h or higher,
// so filling those regions leaves an 18-byte descriptor at offset 0 intact.
constexpr uint16_t DESCRIPTOR_SEGMENT = 0x0800;

// One end of a move. The type decides how the last field is read, so linear() has meaning only for
// type 0 and start() only for type 1.
struct Side {
    uint8_t type; // 0 conventional, 1 expanded
    uint16_t handle, offset, segmentOrPage;
    // Added in 32 bits, so nothing wraps at 1 MiB: FFFFh:0008h gives FFFF8h, and nine bytes from
    // there end one byte past the limit.
    uint32_t linear() const { return (uint32_t(segmentOrPage) << 4) + offset; }
    // Byte position within the whole handle, not within a page: page 1, offset 100h gives 16384 +
    // 256 = 16640. An offset of 4000h is accepted here and simply counts as the start of the next
    // page.
    uint32_t start() const { return uint32_t(segmentOrPage) * PAGE + offset; }
};
// The arguments come in the usual segment:offset order, but the fields are stored offset first, so
// the initializer swaps them. Expanded does the same with page and offset.
Side Conventional(uint16_t segment, uint16_t offset) {
    return {0, 0, offset, segment};
}
Side Expanded(uint16_t handle, uint16_t page, uint16_t offset) {
    return {1, handle, offset, page};
}

// Lays out 18 bytes: the length at 0, the source in bytes 4 to 10 and the destination in bytes 11
// to 17. Each side takes seven bytes, so its words are packed without padding and may sit at odd
// addresses.
void WriteDescriptor(Rig& rig, uint32_t length, Side source, Side destination) {
    rig.bus.write32(DESCRIPTOR_SEGMENT, 0, length);
    for (auto [at, side] : {std::pair{uint16_t(4), source}, std::pair{uint16_t(11), destination}}) {
        rig.bus.write8(DESCRIPTOR_SEGMENT, at, side.type);
        rig.bus.write16(DESCRIPTOR_SEGMENT, uint16_t(at + 1), side.handle);
        rig.bus.write16(DESCRIPTOR_SEGMENT, uint16_t(at + 3), side.offset);
        rig.bus.write16(DESCRIPTOR_SEGMENT, uint16_t(at + 5), side.segmentOrPage);
    }
}

// Returns the whole of AX, because the tests check both halves: AH holds the status and AL still
// holds the subfunction. An exchange that succeeds therefore gives 0001h, and one refused with
// status 97h gives 9701h.
uint16_t Move(Rig& rig, uint32_t length, Side source, Side destination, uint8_t subfunction = 0) {
    WriteDescriptor(rig, length, source, destination);
    Registers r;
    r.ax = uint16_t(0x5700 | subfunction);
    r.ds = DESCRIPTOR_SEGMENT;
    r.si = 0;
    rig.int67(r);
    return r.ax;
}

// Expanded bytes are read and written through physical page 3, independently of function 57h.
std::vector<uint8_t> ReadExpanded(Rig& rig, uint16_t handle, uint32_t start, uint32_t count) {
    std::vector<uint8_t> bytes;
    for (uint32_t at = start; at < start + count;) {
        // A piece stops at the page end, since only one page is mapped at a time. Reading 20000
        // bytes from 10000 takes 6384 bytes from page 0, then 13616 from page 1.
        uint32_t n = std::min(PAGE - at % PAGE, start + count - at);
        // The mapping is left in place afterwards, so after any call physical page 3 shows the
        // last page touched. Tests that set up their own frame mappings keep to physical pages 0
        // to 2.
        rig.map(handle, 3, uint16_t(at / PAGE));
        std::vector<uint8_t> part = rig.read(0xEC000 + at % PAGE, n);
        bytes.insert(bytes.end(), part.begin(), part.end());
        at += n;
    }
    return bytes;
}

// The counterpart of ReadExpanded, with the same split at page ends and the same lasting change to
// physical page 3. An empty vector writes nothing and maps nothing.
void WriteExpanded(Rig& rig, uint16_t handle, uint32_t start, const std::vector<uint8_t>& bytes) {
    for (uint32_t done = 0; done < bytes.size();) {
        uint32_t at = start + done;
        uint32_t n = std::min<uint32_t>(PAGE - at % PAGE, uint32_t(bytes.size()) - done);
        rig.map(handle, 3, uint16_t(at / PAGE));
        rig.bus.writeLinear(0xEC000 + at % PAGE, std::span(bytes).subspan(done, n));
        done += n;
    }
}

// For an expanded side this also remaps physical page 3; a conventional side is read at its linear
// address through whatever the frame shows at that moment.
std::vector<uint8_t> ReadSide(Rig& rig, Side side, uint32_t count) {
    return side.type == 0 ? rig.read(side.linear(), count)
                          : ReadExpanded(rig, side.handle, side.start(), count);
}

void WriteSide(Rig& rig, Side side, const std::vector<uint8_t>& bytes) {
    if (side.type == 0)
        rig.bus.writeLinear(side.linear(), bytes);
    else
        WriteExpanded(rig, side.handle, side.start(), bytes);
}

struct MoveCase {
    std::string name;
    Side source, destination;
    uint32_t length;
    // AH is the expected status and AL is 00h, as all these cases use subfunction 0. Zero also
    // tells the test to fill the source and expect the bytes to arrive.
    uint16_t expectAx;
};

// Handle 1 has 4 pages, handle 2 has 2; handle 0 is the driver's, with none.
TEST(EmsMove, CopiesRegionsOrRefusesThemWithTheirStatus) {
    // Several cases sit on either side of a limit. Handle 2 ends at 32768: from page 1, offset 1
    // (16385), 16383 bytes reach exactly that end, while 16384 bytes pass it by one and give 93h.
    const std::vector<MoveCase> cases = {
        {"conventional to expanded", Conventional(0x1000, 0x0010), Expanded(1, 1, 0x100), 20000, 0x0000},
        {"expanded to conventional", Expanded(1, 0, 0x3FF0), Conventional(0x3000, 0x0003), 40000, 0x0000},
        {"expanded to expanded", Expanded(1, 0, 0x10), Expanded(2, 1, 5), 16000, 0x0000},
        {"last byte of the handle", Expanded(1, 3, 0), Expanded(2, 1, 1), 16383, 0x0000},
        {"conventional to conventional", Conventional(0x1000, 0), Conventional(0x2000, 7), 300, 0x0000},
        {"nothing to move", Expanded(1, 0, 0), Conventional(0x1000, 0), 0, 0x0000},
        {"destination one byte too long", Expanded(1, 3, 0), Expanded(2, 1, 1), 16384, 0x9300},
        {"source one byte too long", Expanded(1, 3, 1), Conventional(0x1000, 0), 16384, 0x9300},
        {"source page past the handle", Expanded(2, 2, 0), Conventional(0x1000, 0), 1, 0x8A00},
        {"driver's handle has no pages", Expanded(0, 0, 0), Conventional(0x1000, 0), 1, 0x8A00},
        {"source handle not allocated", Expanded(7, 0, 0), Conventional(0x1000, 0), 16, 0x8300},
        {"destination handle not allocated", Conventional(0x1000, 0), Expanded(0xFFFF, 0, 0), 16, 0x8300},
        {"offset past a page", Conventional(0x1000, 0), Expanded(1, 0, 0x4000), 16, 0x9500},
        {"longer than 1 MiB", Conventional(0x1000, 0), Conventional(0x2000, 0), 0x100001, 0x9600},
        {"conventional past 1 MiB", Conventional(0xFFFF, 0x0008), Expanded(1, 0, 0), 9, 0xA200},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new machine for each case, so that handles are numbered 1 and 2 again and the
        // statistics start from zero.
        Rig rig;
        ASSERT_EQ(rig.allocate(4), 1);
        ASSERT_EQ(rig.allocate(2), 2);
        // Source and destination (with one byte either side) start with different patterns.
        uint32_t count = std::min<uint32_t>(c.length, 70000);
        // Guards the helpers, which can only fill plain conventional memory below A0000h or an
        // allocated handle. The refused cases include sources that cannot be written at all, such
        // as handle 7.
        bool sourceUsable = c.source.type == 0
                                ? c.source.linear() + count <= 0xA0000
                                : c.source.handle >= 1 && c.source.handle <= 2 && c.source.offset < PAGE;
        std::vector<uint8_t> source = Pattern(count, 1);
        if (sourceUsable && c.expectAx == 0) WriteSide(rig, c.source, source);
        Side around = c.destination;
        // A conventional destination needs a byte free before it and another after it below A0000h
        // for the guard bytes. An unallocated handle such as FFFFh has nothing to compare, so only
        // its status and statistics are checked.
        bool destinationUsable = c.destination.type == 0
                                     ? c.destination.linear() >= 1 && c.destination.linear() + count < 0xA0000
                                     : c.destination.handle >= 1 && c.destination.handle <= 2;
        std::vector<uint8_t> before;
        if (destinationUsable) {
            // The guarded region is cut off at the end of the handle, where no byte follows. For
            // the 16384-byte move to 16385 in handle 2, it runs from 16384 to 32768 instead of
            // 32770.
            uint32_t limit = c.destination.type == 0 ? 0xA0000 : (c.destination.handle == 1 ? 4 : 2) * PAGE;
            uint32_t start = c.destination.type == 0 ? c.destination.linear() : c.destination.start();
            uint32_t from = start > 0 ? start - 1 : 0;
            uint32_t to = std::min(limit, start + count + 1);
            // Turns the widened start back into a Side with a small offset: 20006h becomes
            // 2000h:0006h, and byte 16383 of a handle becomes page 0, offset 16383. This also
            // makes the 4000h offset case readable by page.
            around = c.destination.type == 0
                         ? Conventional(uint16_t(from >> 4), uint16_t(from & 15))
                         : Expanded(c.destination.handle, uint16_t(from / PAGE), uint16_t(from % PAGE));
            before = Pattern(to - from, 2);
            WriteSide(rig, around, before);
        }
        EXPECT_EQ(Move(rig, c.length, c.source, c.destination), c.expectAx);
        // A refused request is counted as a move too, but adds no bytes.
        EXPECT_EQ(rig.statistics.emsMoves, 1u);
        EXPECT_EQ(rig.statistics.emsBytesMoved, c.expectAx == 0 ? c.length : 0u);
        if (!destinationUsable) continue;
        std::vector<uint8_t> expected = before;
        // The comparison becomes 1 or 0: the number of guard bytes in front of the destination. A
        // destination at byte 0 of a handle has none, so the moved bytes then begin at the start
        // of the buffer.
        uint32_t shift = (c.destination.type == 0 ? c.destination.linear() : c.destination.start()) > 0;
        if (c.expectAx == 0) std::copy(source.begin(), source.end(), expected.begin() + shift);
        // After a refusal, expected is still the unchanged pattern, so this also proves that
        // nothing was written before the request was turned down.
        EXPECT_TRUE(ReadSide(rig, around, uint32_t(before.size())) == expected);
    }
}

TEST(EmsMove, OverlappingMoveInOneHandleKeepsTheSourceBytes) {
    Rig rig;
    uint16_t h = rig.allocate(2);
    std::vector<uint8_t> original = Pattern(20000, 3);
    WriteExpanded(rig, h, 0, original);
    // Forward and backward overlap, across the page boundary.
    EXPECT_EQ(Move(rig, 17000, Expanded(h, 0, 0), Expanded(h, 0, 3000)), 0x9200);
    // The first expectation is built from the untouched original, because copying upwards within
    // one buffer would read bytes already overwritten. Status 92h reports the overlap, yet the
    // move is carried out.
    std::vector<uint8_t> expected = original;
    std::copy(original.begin(), original.begin() + 17000, expected.begin() + 3000);
    EXPECT_TRUE(ReadExpanded(rig, h, 0, 20000) == expected);
    EXPECT_EQ(Move(rig, 17000, Expanded(h, 0, 3000), Expanded(h, 0, 0)), 0x9200);
    // Copying within the same buffer is valid here, since the destination starts before the source
    // and std::copy works from front to back.
    std::copy(expected.begin() + 3000, expected.begin() + 20000, expected.begin());
    EXPECT_TRUE(ReadExpanded(rig, h, 0, 20000) == expected);
    EXPECT_EQ(rig.statistics.emsBytesMoved, 34000u);
}

TEST(EmsMove, ConventionalSideSeesTheCurrentFrameMapping) {
    Rig rig;
    uint16_t a = rig.allocate(2), b = rig.allocate(1);
    std::vector<uint8_t> pageOne = Pattern(PAGE, 4);
    WriteExpanded(rig, a, PAGE, pageOne);
    rig.map(a, 1, 0); // page 0 of a shows at E400h
    // The b page sits at E000h, beside a's page at E400h, while physical page 2 at E800h stays
    // unmapped for the last checks.
    rig.map(b, 0, 0);

    // Into the frame: lands in page 0 of a.
    EXPECT_EQ(Move(rig, 1000, Expanded(a, 1, 0), Conventional(0xE400, 0x0010)), 0x0000);
    // Physical page 3 now shows a's page 0 while physical page 1 still does, so the bytes written
    // through one window are read back through the other. E400h:0010h is offset 10h in that page.
    EXPECT_TRUE(ReadExpanded(rig, a, 0x10, 1000) ==
                std::vector<uint8_t>(pageOne.begin(), pageOne.begin() + 1000));

    // The frame page shows a's page 0, which is also the source: the regions overlap through
    // the frame, refused with 94h and nothing moved.
    std::vector<uint8_t> pageZero = ReadExpanded(rig, a, 0, PAGE);
    EXPECT_EQ(Move(rig, 2000, Expanded(a, 0, 0), Conventional(0xE400, 0x0040)), 0x9400);
    EXPECT_TRUE(ReadExpanded(rig, a, 0, PAGE) == pageZero);

    // From an unmapped frame page: FFh arrives.  Into one: nothing is kept.
    EXPECT_EQ(Move(rig, 64, Conventional(0xE800, 0), Expanded(b, 0, 0)), 0x0000);
    EXPECT_EQ(ReadExpanded(rig, b, 0, 64), std::vector<uint8_t>(64, 0xFF));
    EXPECT_EQ(Move(rig, 64, Expanded(a, 1, 0), Conventional(0xE800, 0)), 0x0000);
    EXPECT_EQ(rig.read(0xE8000, 64), std::vector<uint8_t>(64, 0xFF));
}

TEST(EmsMove, ExchangeSwapsRegionsAndRefusesOverlap) {
    Rig rig;
    uint16_t a = rig.allocate(3), b = rig.allocate(1);
    std::vector<uint8_t> expanded = Pattern(20000, 5), conventional = Pattern(20000, 6);
    WriteExpanded(rig, a, 10000, expanded);
    rig.bus.writeLinear(0x10000, conventional);
    // Bytes 10000 to 29999 of the handle cross from page 0 into page 1, so the exchange has to
    // work across a page end.
    EXPECT_EQ(Move(rig, 20000, Expanded(a, 0, 10000), Conventional(0x1000, 0), 1), 0x0001);
    EXPECT_TRUE(ReadExpanded(rig, a, 10000, 20000) == conventional);
    EXPECT_TRUE(rig.read(0x10000, 20000) == expanded);

    std::vector<uint8_t> small = Pattern(100, 7);
    WriteExpanded(rig, b, 0, small);
    EXPECT_EQ(Move(rig, 100, Expanded(b, 0, 0), Expanded(a, 0, 0), 1), 0x0001);
    EXPECT_TRUE(ReadExpanded(rig, a, 0, 100) == small);

    EXPECT_EQ(Move(rig, 1000, Expanded(a, 0, 0), Expanded(a, 0, 500), 1), 0x9701);
    // Bytes 0 to 999 and 500 to 1499 overlap. Unlike a move, an exchange is refused for that, so
    // the bytes swapped in earlier must still be there.
    EXPECT_TRUE(ReadExpanded(rig, a, 0, 100) == small);
    rig.map(b, 2, 0);
    // Physical page 2 shows b's page 0, so the conventional side is bytes 0 to 9 of the same page
    // whose bytes 4 to 13 form the other side.
    EXPECT_EQ(Move(rig, 10, Expanded(b, 0, 4), Conventional(0xE800, 0), 1), 0x9401);
    EXPECT_EQ(Move(rig, 10, Expanded(a, 5, 0), Conventional(0x1000, 0), 1), 0x8A01);
    EXPECT_EQ(rig.statistics.emsMoves, 0u); // 5700h only
}

// Moves between a handle and conventional memory whose pages follow each other in host memory
// (plain conventional memory, the video window, two frame pages showing consecutive pages of one
// handle) and whose pages do not (frame pages of two handles, an unmapped page), with the descriptor itself
// inside a page, across a page end and across the 64 KB wrap: each byte lands where a page-by-page move puts
// it, and nothing either side changes.
TEST(EmsMove, RunsAcrossPageEndsLandAsPageByPage) {
    struct Case {
        std::string name;
        bool toConventional;
        uint32_t linear, length;
        int frameLayout; // 0: frame pages unmapped; 1: a's pages 1, 2 at physical 0, 1; 2: a's 2, then b's 0;
                         // 3: a's 2, 1
        uint16_t descriptorSegment, descriptorOffset;
    };
    // The addresses put page ends inside the run: from 13FF5h, 20000 bytes split into 11, 16384
    // and 3605. The descriptor at 07FFh:000Ah has six bytes before linear 8000h; the one at
    // 0800h:FFF8h has eight before its offset wraps to 0.
    const Case cases[] = {
        {"into conventional memory across two page ends", true, 0x13FF5, 20000, 0, 0x0800, 0},
        {"out of conventional memory across a page end", false, 0x27FFF, 16384, 0, 0x0800, 0},
        {"into the video window", true, 0xA3F00, 16384, 0, 0x0800, 0},
        {"into two frame pages of one handle in order", true, 0xE3000, 9000, 1, 0x0800, 0},
        {"out of them", false, 0xE3000, 9000, 1, 0x0800, 0},
        {"into frame pages of two handles", true, 0xE3000, 9000, 2, 0x0800, 0},
        {"into an unmapped frame page and on", true, 0xEBF00, 1000, 1, 0x0800, 0},
        {"descriptor across a page end", true, 0x13FF5, 20000, 0, 0x07FF, 0x000A},
        {"descriptor across the 64 KB wrap", true, 0x13FF5, 20000, 0, 0x0800, 0xFFF8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        // The frame shows pages of a and b; the moves go between conventional memory and m.
        const uint16_t a = rig.allocate(4), b = rig.allocate(1), m = rig.allocate(3);
        if (c.frameLayout == 1) rig.map(a, 0, 1), rig.map(a, 1, 2);
        if (c.frameLayout == 2) rig.map(a, 0, 2), rig.map(b, 1, 0);
        rig.bus.writeLinear(0xA0000 - 0x20000, Pattern(0x20000, 8)); // conventional memory below the window
        const std::vector<uint8_t> expanded = Pattern(4 * PAGE, 9);
        WriteExpanded(rig, a, 0, expanded);
        WriteExpanded(rig, b, 0, Pattern(PAGE, 10));
        // Written last, so physical page 3 is left showing m's page 2. The run from EBF00h puts
        // 256 bytes into the unmapped page, then 744 into that page of m; the reference must be
        // filled in the same order to match.
        WriteExpanded(rig, m, 0, Pattern(3 * PAGE, 12));
        if (c.linear < 0xA0000) rig.bus.writeLinear(c.linear - 64, Pattern(c.length + 128, 11));

        // What a move of one page piece at a time gives: the same request over the pieces.
        auto pieces = [&](Rig& r, bool whole) {
            const uint32_t step = whole ? c.length : 0;
            uint16_t status = 0;
            for (uint32_t done = 0; done < c.length;) {
                const uint32_t at = c.linear + done;
                // As a whole, the loop runs once. Otherwise pieces end at conventional page ends
                // only; the handle side starts at PAGE + 7, so its page ends fall elsewhere and a
                // piece may still cross one.
                const uint32_t n = whole ? step : std::min(c.length - done, PAGE - at % PAGE);
                const Side conventional = Conventional(uint16_t(at >> 4), uint16_t(at & 15));
                const Side handle =
                    Expanded(a, uint16_t((PAGE + 7 + done) / PAGE), uint16_t((PAGE + 7 + done) % PAGE));
                WriteDescriptor(r, n, c.toConventional ? handle : conventional,
                                c.toConventional ? conventional : handle);
                if (whole) {
                    // The descriptor where the case puts it.
                    std::vector<uint8_t> bytes = r.read(uint32_t(DESCRIPTOR_SEGMENT) << 4, 18);
                    // The bytes were read into a vector first because the new place can overlap
                    // the old one. The cast wraps the offset within the segment, so byte 8 of the
                    // descriptor at FFF8h goes to offset 0.
                    for (uint16_t i = 0; i < 18; ++i)
                        r.bus.write8(c.descriptorSegment, uint16_t(c.descriptorOffset + i), bytes[i]);
                }
                Registers reg;
                reg.ax = 0x5700;
                reg.ds = whole ? c.descriptorSegment : DESCRIPTOR_SEGMENT;
                reg.si = whole ? c.descriptorOffset : 0;
                r.int67(reg);
                // Statuses are combined with OR, so a failure in any piece remains visible in the
                // result.
                status = uint16_t(status | reg.ax);
                done += n;
            }
            return status;
        };
        Rig reference;
        // The handles a, b and m from the first rig are used on this one as well, which relies on
        // the same allocations in the same order giving the same numbers.
        reference.allocate(4), reference.allocate(1), reference.allocate(3);
        if (c.frameLayout == 1) reference.map(a, 0, 1), reference.map(a, 1, 2);
        if (c.frameLayout == 2) reference.map(a, 0, 2), reference.map(b, 1, 0);
        reference.bus.writeLinear(0xA0000 - 0x20000, Pattern(0x20000, 8));
        WriteExpanded(reference, a, 0, expanded);
        WriteExpanded(reference, b, 0, Pattern(PAGE, 10));
        WriteExpanded(reference, m, 0, Pattern(3 * PAGE, 12));
        if (c.linear < 0xA0000) reference.bus.writeLinear(c.linear - 64, Pattern(c.length + 128, 11));
        // The descriptor's own bytes differ between the two rigs; they lie outside what is compared.
        EXPECT_EQ(pieces(rig, true) & 0xFF00, 0);
        EXPECT_EQ(pieces(reference, false) & 0xFF00, 0);
        const uint32_t from = c.linear - 64, count = c.length + 128;
        // Frame addresses are left to the handle comparisons below, which see what was stored in
        // the pages shown there.
        if (c.linear < 0xE0000) {
            EXPECT_TRUE(rig.read(from, count) == reference.read(from, count)) << "conventional";
        }
        // All four pages are compared, so this covers the source staying unchanged as well as
        // bytes that arrive through the frame.
        EXPECT_TRUE(ReadExpanded(rig, a, 0, 4 * PAGE) == ReadExpanded(reference, a, 0, 4 * PAGE))
            << "handle a";
        EXPECT_TRUE(ReadExpanded(rig, b, 0, PAGE) == ReadExpanded(reference, b, 0, PAGE)) << "handle b";
        EXPECT_TRUE(ReadExpanded(rig, m, 0, 3 * PAGE) == ReadExpanded(reference, m, 0, 3 * PAGE))
            << "handle m";
        // Bytes sent to an unmapped page count as moved too: the run from EBF00h counts all 1000.
        EXPECT_EQ(rig.statistics.emsBytesMoved, c.length);
    }
}

} // namespace
} // namespace drivers_test
