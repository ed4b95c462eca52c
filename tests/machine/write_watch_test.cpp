// The bus's write watch: which writes to video and expanded memory count as a change, through the
// banked window, the EMS page frame, the EMS move, mode sets and releases.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "machine/bus.h"
#include "machine/machine.h"

namespace {

constexpr uint16_t DESCRIPTOR_SEGMENT = 0x0800;
constexpr uint16_t BUFFER_SEGMENT = 0x0900;

// A machine in 640 x 480 x 8 with an EMS handle of two pages, page 0 mapped at E000h, and the
// watch started.
struct Rig {
    machine::Machine pc;
    machine::Bus& bus = pc.bus();
    uint16_t handle = 0;
    Rig() {
        call(0x10, 0x4F02, 0x101);
        machine::Registers r = call(0x67, 0x4300, 2);
        handle = r.dx;
        call(0x67, 0x4400, 0, 0, handle);
        bus.watch().setEnabled(true);
        bus.beginWatch();
    }
    machine::Registers call(uint8_t number, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        machine::Registers r;
        r.ax = ax, r.bx = bx, r.cx = cx, r.dx = dx;
        r.ds = DESCRIPTOR_SEGMENT;
        pc.interrupt(number, r);
        return r;
    }
    void bank(uint16_t position) { call(0x10, 0x4F05, 0, 0, position); }
    // 5700h: `length` bytes from BUFFER_SEGMENT:0 to offset 100 of logical page `page`.
    void moveIn(uint32_t length, uint16_t page) {
        bus.write32(DESCRIPTOR_SEGMENT, 0, length);
        bus.write8(DESCRIPTOR_SEGMENT, 4, 0); // conventional
        bus.write16(DESCRIPTOR_SEGMENT, 5, 0);
        bus.write16(DESCRIPTOR_SEGMENT, 7, 0);
        bus.write16(DESCRIPTOR_SEGMENT, 9, BUFFER_SEGMENT);
        bus.write8(DESCRIPTOR_SEGMENT, 11, 1); // expanded
        bus.write16(DESCRIPTOR_SEGMENT, 12, handle);
        bus.write16(DESCRIPTOR_SEGMENT, 14, 100);
        bus.write16(DESCRIPTOR_SEGMENT, 16, page);
        call(0x67, 0x5700);
    }
};

TEST(WriteWatch, WritesThatChangeBytesAreChangesWhereverTheyWent) {
    struct Case {
        const char* what;
        std::function<void(Rig&)> act;
        bool changed;
    };
    const Case cases[] = {
        {"nothing", [](Rig&) {}, false},
        {"a pixel in the window", [](Rig& r) { r.bus.write8(0xA000, 10, 7); }, true},
        {"a pixel written as it was", [](Rig& r) { r.bus.write8(0xA000, 10, 0); }, false},
        {"a pixel in another bank, which is then left",
         [](Rig& r) {
             r.bank(3);
             r.bus.write8(0xA000, 5, 9);
             r.bank(0);
         },
         true},
        {"another bank, rewritten as it was",
         [](Rig& r) {
             r.bank(3);
             r.bus.write8(0xA000, 5, 0);
             r.bank(0);
         },
         false},
        {"a byte in the page frame, then another page mapped",
         [](Rig& r) {
             r.bus.write8(0xE000, 20, 1);
             r.call(0x67, 0x4400, 1, 0, r.handle);
         },
         true},
        {"an EMS move of the bytes already there", [](Rig& r) { r.moveIn(3000, 1); }, false},
        {"an EMS move of new bytes into an unmapped page",
         [](Rig& r) {
             r.bus.fill(BUFFER_SEGMENT, 0, 0x5A, 3000);
             r.moveIn(3000, 1);
         },
         true},
        {"a byte of the text buffer", [](Rig& r) { r.bus.write8(0xB800, 0, 'x'); }, true},
        {"conventional memory is not watched", [](Rig& r) { r.bus.write8(0x2000, 0, 1); }, false},
        {"a mode set (it clears video memory)", [](Rig& r) { r.call(0x10, 0x4F02, 0x101); }, true},
        {"a release of EMS", [](Rig& r) { r.call(0x67, 0x4500, 0, 0, r.handle); }, true},
        {"an EMS query", [](Rig& r) { r.call(0x67, 0x4200); }, false},
    };
    for (const Case& c : cases) {
        Rig rig;
        c.act(rig);
        EXPECT_EQ(rig.bus.watchChanged(), c.changed) << c.what;
        // The copies follow: looked at again, nothing has changed.
        EXPECT_FALSE(rig.bus.watchChanged()) << c.what << ", looked at again";
    }
}

// A page mapped at one look, written after it and unmapped before the next, by moving either
// window alone: the next look must still compare it.
TEST(WriteWatch, APageWrittenAfterALookAndThenUnmappedIsAChange) {
    for (uint16_t window : {0, 1}) {
        Rig rig;
        EXPECT_FALSE(rig.bus.watchChanged());
        rig.bus.write8(0xA000, 10, 7);
        rig.call(0x10, 0x4F05, window, 0, 3);
        EXPECT_TRUE(rig.bus.watchChanged()) << "window " << (window ? 'B' : 'A') << " moved away";
        EXPECT_FALSE(rig.bus.watchChanged()) << "looked at again";
    }
}

TEST(WriteWatch, ADisabledWatchKeepsNothingAndSeesNothing) {
    Rig rig;
    rig.bus.watch().setEnabled(false);
    rig.bus.write8(0xA000, 10, 7);
    rig.bank(2);
    EXPECT_FALSE(rig.bus.watchChanged());
}

} // namespace
