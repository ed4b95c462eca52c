// The DOS drive from the host's side: a directory swapped for a symlink while names are being
// opened, FIFOs and other files that are not regular, and hard links to files outside.  Nothing
// may be created, truncated or written outside the drive, and no open may block.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "machine/dos.h"
#include "platform/platform.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using machine::Dos;
using platform::CARRY_FLAG;
using platform::RegisterRecord;
using testing_support::TestMachine;

// A path that cannot be opened gives an empty string, the same as an empty file does.
std::string Text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A directory beside the drive, removed at the end.
struct Outside {
    fs::path path;
    // The drive's own path with a suffix makes this a sibling of the drive, so hard links can be
    // made between the two in either direction. Declare it after the TestMachine: the path is
    // taken from the machine's drive, and this directory is then removed first.
    explicit Outside(const TestMachine& m) : path(m.drive.string() + "-outside") {
        fs::create_directory(path);
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~Outside() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// Copies the bytes and a closing zero to a newly allocated far block at offset 0; the caller frees
// the segment. Dividing by 16 and adding one always leaves room for the zero: 15 bytes take one
// paragraph, 16 bytes take two.
uint16_t PutName(const std::string& name) {
    uint16_t segment = platform::AllocateParagraphs(uint16_t(name.size() / 16 + 1));
    platform::WriteFar(segment, 0, name.data(), uint32_t(name.size()));
    platform::PokeByte(segment, uint16_t(name.size()), 0);
    return segment;
}

// The ways to ask interrupt 21h for a file: function 3Dh with its access mode in AL, 3Ch, and 6Ch,
// whose DX says what to do when the file exists (low digit) and when it does not (high digit).
enum class Request {
    OpenRead,
    OpenWrite,
    OpenBoth,
    Create,
    ExtendedOpen,
    ExtendedReplace,
    ExtendedReplaceForReading,
    ExtendedCreate
};

// One open request of the named file; AX and the carry as DOS answered.
RegisterRecord OpenRequest(Request request, const std::string& name) {
    uint16_t segment = PutName(name);
    RegisterRecord r;
    // Functions 3Ch and 3Dh take the name at DS:DX, 6Ch at DS:SI. DX is not set for the older two,
    // so they rely on a new record starting with zero there.
    r.ds = segment;
    switch (request) {
    case Request::OpenRead: r.ax = 0x3D00; break;
    case Request::OpenWrite: r.ax = 0x3D01; break;
    case Request::OpenBoth: r.ax = 0x3D02; break;
    case Request::Create: r.ax = 0x3C00; break;
    case Request::ExtendedOpen: r.ax = 0x6C00, r.bx = 2, r.dx = 0x01, r.si = 0; break;
    // DX = 12h replaces an existing file and creates a missing one, where 01h above opens only an
    // existing one.
    case Request::ExtendedReplace: r.ax = 0x6C00, r.bx = 2, r.dx = 0x12, r.si = 0; break;
    // BX = 0 asks for read access only, yet the request still empties an existing file, so it has
    // to be refused like a write.
    case Request::ExtendedReplaceForReading: r.ax = 0x6C00, r.bx = 0, r.dx = 0x12, r.si = 0; break;
    // DX = 10h creates only a missing file and fails on an existing one.
    case Request::ExtendedCreate: r.ax = 0x6C00, r.bx = 2, r.dx = 0x10, r.si = 0; break;
    }
    platform::CallInterrupt(0x21, r, r);
    platform::FreeParagraphs(segment);
    return r;
}

void Close(uint16_t handle) {
    RegisterRecord r;
    r.ax = 0x3E00;
    r.bx = handle;
    platform::CallInterrupt(0x21, r, r);
}

// Returns the registers as the call left them: the carry tells failure, with the error code in AX.
// Empty bytes give CX = 0, which DOS takes as a request to set the file's length to the current
// position, not as a write of nothing.
RegisterRecord Write(uint16_t handle, const std::string& bytes) {
    uint16_t segment = PutName(bytes);
    RegisterRecord r;
    r.ax = 0x4000;
    r.bx = handle;
    r.cx = uint16_t(bytes.size());
    r.ds = segment;
    r.dx = 0;
    platform::CallInterrupt(0x21, r, r);
    platform::FreeParagraphs(segment);
    return r;
}

const Dos::DriveWalk WALKS[] = {Dos::DriveWalk::Kernel, Dos::DriveWalk::Components};

std::string WalkName(const testing::TestParamInfo<Dos::DriveWalk>& info) {
    return info.param == Dos::DriveWalk::Kernel ? "Kernel" : "Components";
}

class DriveRace : public testing::TestWithParam<Dos::DriveWalk> {};

// A second thread swaps the directory d for a symlink to a directory outside and back, as fast as
// it can, while DOS creates d\fN.dat over and over.
TEST_P(DriveRace, ASwappedDirectoryNeverLeadsOutOfTheDrive) {
    TestMachine m;
    // Asked before setDriveWalk, while the machine still reports the walk it chose for itself.
    if (GetParam() == Dos::DriveWalk::Kernel && m->dos().driveWalk() != Dos::DriveWalk::Kernel)
        GTEST_SKIP() << "this kernel has no openat2";
    m->dos().setDriveWalk(GetParam());
    Outside outside(m);
    const fs::path d = m.drive / "d", real = m.drive / "d.real";
    fs::create_directory(d);
    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    // Each round leaves d missing, then a symlink, then missing, then the real directory again.
    // The flag is tested only between rounds, so the thread stops with d restored. A file created
    // in the real directory while it is called d.real is still inside the drive.
    std::thread racer([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            ::rename(d.c_str(), real.c_str());
            ::symlink(outside.path.c_str(), d.c_str());
            ::unlink(d.c_str());
            ::rename(real.c_str(), d.c_str());
            swaps.fetch_add(1, std::memory_order_relaxed);
        }
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(900);
    long created = 0, refused = 0;
    const Request kinds[] = {Request::Create, Request::ExtendedCreate};
    // The counter advances after refusals too, so no name comes twice; ExtendedCreate would fail
    // on a name already there.
    for (long i = 0; std::chrono::steady_clock::now() < end; ++i) {
        RegisterRecord r = OpenRequest(kinds[i % 2], "d\\f" + std::to_string(i) + ".dat");
        if (r.flags & CARRY_FLAG) {
            ++refused;
            continue;
        }
        ++created;
        Write(r.ax, "x");
        // Closing each file keeps handles from piling up and lets the count at the end show a
        // leak.
        Close(r.ax);
    }
    stop = true;
    // The thread uses locals of this test, so it must end before they are destroyed and before the
    // outside directory is examined. No fatal assertion may stand between its start and this join.
    racer.join();
    EXPECT_TRUE(fs::is_empty(outside.path)) << "files appeared outside the drive";
    EXPECT_GT(swaps.load(), 100) << "the race did not run";
    // Both outcomes are required: without a success and a refusal the loop would not have met d in
    // its different states.
    EXPECT_GT(created, 0);
    EXPECT_GT(refused, 0);
    EXPECT_EQ(m->dos().openFileCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Walks, DriveRace, testing::ValuesIn(WALKS), WalkName);

// Files that are not regular, and hard links to a file outside, by request.
enum class Thing { Fifo, Directory, HardLinkOut, SymlinkToDirectory };

struct RefusedCase {
    const char* what;
    Thing thing;
    Request request;
    uint16_t error;
};

class RefusedFiles : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedFiles, AreRefusedAtOnceAndLeaveTheOutsideFileAlone) {
    const RefusedCase c = GetParam();
    // Both walks run inside one test, so an unavailable kernel walk is passed over with continue;
    // a skip would return and lose the component walk.
    for (Dos::DriveWalk walk : WALKS) {
        SCOPED_TRACE(walk == Dos::DriveWalk::Kernel ? "kernel walk" : "component walk");
        TestMachine m;
        if (walk == Dos::DriveWalk::Kernel && m->dos().driveWalk() != walk) continue; // no openat2
        m->dos().setDriveWalk(walk);
        Outside outside(m);
        const fs::path victim = outside.path / "victim.dat";
        std::ofstream(victim) << "outside bytes";
        const fs::path thing = m.drive / "thing";
        switch (c.thing) {
        case Thing::Fifo: ASSERT_EQ(::mkfifo(thing.c_str(), 0644), 0); break;
        case Thing::Directory: fs::create_directory(thing); break;
        // Both names share one file, so a write or truncation through the drive would show in the
        // victim's text.
        case Thing::HardLinkOut: fs::create_hard_link(victim, thing); break;
        case Thing::SymlinkToDirectory: fs::create_directory_symlink(outside.path, thing); break;
        }
        // A blocked open would wait for the other end of the FIFO: this opens it after a while,
        // so a hang shows as a failure rather than a test that never ends.
        std::atomic<bool> done{false};
        // It waits up to 300 times 10 ms, about 3 seconds, which is beyond the 2 seconds allowed
        // below, so an open that needed this rescue still fails the test.
        std::thread watchdog([&] {
            for (int i = 0; i < 300 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!done && c.thing == Thing::Fifo) {
                int fd = ::open(thing.c_str(), O_RDWR | O_NONBLOCK);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (fd >= 0) ::close(fd);
            }
        });
        const std::string name = c.thing == Thing::SymlinkToDirectory ? "thing\\victim.dat" : "thing";
        const auto start = std::chrono::steady_clock::now();
        RegisterRecord r = OpenRequest(c.request, name);
        // Set before the join, which would otherwise wait out the whole watchdog period.
        done = true;
        watchdog.join();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "the open blocked";
        EXPECT_TRUE(r.flags & CARRY_FLAG);
        EXPECT_EQ(r.ax, c.error);
        if (!(r.flags & CARRY_FLAG)) Close(r.ax);
        EXPECT_EQ(Text(victim), "outside bytes");
        EXPECT_EQ(m->dos().openFileCount(), 0u);
    }
}

constexpr uint16_t ACCESS_DENIED = Dos::ACCESS_DENIED, PATH_NOT_FOUND = Dos::PATH_NOT_FOUND;

// Errors differ by where the walk stops: the last name being unsuitable gives ACCESS_DENIED, a
// symlink in the directory part gives PATH_NOT_FOUND. Reading a hard link has no case here because
// it is allowed, as the next test shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedFiles,
    testing::Values(
        RefusedCase{"FifoRead", Thing::Fifo, Request::OpenRead, ACCESS_DENIED},
        RefusedCase{"FifoWrite", Thing::Fifo, Request::OpenWrite, ACCESS_DENIED},
        RefusedCase{"FifoCreate", Thing::Fifo, Request::Create, ACCESS_DENIED},
        RefusedCase{"FifoExtended", Thing::Fifo, Request::ExtendedOpen, ACCESS_DENIED},
        RefusedCase{"DirectoryRead", Thing::Directory, Request::OpenRead, ACCESS_DENIED},
        RefusedCase{"LinkWrite", Thing::HardLinkOut, Request::OpenWrite, ACCESS_DENIED},
        RefusedCase{"LinkBoth", Thing::HardLinkOut, Request::OpenBoth, ACCESS_DENIED},
        RefusedCase{"LinkCreate", Thing::HardLinkOut, Request::Create, ACCESS_DENIED},
        RefusedCase{"LinkReplace", Thing::HardLinkOut, Request::ExtendedReplace, ACCESS_DENIED},
        RefusedCase{"LinkReplaceForReading", Thing::HardLinkOut, Request::ExtendedReplaceForReading,
                    ACCESS_DENIED},
        RefusedCase{"SymlinkDirCreate", Thing::SymlinkToDirectory, Request::Create, PATH_NOT_FOUND},
        RefusedCase{"SymlinkDirRead", Thing::SymlinkToDirectory, Request::OpenRead, PATH_NOT_FOUND}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(HardLinks, AreReadableButALinkMadeAfterTheOpenStopsTheWrites) {
    TestMachine m;
    Outside outside(m);
    const fs::path victim = outside.path / "victim.dat";
    std::ofstream(victim) << "outside bytes";
    fs::create_hard_link(victim, m.drive / "shared.dat");
    RegisterRecord r = OpenRequest(Request::OpenRead, "shared.dat");
    ASSERT_FALSE(r.flags & CARRY_FLAG);
    Close(r.ax);

    // Replacing a file of one link still works, for reading too.
    std::ofstream(m.drive / "single.dat") << "abc";
    r = OpenRequest(Request::ExtendedReplaceForReading, "single.dat");
    ASSERT_FALSE(r.flags & CARRY_FLAG);
    EXPECT_EQ(r.cx, 3); // replaced
    EXPECT_TRUE(Write(r.ax, "x").flags & CARRY_FLAG) << "a handle for reading";
    Close(r.ax);
    EXPECT_EQ(Text(m.drive / "single.dat"), "");

    std::ofstream(m.drive / "own.dat") << "own";
    r = OpenRequest(Request::OpenBoth, "own.dat");
    ASSERT_FALSE(r.flags & CARRY_FLAG);
    const uint16_t handle = r.ax;
    EXPECT_FALSE(Write(handle, "ab").flags & CARRY_FLAG);
    // The handle was opened while the file had one link, so the refusal below must come from a
    // check at the write, not at the open.
    fs::create_hard_link(m.drive / "own.dat", outside.path / "alias.dat");
    RegisterRecord w = Write(handle, "cd");
    EXPECT_TRUE(w.flags & CARRY_FLAG);
    EXPECT_EQ(w.ax, Dos::ACCESS_DENIED);
    // A write of no bytes would cut the file at the handle's position, 2.
    RegisterRecord cut = Write(handle, "");
    EXPECT_TRUE(cut.flags & CARRY_FLAG);
    Close(handle);
    // "own" became "abn" by the first write. Had "cd" been written, this would read "abcd"; had
    // the cut worked, "ab".
    EXPECT_EQ(Text(outside.path / "alias.dat"), "abn");
    EXPECT_EQ(Text(victim), "outside bytes");
}

} // namespace
