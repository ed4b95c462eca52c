// Interrupt 10h as the system calls it: VBE blocks, mode sets, windows, display start, fonts,
// and what video memory shows through the A000h window afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "machine/bus.h"
#include "machine/palette.h"
#include "machine/video_adapter.h"
#include "platform/platform.h"
#include "tests/support/test_machine.h"

namespace {

using platform::RegisterRecord;

// Issues one interrupt 10h with the given registers and returns what the handler left in them. The
// same record serves as input and output, so a register the handler does not touch comes back with
// the value passed in; tests of unsupported functions depend on that. Registers a test does not
// name are passed as zero, and ES comes before DI in the argument list.
RegisterRecord Int10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, uint16_t es = 0,
                     uint16_t di = 0) {
    RegisterRecord r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    r.es = es;
    r.di = di;
    platform::CallInterrupt(0x10, r, r);
    return r;
}

// Copies bytes out through a far address, as a program would see them. At segment A000h this
// therefore reads through window A and not straight from video memory.
std::vector<uint8_t> Read(uint16_t segment, uint16_t offset, uint32_t count) {
    std::vector<uint8_t> bytes(count);
    platform::ReadFar(segment, offset, bytes.data(), count);
    return bytes;
}

// Combines two bytes in little-endian order: the bytes 00h, 02h at offset 4 give 0200h. The shift
// binds tighter than the OR, and at + 1 must still lie inside the vector, since there is no bounds
// check.
uint16_t Word(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}

// The fields of the 256-byte mode block that the tests compare. The masks are pairs of size and
// bit position in the order red, green, blue, reserved, so {5, 11, 6, 5, 5, 0, 0, 0} is 5 bits of
// red at bit 11, 6 of green at bit 5 and 5 of blue at bit 0.
struct ModeInfo {
    uint16_t number, granularity, bytesPerLine, width, height;
    uint8_t bits, model, pages, planes;
    uint8_t masks[8];
};

// Asks function 4F01h for a mode and picks its fields out of a copy of the block, so the DOS
// buffer can be freed before they are decoded. A refused mode is reported by a non-fatal
// expectation and decoding goes on, so the fields mean nothing then. Use this only for modes that
// should exist.
ModeInfo QueryMode(uint16_t mode) {
    uint16_t buffer = platform::AllocateParagraphs(16);
    RegisterRecord r = Int10(0x4F01, 0, mode, 0, buffer, 0);
    EXPECT_EQ(r.ax, 0x004F) << std::hex << mode;
    auto b = Read(buffer, 0, 256);
    platform::FreeParagraphs(buffer);
    // The offsets follow the member order of ModeInfo and not the block: the plane count sits at
    // byte 24, ahead of the bits per pixel at 25, but is the last of the scalar members.
    ModeInfo info{mode, Word(b, 4), Word(b, 16), Word(b, 18), Word(b, 20), b[25], b[27], b[29], b[24], {}};
    std::copy(b.begin() + 0x1F, b.begin() + 0x27, info.masks);
    return info;
}

// Collects the mode numbers function 4F00h offers. The block holds a far pointer to the list,
// offset at 0Eh and segment at 10h, and the numbers are read from where it points until the FFFFh
// terminator.
std::vector<uint16_t> ModeList() {
    uint16_t buffer = platform::AllocateParagraphs(16);
    Int10(0x4F00, 0, 0, 0, buffer, 0);
    uint16_t offset = platform::PeekWord(buffer, 0x0E), segment = platform::PeekWord(buffer, 0x10);
    platform::FreeParagraphs(buffer);
    std::vector<uint16_t> modes;
    for (uint16_t at = offset;; at = uint16_t(at + 2)) {
        uint16_t mode = platform::PeekWord(segment, at);
        // The size limit stops the walk on a list without a terminator, which would otherwise wrap
        // around the segment for ever. At most 1001 entries are gathered.
        if (mode == 0xFFFF || modes.size() > 1000) break;
        modes.push_back(mode);
    }
    return modes;
}

TEST(VbeControllerInfo, HoldsSignatureVersionStringsModeListAndMemory) {
    TestMachine m;
    uint16_t buffer = platform::AllocateParagraphs(32);
    // The filler is neither zero nor a likely field value, so a byte the call zeroed can be told
    // from one it never wrote.
    platform::FillFar(buffer, 0, 0xEE, 512);
    RegisterRecord r = Int10(0x4F00, 0, 0, 0, buffer, 0);
    EXPECT_EQ(r.ax, 0x004F);
    auto b = Read(buffer, 0, 512);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "VESA");
    EXPECT_EQ(Word(b, 4), 0x0200);
    EXPECT_EQ(Word(b, 0x12), 256); // 16 MiB in 64 KiB units
    char oem[64];
    // Far pointers are stored offset first, so the segment comes from byte 8 and the offset from
    // byte 6.
    auto text = m.bus().readString(Word(b, 8), Word(b, 6), oem, sizeof oem);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(Word(b, 8), 0xC000) << "the OEM string lives in the video ROM";
    // 256 bytes written, the rest of the buffer untouched.
    EXPECT_EQ(b[255], 0);
    EXPECT_EQ(b[256], 0xEE);
    EXPECT_EQ(b[511], 0xEE);
}

TEST(VbeControllerInfo, Vbe2CallerGetsStringsInsideItsOwnBuffer) {
    TestMachine m;
    uint16_t buffer = platform::AllocateParagraphs(32);
    platform::FillFar(buffer, 0, 0xEE, 600);
    // The signature has to be in the buffer before the call: it is the request for the longer
    // 512-byte answer. Without it only 256 bytes are written, as the test above checks.
    platform::WriteFar(buffer, 0, "VBE2", 4);
    Int10(0x4F00, 0, 0, 0, buffer, 0);
    auto b = Read(buffer, 0, 600);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "VESA");
    EXPECT_EQ(Word(b, 8), buffer);
    // The string must start beyond the first 256 bytes, in the half of the block that only this
    // kind of caller provides.
    EXPECT_GE(Word(b, 6), 0x100);
    EXPECT_EQ(Word(b, 0x14), 0x0200);
    EXPECT_NE(b[511], 0xEE) << "512 bytes belong to a VBE 2.0 caller";
    EXPECT_EQ(b[512], 0xEE);
}

TEST(VbeControllerInfo, NoVbeBiosLeavesBufferAndRegistersAlone) {
    TestMachine m("vga-only");
    uint16_t buffer = platform::AllocateParagraphs(16);
    platform::FillFar(buffer, 0, 0x5A, 256);
    // With VBE present a handled call would return 4Fh in AL. Here AX must still hold the function
    // number, which is how a caller finds out that there is no VBE. BX is checked too because
    // 4F03h would return the current mode in it.
    for (uint16_t ax : {0x4F00, 0x4F01, 0x4F02, 0x4F03}) {
        RegisterRecord r = Int10(ax, 0x101, 0x101, 0, buffer, 0);
        EXPECT_EQ(r.ax, ax);
        EXPECT_EQ(r.bx, 0x101);
    }
    auto b = Read(buffer, 0, 256);
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](uint8_t v) { return v == 0x5A; }));
    // The standard modes still work.
    Int10(0x0013);
    EXPECT_EQ(m->video().layout().kind, machine::ScreenKind::Indexed8);
}

TEST(VbeModeList, OffersEveryPresetAtEveryDepthWithStandardNumbers) {
    TestMachine m;
    const std::vector<std::pair<int, int>> presets = {
        {320, 200},  {320, 240},   {320, 400},   {320, 480},   {400, 300},   {512, 384},   {640, 350},
        {640, 400},  {640, 480},   {720, 480},   {720, 576},   {800, 600},   {1024, 768},  {1152, 864},
        {1280, 960}, {1280, 1024}, {1600, 1200}, {1920, 1080}, {1920, 1200}, {1920, 1440}, {2048, 1536}};
    // Keyed by width, height and depth, so a second mode with the same shape under another number
    // is caught by the failed insert.
    std::set<std::tuple<int, int, int>> offered;
    std::set<uint16_t> numbers;
    for (uint16_t mode : ModeList()) {
        EXPECT_TRUE(numbers.insert(mode).second) << "listed twice: " << std::hex << mode;
        ModeInfo info = QueryMode(mode);
        // The 4-bit planar modes are left out of the set of offered shapes, because the count at
        // the end covers only the five depths from 8 to 32 bits. Two of them are checked by number
        // in the table below.
        if (info.bits == 4) {
            EXPECT_EQ(info.model, 3) << std::hex << mode;
            continue;
        }
        // Memory model 4 is packed pixels, for 8 bits, and 6 is direct colour, for everything
        // deeper.
        EXPECT_EQ(info.model, info.bits == 8 ? 4 : 6) << std::hex << mode;
        EXPECT_TRUE(offered.insert({info.width, info.height, info.bits}).second)
            << "two modes for " << info.width << "x" << info.height << "x" << int(info.bits);
    }
    for (auto [w, h] : presets)
        for (int bits : {8, 15, 16, 24, 32})
            EXPECT_TRUE(offered.count({w, h, bits})) << w << "x" << h << "x" << bits;
    // Closes the check from the other side: 21 presets at 5 depths make 105 shapes, and as each
    // was found above, an equal count means there are no extras.
    EXPECT_EQ(offered.size(), presets.size() * 5);
    struct Standard {
        uint16_t number;
        int w, h, bits;
    };
    for (auto s : std::vector<Standard>{{0x100, 640, 400, 8},
                                        {0x101, 640, 480, 8},
                                        {0x103, 800, 600, 8},
                                        {0x105, 1024, 768, 8},
                                        {0x107, 1280, 1024, 8},
                                        {0x110, 640, 480, 15},
                                        {0x111, 640, 480, 16},
                                        {0x113, 800, 600, 15},
                                        {0x114, 800, 600, 16},
                                        {0x116, 1024, 768, 15},
                                        {0x117, 1024, 768, 16},
                                        {0x119, 1280, 1024, 15},
                                        {0x11A, 1280, 1024, 16},
                                        {0x102, 800, 600, 4},
                                        {0x104, 1024, 768, 4}}) {
        ModeInfo info = QueryMode(s.number);
        EXPECT_EQ(std::make_tuple(int(info.width), int(info.height), int(info.bits)),
                  std::make_tuple(s.w, s.h, s.bits))
            << std::hex << s.number;
    }
}

TEST(VbeModeList, OnlyModesThatFitInVideoMemory) {
    machine::Profile p;
    p.videoMemoryBytes = 1u << 20;
    TestMachine m(p);
    auto modes = ModeList();
    EXPECT_FALSE(modes.empty());
    for (uint16_t mode : modes) {
        ModeInfo info = QueryMode(mode);
        // For a planar mode the line length covers one plane only, so the frame takes four times
        // as much memory: 800x600 at 4 bits is 100 * 600 * 4 = 240000 bytes.
        uint32_t frame = uint32_t(info.bytesPerLine) * info.height * (info.bits == 4 ? 4 : 1);
        EXPECT_LE(frame, 1u << 20) << std::hex << mode;
    }
    auto listed = [&](uint16_t mode) { return std::find(modes.begin(), modes.end(), mode) != modes.end(); };
    EXPECT_TRUE(listed(0x105));  // 768 KiB
    EXPECT_TRUE(listed(0x114));  // 938 KiB
    EXPECT_FALSE(listed(0x117)); // 1.5 MiB
    // A mode left out of the list for lack of memory must also be refused when it is set or
    // queried by number, as a program may try it without reading the list.
    EXPECT_EQ(Int10(0x4F02, 0x117).ax, 0x014F);
    uint16_t buffer = platform::AllocateParagraphs(16);
    EXPECT_EQ(Int10(0x4F01, 0, 0x117, 0, buffer, 0).ax, 0x014F);
}

TEST(VbeModeInfo, FieldsAtTheirStandardOffsets) {
    TestMachine m;
    struct Case {
        uint16_t mode;
        uint16_t bytesPerLine, width, height;
        uint8_t bits, model, pages, planes;
        uint8_t masks[8];
    };
    // The page field is the number of pages beyond the first, with each page rounded up to whole
    // 64 KiB blocks. Mode 101h needs 307200 bytes, so 5 blocks; 256 blocks hold 51 such pages and
    // the field is 50. Mode 102h needs 60000 bytes in each plane, so one block in each of four
    // planes: 64 pages, field 63.
    const Case cases[] = {
        {0x101, 640, 640, 480, 8, 4, 50, 1, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0x110, 1280, 640, 480, 15, 6, 24, 1, {5, 10, 5, 5, 5, 0, 1, 15}},
        {0x111, 1280, 640, 480, 16, 6, 24, 1, {5, 11, 6, 5, 5, 0, 0, 0}},
        {0x112, 1920, 640, 480, 24, 6, 16, 1, {8, 16, 8, 8, 8, 0, 0, 0}},
        {0x102, 100, 800, 600, 4, 3, 63, 4, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        ModeInfo info = QueryMode(c.mode);
        EXPECT_EQ(info.granularity, 64) << std::hex << c.mode;
        EXPECT_EQ(info.bytesPerLine, c.bytesPerLine) << std::hex << c.mode;
        EXPECT_EQ(info.width, c.width) << std::hex << c.mode;
        EXPECT_EQ(info.height, c.height) << std::hex << c.mode;
        EXPECT_EQ(info.bits, c.bits) << std::hex << c.mode;
        EXPECT_EQ(info.model, c.model) << std::hex << c.mode;
        EXPECT_EQ(info.pages, c.pages) << std::hex << c.mode;
        EXPECT_EQ(info.planes, c.planes) << std::hex << c.mode;
        EXPECT_TRUE(std::equal(info.masks, info.masks + 8, c.masks)) << std::hex << c.mode;
    }
    // 32 bits: 8:8:8 with 8 reserved bits on top; the largest preset leaves no spare page.
    uint16_t found32 = 0, largest = 0;
    // These two modes are looked up by size and depth, so the test does not depend on the numbers
    // they were given.
    for (uint16_t mode : ModeList()) {
        ModeInfo info = QueryMode(mode);
        if (info.width == 640 && info.height == 480 && info.bits == 32) found32 = mode;
        if (info.width == 2048 && info.bits == 32) largest = mode;
    }
    // Fatal, because going on with 0 would query a mode that does not exist.
    ASSERT_NE(found32, 0);
    ModeInfo info = QueryMode(found32);
    const uint8_t masks32[8] = {8, 16, 8, 8, 8, 0, 8, 24};
    EXPECT_TRUE(std::equal(info.masks, info.masks + 8, masks32));
    EXPECT_EQ(info.bytesPerLine, 2560);
    ASSERT_NE(largest, 0);
    // One frame is 2048 * 1536 * 4 bytes = 12 MiB, so a second does not fit into 16 MiB.
    EXPECT_EQ(QueryMode(largest).pages, 0);
}

TEST(VbeModeInfo, WindowsAndBlockLayout) {
    TestMachine m;
    uint16_t buffer = platform::AllocateParagraphs(16);
    Int10(0x4F01, 0, 0x101, 0, buffer, 0);
    auto b = Read(buffer, 0, 256);
    EXPECT_EQ(Word(b, 0) & 0x19, 0x19); // supported, colour, graphics
    EXPECT_EQ(Word(b, 0) & 0x80, 0);    // no linear frame buffer
    EXPECT_EQ(b[2] & 0x03, 0x03);       // window A: exists, readable
    EXPECT_EQ(b[3] & 0x05, 0x05);       // window B: exists, writable
    EXPECT_EQ(Word(b, 6), 64);
    // Both windows lie at the same segment. The direction of an access selects the window: reads
    // go through A and writes through B.
    EXPECT_EQ(Word(b, 8), 0xA000);
    EXPECT_EQ(Word(b, 10), 0xA000);
    // The window function is a RETF in the video ROM.
    EXPECT_EQ(platform::PeekByte(Word(b, 14), Word(b, 12)), 0xCB);
    EXPECT_EQ(b[26], 1);
    EXPECT_TRUE(std::all_of(b.begin() + 0x32, b.end(), [](uint8_t v) { return v == 0; }));
}

TEST(VbeModeInfo, UnknownModeLeavesBufferAsItWas) {
    TestMachine m;
    uint16_t buffer = platform::AllocateParagraphs(16);
    // 0013h can be set through 4F02h but has no mode block, so it is refused here like the numbers
    // that name no mode at all. The buffer is refilled for each number, so that a write by one
    // call cannot be blamed on the next.
    for (uint16_t mode : {0x0013, 0x00FF, 0x1FF, 0x3FFF, 0x0000}) {
        platform::FillFar(buffer, 0, 0xA5, 256);
        RegisterRecord r = Int10(0x4F01, 0, mode, 0, buffer, 0);
        EXPECT_EQ(r.ax, 0x014F) << std::hex << mode;
        auto b = Read(buffer, 0, 256);
        EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](uint8_t v) { return v == 0xA5; })) << std::hex << mode;
    }
    // Bits 14 and 15 of CX are ignored.
    platform::FillFar(buffer, 0, 0xA5, 256);
    // C101h without its top two bits is 101h, whose width of 640 must then appear at offset 18.
    EXPECT_EQ(Int10(0x4F01, 0, 0xC101, 0, buffer, 0).ax, 0x004F);
    EXPECT_EQ(platform::PeekWord(buffer, 18), 640);
}

TEST(VbeModeInfo, CustomTableReplacesDefaultAndMasksFollowDepth) {
    machine::Profile p;
    // 120h and 121h have the same shape, and both must stay in the list in table order. The last
    // field is the line length: 0 has it derived from the width, while 125h asks for 128 bytes for
    // a 100-pixel line.
    p.modes = {{0x120, 640, 480, 8, 4, 0},  {0x121, 640, 480, 8, 4, 0},  {0x122, 640, 480, 8, 3, 0},
               {0x123, 640, 480, 15, 6, 0}, {0x124, 640, 480, 16, 6, 0}, {0x125, 100, 100, 8, 4, 128}};
    TestMachine m(p);
    EXPECT_EQ(ModeList(), (std::vector<uint16_t>{0x120, 0x121, 0x122, 0x123, 0x124, 0x125}));
    EXPECT_EQ(QueryMode(0x122).model, 3);
    // Element 1 is the position of red: bit 10 with 5 bits of green, bit 11 with 6.
    EXPECT_EQ(QueryMode(0x123).masks[1], 10);
    EXPECT_EQ(QueryMode(0x124).masks[1], 11);
    EXPECT_EQ(QueryMode(0x125).bytesPerLine, 128);
    EXPECT_EQ(Int10(0x4F02, 0x101).ax, 0x014F) << "101h is not in this table";
}

TEST(VbeSetMode, ClearsVideoMemoryUnlessBit15) {
    TestMachine m;
    auto& video = m->video();
    EXPECT_EQ(Int10(0x4F02, 0x101).ax, 0x004F);
    // Dirty the first and the last byte of video memory through the window.
    platform::PokeByte(0xA000, 0, 0x11);
    // Block 255 starts at 255 * 65536, so offset FFFFh reaches byte 16777215, the last of the 16
    // MiB.
    Int10(0x4F05, 0x0001, 0, 255); // window B (writes) to the last 64 KiB
    platform::PokeByte(0xA000, 0xFFFF, 0x22);
    EXPECT_EQ(video.memory()[0], 0x11);
    EXPECT_EQ(video.memory()[(16u << 20) - 1], 0x22);

    EXPECT_EQ(Int10(0x4F02, 0x8111).ax, 0x004F);
    EXPECT_EQ(video.memory()[0], 0x11);
    EXPECT_EQ(video.memory()[(16u << 20) - 1], 0x22);
    // Bit 15 is an instruction to the mode set and no part of the number, so the current mode
    // reads back without it. The BIOS data area keeps it instead, as bit 7 of the byte at 40h:87h.
    EXPECT_EQ(Int10(0x4F03).bx, 0x0111);
    EXPECT_EQ(platform::PeekByte(0x40, 0x87) & 0x80, 0x80);
    EXPECT_EQ(video.windowPosition(1), 0u) << "a mode set moves the windows back to 0";

    EXPECT_EQ(Int10(0x4F02, 0x0101).ax, 0x004F);
    EXPECT_EQ(video.memory()[0], 0);
    EXPECT_EQ(video.memory()[(16u << 20) - 1], 0);
    EXPECT_EQ(platform::PeekByte(0x40, 0x87) & 0x80, 0);
    // The three sets made by this test; bringing the machine up adds none.
    EXPECT_EQ(video.modeSetCount(), 3u);
}

TEST(VbeSetMode, RequestsAndWhatTheyLeave) {
    TestMachine m;
    struct Case {
        uint16_t bx;
        uint16_t ax;      // status
        uint16_t current; // 4F03h afterwards
        machine::ScreenKind kind;
        int width, height, bytesPerLine;
        uint8_t bdaMode;
    };
    using K = machine::ScreenKind;
    // The rows run in order on one machine, and the refused requests at the end expect the text
    // mode set by the row before them. Move or insert rows with that in mind. The BIOS data area
    // has one byte for the mode, and for the VBE modes here it holds the low byte of the number
    // plus 68h: 111h gives 79h.
    const Case cases[] = {
        {0x0101, 0x004F, 0x0101, K::Indexed8, 640, 480, 640, 0x69},
        {0x0111, 0x004F, 0x0111, K::Direct16, 640, 480, 1280, 0x79},
        {0x0110, 0x004F, 0x0110, K::Direct15, 640, 480, 1280, 0x78},
        {0x0112, 0x004F, 0x0112, K::Direct24, 640, 480, 1920, 0x7A},
        {0x0102, 0x004F, 0x0102, K::Planar4, 800, 600, 100, 0x6A},
        {0x0012, 0x004F, 0x0012, K::Planar4, 640, 480, 80, 0x12}, // a standard mode through VBE
        {0x0013, 0x004F, 0x0013, K::Indexed8, 320, 200, 320, 0x13},
        {0x0003, 0x004F, 0x0003, K::Text, 80, 25, 160, 0x03},
        {0x01FF, 0x014F, 0x0003, K::Text, 80, 25, 160, 0x03}, // unknown: nothing changes
        {0x4101, 0x014F, 0x0003, K::Text, 80, 25, 160, 0x03}, // no linear frame buffer
        {0x0014, 0x014F, 0x0003, K::Text, 80, 25, 160, 0x03}, // not a mode of this BIOS
    };
    for (const auto& c : cases) {
        RegisterRecord r = Int10(0x4F02, c.bx);
        EXPECT_EQ(r.ax, c.ax) << std::hex << c.bx;
        EXPECT_EQ(Int10(0x4F03).bx, c.current) << std::hex << c.bx;
        auto l = m->video().layout();
        EXPECT_EQ(l.kind, c.kind) << std::hex << c.bx;
        EXPECT_EQ(std::make_tuple(l.width, l.height, l.bytesPerLine),
                  std::make_tuple(c.width, c.height, c.bytesPerLine))
            << std::hex << c.bx;
        EXPECT_EQ(platform::PeekByte(0x40, 0x49), c.bdaMode) << std::hex << c.bx;
    }
}

TEST(VbeWindows, WindowAReadsAndWindowBWritesAtTheirPositions) {
    TestMachine m;
    Int10(0x4F02, 0x101);
    auto memory = m->video().memory();
    EXPECT_EQ(Int10(0x4F05, 0x0000, 0, 3).ax, 0x004F); // A to 192 KiB
    EXPECT_EQ(Int10(0x4F05, 0x0001, 0, 2).ax, 0x004F); // B to 128 KiB
    // The write goes through B to 128 KiB + 1234h. The same address then reads as 0, because reads
    // come from A at 192 KiB, until A is moved to the same block.
    platform::PokeByte(0xA000, 0x1234, 0x77);
    EXPECT_EQ(memory[0x20000 + 0x1234], 0x77);
    EXPECT_EQ(memory[0x30000 + 0x1234], 0x00);
    EXPECT_EQ(platform::PeekByte(0xA000, 0x1234), 0x00);
    Int10(0x4F05, 0x0000, 0, 2);
    EXPECT_EQ(platform::PeekByte(0xA000, 0x1234), 0x77);
    // Get returns each window's position.
    EXPECT_EQ(Int10(0x4F05, 0x0100).dx, 2);
    Int10(0x4F05, 0x0001, 0, 7);
    EXPECT_EQ(Int10(0x4F05, 0x0101).dx, 7);
    // A to 3, B to 2, B to 7 are moves; A to 2 brought A level with B, the second half of a pair.
    EXPECT_EQ(m->statistics().bankSwitches, 3u);
    Int10(0x4F05, 0x0001, 0, 7);
    EXPECT_EQ(m->statistics().bankSwitches, 3u) << "setting the same position is no switch";
    // A block write across the window's 16 KiB pages lands contiguously.
    Int10(0x4F05, 0x0000, 0, 1);
    Int10(0x4F05, 0x0001, 0, 1);
    std::vector<uint8_t> run(40000);
    for (size_t i = 0; i < run.size(); ++i) run[i] = uint8_t(i * 7);
    // The run covers offsets 10000 to 49999 of the window, so it crosses the page borders at
    // 16384, 32768 and 49152 and touches all four pages in one call.
    platform::WriteFar(0xA000, 10000, run.data(), uint32_t(run.size()));
    EXPECT_TRUE(std::equal(run.begin(), run.end(), memory.begin() + 0x10000 + 10000));
    EXPECT_EQ(Read(0xA000, 10000, 40000), run);
}

// Every 16 KiB page of both windows, after moves of one window, the other or both, at both
// granularities and with the write watch on and off: window A reads and window B writes video
// memory at their positions, and with the watch on a write just after a move is seen.
TEST(VbeWindows, EveryPageOfBothWindowsFollowsEachMove) {
    for (const char* profile : {"svga", "granularity-4k"})
        for (bool watched : {false, true}) {
            SCOPED_TRACE(testing::Message() << profile << (watched ? " watched" : ""));
            TestMachine m(profile);
            Int10(0x4F02, 0x101);
            m->bus().watch().setEnabled(watched);
            // Positions are requested in granularity units but reported by windowPosition in
            // bytes, so the expected value depends on the profile: move 7 is 448 KiB at 64 KiB
            // granularity and 28 KiB at 4 KiB.
            const uint32_t unit = m->profile().windowGranularityKB * 1024u;
            auto memory = m->video().memory();
            struct Move {
                uint16_t window, dx;
            };
            // The sequence includes a repeated position, both windows on one block, and each
            // window moving away from the other. At 4 KiB granularity the two windows also overlap
            // in part, for example at 4 KiB and 8 KiB.
            const Move moves[] = {{0, 1}, {1, 2}, {1, 2}, {0, 7}, {1, 7}, {0, 0}, {1, 15}, {0, 15}, {1, 3}};
            uint8_t value = 0x40;
            for (const Move& move : moves) {
                SCOPED_TRACE(testing::Message() << "window " << move.window << " to " << move.dx);
                m->bus().watchChanged();
                ASSERT_EQ(Int10(0x4F05, move.window, 0, move.dx).ax, 0x004F);
                // Both positions are read after every move, because the window that was not moved
                // must keep working too.
                const uint32_t read = m->video().windowPosition(0), write = m->video().windowPosition(1);
                ASSERT_EQ(move.window ? write : read, move.dx * unit);
                // The first and last byte of each page are probed, so a page mapped to the wrong
                // place shows at either edge.
                for (uint32_t page = 0; page < 4; ++page)
                    for (uint16_t at : {uint16_t(page * 0x4000), uint16_t(page * 0x4000 + 0x3FFF)}) {
                        // The value grows with every write, from 41h to 88h over the 9 moves and 8
                        // probes, so a byte left by an earlier probe can never pass for the new
                        // one.
                        platform::PokeByte(0xA000, at, ++value);
                        ASSERT_EQ(memory[write + at], value) << "write at " << at;
                        ASSERT_EQ(platform::PeekByte(0xA000, at), memory[read + at]) << "read at " << at;
                    }
            }
            // A write into one page of window B, which is then moved away: only the watch's
            // touch at the move that brought the page in can see it.
            for (uint16_t page = 0; watched && page < 4; ++page) {
                // The answer is ignored here. Asking first separates the changes made so far from
                // the write that follows, which is the one the expectation below is about.
                m->bus().watchChanged();
                Int10(0x4F05, 0x0001, 0, uint16_t(20 + page));
                platform::PokeByte(0xA000, uint16_t(page * 0x4000 + 5), 0xEE);
                // Position 40 is clear of the earlier ones even at 4 KiB granularity: a window at
                // 23 covers units 23 to 38. The byte just written is therefore no longer mapped
                // when the watch is asked.
                Int10(0x4F05, 0x0001, 0, 40);
                EXPECT_TRUE(m->bus().watchChanged()) << "page " << page;
            }
        }
}

TEST(VbeWindows, FailuresAndGranularity) {
    {
        TestMachine m;
        Int10(0x4F02, 0x101);
        EXPECT_EQ(Int10(0x4F05, 0x0000, 0, 256).ax, 0x014F); // 16 MiB: past the end
        EXPECT_EQ(Int10(0x4F05, 0x0002, 0, 1).ax, 0x014F);   // no window C
        EXPECT_EQ(Int10(0x4F05, 0x0200, 0, 1).ax, 0x014F);   // no function 2
        // None of the three refused calls may have moved the window.
        EXPECT_EQ(m->video().windowPosition(0), 0u);
        EXPECT_EQ(Int10(0x4F05, 0x0000, 0, 255).ax, 0x004F);
        EXPECT_EQ(m->video().windowPosition(0), 255u << 16);
    }
    {
        TestMachine m("granularity-4k");
        Int10(0x4F02, 0x101);
        EXPECT_EQ(QueryMode(0x101).granularity, 4);
        Int10(0x4F05, 0x0001, 0, 3);
        platform::PokeByte(0xA000, 1, 0x99);
        EXPECT_EQ(m->video().memory()[3 * 4096 + 1], 0x99);
        // Only the start of the window has to lie inside video memory. Unit 4095 starts 4 KiB
        // before the end and is accepted although a 64 KiB window reaches past it; unit 4096
        // starts exactly at 16 MiB and is refused.
        EXPECT_EQ(Int10(0x4F05, 0x0000, 0, 4095).ax, 0x004F);
        EXPECT_EQ(Int10(0x4F05, 0x0000, 0, 4096).ax, 0x014F);
    }
}

TEST(VbeDisplayStart, SetGetAndLayout) {
    TestMachine m;
    Int10(0x4F02, 0x111);
    EXPECT_EQ(Int10(0x4F07, 0x0000, 16, 480).ax, 0x004F);
    // CX counts pixels and DX lines, so the start is 480 lines of 1280 bytes plus 16 pixels of 2
    // bytes, 614432 in all.
    EXPECT_EQ(m->video().layout().displayStart, 480u * 1280 + 16 * 2);
    RegisterRecord r = Int10(0x4F07, 0x0001);
    EXPECT_EQ(r.ax, 0x004F);
    EXPECT_EQ(r.cx, 16);
    EXPECT_EQ(r.dx, 480);
    EXPECT_EQ(r.bx >> 8, 0);
    // BL = 80h is the form of the set call that waits for retrace, and it must have the same
    // effect: 10 * 1280 = 12800.
    EXPECT_EQ(Int10(0x4F07, 0x0080, 0, 10).ax, 0x004F);
    EXPECT_EQ(m->video().layout().displayStart, 12800u);
    EXPECT_EQ(Int10(0x4F07, 0x0002).ax, 0x014F);
    EXPECT_EQ(Int10(0x4F07, 0x0000, 0, 13108).ax, 0x014F) << "13108 lines of 1280 bytes pass 16 MiB";
    EXPECT_EQ(m->video().layout().displayStart, 12800u);
    // The limit applies to the start address and not to the whole frame: 13107 * 1280 = 16776960
    // is still 256 bytes below 16 MiB, although hardly any picture is left behind it.
    EXPECT_EQ(Int10(0x4F07, 0x0000, 0, 13107).ax, 0x004F);
    Int10(0x4F02, 0x111);
    EXPECT_EQ(m->video().layout().displayStart, 0u) << "a mode set shows the start again";
    Int10(0x0013);
    // Status 03h with 4Fh in AL means the function exists but is not valid in the current mode,
    // here one set outside VBE.
    EXPECT_EQ(Int10(0x4F07, 0x0000, 0, 5).ax, 0x034F);
    EXPECT_EQ(Int10(0x4F08).ax, 0x4F00) << "an unknown VBE function reports not supported";
}

TEST(StandardModes, SetModeLayoutBdaAndPalette) {
    TestMachine m;
    auto& video = m->video();
    struct Case {
        uint8_t mode;
        machine::ScreenKind kind;
        int width, height;
        uint8_t rowsMinusOne, charHeight, columns;
    };
    using K = machine::ScreenKind;
    const Case cases[] = {{0x13, K::Indexed8, 320, 200, 24, 8, 40},
                          {0x12, K::Planar4, 640, 480, 29, 16, 80},
                          {0x03, K::Text, 80, 25, 24, 16, 80},
                          {0x01, K::Text, 40, 25, 24, 16, 40}};
    for (const auto& c : cases) {
        Int10(c.mode);
        auto l = video.layout();
        EXPECT_EQ(l.kind, c.kind) << int(c.mode);
        EXPECT_EQ(l.width, c.width) << int(c.mode);
        EXPECT_EQ(l.height, c.height) << int(c.mode);
        EXPECT_EQ(platform::PeekByte(0x40, 0x49), c.mode);
        EXPECT_EQ(platform::PeekByte(0x40, 0x84), c.rowsMinusOne) << int(c.mode);
        EXPECT_EQ(platform::PeekWord(0x40, 0x85), c.charHeight) << int(c.mode);
        EXPECT_EQ(platform::PeekWord(0x40, 0x4A), c.columns) << int(c.mode);
        // AH returns the number of columns, so only AL is compared.
        EXPECT_EQ(Int10(0x0F00).ax & 0xFF, c.mode);
        EXPECT_EQ(Int10(0x4F03).bx, c.mode);
    }
    // 16-colour modes load the 64-entry EGA palette, 256-colour modes the default one.
    Int10(0x12);
    // A 6-bit EGA colour has the strong bits of red, green and blue at 2, 1, 0 and the weak ones
    // at 5, 4, 3. 14h is strong red plus weak green, 42 and 21, which is brown. Attribute register
    // 6 must hold 14h for colour 6 to reach it.
    EXPECT_EQ(video.palette()[0x14], (std::array<uint8_t, 3>{42, 21, 0}));
    EXPECT_EQ(video.palette()[0x3F], (std::array<uint8_t, 3>{63, 63, 63}));
    EXPECT_EQ(video.attributes()[6], 0x14);
    Int10(0x13);
    EXPECT_EQ(video.palette()[0x14], (std::array<uint8_t, 3>{14, 14, 14}));
    // Mode 13h shows the first 64 KiB of video memory at A000h.
    Int10(0x13);
    platform::PokeByte(0xA000, 320 * 10 + 5, 130);
    EXPECT_EQ(video.memory()[3205], 130);
    // Text mode clears the text buffer to grey-on-black blanks unless bit 7.
    platform::PokeByte(0xB800, 0, 'X');
    // 83h is mode 03h with the no-clear bit. The X has to survive this set and vanish with the
    // next.
    Int10(0x0083);
    EXPECT_EQ(platform::PeekByte(0xB800, 0), 'X');
    Int10(0x0003);
    EXPECT_EQ(platform::PeekWord(0xB800, 0), 0x0720);
    // The last word of the 32 KiB text buffer, so the clear must cover all of it and not just the
    // visible page.
    EXPECT_EQ(platform::PeekWord(0xB800, 0x7FFE), 0x0720);
    EXPECT_EQ(video.textBuffer().size(), 0x8000u);
}

TEST(Palette, ModeSetLoadsEntries0To247AndKeepsTheRest) {
    TestMachine m;
    auto& video = m->video();
    // DH is red, CH green and CL blue. Entry 250 lies in the part a mode set keeps and entry 100
    // in the part it reloads, so one comparison of the whole palette checks both.
    Int10(0x1010, 250, 0x0203, 0x0100); // entry 250 = 1, 2, 3
    Int10(0x1010, 100, 0x0000, 0x0000); // entry 100 = black
    Int10(0x4F02, 0x101);
    auto expect = machine::DefaultPalette();
    expect[250] = {1, 2, 3};
    EXPECT_EQ(video.palette(), expect);
    // Direct-colour modes load it too.
    Int10(0x1010, 7, 0x0000, 0x0000);
    Int10(0x4F02, 0x111);
    EXPECT_EQ(video.palette()[7], (std::array<uint8_t, 3>{42, 42, 42}));
    // Read back and block set through ES:DX.
    uint16_t buffer = platform::AllocateParagraphs(1);
    const uint8_t rgb[6] = {10, 20, 30, 40, 50, 60};
    platform::WriteFar(buffer, 0, rgb, 6);
    Int10(0x1012, 254, 2, 0, 0, 0);
    RegisterRecord r;
    r.ax = 0x1012;
    r.bx = 254;
    r.cx = 5; // runs past 255: only two entries may change
    r.es = buffer;
    r.dx = 0;
    platform::CallInterrupt(0x10, r, r);
    EXPECT_EQ(video.palette()[254], (std::array<uint8_t, 3>{10, 20, 30}));
    EXPECT_EQ(video.palette()[255], (std::array<uint8_t, 3>{40, 50, 60}));
    // The read returns the colours in the registers the set takes them from: red in DH, green in
    // CH, blue in CL.
    r = Int10(0x1015, 255);
    EXPECT_EQ(r.dx >> 8, 40);
    EXPECT_EQ(r.cx, 50 << 8 | 60);
}

TEST(FontInformation, PointsIntoTheVideoRomAtEachTable) {
    TestMachine m;
    struct Case {
        uint8_t bh;
        int height;
        uint16_t firstGlyph;
    };
    // BH = 04h asks for the upper half of the 8-line font, so its pointer must be 128 glyphs of 8
    // bytes, 1024 bytes, into the same table that 03h points at.
    for (auto c : {Case{0x03, 8, 0}, Case{0x02, 14, 0}, Case{0x06, 16, 0}, Case{0x04, 8, 128}}) {
        RegisterRecord r = Int10(0x1130, uint16_t(c.bh << 8));
        EXPECT_EQ(r.es, 0xC000) << int(c.bh);
        auto table = m->video().font(c.height);
        auto rom = Read(r.es, r.bp, 128 * uint32_t(c.height));
        EXPECT_TRUE(std::equal(rom.begin(), rom.end(), table.begin() + c.firstGlyph * c.height)) << int(c.bh);
        // Writes to the ROM are dropped.
        platform::PokeByte(r.es, r.bp, 0x5A);
        EXPECT_EQ(platform::PeekByte(r.es, r.bp), table[size_t(c.firstGlyph * c.height)]);
    }
    // CX and DL follow the mode; BH=01h follows int 43h, which a mode set points at its font.
    Int10(0x4F02, 0x101);
    RegisterRecord r = Int10(0x1130, 0x0100);
    // The 480 lines of mode 101h hold 30 rows of the 16-line font, and DL is the rows less one.
    // Mode 13h has 200 lines and the 8-line font: 25 rows, so 24.
    EXPECT_EQ(r.cx, 16);
    EXPECT_EQ(r.dx & 0xFF, 29);
    EXPECT_EQ(r.bp, Int10(0x1130, 0x0600).bp);
    Int10(0x13);
    r = Int10(0x1130, 0x0100);
    EXPECT_EQ(r.cx, 8);
    EXPECT_EQ(r.dx & 0xFF, 24);
    EXPECT_EQ(r.bp, Int10(0x1130, 0x0300).bp);
}

TEST(InputStatus, RetraceBitTogglesSoEveryWaitEnds) {
    TestMachine m;
    // The library's wait: until bit 3 clear, then until set.  Each loop ends within two reads.
    for (int round = 0; round < 3; ++round) {
        // The counter rises for each read that has not met its condition, and the third one fails
        // the test. A stuck bit thus ends in a failure and not in an endless loop.
        int reads = 0;
        while (platform::PortIn(0x3DA) & 0x08) ASSERT_LT(++reads, 3);
        reads = 0;
        while (!(platform::PortIn(0x3DA) & 0x08)) ASSERT_LT(++reads, 3);
    }
}

TEST(Statistics, CountsInt10ByFunction) {
    TestMachine m;
    Int10(0x4F02, 0x101);
    Int10(0x4F05, 0x0000, 0, 1);
    Int10(0x4F05, 0x0001, 0, 1);
    Int10(0x0013);
    auto& s = m->statistics();
    // VBE calls are counted twice, by AL in vbe and together under AH = 4Fh in int10, so one mode
    // set and two window moves give 3 there. A mode set through 4F02h does not count as function
    // 00h; only the plain set of mode 13h does.
    EXPECT_EQ(s.vbe[0x02], 1u);
    EXPECT_EQ(s.vbe[0x05], 2u);
    EXPECT_EQ(s.int10[0x00], 1u);
    EXPECT_EQ(s.int10[0x4F], 3u);
    EXPECT_EQ(s.bankSwitches, 1u) << "A then B to the same block is one window move";
}

} // namespace
