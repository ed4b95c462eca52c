// Interrupt 21h: far heap, vectors, files confined to the drive directory, console, program end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using platform::CARRY_FLAG;
using platform::RegisterRecord;

// The record is passed by value and handed over as both input and output, so the caller's own
// record stays as it was and the returned copy carries the results, with failure shown by
// CARRY_FLAG in its flags.
RegisterRecord Int21(RegisterRecord r) {
    platform::CallInterrupt(0x21, r, r);
    return r;
}

// Segments that a caller does not name are sent as 0xFFFF. SI and DI keep the record's defaults,
// so a request that needs SI, such as 6C00h below, fills its own record and goes through Int21.
RegisterRecord Call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, uint16_t ds = 0xFFFF,
                    uint16_t es = 0xFFFF) {
    RegisterRecord r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    r.ds = ds;
    r.es = es;
    return Int21(r);
}

// Reads through the host's file system instead of interrupt 21h, so a check sees what really
// reached the disk. A file that cannot be opened gives an empty string.
std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A name as a zero-terminated string in conventional memory.
uint16_t PutName(const std::string& name) {
    // Dividing by 16 and adding 1 leaves room for the terminating zero: 15 characters take one
    // paragraph, 16 take two, and an empty name still gets one.
    uint16_t segment = platform::AllocateParagraphs(uint16_t(name.size() / 16 + 1));
    platform::WriteFar(segment, 0, name.data(), uint32_t(name.size()));
    platform::PokeByte(segment, uint16_t(name.size()), 0);
    return segment;
}

TEST(DosHeap, AllocateFreeResizeAndExhaustion) {
    TestMachine m;
    RegisterRecord a = Call(0x4800, 0x100);
    RegisterRecord b = Call(0x4800, 0x200);
    ASSERT_FALSE(a.flags & CARRY_FLAG);
    ASSERT_FALSE(b.flags & CARRY_FLAG);
    EXPECT_GE(a.ax, machine::Dos::HEAP_SEGMENT);
    // The order of the two blocks is left open: either may lie lower, as long as 0x100 paragraphs
    // from a and 0x200 from b do not meet.
    EXPECT_TRUE(b.ax >= a.ax + 0x100 || b.ax + 0x200 <= a.ax) << "blocks overlap";
    // The heap is real memory: a block holds what is written to it.
    platform::FillFar(a.ax, 0, 0x3C, 0x1000);
    // 0x100 paragraphs are 0x1000 bytes, so offset 0xFFF is the last byte of the block. The zero
    // at the start of b shows that the fill did not spill into it.
    EXPECT_EQ(platform::PeekByte(a.ax, 0xFFF), 0x3C);
    EXPECT_EQ(platform::PeekByte(b.ax, 0), 0x00);

    // Exhaustion: carry, error 8, BX = the largest block still free.
    RegisterRecord all = Call(0x4800, 0xFFFF);
    EXPECT_TRUE(all.flags & CARRY_FLAG);
    EXPECT_EQ(all.ax, 8);
    // Asking for exactly the reported size must succeed and leave nothing, so that even one
    // paragraph is refused next. That works only while the free space is a single run.
    RegisterRecord rest = Call(0x4800, all.bx);
    EXPECT_FALSE(rest.flags & CARRY_FLAG);
    EXPECT_TRUE(Call(0x4800, 1).flags & CARRY_FLAG);
    // Segments count 16-byte units: 0xA000 * 16 = 655360 bytes, the end of conventional memory.
    EXPECT_EQ(uint32_t(rest.ax) + all.bx, 0xA000u) << "the heap ends at 640 KiB";

    // Freeing makes room again; a freed or unknown segment is error 9.
    EXPECT_FALSE(Call(0x4900, 0, 0, 0, 0xFFFF, a.ax).flags & CARRY_FLAG);
    RegisterRecord again = Call(0x4900, 0, 0, 0, 0xFFFF, a.ax);
    EXPECT_TRUE(again.flags & CARRY_FLAG);
    EXPECT_EQ(again.ax, 9);
    // The rest of the heap is taken, so the hole that a left is the one place where 0x80
    // paragraphs fit, and the new block has to start at the same segment.
    RegisterRecord reuse = Call(0x4800, 0x80);
    EXPECT_FALSE(reuse.flags & CARRY_FLAG);
    EXPECT_EQ(reuse.ax, a.ax);
    // 4Ah grows into free space, not into the next block.
    EXPECT_FALSE(Call(0x4A00, 0x100, 0, 0, 0xFFFF, reuse.ax).flags & CARRY_FLAG);
    // The hole is 0x100 paragraphs long: growing from 0x80 to 0x100 just fills it, and one more
    // would run into the next block. The refusal reports in BX the largest size this block can
    // have.
    RegisterRecord tooBig = Call(0x4A00, 0x101, 0, 0, 0xFFFF, reuse.ax);
    EXPECT_TRUE(tooBig.flags & CARRY_FLAG);
    EXPECT_EQ(tooBig.bx, 0x100);
}

TEST(DosVectors, GetAndSetAndTheEmsDeviceName) {
    {
        TestMachine m;
        // Function 35h returns the vector of the interrupt in AL as ES:BX. Programs look for EMS
        // by reading the device name at offset 10 of that segment, which is what the test does
        // next.
        RegisterRecord r = Call(0x3567);
        EXPECT_EQ(r.es, machine::Dos::EMS_DEVICE_SEGMENT);
        EXPECT_EQ(r.bx, 0x0004);
        char name[9] = {};
        platform::ReadFar(r.es, 10, name, 8);
        EXPECT_STREQ(name, "EMMXXXX0");
        // 25h takes the address in DS:DX while 35h gives it back in ES:BX, so 0x5678 must return
        // in ES and 0x1234 in BX.
        Call(0x2560, 0, 0, 0x1234, 0x5678);
        r = Call(0x3560);
        EXPECT_EQ(r.es, 0x5678);
        EXPECT_EQ(r.bx, 0x1234);
    }
    {
        TestMachine m("no-ems");
        RegisterRecord r = Call(0x3567);
        char name[9] = {};
        platform::ReadFar(r.es, 10, name, 8);
        EXPECT_STRNE(name, "EMMXXXX0");
    }
}

// A name together with the outcome expected from both ways of opening it: the interrupt and
// platform::OpenFile.
struct OpenCase {
    std::string name;
    bool opens;
};

TEST(DosFiles, NamesAreConfinedToTheDriveDirectory) {
    TestMachine m;
    // A sibling of the drive directory whose path begins with the drive's own path, so a check
    // that merely compared string prefixes would take it for part of the drive.
    fs::path outside = m.drive.parent_path() / (m.drive.filename().string() + "-outside");
    fs::create_directory(outside);
    std::ofstream(outside / "secret") << "keep";
    fs::create_directory(m.drive / "sub");
    std::ofstream(m.drive / "sub" / "inner.bin") << "in";
    fs::create_symlink(outside / "secret", m.drive / "link-out");
    // The target does not exist: creating a file through this link would make new-file outside the
    // drive, which is looked for after the loop.
    fs::create_symlink(outside / "new-file", m.drive / "dangling-out");
    fs::create_symlink(outside, m.drive / "dir-out");
    fs::create_symlink(m.drive / "sub" / "inner.bin", m.drive / "link-in");
    const OpenCase cases[] = {
        {"plain.bin", true},
        {"sub\\inner.bin", true},
        {"sub/inner.bin", true},
        {"link-in", false}, // no symlink is followed, even one that stays inside
        {"sub\\new.bin", true},
        {"..\\secret", false},
        {"sub\\..\\..\\secret", false},
        {"/etc/passwd", false},
        {"\\tmp\\x", false},
        {"C:\\plain.bin", false},
        {"c:plain.bin", false},
        {"link-out", false},
        {"dangling-out", false},
        {"dir-out\\secret", false},
        {"dir-out\\fresh", false},
        {"missing-dir\\x", false},
        {"", false},
        {"sub", false},
        {".", false},
    };
    for (const auto& c : cases) {
        uint16_t name = PutName(c.name);
        RegisterRecord r;
        // Extended open takes the name in DS:SI. BX = 2 asks for reading and writing; DX = 0x0011
        // opens an existing file and creates a missing one, so a plain new name succeeds and a
        // refusal comes from the name itself.
        r.ax = 0x6C00;
        r.bx = 2;
        r.dx = 0x0011;
        r.ds = name;
        r.si = 0;
        r = Int21(r);
        EXPECT_EQ(!(r.flags & CARRY_FLAG), c.opens) << c.name;
        if (!(r.flags & CARRY_FLAG)) Call(0x3E00, r.ax);
        // The same name goes through the platform function too, so both routes must agree. Where
        // the first open created the file, this one finds it in place.
        EXPECT_EQ(platform::OpenFile(c.name) >= 0, c.opens) << c.name;
    }
    // A refusal in the registers is not enough: the outside directory must also be unchanged, with
    // no file created or overwritten by a request that reported failure.
    EXPECT_EQ(FileText(outside / "secret"), "keep");
    EXPECT_FALSE(fs::exists(outside / "new-file"));
    EXPECT_FALSE(fs::exists(outside / "fresh"));
    EXPECT_TRUE(fs::exists(m.drive / "sub" / "new.bin"));
    fs::remove_all(outside);
}

TEST(DosFiles, OpenCreatesNeverShortensAndWriteOfZeroTruncates) {
    TestMachine m;
    std::ofstream(m.drive / "data.bin") << "0123456789";
    int16_t handle = platform::OpenFile("data.bin");
    // Handles 0 to 4 are the standard DOS devices, so the first file gets 5 or higher.
    ASSERT_GE(handle, 5);
    EXPECT_EQ(FileText(m.drive / "data.bin"), "0123456789");

    uint16_t buffer = platform::AllocateParagraphs(16);
    platform::WriteFar(buffer, 0, "ab", 2);
    platform::SeekFile(handle, 3);
    // Two bytes at position 3 replace "34" and leave the rest: "0123456789" becomes "012ab56789".
    RegisterRecord w = Call(0x4000, uint16_t(handle), 2, 0, buffer);
    EXPECT_FALSE(w.flags & CARRY_FLAG);
    EXPECT_EQ(w.ax, 2);
    EXPECT_EQ(FileText(m.drive / "data.bin"), "012ab56789");

    // Read from position 4: the bytes arrive in the buffer, AX = count; at the end AX = 0.
    platform::SeekFile(handle, 4);
    // From position 4 of a 10-byte file 6 bytes remain, so a request for 100 is cut to 6 without
    // an error. They land at offset 0x10 of the buffer.
    RegisterRecord r = Call(0x3F00, uint16_t(handle), 100, 0x10, buffer);
    EXPECT_FALSE(r.flags & CARRY_FLAG);
    EXPECT_EQ(r.ax, 6);
    char got[7] = {};
    platform::ReadFar(buffer, 0x10, got, 6);
    EXPECT_STREQ(got, "b56789");
    EXPECT_EQ(Call(0x3F00, uint16_t(handle), 100, 0, buffer).ax, 0);

    // A write of 0 bytes cuts the file at the current position.
    platform::SeekFile(handle, 5);
    RegisterRecord cut = Call(0x4000, uint16_t(handle), 0, 0, buffer);
    EXPECT_FALSE(cut.flags & CARRY_FLAG);
    EXPECT_EQ(cut.ax, 0);
    EXPECT_EQ(FileText(m.drive / "data.bin"), "012ab");
    platform::CloseFile(handle);
    EXPECT_EQ(m->dos().openFileCount(), 0u);

    // A missing file is created, empty.
    int16_t fresh = platform::OpenFile("fresh.bin");
    EXPECT_GE(fresh, 5);
    EXPECT_TRUE(fs::exists(m.drive / "fresh.bin"));
    EXPECT_EQ(fs::file_size(m.drive / "fresh.bin"), 0u);
}

TEST(DosFiles, SeekReadWriteCloseErrors) {
    TestMachine m;
    std::ofstream(m.drive / "f.bin") << "abcdefgh";
    // This segment also serves as the data buffer of the write requests below; what it holds does
    // not matter, since those writes must be refused.
    uint16_t name = PutName("f.bin");
    // 3Dh AL=0: read-only; writes are refused with 5.
    RegisterRecord open = Call(0x3D00, 0, 0, 0, name);
    ASSERT_FALSE(open.flags & CARRY_FLAG);
    uint16_t h = open.ax;
    RegisterRecord w = Call(0x4000, h, 1, 0, name);
    EXPECT_TRUE(w.flags & CARRY_FLAG);
    EXPECT_EQ(w.ax, 5);
    EXPECT_EQ(Call(0x4000, h, 0, 0, name).ax, 5) << "nor may a read-only handle truncate";
    EXPECT_EQ(FileText(m.drive / "f.bin"), "abcdefgh");
    // Seek from the end and from the current position: DX:AX = new position.
    RegisterRecord s = Call(0x4202, h, 0xFFFF, 0xFFFE);
    EXPECT_FALSE(s.flags & CARRY_FLAG);
    EXPECT_EQ(s.ax, 6);
    EXPECT_EQ(s.dx, 0);
    // Adding 0x10000 to position 6 passes the end of the file, which is allowed, and the result
    // needs both halves of DX:AX.
    s = Call(0x4201, h, 0x0001, 0x0000);
    EXPECT_EQ(uint32_t(s.dx) << 16 | s.ax, 0x10006u);
    Call(0x4200, h, 0, 2);
    // From position 2, a move of -3 would end at -1 and fails. The next seek of -2 arrives at 0,
    // which shows that the failed one left the position alone.
    EXPECT_TRUE(Call(0x4201, h, 0xFFFF, 0xFFFD).flags & CARRY_FLAG) << "before the start";
    EXPECT_EQ(Call(0x4201, h, 0xFFFF, 0xFFFE).ax, 0);
    EXPECT_TRUE(Call(0x4203, h).flags & CARRY_FLAG);
    EXPECT_FALSE(Call(0x3E00, h).flags & CARRY_FLAG);
    // The handle was just closed, so close, read, write and seek must each answer error 6.
    for (uint16_t ax : {0x3E00, 0x3F00, 0x4000, 0x4200}) {
        RegisterRecord bad = Call(ax, h, 1, 0, name);
        EXPECT_TRUE(bad.flags & CARRY_FLAG) << std::hex << ax;
        EXPECT_EQ(bad.ax, 6) << std::hex << ax;
    }
    // 3Dh of a missing file fails; 3Ch creates and truncates.
    uint16_t missing = PutName("none.bin");
    // Plain open does not create, unlike 6C00h with the action used above, so a missing file is
    // error 2.
    RegisterRecord none = Call(0x3D02, 0, 0, 0, missing);
    EXPECT_TRUE(none.flags & CARRY_FLAG);
    EXPECT_EQ(none.ax, 2);
    RegisterRecord created = Call(0x3C00, 0, 0, 0, name);
    EXPECT_FALSE(created.flags & CARRY_FLAG);
    EXPECT_EQ(fs::file_size(m.drive / "f.bin"), 0u);
}

TEST(DosFiles, HandlesRunOutAndComeBack) {
    TestMachine m;
    std::vector<int16_t> handles;
    // 40 attempts must exceed MAX_FILES, so that the loop ends on a refusal and the number of
    // handles collected is the limit itself.
    for (int i = 0; i < 40; ++i) {
        int16_t h = platform::OpenFile("f" + std::to_string(i));
        if (h < 0) break;
        handles.push_back(h);
    }
    EXPECT_EQ(handles.size(), size_t(machine::Dos::MAX_FILES));
    platform::CloseFile(handles[3]);
    // With the table full, the closed handle is the one free slot, so the next open must receive
    // its number.
    EXPECT_EQ(platform::OpenFile("again"), handles[3]);
}

TEST(DosConsole, PrintLineGoesToTextScreenStdoutRecordAndScrolls) {
    TestMachine m;
    m->dos().setEcho(true);
    testing::internal::CaptureStdout();
    platform::PrintLine("VESA: Mode not found");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "VESA: Mode not found\n");
    // Echo is switched off before the 25 further lines, so they stay out of the test's own output.
    m->dos().setEcho(false);
    EXPECT_EQ(m->dos().printedLines(), std::vector<std::string>{"VESA: Mode not found"});
    auto text = m->video().textBuffer();
    std::string row0;
    // Each text cell is two bytes, character then attribute, so column c is at c * 2. The same
    // text object is read again after more printing, so the later checks need it to show the live
    // screen.
    for (int c = 0; c < 20; ++c) row0 += char(text[size_t(c * 2)]);
    EXPECT_EQ(row0, "VESA: Mode not found");
    // The cursor's row is in the high byte: row 1, column 0 after one line.
    EXPECT_EQ(m->video().textCursor(), 0x0100);
    for (int i = 1; i <= 25; ++i) platform::PrintLine("line " + std::to_string(i));
    // After 26 lines the first row shows "line 2", the last written row "line 25".
    std::string top, bottom;
    for (int c = 0; c < 7; ++c) {
        top += char(text[size_t(c * 2)]);
        bottom += char(text[size_t(23 * 160 + c * 2)]);
    }
    EXPECT_EQ(top, "line 2 ");
    EXPECT_EQ(bottom, "line 25");
    EXPECT_EQ(m->dos().printedLines().size(), 26u);
}

TEST(DosConsole, LinePrintedInAGraphicsModeIsKeptForTheTextScreen) {
    TestMachine m;
    RegisterRecord r;
    // VESA function 4F02h sets the graphics mode given in BX, so the line is printed while no text
    // mode is active.
    r.ax = 0x4F02;
    r.bx = 0x101;
    platform::CallInterrupt(0x10, r, r);
    platform::PrintLine("EMM:Critical Error");
    auto text = m->video().textBuffer();
    std::string row0;
    for (int c = 0; c < 18; ++c) row0 += char(text[size_t(c * 2)]);
    EXPECT_EQ(row0, "EMM:Critical Error");
    EXPECT_EQ(m->video().memory()[0], 0) << "nothing drawn into the graphics screen";
}

TEST(DosConsole, DollarStringAndProgramEnd) {
    TestMachine m;
    uint16_t s = PutName("Hi$there");
    Call(0x0900, 0, 0, 0, s);
    EXPECT_EQ(m->video().textBuffer()[0], 'H');
    EXPECT_EQ(m->video().textBuffer()[2], 'i');
    // The dollar sign ends the string and is not printed, so the third cell stays blank.
    EXPECT_EQ(m->video().textBuffer()[4], ' ');
    // 4Ch does not return to its caller: it leaves by an exception that carries AL as the exit
    // code, here 3.
    try {
        Call(0x4C03);
        ADD_FAILURE() << "program did not end";
    } catch (const platform::ProgramEnded& end) {
        EXPECT_EQ(end.exitCode, 3);
    }
    for (uint8_t number : {0x20, 0x21}) {
        RegisterRecord r;
        r.ax = 0x0000;
        EXPECT_THROW(platform::CallInterrupt(number, r, r), platform::ProgramEnded) << int(number);
    }
    // Requests are counted by AH, and the one that ended the program by an exception is counted as
    // well.
    EXPECT_EQ(m->statistics().int21[0x4C], 1u);
    EXPECT_EQ(m->statistics().int21[0x09], 1u);
}

TEST(DosHeap, PlatformAllocationEndsTheProgramWithAMessageWhenExhausted) {
    TestMachine m;
    uint16_t first = platform::AllocateParagraphs(0x4000);
    EXPECT_GE(first, machine::Dos::HEAP_SEGMENT);
    try {
        // 0x4000 + 0xF000 paragraphs exceed the 0xA000 that exist, so this cannot succeed. The
        // platform function then ends the program instead of returning an error for the caller to
        // check.
        platform::AllocateParagraphs(0xF000);
        ADD_FAILURE() << "no end";
    } catch (const platform::ProgramEnded& end) {
        EXPECT_NE(end.exitCode, 0);
    }
    ASSERT_EQ(m->dos().printedLines().size(), 1u);
    EXPECT_NE(m->dos().printedLines()[0].find("memory"), std::string::npos);
    // The refused request must leave the heap intact: after freeing the first block, the same size
    // comes back at the same segment.
    platform::FreeParagraphs(first);
    EXPECT_EQ(platform::AllocateParagraphs(0x4000), first);
}

} // namespace
