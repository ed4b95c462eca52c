// Reading and writing DOS file handles through the platform: the calls a program uses for files
// of its own.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/platform.h"
#include "tests/support/test_machine.h"

namespace {

// Checks that file calls made through the platform agree with what lands on the host disk. Each
// test boots its own TestMachine, whose drive is a host directory, so a file written through a DOS
// handle can be read back or measured with the standard library, independently of the platform.
// The machine must exist before the first platform call, and a handle is closed before the host
// looks at the file.
std::string Contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FileIo, ATextFileWrittenAndReadBack) {
    TestMachine m;
    const std::string text = "first line\r\nsecond line\r\n";
    int16_t file = platform::OpenFile("NOTES.TXT");
    // DOS keeps handles 0 to 4 for the standard devices, so a program's own file starts at 5.
    ASSERT_GE(file, 5);
    EXPECT_EQ(platform::WriteFile(file, text.data(), int32_t(text.size())), int32_t(text.size()));
    platform::CloseFile(file);
    EXPECT_EQ(Contents(m.drive / "NOTES.TXT"), text);

    file = platform::OpenFileForReading("NOTES.TXT");
    ASSERT_GE(file, 5);
    char buffer[100] = {};
    EXPECT_EQ(platform::ReadFile(file, buffer, 11), 11);
    EXPECT_EQ(std::string(buffer, 11), "first line\r");
    // The text is 25 bytes and 11 are already read, so asking for 100 returns the remaining 14;
    // the next read, at the end, returns 0 rather than an error.
    EXPECT_EQ(platform::ReadFile(file, buffer, sizeof buffer), int32_t(text.size() - 11)); // up to the end
    EXPECT_EQ(platform::ReadFile(file, buffer, sizeof buffer), 0);
    platform::CloseFile(file);
    EXPECT_EQ(m->dos().openFileCount(), 0u);
    EXPECT_EQ(m->dos().largestFreeBlock(), m->dos().heapEnd() - m->dos().heapStart()) << "buffers given back";
}

TEST(FileIo, LargeRunsGoThroughInBlocksAndACountOfZeroCuts) {
    TestMachine m;
    std::vector<uint8_t> bytes(100000);
    // i * 7 alone repeats every 256 bytes; adding i / 300 shifts the pattern along the file, so a
    // block put in the wrong place shows up.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + i / 300);
    int16_t file = platform::OpenFile("big.bin");
    EXPECT_EQ(platform::WriteFile(file, bytes.data(), int32_t(bytes.size())), 100000);
    // The zero-length write cuts the file at the current position, so this seek decides the final
    // size of 1000.
    platform::SeekFile(file, 1000);
    EXPECT_EQ(platform::WriteFile(file, bytes.data(), 0), 0);
    platform::CloseFile(file);
    EXPECT_EQ(std::filesystem::file_size(m.drive / "big.bin"), 1000u);

    file = platform::OpenFileForReading("big.bin");
    // The 0xEE fill shows that a read cut short at 1000 bytes leaves the rest of the buffer alone.
    std::vector<uint8_t> back(100000, 0xEE);
    EXPECT_EQ(platform::ReadFile(file, back.data(), 100000), 1000);
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 1000, bytes.begin()));
    EXPECT_EQ(back[1000], 0xEE);
    platform::CloseFile(file);
}

TEST(FileIo, OpeningForReadingNeverCreatesAndFailuresSayWhy) {
    TestMachine m;
    EXPECT_EQ(platform::OpenFileForReading("absent.txt"), -1);
    EXPECT_STREQ(platform::LastError(), "cannot open \"absent.txt\": DOS error 2 (file not found)");
    EXPECT_FALSE(std::filesystem::exists(m.drive / "absent.txt"));

    // The temporary stream closes at the end of this statement, so the four bytes are on disk
    // before the file turns read-only.
    std::ofstream(m.drive / "ro.txt") << "kept";
    std::filesystem::permissions(m.drive / "ro.txt", std::filesystem::perms::owner_read);
    EXPECT_EQ(platform::OpenFile("ro.txt"), -1);
    EXPECT_STREQ(platform::LastError(), "cannot open \"ro.txt\": DOS error 5 (access denied)");
    int16_t file = platform::OpenFileForReading("ro.txt");
    ASSERT_GE(file, 5);
    char buffer[8];
    EXPECT_EQ(platform::ReadFile(file, buffer, 8), 4);
    EXPECT_EQ(platform::WriteFile(file, "x", 1), -1) << "a handle opened for reading refuses writes";
    EXPECT_STREQ(platform::LastError(),
                 ("WriteFile(handle " + std::to_string(file) + "): DOS error 5 (access denied)").c_str());
    platform::CloseFile(file);
    EXPECT_EQ(platform::ReadFile(file, buffer, 8), -1);
    EXPECT_STREQ(platform::LastError(),
                 ("ReadFile(handle " + std::to_string(file) + "): DOS error 6 (invalid handle)").c_str());
}

TEST(FileIo, AShortWriteReturnsTheCountAndSaysSo) {
    machine::Profile profile;
    profile.faults.seed = 3;
    // Every write falls short, but by an amount the test doesn't fix, hence the range checks
    // below.
    profile.faults.fileWriteShortPercent = 100;
    TestMachine m(profile);
    std::vector<uint8_t> bytes(5000, 0x41);
    int16_t file = platform::OpenFile("short.bin");
    int32_t written = platform::WriteFile(file, bytes.data(), 5000);
    platform::CloseFile(file);
    EXPECT_GE(written, 0);
    EXPECT_LT(written, 5000);
    EXPECT_EQ(std::filesystem::file_size(m.drive / "short.bin"), uint64_t(written));
    // The message is still there after CloseFile, so a successful close doesn't clear it.
    EXPECT_STREQ(platform::LastError(), ("WriteFile(handle " + std::to_string(file) + "): " +
                                         std::to_string(written) + " of 5000 bytes written (disk full?)")
                                            .c_str());
}

} // namespace
