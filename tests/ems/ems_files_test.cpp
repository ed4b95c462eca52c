// Saving handle bytes to files and loading them back, through physical page 0.
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "ems/screen_images.h"
#include "platform/errors.h"
#include "tests/ems/ems_test_support.h"

namespace {

using emstest::Pattern;

using emstest::EmsTest;

// Every test starts with two handles of four pages (65536 bytes) each: source holds a pattern,
// target is filled with 0xEE so that a stray write shows up. data.bin holds 50000 bytes of a
// different pattern, which tells file bytes from EMS bytes.
class EmsFiles : public EmsTest {
  protected:
    void SetUp() override {
        EmsTest::SetUp();
        source = RawAllocate(4);
        target = RawAllocate(4);
        emsBytes = Pattern(4 * 16384, 1);
        SetHandleBytes(source, 0, emsBytes);
        SetHandleBytes(target, 0, std::vector<uint8_t>(4 * 16384, 0xEE));
        fileBytes = Pattern(50000, 2);
        WriteFile("data.bin", fileBytes);
    }
    // Opening the stream for output empties an existing file, so a second call replaces the
    // contents. The stream closes on return, which puts the bytes in place before the next EMS
    // call opens the file.
    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(Drive() / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // A missing file reads as an empty vector, so tests that care whether a file exists ask the
    // file system instead.
    std::vector<uint8_t> ReadFile(const std::string& name) {
        std::ifstream in(Drive() / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    int16_t source = 0, target = 0;
    std::vector<uint8_t> emsBytes, fileBytes;
};

TEST_F(EmsFiles, RoundTripsAreByteExactAndTouchNothingOutsideTheRange) {
    struct Case {
        int32_t filePosition, emsOffset, byteCount;
        uint64_t writes; // DOS writes, the closing zero-byte write included
    };
    // A transfer is split wherever the EMS range crosses a 16384-byte page, and writes is the
    // number of pieces plus one. For offset 5 and 32769 bytes the first piece is 16384 - 5 =
    // 16379, then a full page, then 6, giving 3 + 1 = 4.
    const Case cases[] = {
        {7, 16000, 384, 2},      // one block inside page 0, then page 1 is mapped
        {0, 0, 40000, 4},        // 16384 + 16384 + 7232
        {13, 16383, 3, 3},       // 1 byte of page 0, 2 of page 1
        {1, 16384, 16384, 2},    // exactly page 1
        {0, 3, 16381, 2},        // ends on a page end right after the first, partial page
        {333, 5, 32768 + 1, 4},  // 16379 + 16384 + 6
        {49999, 60000, 5536, 2}, // the last bytes of the handle, past the file's end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.filePosition << " " << c.emsOffset << " " << c.byteCount);
        // The save of the case before has cut data.bin short; the first case leaves 7 + 384 = 391
        // bytes. Later cases need the full file again, because their expected prefix is taken from
        // fileBytes up to filePosition.
        WriteFile("data.bin", fileBytes);
        SetHandleBytes(target, 0, std::vector<uint8_t>(4 * 16384, 0xEE));
        // 40h is the DOS write function. The counter keeps running over the cases, so only the
        // difference counts.
        uint64_t writesBefore = Stats().int21[0x40];

        ems::SaveEmsToFile("data.bin", source, c.filePosition, c.emsOffset, c.byteCount);

        EXPECT_EQ(Stats().int21[0x40] - writesBefore, c.writes);
        // What should remain is the old file up to filePosition followed by the saved range; old
        // bytes behind the range are gone.
        std::vector<uint8_t> expected(fileBytes.begin(), fileBytes.begin() + c.filePosition);
        expected.insert(expected.end(), emsBytes.begin() + c.emsOffset,
                        emsBytes.begin() + c.emsOffset + c.byteCount);
        EXPECT_EQ(ReadFile("data.bin"), expected); // the file ends right after the range
        EXPECT_EQ(HandleBytes(source, 0, 4 * 16384), emsBytes);

        ems::LoadEmsFromFile("data.bin", target, c.filePosition, c.emsOffset, c.byteCount);

        auto loaded = HandleBytes(target, 0, 4 * 16384);
        // The load reads back what was just saved to the same offset in target, so the range must
        // equal the source and every other byte must still be 0xEE.
        std::vector<uint8_t> expectedEms(4 * 16384, 0xEE);
        std::copy(emsBytes.begin() + c.emsOffset, emsBytes.begin() + c.emsOffset + c.byteCount,
                  expectedEms.begin() + c.emsOffset);
        EXPECT_EQ(loaded, expectedEms);
        EXPECT_EQ(ReadFile("data.bin"), expected); // a load does not change the file
    }
}

TEST_F(EmsFiles, AZeroCountCutsTheFileOnASaveAndChangesNothingOnALoad) {
    // The load has to come first, as its check needs data.bin at full length. The save then cuts
    // it at position 20, because a DOS write of zero bytes ends the file at the current position.
    ems::LoadEmsFromFile("data.bin", target, 20, 100, 0);
    EXPECT_EQ(ReadFile("data.bin"), fileBytes);
    EXPECT_EQ(HandleBytes(target, 0, 4 * 16384), std::vector<uint8_t>(4 * 16384, 0xEE));

    ems::SaveEmsToFile("data.bin", source, 20, 100, 0);
    EXPECT_EQ(ReadFile("data.bin"), std::vector<uint8_t>(fileBytes.begin(), fileBytes.begin() + 20));
}

TEST_F(EmsFiles, ANegativeCountMovesNothing) {
    ems::LoadEmsFromFile("data.bin", target, 0, 100, -5);
    EXPECT_EQ(HandleBytes(target, 0, 4 * 16384), std::vector<uint8_t>(4 * 16384, 0xEE));
    EXPECT_EQ(ReadFile("data.bin"), fileBytes);
}

TEST_F(EmsFiles, LoadingPastTheEndOfTheFileLeavesTheRestOfTheRange) {
    WriteFile("short.bin", Pattern(1000, 3));
    // Only 500 of the 5000 bytes asked for exist after position 500. They land at 16000 to 16499,
    // 384 in page 0 and 116 in page 1, and the other 4500 bytes of the range keep 0xEE.
    ems::LoadEmsFromFile("short.bin", target, 500, 16000, 5000);
    auto loaded = HandleBytes(target, 0, 4 * 16384);
    std::vector<uint8_t> expected(4 * 16384, 0xEE);
    auto file = Pattern(1000, 3);
    std::copy(file.begin() + 500, file.end(), expected.begin() + 16000);
    EXPECT_EQ(loaded, expected);
}

// A load reads: a name that is not there (missing, another case, a trailing blank) is a file that
// cannot be opened, and nothing is created; a read-only file loads.
TEST_F(EmsFiles, LoadingNeverCreatesAFileAndReadsReadOnlyFiles) {
    WriteFile("PICTURE.RAW", fileBytes);
    for (const char* name : {"new.bin", "picture.raw", "PICTURE.RAW "}) {
        SCOPED_TRACE(name);
        Boot(machine::Profile{});
        WriteFile("PICTURE.RAW", fileBytes);
        // Nothing has been allocated since the boot, yet the message expected is the one about the
        // file, so the open has to fail before the handle matters.
        auto ended = RunUntilEnd([&] { ems::LoadEmsFromFile(name, 1, 0, 0, 40000); });
        ASSERT_TRUE(ended.has_value());
        EXPECT_EQ(*ended, platform::FATAL_EXIT_CODE);
        EXPECT_EQ(Printed(), "Error:Cannot open file " + std::string(name) + "\n");
        EXPECT_FALSE(std::filesystem::exists(Drive() / name));
        // Counting the entries also catches a file created under a changed name, such as one with
        // the blank trimmed, which the check on the exact name would miss.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Drive()), {}), 1);
    }

    Boot(machine::Profile{});
    // The boot replaced the machine that source and target were allocated on, so this part needs a
    // handle of its own.
    int16_t handle = RawAllocate(4);
    SetHandleBytes(handle, 0, std::vector<uint8_t>(4 * 16384, 0xEE));
    WriteFile("ro.raw", fileBytes);
    std::filesystem::permissions(Drive() / "ro.raw", std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::group_read |
                                                         std::filesystem::perms::others_read);
    ems::LoadEmsFromFile("ro.raw", handle, 0, 0, 40000);
    auto loaded = HandleBytes(handle, 0, 40000);
    EXPECT_EQ(loaded, std::vector<uint8_t>(fileBytes.begin(), fileBytes.begin() + 40000));
    EXPECT_TRUE(Printed().empty());
}

TEST_F(EmsFiles, TryFormsReportWhatTheFatalFormsWouldEndOn) {
    EXPECT_FALSE(ems::TryLoadEmsFromFile("missing.bin", target, 0, 0, 100));
    EXPECT_STREQ(platform::LastError(),
                 ("LoadEmsFromFile(\"missing.bin\", handle " + std::to_string(target) +
                  ", 100 bytes): cannot open \"missing.bin\": DOS error 2 (file not found)")
                     .c_str());
    EXPECT_FALSE(std::filesystem::exists(Drive() / "missing.bin"));
    EXPECT_EQ(HandleBytes(target, 0, 4 * 16384), std::vector<uint8_t>(4 * 16384, 0xEE));

    EXPECT_FALSE(ems::TrySaveEmsToFile("../out.bin", source, 0, 0, 100));
    // Only the start of the message is checked here, which leaves open the DOS error that a path
    // leading out of the drive gives.
    EXPECT_NE(std::string(platform::LastError()).find("SaveEmsToFile(\"../out.bin\""), std::string::npos);
    EXPECT_TRUE(Printed().empty());

    platform::ClearLastError();
    EXPECT_TRUE(ems::TrySaveEmsToFile("data.bin", source, 0, 0, 40000));
    EXPECT_TRUE(ems::TryLoadEmsFromFile("data.bin", target, 0, 0, 40000));
    EXPECT_STREQ(platform::LastError(), "");
    EXPECT_EQ(HandleBytes(target, 0, 40000),
              std::vector<uint8_t>(emsBytes.begin(), emsBytes.begin() + 40000));
}

TEST_F(EmsFiles, AFileThatCannotBeOpenedEndsTheProgramNamingIt) {
    // One name climbs out of the drive and the other is a directory; both must fail for saving and
    // for loading.
    const char* names[] = {"../outside.bin", "folder"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        for (bool save : {true, false}) {
            Boot(machine::Profile{});
            std::filesystem::create_directory(Drive() / "folder");
            auto ended = RunUntilEnd([&] {
                if (save) {
                    ems::SaveEmsToFile(name, 1, 0, 0, 10);
                } else {
                    ems::LoadEmsFromFile(name, 1, 0, 0, 10);
                }
            });
            ASSERT_TRUE(ended.has_value());
            EXPECT_EQ(*ended, platform::FATAL_EXIT_CODE);
            EXPECT_EQ(Printed(), "Error:Cannot open file " + std::string(name) + "\n");
            // The detail for the host names the call and DOS's answer.
            const std::string call = save ? "SaveEmsToFile" : "LoadEmsFromFile";
            const std::string expected = "Error:Cannot open file " + std::string(name) + " in " + call +
                                         "(\"" + name + "\", handle 1, 10 bytes): cannot open \"" + name +
                                         "\": DOS error ";
            // rfind with position 0 matches only at the very start, so this is a prefix test: the
            // text up to "DOS error " is fixed and the number after it is left open.
            EXPECT_EQ(platform::TakeFatalDetail().rfind(expected, 0), 0u);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(Outside() / "outside.bin"));
}

TEST_F(EmsFiles, AReadOnlyFileIsNotWritten) {
    WriteFile("locked.bin", fileBytes);
    std::filesystem::permissions(Drive() / "locked.bin", std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::group_read |
                                                             std::filesystem::perms::others_read);
    auto ended = RunUntilEnd([&] { ems::SaveEmsToFile("locked.bin", source, 0, 0, 100); });
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(Printed(), "Error:Cannot open file locked.bin\n");
    // The open is refused before anything is written or cut, so the file keeps all its bytes.
    EXPECT_EQ(ReadFile("locked.bin"), fileBytes);
}

TEST_F(EmsFiles, ARangePastTheHandleNeverGoesThroughAnotherHandlesPage) {
    int16_t small = RawAllocate(1);
    SetHandleBytes(small, 0, std::vector<uint8_t>(16384, 0x55));
    // Physical page 0 shows another handle's page when the refused mapping comes.
    ems::MapEmsPage(target, 0, 0);
    // The handle has one page, offsets 0 to 16383, so offset 16384 asks for a page it lacks. If
    // the load carried on after the refused mapping, the 100 bytes would land in target's page,
    // still visible in physical page 0.
    ems::LoadEmsFromFile("data.bin", small, 0, 16384, 100);
    EXPECT_EQ(HandleBytes(target, 0, 16384), std::vector<uint8_t>(16384, 0xEE));
    EXPECT_EQ(HandleBytes(small, 0, 16384), std::vector<uint8_t>(16384, 0x55));

    // A range that runs past the end: the part inside the handle moves, the rest does not.
    ems::MapEmsPage(target, 0, 0);
    // From offset 16000 only 16384 - 16000 = 384 bytes belong to the handle. The file must end
    // after those, with none of target's 0xEE bytes for the remaining 616.
    ems::SaveEmsToFile("data.bin", small, 0, 16000, 1000);
    EXPECT_EQ(ReadFile("data.bin"), std::vector<uint8_t>(384, 0x55));
    EXPECT_EQ(HandleBytes(target, 0, 16384), std::vector<uint8_t>(16384, 0xEE));
}

TEST_F(EmsFiles, TransfersLeaveTheLibraryToMapAfresh) {
    // These fields record which page the library believes is mapped. A transfer remaps physical
    // page 0 itself, so the record has to be reset; a stale one could make later code skip a
    // mapping it needs. The values set here differ from the reset ones, so the checks prove that
    // the save changed them.
    gfx::lib.mappedEmsBlock = 2;
    gfx::lib.mappedEmsPage = 3;
    gfx::lib.mappedEmsHandle = uint16_t(source);
    ems::SaveEmsToFile("data.bin", source, 0, 0, 10);
    EXPECT_EQ(gfx::lib.mappedEmsBlock, -1);
    EXPECT_EQ(gfx::lib.mappedEmsPage, -1);
    EXPECT_EQ(gfx::lib.mappedEmsHandle, 0xFFFF);
}

} // namespace
