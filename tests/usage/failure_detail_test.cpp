// The line a host adds on its standard error when a program ends on a failure: the fixed message
// stays on the emulated screen (and standard output), the detail names the call, its handle or
// arguments and the driver's status.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/usage/shell.h"

namespace {

std::string Contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct DetailCase {
    const char* command; // run in a fresh directory; "@" stands for the build directory
    int status;
    const char* message; // standard output: the program's own line
    const char* detail;  // standard error
};

TEST(FailureDetail, EachFatalMessageGetsOneLineOfDetailOnStandardError) {
    const DetailCase cases[] = {
        {"@/desktop --profile vga-only --headless", 1, "VESA not supported\n",
         "desktop: VESA not supported in SetResolution(640, 480, 8): no VESA BIOS answered the presence "
         "request (4F00h)\n"},
        {"@/modes --profile vga-only --headless", 1, "VESA not supported\n",
         "modes: VESA not supported in DescribeVesaMode(0): no VESA BIOS answered the presence request "
         "(4F00h)\n"},
        {"@/desktop --profile small-ems --headless", 1, "Error:Out of expanded memory\n",
         "desktop: Error:Out of expanded memory in AllocateEms(307200 bytes, 19 pages): EMS status 87h (more "
         "pages than the driver has in all)\n"},
        {"@/desktop --profile busy-ems --headless", 1, "Error:Out of expanded memory\n",
         "desktop: Error:Out of expanded memory in the desktop's virtual screen: AllocateEms(307200 bytes, "
         "19 "
         "pages): EMS status 88h (more pages than are free)\n"},
        {"@/desktop --profile no-ems --headless", 1, "Error:Out of expanded memory\n",
         "desktop: Error:Out of expanded memory in the desktop's virtual screen: AllocateEms(307200 bytes, "
         "19 pages): no EMS driver answered (AH still 43h)\n"},
        // Its texture pages say what is missing; it no longer releases a handle it never got.
        {"@/gallery --profile no-ems --headless", 0, "", ""},
        // A disk that fills up: 20 blocks of 1 KiB, with the signal for the limit ignored so the
        // write comes back short.
        {"trap '' XFSZ; ulimit -f 20; @/screen_file --headless", 1, "Error:Cannot write file PICTURE.RAW\n",
         "screen_file: Error:Cannot write file PICTURE.RAW in SaveEmsToFile(\"PICTURE.RAW\", handle 1, 38400 "
         "bytes): 20480 of 38400 bytes written: a write of 16384 bytes moved 4096 (the disk is full or the "
         "file "
         "too large); the file was not cut after them\n"},
        {"@/desktop --headless", 0, "", ""},
    };
    const std::string build = std::filesystem::current_path().string();
    for (const DetailCase& c : cases) {
        SCOPED_TRACE(c.command);
        usage_test::TemporaryDirectory work;
        std::string command = c.command;
        for (size_t at = command.find('@'); at != std::string::npos; at = command.find('@'))
            command.replace(at, 1, usage_test::ShellQuote(build));
        usage_test::CommandResult run = usage_test::RunShell(command + " >out.txt 2>err.txt", work.path);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(Contents(work.path / "out.txt"), c.message);
        EXPECT_EQ(Contents(work.path / "err.txt"), c.detail);
    }
}

// The same save on a machine whose DOS shortens writes: the run that wrote 25 KB of a 38 KB
// picture used to end with status 0.
TEST(FailureDetail, AShortSaveOnTheFaultyProfileEndsWithAStatus) {
    usage_test::TemporaryDirectory work;
    const std::string build = std::filesystem::current_path().string();
    usage_test::CommandResult run = usage_test::RunShell(
        usage_test::ShellQuote(build + "/screen_file") + " --profile faulty --headless >out.txt 2>err.txt",
        work.path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Contents(work.path / "out.txt"), "Error:Cannot write file PICTURE.RAW\n");
    EXPECT_EQ(Contents(work.path / "err.txt")
                  .rfind("screen_file: Error:Cannot write file PICTURE.RAW in "
                         "SaveEmsToFile(\"PICTURE.RAW\", handle 1, 38400 bytes): ",
                         0),
              0u);
}

} // namespace
