// Saves that DOS cannot complete, and names that leave the drive: a user's existing file keeps
// what the save could not replace, and nothing lands outside the drive directory.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "ems/screen_images.h"
#include "platform/errors.h"
#include "tests/ems/ems_test_support.h"

namespace {

using emstest::Pattern;

// A fixture whose tests need a boot before anything else, because the drive, the EMS handle and
// the DOS counters they read belong to the booted machine. Saves run inside RunUntilEnd, which
// yields an exit code when the program ended and no value when the call returned; the tests then
// read the drive directory with host file calls.
class FileSafety : public emstest::EmsTest {
  protected:
    // A machine whose DOS fails or shortens the given shares of the file writes.
    void BootWithWriteFaults(uint8_t failedPercent, uint8_t shortPercent, uint64_t seed = 7) {
        // The fault shares and the seed go into the profile before Boot, which takes the profile
        // as its argument. The handle gets 4 pages, 65536 bytes, so a save of 40000 bytes from
        // offset 0 or 5 stays inside it.
        machine::Profile profile;
        profile.faults.seed = seed;
        profile.faults.fileWriteFailedPercent = failedPercent;
        profile.faults.fileWriteShortPercent = shortPercent;
        Boot(profile);
        handle = RawAllocate(4);
        emsBytes = Pattern(4 * 16384, 1);
        SetHandleBytes(handle, 0, emsBytes);
        // A different pattern number from the EMS bytes, so that old and saved bytes can be told
        // apart.
        fileBytes = Pattern(60000, 2);
        WriteFile("user.dat", fileBytes);
    }
    // Writes through a host stream, not through DOS, so the file is laid down whole even when all
    // DOS writes are set to fail.
    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(Drive() / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Takes a full path, so that it also reads files outside the drive. A file that cannot be
    // opened gives an empty vector, which fails a comparison with a non-empty pattern.
    std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The contents put in place at boot, kept as the reference that a file is compared with after
    // a save.
    int16_t handle = 0;
    std::vector<uint8_t> emsBytes, fileBytes;
};

TEST_F(FileSafety, ASaveWhoseWritesAllFailLeavesTheFileAsItWasAndEndsTheProgram) {
    // The start, a place inside, and the last byte of the 60000-byte file; from 59999 the save
    // would run on to 99999, past the old end.
    for (int32_t position : {0, 100, 59999}) {
        SCOPED_TRACE(position);
        BootWithWriteFaults(100, 0);
        auto ended = RunUntilEnd([&] { ems::SaveEmsToFile("user.dat", handle, position, 0, 40000); });
        ASSERT_TRUE(ended.has_value());
        EXPECT_EQ(*ended, platform::FATAL_EXIT_CODE);
        EXPECT_EQ(Printed(), "Error:Cannot write file user.dat\n");
        EXPECT_EQ(ReadFile(Drive() / "user.dat"), fileBytes);
        // The file must be closed even though the program ended in the middle of the save.
        EXPECT_EQ(Machine().dos().openFileCount(), 0u);
    }
}

TEST_F(FileSafety, TrySaveReportsAShortSaveInsteadOfEndingTheProgram) {
    BootWithWriteFaults(100, 0);
    // Starts as true, so that false afterwards can only have come from the call.
    bool saved = true;
    auto ended = RunUntilEnd([&] { saved = ems::TrySaveEmsToFile("user.dat", handle, 0, 0, 40000); });
    EXPECT_FALSE(ended.has_value());
    EXPECT_FALSE(saved);
    EXPECT_EQ(Printed(), "");
    // The first write is a full page of 16384 bytes because the range starts at offset 0 of the
    // handle.
    EXPECT_EQ(
        std::string(platform::LastError()),
        "SaveEmsToFile(\"user.dat\", handle " + std::to_string(handle) +
            ", 40000 bytes): 0 of 40000 bytes written: a write of 16384 bytes failed with DOS error 29; the "
            "file was not cut after them");
    EXPECT_EQ(ReadFile(Drive() / "user.dat"), fileBytes);
    EXPECT_EQ(Machine().dos().openFileCount(), 0u);
}

// Under a share of failed and short writes: every byte of the file is either its old byte or the
// byte the save meant to put there, the file is never shorter than the old file where the save
// stopped early, and a save that went through whole ends the file right after the range.
TEST_F(FileSafety, ASaveThatStopsEarlyNeverCutsOrShiftsTheFile) {
    int completed = 0, stopped = 0;
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        BootWithWriteFaults(15, 15, seed);
        const int32_t position = 1000, offset = 5, count = 40000;
        // Function 40h is DOS's write call, and a write of zero bytes cuts the file at the current
        // position, so the cut counts as a write too.
        uint64_t before = Stats().int21[0x40];
        auto ended = RunUntilEnd([&] { ems::SaveEmsToFile("user.dat", handle, position, offset, count); });
        uint64_t writes = Stats().int21[0x40] - before;
        auto file = ReadFile(Drive() / "user.dat");
        ASSERT_GE(file.size(), size_t(position));
        for (size_t i = 0; i < file.size(); ++i) {
            bool old = i < fileBytes.size() && file[i] == fileBytes[i];
            // File byte 1000 comes from EMS byte 5, and byte 40999 from 5 + 40999 - 1000 = 40004.
            // The test of i against position comes first and keeps the unsigned index from going
            // below offset.
            bool saved = i >= size_t(position) && i < size_t(position + count) &&
                         file[i] == emsBytes[size_t(offset) + i - position];
            ASSERT_TRUE(old || saved) << "byte " << i;
        }
        // The size tells the outcomes apart: a whole save cuts the file to 1000 + 40000 = 41000
        // bytes, while one that stopped early lies inside the old 60000 and leaves that length.
        if (file.size() == size_t(position + count)) {
            // Whole: 16379 + 16384 + 7237 bytes and the cut.
            EXPECT_EQ(writes, 4u);
            EXPECT_TRUE(std::equal(file.begin() + position, file.end(), emsBytes.begin() + offset));
            EXPECT_FALSE(ended.has_value());
            ++completed;
        } else {
            EXPECT_EQ(file.size(), fileBytes.size()) << "a save that stopped early must not cut the file";
            EXPECT_LT(writes, 4u);
            // A short save is a failure, said as a failed open is.
            EXPECT_EQ(ended, std::optional<int>(platform::FATAL_EXIT_CODE));
            EXPECT_EQ(Printed(), "Error:Cannot write file user.dat\n");
            ++stopped;
        }
        EXPECT_EQ(Machine().dos().openFileCount(), 0u);
    }
    // Both outcomes must occur among the 40 seeds, or one of the branches above would have checked
    // nothing.
    EXPECT_GT(completed, 0);
    EXPECT_GT(stopped, 0);
}

TEST_F(FileSafety, NamesThatLeaveTheDriveAreRefusedAndNothingIsWrittenOutside) {
    // The process id keeps test processes running at the same time from seeing each other's files.
    const std::string escape = "escape-" + std::to_string(::getpid()) + ".dat";
    // Climbing with either slash, absolute paths with and without a drive letter, and links. In
    // "sub/../../" the first ".." only cancels sub and the second leaves the drive, so looking at
    // the start of the name is not enough.
    const std::string names[] = {"../" + escape,       "..\\" + escape,         "sub/../../" + escape,
                                 "/tmp/" + escape,     "C:\\" + escape,         "link/" + escape,
                                 "dangling/" + escape, "sub\\..\\..\\" + escape};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // Boots anew for each name; creating a link that already exists throws, so each pass
        // relies on a drive without the last one's links.
        Boot(machine::Profile{});
        handle = RawAllocate(1);
        std::filesystem::create_directory(Drive() / "sub");
        std::filesystem::create_directory_symlink(Outside(), Drive() / "link");
        // Never created: a link may point to a missing directory, and the save must not bring that
        // directory into being.
        std::filesystem::path missing = Outside() / ("missing-" + std::to_string(::getpid()));
        std::filesystem::create_directory_symlink(missing, Drive() / "dangling");
        auto ended = RunUntilEnd([&] { ems::SaveEmsToFile(name, handle, 0, 0, 100); });
        ASSERT_TRUE(ended.has_value());
        EXPECT_EQ(*ended, platform::FATAL_EXIT_CODE);
        // The refusal comes at the open, with "open" where a failed write says "write", so no data
        // has been sent yet.
        EXPECT_EQ(Printed(), "Error:Cannot open file " + name + "\n");
        EXPECT_FALSE(std::filesystem::exists(Outside() / escape));
        EXPECT_FALSE(std::filesystem::exists("/tmp/" + escape));
        EXPECT_FALSE(std::filesystem::exists(missing));
    }
}

TEST_F(FileSafety, ASymlinkToAFileOutsideTheDriveIsNotWrittenThrough) {
    Boot(machine::Profile{});
    handle = RawAllocate(1);
    std::filesystem::path victim = Outside() / ("victim-" + std::to_string(::getpid()) + ".dat");
    auto victimBytes = Pattern(500, 9);
    {
        std::ofstream out(victim, std::ios::binary);
        out.write(reinterpret_cast<const char*>(victimBytes.data()), std::streamsize(victimBytes.size()));
    }
    // The name itself is plain and stays on the drive; only following the link leads outside, so a
    // check of the name's text alone would let it pass.
    std::filesystem::create_symlink(victim, Drive() / "alias.dat");
    auto ended = RunUntilEnd([&] { ems::SaveEmsToFile("alias.dat", handle, 0, 0, 100); });
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(Printed(), "Error:Cannot open file alias.dat\n");
    // Compares all 500 bytes, so both an overwritten start and a cut to 100 bytes would show.
    EXPECT_EQ(ReadFile(victim), victimBytes);
    std::filesystem::remove(victim);
}

} // namespace
