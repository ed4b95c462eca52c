// Interrupt 67h, the functions of LIM 4.0 beyond the basic set: page maps saved and restored,
// several pages mapped at once, reallocation, attributes, names, hardware information, the
// alternate map sets of a driver without them and the access key of the OS functions.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "tests/machine/rig.h"

namespace drivers_test {
namespace {

// Checks the larger expanded memory functions against a small known setup in which each logical
// page carries a tag, so one read of the four frame pages tells which page of which handle is
// mapped where. The Lim40 fixture allocates, tags and maps; tests then issue requests through
// call, which reads its input at DS and gets its output at ES, and compare status, buffers and
// frame. The tables build a new fixture per row, while the longer tests keep one and depend on the
// order of their steps.
constexpr uint32_t FRAME = 0xE0000;
constexpr uint32_t PAGE = 16384;
// Linear 8000h and 9000h, so offsets below 1000h in the first buffer do not run into the second.
constexpr uint16_t IN = 0x0800, OUT = 0x0900; // DS and ES buffers
// An unmapped page reads FFh in both bytes. The same value stands for no handle and no page in
// saved map arrays, and as a logical page number it asks for an unmap.
constexpr uint16_t NONE = 0xFFFF;             // the tag of an unmapped frame page

machine::Profile SmallEms() {
    machine::Profile p;
    p.emsTotalPages = 16;
    p.emsPagesInUse = 4;
    return p;
}

// 16 pages in all, 4 held elsewhere; handle 1 with 3 pages, handle 2 with 1 (8 free).  Every
// logical page starts with its tag, handle * 256 + page; page 2 of handle 1 shows at physical
// page 0, page 0 of handle 2 at physical page 3.
struct Lim40 {
    Rig rig{SmallEms()};
    Lim40() {
        // EXPECT is used because gtest's fatal ASSERT macros cannot be used in a constructor; a
        // failed setup is reported and the test carries on.
        EXPECT_EQ(rig.allocate(3), 1);
        EXPECT_EQ(rig.allocate(1), 2);
        // Physical page 1 serves as a window for writing the tags: handle 1 page 2 gets 0102h and
        // handle 2 page 0 gets 0200h.
        for (auto [handle, pages] : {std::pair{1, 3}, std::pair{2, 1}})
            for (int page = 0; page < pages; ++page) {
                rig.map(uint16_t(handle), 1, uint16_t(page));
                rig.bus.write16(0xE400, 0, uint16_t(handle * 256 + page));
            }
        // Clears the window again, or frame page 1 would still show handle 2 and the starting
        // frame would not be 0102h, none, none, 0200h.
        rig.int67(0x4401, 0xFFFF, 0);
        rig.map(1, 0, 2);
        rig.map(2, 3, 0);
    }
    // A page is 400h paragraphs long, so physical page 3 is read at EC00:0000.
    uint16_t tag(int physical) { return rig.bus.read16(uint16_t(0xE000 + physical * 0x400), 0); }
    std::array<uint16_t, 4> frame() { return {tag(0), tag(1), tag(2), tag(3)}; }
    // DS and ES are set on each call, so a test passes offsets in SI and DI. The registers come
    // back by value, with the driver's changes in them.
    Registers call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, uint16_t si = 0,
                   uint16_t di = 0) {
        Registers r;
        r.ax = ax, r.bx = bx, r.cx = cx, r.dx = dx, r.si = si, r.di = di, r.ds = IN, r.es = OUT;
        rig.int67(r);
        return r;
    }
    uint16_t freePages() { return rig.int67(0x4200).bx; }
    // Each word advances the offset by two from wherever it starts; the move tests begin at odd
    // offsets.
    void putWords(uint16_t segment, uint16_t offset, std::initializer_list<uint16_t> words) {
        for (uint16_t w : words) rig.bus.write16(segment, offset, w), offset = uint16_t(offset + 2);
    }
    // The array reference takes literals of exactly eight characters plus the terminator, so
    // shorter names have to be padded with \0 by hand; the terminator is not written.
    void putName(uint16_t segment, const char (&name)[9]) {
        for (int i = 0; i < 8; ++i) rig.bus.write8(segment, uint16_t(i), uint8_t(name[i]));
    }
};

struct StatusCase {
    std::string name;
    uint16_t ax, bx, cx, dx;
    uint16_t expectAx;
    std::optional<uint16_t> expectBx, expectDx;
    std::optional<uint16_t> freeAfter;
    // The default is the fixture's own frame, so a row that leaves this out demands that the
    // request changes no mapping.
    std::array<uint16_t, 4> frameAfter = {0x0102, NONE, NONE, 0x0200};
};

TEST(EmsLim40, AnswersEachFunctionWithTheStandardsStatus) {
    // Free pages are 16 - 4 - 3 - 1 = 8. Handle 1 may therefore grow to 3 + 8 = 11 pages; 12 is
    // refused with 88h, 17 with 87h, and BX then reports the 3 it still has. Shrinking it to none
    // gives 11 free. A whole map takes 20 bytes (signature, four pairs, check word) and a partial
    // one 4 + 6 per page, so 16 for two pages.
    const std::vector<StatusCase> cases = {
        {"save map: handle not allocated", 0x4700, 0, 0, 9, 0x8300, {}, {}, {}},
        {"save map", 0x4700, 0, 0, 1, 0x0000, {}, {}, {}},
        {"restore map: nothing saved", 0x4800, 0, 0, 1, 0x8E00, {}, {}, {}},
        {"restore map: handle not allocated", 0x4800, 0, 0, 0x00FF, 0x8300, {}, {}, {}},
        {"page map size", 0x4E03, 0, 0, 0, 0x0014, {}, {}, {}},
        {"page map: unknown subfunction", 0x4E04, 0, 0, 0, 0x8F04, {}, {}, {}},
        {"partial map size for 2 pages", 0x4F02, 2, 0, 0, 0x0010, {}, {}, {}},
        {"partial map size for 5 pages", 0x4F02, 5, 0, 0, 0x8B02, {}, {}, {}},
        {"partial map: unknown subfunction", 0x4F03, 0, 0, 0, 0x8F03, {}, {}, {}},
        {"map multiple: unknown subfunction", 0x5002, 0, 0, 1, 0x8F02, {}, {}, {}},
        {"map multiple: handle not allocated", 0x5000, 0, 0, 7, 0x8300, {}, {}, {}},
        {"map multiple: no pairs", 0x5000, 0, 0, 1, 0x0000, {}, {}, {}},
        {"reallocate: handle not allocated", 0x5100, 1, 0, 5, 0x8300, {}, {}, 8},
        {"reallocate: more than in all", 0x5100, 17, 0, 1, 0x8700, 3, {}, 8},
        {"reallocate: more than free", 0x5100, 12, 0, 1, 0x8800, 3, {}, 8},
        {"reallocate: every free page", 0x5100, 11, 0, 1, 0x0000, 11, {}, 0},
        {"reallocate: to none", 0x5100, 0, 0, 1, 0x0000, 0, {}, 11, {NONE, NONE, NONE, 0x0200}},
        {"reallocate: the driver's handle", 0x5100, 2, 0, 0, 0x0000, 2, {}, 6},
        {"attribute", 0x5200, 0, 0, 1, 0x0000, {}, {}, {}},
        {"attribute: handle not allocated", 0x5200, 0, 0, 3, 0x8300, {}, {}, {}},
        {"set attribute volatile", 0x5201, 0, 0, 1, 0x0001, {}, {}, {}},
        {"set attribute non-volatile", 0x5201, 1, 0, 1, 0x9101, {}, {}, {}},
        {"set attribute unknown", 0x5201, 2, 0, 1, 0x9001, {}, {}, {}},
        {"attribute capability: volatile only", 0x5202, 0, 0, 0, 0x0000, {}, {}, {}},
        {"attribute: unknown subfunction", 0x5203, 0, 0, 1, 0x8F03, {}, {}, {}},
        {"name: handle not allocated", 0x5300, 0, 0, 3, 0x8300, {}, {}, {}},
        {"name: unknown subfunction", 0x5302, 0, 0, 1, 0x8F02, {}, {}, {}},
        {"total handles", 0x5402, 0, 0, 0, 0x0002, 255, {}, {}},
        {"handle directory: unknown subfunction", 0x5403, 0, 0, 0, 0x8F03, {}, {}, {}},
        {"map and jump: runs no code", 0x5500, 0, 0, 1, 0x8400, {}, {}, {}},
        {"map and call: runs no code", 0x5602, 0, 0, 1, 0x8402, {}, {}, {}},
        {"raw page counts", 0x5901, 0, 0, 0, 0x0001, 8, 16, {}},
        {"hardware information: unknown subfunction", 0x5902, 0, 0, 0, 0x8F02, {}, {}, {}},
        {"allocate 0 standard pages", 0x5A00, 0, 0, 0, 0x0000, {}, 3, 8},
        {"allocate raw pages", 0x5A01, 2, 0, 0, 0x0001, {}, 3, 6},
        {"allocate: more than in all", 0x5A00, 17, 0, 0x4444, 0x8700, {}, 0x4444, 8},
        {"allocate: more than free", 0x5A01, 9, 0, 0x4444, 0x8801, {}, 0x4444, 8},
        {"allocate: unknown subfunction", 0x5A02, 1, 0, 0, 0x8F02, {}, {}, 8},
        {"alternate set: save area size", 0x5B02, 0, 0, 0, 0x0002, {}, 20, {}},
        {"alternate set: none to allocate", 0x5B03, 0x1207, 0, 0, 0x0003, 0x1200, {}, {}},
        {"alternate set: set 1 is not there", 0x5B01, 1, 0, 0, 0x9C01, {}, {}, {}},
        {"alternate set: free set 0", 0x5B04, 0, 0, 0, 0x0004, {}, {}, {}},
        {"alternate set: free set 1", 0x5B04, 1, 0, 0, 0x9C04, {}, {}, {}},
        {"DMA set: none to allocate", 0x5B05, 0x0003, 0, 0, 0x0005, 0x0000, {}, {}},
        {"DMA: no dedicated channel", 0x5B06, 0, 0, 1, 0x9E06, {}, {}, {}},
        {"DMA: standard channel on set 0", 0x5B06, 0, 0, 0, 0x0006, {}, {}, {}},
        {"DMA: disable on set 2", 0x5B07, 2, 0, 0, 0x9C07, {}, {}, {}},
        {"DMA set: free set 0", 0x5B08, 0, 0, 0, 0x0008, {}, {}, {}},
        {"alternate set: unknown subfunction", 0x5B09, 0, 0, 0, 0x8F09, {}, {}, {}},
        {"prepare for warm boot", 0x5C00, 0, 0, 0, 0x0000, {}, {}, {}},
        {"OS functions: return a key never given", 0x5D02, 0, 0, 0, 0xA402, {}, {}, {}},
        {"OS functions: unknown subfunction", 0x5D03, 0, 0, 0, 0x8F03, {}, {}, {}},
        {"reserved 49h", 0x4900, 0, 0, 0, 0x8400, {}, {}, {}},
        {"reserved 4Ah", 0x4A00, 0, 0, 0, 0x8400, {}, {}, {}},
        {"past the last function", 0x5E00, 0, 0, 0, 0x8400, {}, {}, {}},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Many rows change state, so each gets its own fixture.
        Lim40 ems;
        Registers r = ems.call(c.ax, c.bx, c.cx, c.dx);
        EXPECT_EQ(r.ax, c.expectAx);
        if (c.expectBx) {
            EXPECT_EQ(r.bx, *c.expectBx);
        }
        if (c.expectDx) {
            EXPECT_EQ(r.dx, *c.expectDx);
        }
        if (c.freeAfter) {
            EXPECT_EQ(ems.freePages(), *c.freeAfter);
        }
        // Run for refused requests as well: a request that fails must not have touched the frame
        // on the way.
        EXPECT_EQ(ems.frame(), c.frameAfter);
    }
}

// A handle holds one saved map at a time. Saving again gives 8Dh, releasing the handle meanwhile
// gives 86h, and restoring uses the save up, so a second restore gives 8Eh.
TEST(EmsLim40, SaveAndRestoreTheMapOfAHandle) {
    Lim40 ems;
    EXPECT_EQ(ems.call(0x4700, 0, 0, 1).ax, 0x0000);
    EXPECT_EQ(ems.call(0x4700, 0, 0, 1).ax, 0x8D00) << "saved twice";
    EXPECT_EQ(ems.call(0x4500, 0, 0, 1).ax, 0x8600) << "released with a saved map";
    // Alters three of the four frame pages, so the restore has to replace mappings, remove one and
    // bring back one.
    ems.rig.map(1, 0, 0);
    ems.rig.map(1, 1, 1);
    ems.rig.int67(0x4403, 0xFFFF, 0);
    EXPECT_EQ(ems.frame(), (std::array<uint16_t, 4>{0x0100, 0x0101, NONE, NONE}));
    EXPECT_EQ(ems.call(0x4800, 0, 0, 1).ax, 0x0000);
    // The save under handle 1 covers the whole frame, including page 3, which belongs to handle 2.
    EXPECT_EQ(ems.frame(), (std::array<uint16_t, 4>{0x0102, NONE, NONE, 0x0200}));
    EXPECT_EQ(ems.call(0x4800, 0, 0, 1).ax, 0x8E00) << "restored twice";

    // A saved page whose handle has gone since is left unmapped.
    EXPECT_EQ(ems.call(0x4700, 0, 0, 1).ax, 0x0000);
    // Handle 2 can go although its page is in the saved map, because the save is held by handle 1.
    EXPECT_EQ(ems.call(0x4500, 0, 0, 2).ax, 0x0000);
    EXPECT_EQ(ems.call(0x4800, 0, 0, 1).ax, 0x0000);
    EXPECT_EQ(ems.frame(), (std::array<uint16_t, 4>{0x0102, NONE, NONE, NONE}));
    // The restore used the save up, so the release is no longer refused.
    EXPECT_EQ(ems.call(0x4500, 0, 0, 1).ax, 0x0000);
}

TEST(EmsLim40, WholePageMapsRoundTripAndBadArraysAreRefused) {
    Lim40 ems;
    // Get: signature, (handle, page) per physical page, check word.
    EXPECT_EQ(ems.call(0x4E00, 0, 0, 0, 0, 0x10).ax, 0x0000);
    // For this frame the words add up to 4D44h in 16 bits, each FFFFh counting as minus one, and
    // the check word is the complement, B2BBh.
    const std::vector<uint16_t> words = {0x4D43, 1, 2, NONE, NONE, NONE, NONE, 2, 0};
    uint16_t sum = 0;
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(ems.rig.bus.read16(OUT, uint16_t(0x10 + 2 * i)), words[size_t(i)]) << "word " << i;
        sum = uint16_t(sum + words[size_t(i)]);
    }
    EXPECT_EQ(ems.rig.bus.read16(OUT, 0x10 + 18), uint16_t(~sum));

    // Set from the array got earlier; get-and-set hands back the map it replaces.
    std::vector<uint8_t> saved(20);
    ems.rig.bus.read(OUT, 0x10, saved);
    ems.rig.bus.write(IN, 0, saved);
    // Puts handle 1 page 1 at frame page 3, so the map handed back differs from the one being set.
    ems.rig.map(1, 3, 1);
    EXPECT_EQ(ems.call(0x4E02, 0, 0, 0, 0, 0x40).ax, 0x0002);
    EXPECT_EQ(ems.frame(), (std::array<uint16_t, 4>{0x0102, NONE, NONE, 0x0200}));
    // The entry of physical page n starts at 2 + 4 * n, which is 14 for page 3: handle first,
    // logical page after it.
    EXPECT_EQ(ems.rig.bus.read16(OUT, 0x40 + 14), 1) << "the replaced map: handle 1 at page 3";
    EXPECT_EQ(ems.rig.bus.read16(OUT, 0x40 + 16), 1);
    ems.rig.int67(0x4400, 0xFFFF, 0);
    EXPECT_EQ(ems.call(0x4E01).ax, 0x0001);
    EXPECT_EQ(ems.frame(), (std::array<uint16_t, 4>{0x0102, NONE, NONE, 0x0200}));

    // Each row overwrites one word of a good array. The last one writes the signature back
    // unchanged, so that array still checks and the refusal must come from the released handle.
    struct Corruption {
        const char* what;
        uint16_t at, value;
        bool releaseHandle2;
    } corruptions[] = {
        {"signature", 0, 0x4D44, false},
        {"check word", 18, 0, false},
        {"a handle without its check", 2, 2, false},
        {"the page's handle released", 0, 0x4D43, true},
    };
    for (const auto& c : corruptions) {
        SCOPED_TRACE(c.what);
        Lim40 fresh;
        fresh.rig.bus.write(IN, 0, saved);
        // Offset 18 with value 0 is a marker: the stored check word is raised by one, which makes
        // it wrong whatever it was.
        if (c.value != 0 || c.at != 18)
            fresh.rig.bus.write16(IN, c.at, c.value);
        else
            fresh.rig.bus.write16(IN, c.at, uint16_t(fresh.rig.bus.read16(IN, c.at) + 1));
        if (c.releaseHandle2) {
            EXPECT_EQ(fresh.call(0x4500, 0, 0, 2).ax, 0x0000);
        }
        // Makes the frame differ from the saved map. Without this, a set that was wrongly carried
        // out could leave the same frame as a refused one.
        fresh.rig.map(1, 1, 0);
        const auto before = fresh.frame();
        EXPECT_EQ(fresh.call(0x4E01).ax, 0xA301);
        EXPECT_EQ(fresh.call(0x4E02, 0, 0, 0, 0, 0x80).ax, 0xA302);
        EXPECT_EQ(fresh.rig.bus.read16(OUT, 0x80), 0) << "nothing got on a refused get-and-set";
        EXPECT_EQ(fresh.frame(), before);
    }
}

TEST(EmsLim40, PartialMapsCoverTheChosenSegmentsOnly) {
    Lim40 ems;
    // The request is a count followed by that many segments, here deliberately out of frame order.
    ems.putWords(IN, 0, {2, 0xEC00, 0xE000});
    EXPECT_EQ(ems.call(0x4F00, 0, 0, 0, 0, 0).ax, 0x0000);
    // The answer keeps the order of the request: the count, then segment, handle and logical page
    // for each. With the check word that is 8 words, 16 bytes.
    const std::vector<uint16_t> words = {2, 0xEC00, 2, 0, 0xE000, 1, 2};
    uint16_t sum = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(ems.rig.bus.read16(OUT, uint16_t(2 * i)), words[i]) << "word " << i;
        sum = uint16_t(sum + words[i]);
    }
    EXPECT_EQ(ems.rig.bus.read16(OUT, 14), uint16_t(~sum));

    std::vector<uint8_t> saved(16);
    ems.rig.bus.read(OUT, 0, saved);
    // Pages 0, 1 and 3 all change, but the array names just 0 and 3, so page 1 must still show
    // 0101h after the set.
    ems.rig.map(1, 0, 0);
    ems.rig.map(1, 1, 1);
    ems.rig.map(1, 3, 2);
    ems.rig.bus.write(IN, 0x100, saved);
    EXPECT_EQ(ems.call(0x4F01, 0, 0, 0, 0x100).ax, 0x0001);
    EXPECT_EQ(ems.frame(), (std::array<uint16_t, 4>{0x0102, 0x0101, NONE, 0x0200})) << "page 1 kept";

    // The five-segment row uses valid segments, so its refusal comes from the count exceeding the
    // four pages.
    struct Refusal {
        const char* what;
        std::vector<uint16_t> request;
        uint16_t expectAx;
    } refusals[] = {
        {"a segment between pages", {1, 0xE200}, 0x8B00},
        {"a segment below the frame", {1, 0xD000}, 0x8B00},
        {"more segments than pages", {5, 0xE000, 0xE400, 0xE800, 0xEC00, 0xE000}, 0x8B00},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.what);
        for (size_t i = 0; i < c.request.size(); ++i)
            ems.rig.bus.write16(IN, uint16_t(0x200 + 2 * i), c.request[i]);
        EXPECT_EQ(ems.call(0x4F00, 0, 0, 0, 0x200, 0x300).ax, c.expectAx);
    }
    ems.rig.bus.write(IN, 0x100, saved);
    ems.rig.bus.write16(IN, 0x100 + 6, 9); // handle 9 in the first entry, check word left alone
    EXPECT_EQ(ems.call(0x4F01, 0, 0, 0, 0x100).ax, 0xA301);
    // 1 + E000h + 9 + 0 is E00Ah and its complement 1FF5h. With the check word right, the missing
    // handle is what gets the array refused.
    ems.putWords(IN, 0x100, {1, 0xE000, 9, 0, uint16_t(~uint16_t(1 + 0xE000 + 9))}); // checks, no handle 9
    EXPECT_EQ(ems.call(0x4F01, 0, 0, 0, 0x100).ax, 0xA301);
    EXPECT_EQ(ems.frame(), (std::array<uint16_t, 4>{0x0102, 0x0101, NONE, 0x0200}));
}

struct MultipleCase {
    std::string name;
    // 0 names physical pages by number, 1 by segment.
    uint8_t subfunction;
    std::vector<uint16_t> pairs; // logical page, physical page or segment
    uint16_t expectAx;
    std::array<uint16_t, 4> expectFrame;
};

// In each refused row the first pair is valid and targets frame page 1. A driver that mapped as it
// read would leave 0100h there, so the unchanged frame shows that checking comes before mapping.
TEST(EmsLim40, MapMultiplePagesChecksThemAllFirst) {
    const std::array<uint16_t, 4> unchanged = {0x0102, NONE, NONE, 0x0200};
    const std::vector<MultipleCase> cases = {
        {"by number", 0, {0, 1, 1, 2}, 0x0000, {0x0102, 0x0100, 0x0101, 0x0200}},
        {"by segment", 1, {0, 0xEC00, 2, 0xE400}, 0x0001, {0x0102, 0x0102, NONE, 0x0100}},
        {"unmap", 0, {NONE, 0, NONE, 3}, 0x0000, {NONE, NONE, NONE, NONE}},
        {"the last pair wins", 0, {0, 1, 1, 1}, 0x0000, {0x0102, 0x0101, NONE, 0x0200}},
        {"physical page 4", 0, {0, 1, 1, 4}, 0x8B00, unchanged},
        {"a segment between pages", 1, {0, 0xE400, 1, 0xE410}, 0x8B01, unchanged},
        {"a page past the handle", 0, {0, 1, 3, 2}, 0x8A00, unchanged},
    };
    for (const MultipleCase& c : cases) {
        SCOPED_TRACE(c.name);
        Lim40 ems;
        for (size_t i = 0; i < c.pairs.size(); ++i) ems.rig.bus.write16(IN, uint16_t(2 * i), c.pairs[i]);
        // CX is the number of pairs, half the number of words, and DX is handle 1 with its 3
        // pages.
        EXPECT_EQ(ems.call(uint16_t(0x5000 | c.subfunction), 0, uint16_t(c.pairs.size() / 2), 1).ax,
                  c.expectAx);
        EXPECT_EQ(ems.frame(), c.expectFrame);
    }
}

// One handle grows from 3 to 11 pages and then shrinks to 2, with a filled page mapped throughout
// to follow its bytes and its window.
TEST(EmsLim40, ReallocationKeepsTheBytesAndTheFrame) {
    Lim40 ems;
    std::vector<uint8_t> bytes = Pattern(PAGE - 2, 9); // after the tag
    ems.rig.map(1, 1, 1);
    ems.rig.bus.writeLinear(FRAME + PAGE + 2, bytes);
    // Growing moves the handle's memory: the frame must show the moved pages.
    EXPECT_EQ(ems.call(0x5100, 11, 0, 1).ax, 0x0000);
    EXPECT_EQ(ems.rig.read(FRAME + PAGE + 2, PAGE - 2), bytes);
    EXPECT_EQ(ems.frame(), (std::array<uint16_t, 4>{0x0102, 0x0101, NONE, 0x0200}));
    // Page 10 is the last of the 11, so it exists only because of the growth.
    ems.rig.map(1, 2, 10);
    EXPECT_EQ(ems.tag(2), 0) << "a new page starts zeroed";
    ems.rig.bus.write8(0xE800, 5, 0x77);
    // E800:0005 is linear E8005h; the write has to land in the new page instead of being dropped
    // as it is on an unmapped one.
    EXPECT_EQ(ems.rig.read(0xE8005, 1)[0], 0x77);
    // Shrinking unmaps the pages past the new end and gives them back.
    EXPECT_EQ(ems.call(0x5100, 2, 0, 1).ax, 0x0000);
    // Frame pages 0 and 2 showed logical pages 2 and 10, both past the new end; logical page 1
    // stays mapped.
    EXPECT_EQ(ems.frame(), (std::array<uint16_t, 4>{NONE, 0x0101, NONE, 0x0200}));
    EXPECT_EQ(ems.rig.read(FRAME + PAGE + 2, PAGE - 2), bytes);
    // 16 - 4 held elsewhere - 1 for handle 2 - 2 for handle 1.
    EXPECT_EQ(ems.freePages(), 9);
    EXPECT_EQ(ems.call(0x4C00, 0, 0, 1).bx, 2);
    EXPECT_EQ(ems.call(0x4401, 2, 0, 1).ax, 0x8A01);
}

// Setting and searching both read the name at the start of the input buffer, so the putName before
// a call decides what it means, and a name stays in effect until the next putName.
TEST(EmsLim40, NamesAreOnePerHandleAndFoundBySearch) {
    Lim40 ems;
    ems.putName(IN, "SCREEN\0\0");
    EXPECT_EQ(ems.call(0x5301, 0, 0, 1).ax, 0x0001);
    EXPECT_EQ(ems.call(0x5301, 0, 0, 2).ax, 0xA101) << "another handle's name";
    EXPECT_EQ(ems.call(0x5301, 0, 0, 1).ax, 0x0001) << "its own name again";
    EXPECT_EQ(ems.call(0x5300, 0, 0, 1, 0, 0x20).ax, 0x0000);
    std::vector<uint8_t> got(8);
    ems.rig.bus.read(OUT, 0x20, got);
    EXPECT_EQ(std::string(got.begin(), got.end()), std::string("SCREEN\0\0", 8));

    Registers found = ems.call(0x5401);
    EXPECT_EQ(found.ax, 0x0001);
    EXPECT_EQ(found.dx, 1);
    ems.putName(IN, "SPRITES\0");
    EXPECT_EQ(ems.call(0x5401).ax, 0xA001);
    ems.putName(IN, "\0\0\0\0\0\0\0\0");
    EXPECT_EQ(ems.call(0x5401).ax, 0xA101) << "a search for no name";
    EXPECT_EQ(ems.call(0x5301, 0, 0, 2).ax, 0x0001) << "no name may be shared";

    // Directory: 10 bytes per handle (number, name), AL = count.
    EXPECT_EQ(ems.call(0x5400, 0, 0, 0, 0, 0x100).ax, 0x0003);
    const std::pair<uint16_t, std::string> expected[] = {
        {0, std::string(8, '\0')}, {1, std::string("SCREEN\0\0", 8)}, {2, std::string(8, '\0')}};
    // Entry i starts at 100h + 10 * i with the handle number, its name two bytes on. The driver's
    // handle 0 is listed as well, which makes the count 3.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ems.rig.bus.read16(OUT, uint16_t(0x100 + 10 * i)), expected[i].first);
        ems.rig.bus.read(OUT, uint16_t(0x102 + 10 * i), got);
        EXPECT_EQ(std::string(got.begin(), got.end()), expected[i].second) << "entry " << i;
    }
    // A released handle gives its name up, and a new handle starts without one.
    EXPECT_EQ(ems.call(0x4500, 0, 0, 1).ax, 0x0000);
    ems.putName(IN, "SCREEN\0\0");
    EXPECT_EQ(ems.call(0x5401).ax, 0xA001);
    // The lowest free number is 1 again, so a name left over from the old handle would turn up
    // under it.
    EXPECT_EQ(ems.rig.allocate(1), 1);
    // Filling the target with 55h first means the zeros compared below must have been written by
    // the call.
    ems.rig.bus.write(OUT, 0x20, std::vector<uint8_t>(8, 0x55));
    EXPECT_EQ(ems.call(0x5300, 0, 0, 1, 0, 0x20).ax, 0x0000);
    ems.rig.bus.read(OUT, 0x20, got);
    EXPECT_EQ(got, std::vector<uint8_t>(8, 0));
}

TEST(EmsLim40, HardwareInformationAndTheOsAccessKey) {
    Lim40 ems;
    ems.rig.bus.write(OUT, 0, std::vector<uint8_t>(12, 0xEE));
    EXPECT_EQ(ems.call(0x5900).ax, 0x0000);
    // Five words are written: 0400h paragraphs is a 16384-byte page and 20 is the save area size
    // that 5B02h also reports. The sixth word keeps its EEh fill, which shows where the output
    // ends.
    const uint16_t words[] = {0x0400, 0, 20, 0, 0, 0xEEEE};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ems.rig.bus.read16(OUT, uint16_t(2 * i)), words[i]) << "word " << i;

    // The first disable hands out the key; without it nothing changes back.
    Registers disable = ems.call(0x5D01);
    EXPECT_EQ(disable.ax, 0x0001);
    // The key is split over BX and CX and must be handed back in the same two registers.
    const uint16_t high = disable.bx, low = disable.cx;
    struct Denied {
        uint16_t ax;
    } denied[] = {{0x5900}, {0x5901}, {0x5B00}, {0x5B02}, {0x5B03}};
    // Compares AH alone, since AL differs from one subfunction to the next.
    for (auto d : denied) EXPECT_EQ(ems.call(d.ax).ax >> 8, 0xA4) << std::hex << d.ax;
    EXPECT_EQ(ems.call(0x4300, 1).ax, 0x0000) << "the other functions stay open";
    EXPECT_EQ(ems.call(0x5D00, uint16_t(high ^ 1), low).ax, 0xA400) << "a wrong key";
    // Once a key is out, a further disable has to present it too.
    EXPECT_EQ(ems.call(0x5D01, 0, 0).ax >> 8, 0xA4);
    EXPECT_EQ(ems.call(0x5D00, high, low).ax, 0x0000);
    EXPECT_EQ(ems.call(0x5901).ax, 0x0001);
    // Enabling did not retire the key, so the same one is accepted for disabling again.
    EXPECT_EQ(ems.call(0x5D01, high, low).ax, 0x0001);
    // Returning the key opens the functions and retires it: the next call gets a new one.
    EXPECT_EQ(ems.call(0x5D02, high, low).ax, 0x0002);
    EXPECT_EQ(ems.call(0x5901).ax, 0x0001);
    // The key was given up by the previous 5D02h, so presenting it once more is refused.
    EXPECT_EQ(ems.call(0x5D02, high, low).ax, 0xA402);
    EXPECT_EQ(ems.call(0x5D00, 0x1111, 0x2222).ax, 0x0000) << "a first call needs no key";
}

// Without alternate sets, set 0 works through a save area the caller supplies: 5B01h loads the
// frame from it and remembers its address, and 5B00h writes the current frame into it and returns
// that address.
TEST(EmsLim40, AlternateSetZeroWorksOnTheCallersSaveArea) {
    Lim40 ems;
    Registers none = ems.call(0x5B00, 0x0005);
    EXPECT_EQ(none.ax, 0x0000);
    EXPECT_EQ(none.bx, 0x0000);
    // The call went in with ES pointing at the output buffer, so a zero here was put there by the
    // driver: no area is known yet.
    EXPECT_EQ(none.es, 0);
    EXPECT_EQ(none.di, 0);

    // A context made by 4E00h, set through 5B01h: the frame follows it and 5B00h keeps the area.
    EXPECT_EQ(ems.call(0x4E00, 0, 0, 0, 0, 0x40).ax, 0x0000);
    // Changes two frame pages so that loading the context has something to undo.
    ems.rig.map(1, 1, 0);
    ems.rig.int67(0x4400, 0xFFFF, 0);
    Registers set;
    set.ax = 0x5B01, set.bx = 0, set.es = OUT, set.di = 0x40;
    ems.rig.int67(set);
    EXPECT_EQ(set.ax, 0x0001);
    EXPECT_EQ(ems.frame(), (std::array<uint16_t, 4>{0x0102, NONE, NONE, 0x0200}));
    // Made after the area was set; the area can show this mapping only if the get writes to it.
    ems.rig.map(1, 2, 1);
    Registers get = ems.call(0x5B00);
    EXPECT_EQ(get.ax, 0x0000);
    EXPECT_EQ(get.es, OUT);
    EXPECT_EQ(get.di, 0x40);
    // Physical page 2 has its entry at 2 + 4 * 2 = 10: handle 1, then logical page 1.
    EXPECT_EQ(ems.rig.bus.read16(OUT, 0x40 + 10), 1) << "the area holds the frame of the get";
    EXPECT_EQ(ems.rig.bus.read16(OUT, 0x40 + 12), 1);

    // Wiping the signature makes the area an invalid map, and it is refused like a bad array in
    // 4E01h.
    ems.rig.bus.write16(OUT, 0x40, 0);
    set.ax = 0x5B01, set.bx = 0, set.es = OUT, set.di = 0x40;
    ems.rig.int67(set);
    EXPECT_EQ(set.ax, 0xA301);
    // The registers are filled in again because the previous call left its status in AX.
    set.ax = 0x5B01, set.bx = 0, set.es = 0, set.di = 0;
    ems.rig.int67(set);
    EXPECT_EQ(set.ax, 0x0001);
    EXPECT_EQ(ems.call(0x5B00).es, 0) << "0:0 forgets the area";
}

// One row per move request, with the fields in the order of the parameter block. Type 0 is
// conventional memory, where the page field holds a segment; type 1 is expanded memory, where it
// holds a logical page.
struct MoveStatusCase {
    std::string name;
    uint8_t subfunction;
    uint8_t sourceType;
    uint16_t sourceHandle, sourceOffset, sourcePage;
    uint8_t destinationType;
    uint16_t destinationHandle, destinationOffset, destinationPage;
    uint32_t length;
    uint16_t expectAx;
};

// 57h statuses where a region is wrong in a way the standard names.  Nothing moves unless the
// status is 00h.
TEST(EmsLim40, MoveRegionStatusesAreTheStandards) {
    // Offset 3000h plus length 2000h passes the 4000h end of handle 1's last page, hence 93h. In
    // the first frame row the source covers 10h to 73h of logical page 2, and the destination
    // covers 20h to 83h of the same page through frame page 0, so they overlap and give 94h. The
    // last row copies from page 1 into that window and has no overlap.
    const std::vector<MoveStatusCase> cases = {
        {"memory type 2 at the source", 0, 2, 1, 0, 0, 0, 0, 0, 0x1000, 16, 0x9800},
        {"memory type FFh at the destination", 0, 0, 0, 0, 0x1000, 0xFF, 1, 0, 0, 16, 0x9800},
        {"exchange with memory type 2", 1, 1, 1, 0, 0, 2, 2, 0, 0, 16, 0x9801},
        {"subfunction 02h", 2, 0, 0, 0, 0x1000, 1, 1, 0, 0, 16, 0x8F02},
        {"starts in the handle, runs past its end", 0, 1, 1, 0x3000, 2, 0, 0, 0, 0x1000, 0x2000, 0x9300},
        {"starts past the handle", 0, 1, 2, 0, 1, 0, 0, 0, 0x1000, 1, 0x8A00},
        {"frame page shows the expanded bytes", 0, 1, 1, 0x10, 2, 0, 0, 0x20, 0xE000, 100, 0x9400},
        {"exchange through the frame", 1, 0, 0, 0, 0xE000, 1, 1, 0, 2, 100, 0x9401},
        {"frame page shows another page", 0, 1, 1, 0, 1, 0, 0, 0, 0xE000, 100, 0x0000},
    };
    for (const MoveStatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        Lim40 ems;
        machine::Bus& bus = ems.rig.bus;
        // The block is packed without padding: length at 0, source type at 4 and its three words
        // from 5, destination type at 11 and its words from 12, 18 bytes in all.
        bus.write32(IN, 0, c.length);
        bus.write8(IN, 4, c.sourceType);
        ems.putWords(IN, 5, {c.sourceHandle, c.sourceOffset, c.sourcePage});
        bus.write8(IN, 11, c.destinationType);
        ems.putWords(IN, 12, {c.destinationHandle, c.destinationOffset, c.destinationPage});
        const std::vector<uint8_t> page2 = ems.rig.read(FRAME, PAGE); // handle 1, page 2
        // Segment 1000h is the conventional side of most rows, and 3000h bytes cover the longest
        // length used, 2000h.
        const std::vector<uint8_t> low = ems.rig.read(0x10000, 0x3000);
        EXPECT_EQ(ems.call(uint16_t(0x5700 | c.subfunction)).ax, c.expectAx);
        // The successful move writes into frame page 0, so the unchanged-memory checks apply to
        // the refused rows.
        if (c.expectAx == 0) continue;
        EXPECT_EQ(ems.rig.read(FRAME, PAGE), page2);
        EXPECT_EQ(ems.rig.read(0x10000, 0x3000), low);
    }
}

} // namespace
} // namespace drivers_test
