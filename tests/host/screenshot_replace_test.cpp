// Writing a screenshot over an existing file: the old file stays whole until the new one is, and
// a write that fails (a full disk, here a file-size limit) leaves the old file and no temporary.
// What is not a plain file (a FIFO, a device, a symbolic link) is not replaced by one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "host/screenshot.h"

namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Noise does not compress: the PNG is far larger than the limit below.
host::Screenshot Noise(int width, int height) {
    host::Screenshot shot;
    shot.width = width, shot.height = height;
    std::mt19937 random(5);
    shot.pixels.resize(size_t(width) * size_t(height) * 3);
    for (auto& b : shot.pixels) b = uint8_t(random());
    return shot;
}

// Writes beyond `bytes` into any file fail with EFBIG for the life of this object.
struct FileSizeLimit {
    rlimit old{};
    void (*oldHandler)(int) = nullptr;
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old);
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
};

class ScreenshotReplace : public testing::Test {
  protected:
    fs::path directory = [] {
        std::string pattern = (fs::temp_directory_path() / "dosdesk-shot-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary directory");
        return fs::path(pattern);
    }();
    ~ScreenshotReplace() override { fs::remove_all(directory); }
    size_t Entries() {
        return size_t(std::distance(fs::directory_iterator(directory), fs::directory_iterator()));
    }
};

TEST_F(ScreenshotReplace, AFailedWriteLeavesTheOldFileWholeAndNoTemporary) {
    const fs::path target = directory / "shot.png";
    const std::string old(60000, 'p');
    std::ofstream(target, std::ios::binary) << old;
    {
        FileSizeLimit limit(64 << 10);
        EXPECT_THROW(host::WritePng(Noise(320, 200), target), std::runtime_error);
    }
    EXPECT_TRUE(Bytes(target) == old) << "the old file was cut or replaced";
    EXPECT_EQ(Entries(), 1u) << "a temporary file was left behind";

    // Without the limit the same picture replaces the file, keeping its mode.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    host::Screenshot shot = Noise(320, 200);
    host::WritePng(shot, target);
    EXPECT_EQ(host::ReadPng(target), shot);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(ScreenshotReplace, ANewFileIsCreatedBesideNothingElse) {
    host::Screenshot shot = Noise(16, 8);
    host::WritePng(shot, directory / "new.png");
    EXPECT_EQ(host::ReadPng(directory / "new.png"), shot);
    EXPECT_EQ(Entries(), 1u);
    EXPECT_THROW(host::WritePng(shot, directory / "missing" / "new.png"), std::runtime_error);
    EXPECT_EQ(Entries(), 1u);
}

// The reason is part of the message, after the path the user gave.
TEST_F(ScreenshotReplace, AFailureSaysWhy) {
    fs::create_directory(directory / "folder");
    const struct {
        fs::path path;
        const char* reason;
    } cases[] = {
        {directory / "missing" / "new.png", "No such file or directory"},
        {directory / "folder", "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        try {
            host::WritePng(Noise(16, 8), c.path);
            ADD_FAILURE() << "written";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "cannot write " + c.path.string() + ": " + c.reason);
        }
    }
    EXPECT_TRUE(fs::is_directory(directory / "folder"));
    EXPECT_EQ(Entries(), 1u);
}

// A FIFO (like the pipe behind /dev/stdout, or a device) is written into, and stays a FIFO.
TEST_F(ScreenshotReplace, AFifoIsWrittenThroughAndStaysAFifo) {
    const fs::path fifo = directory / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reader is there first, so the writer's open does not wait; the picture fits the pipe.
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    host::Screenshot shot = Noise(40, 30);
    EXPECT_NO_THROW(host::WritePng(shot, fifo));
    std::string received;
    char buffer[4096];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) received.append(buffer, size_t(n));
    ::close(reader);
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo))) << "replaced by a plain file";
    host::WritePng(shot, directory / "plain.png");
    EXPECT_TRUE(received == Bytes(directory / "plain.png")) << received.size() << " bytes received";
    EXPECT_EQ(Entries(), 2u);
}

// Through a link, the file it leads to gets the picture (whole or not at all) and the link stays.
TEST_F(ScreenshotReplace, ALinkStaysALinkAndItsFileIsReplaced) {
    fs::create_directory(directory / "pictures");
    const fs::path file = directory / "pictures" / "shot.png", link = directory / "latest.png";
    std::ofstream(file, std::ios::binary) << "old";
    fs::create_symlink(fs::path("pictures") / "shot.png", link);
    host::Screenshot shot = Noise(16, 8);
    host::WritePng(shot, link);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(host::ReadPng(file), shot);
    EXPECT_EQ(Entries(), 2u);
    EXPECT_EQ(size_t(std::distance(fs::directory_iterator(directory / "pictures"), fs::directory_iterator())),
              1u);

    // A link that leads nowhere yet creates its file.
    fs::remove(file);
    host::WritePng(shot, link);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(host::ReadPng(file), shot);
}

} // namespace
