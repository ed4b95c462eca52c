// --record to a file that cannot take the recording: the window run ends with status 1 and one
// line naming the file, whatever the program's own status; a usable file keeps the recording.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/program.h"
#include "platform/platform.h"

namespace {

// Sets mode 13h and ends at once with status 0, printing nothing (no key to wait for).
void QuickProgram() {
    platform::RegisterRecord r;
    r.ax = 0x0013;
    platform::CallInterrupt(0x10, r, r);
    platform::EndProgram(0);
}

int RunWindowed(const std::string& record, std::string& errors) {
    std::vector<std::string> arguments = {"demo", "--record", record};
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStderr();
    int status = host::RunProgram(int(arguments.size()), argv.data(), "demo", QuickProgram);
    errors = testing::internal::GetCapturedStderr();
    return status;
}

class RecordErrors : public testing::Test {
  protected:
    void SetUp() override {
        // A window without a display: SDL's dummy driver, asked for by name.
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
    void TearDown() override { ::unsetenv("SDL_VIDEODRIVER"); }
};

TEST_F(RecordErrors, AFullDeviceEndsWithStatusOneAndOneLine) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::string errors;
    EXPECT_EQ(RunWindowed("/dev/full", errors), 1);
    EXPECT_EQ(errors, "demo: cannot write the recording /dev/full: it is incomplete\n");
}

TEST_F(RecordErrors, AFileThatCannotBeOpenedSaysWhy) {
    std::string errors;
    EXPECT_EQ(RunWindowed("/nonexistent-dosdesk/session.txt", errors), 1);
    EXPECT_EQ(
        errors,
        "demo: cannot write the recording /nonexistent-dosdesk/session.txt: No such file or directory\n");
}

TEST_F(RecordErrors, AUsableFileKeepsTheRecordingAndTheProgramsStatus) {
    std::string pattern = (std::filesystem::temp_directory_path() / "dosdesk-rec-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path file = std::filesystem::path(pattern) / "session.txt";
    std::string errors;
    EXPECT_EQ(RunWindowed(file.string(), errors), 0);
    EXPECT_EQ(errors, "");
    std::ifstream in(file);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text.rfind("# input script recorded by the window host\n", 0), 0u);
    std::filesystem::remove_all(pattern);
}

} // namespace
