/*
 * Serves a guest program's interrupt 21h calls, namely files, memory blocks, screen output,
 * vectors and exit, from host files and the Bus. interrupt counts each call, then dispatches on
 * AH; handlers take their arguments from Registers and answer there, with fail setting carry and
 * an error code in AX. A file name passes through SplitName, openDirectory and openInDrive, and
 * the resulting host descriptor sits in a slot of files_ whose index gives the DOS handle. The
 * heap is a list of allocated blocks kept in ascending segment order, on which the search,
 * allocation and resizing rely; its free space is simply the gaps between them.
 */
#include "machine/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

// openat2 (Linux 5.6) resolves a whole path beneath a directory in one call; elsewhere (the web
// build) the per-component walk is used.
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
// The header only shows that the call can be compiled; KernelHasOpenAt2 still asks the running
// kernel.
#define DOSDESK_HAS_OPENAT2 1
#endif

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <utility>

#include "machine/video_adapter.h"

namespace machine {

namespace fs = std::filesystem;

namespace {

constexpr uint16_t CARRY = 0x0001;
// open reads up to MAX_NAME + 1 bytes, so a longer name arrives with 129 characters and SplitName
// refuses it instead of opening a shortened one.
constexpr uint32_t MAX_NAME = 128;
constexpr uint16_t SEEK_ERROR = 25;
constexpr uint16_t WRITE_FAULT = 29;

// openInDrive's answer for a file that exists when the rule allows only creation; extendedOpen may
// turn it into INVALID_ACCESS.
constexpr uint16_t FILE_EXISTS = 80;

// A DOS name split into its directories and the file name, or nothing when it is not a plain
// relative name: no drive letter, no root, no "..", no empty file name.
struct DosName {
    // Outermost first, without ".", ".." or empty parts.
    std::vector<std::string> directories;
    std::string leaf;
};

// Both slashes separate and letter case is kept: "A\.\B/C.TXT" gives directories A and B and the
// leaf C.TXT, while "A\" is refused because nothing follows the last separator.
std::optional<DosName> SplitName(std::string_view name) {
    if (name.empty() || name.size() > MAX_NAME) return std::nullopt;
    if (name.find('\0') != std::string_view::npos || name.find(':') != std::string_view::npos)
        return std::nullopt;
    if (name.front() == '/' || name.front() == '\\') return std::nullopt;
    DosName split;
    std::string part;
    // Ends one directory part. Only ".." makes it fail; an empty part (a doubled slash) or "." is
    // dropped without adding a directory.
    auto take = [&split, &part] {
        if (part == "..") return false;
        if (!part.empty() && part != ".") split.directories.push_back(part);
        part.clear();
        return true;
    };
    for (char c : name) {
        if (c != '/' && c != '\\') {
            part += c;
            continue;
        }
        if (!take()) return std::nullopt;
    }
    // What follows the last separator never went through take, so it needs its own test here.
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    split.leaf = part;
    return split;
}

#if defined(DOSDESK_HAS_OPENAT2) && defined(SYS_openat2)
// Returns a descriptor, or -1 with errno set. The mode in `how` stays zero, which the kernel
// demands when no file is being created.
long OpenAt2(int directory, const char* path, uint64_t flags, uint64_t resolve) {
    open_how how{};
    how.flags = flags;
    how.resolve = resolve;
    return ::syscall(SYS_openat2, directory, path, &how, sizeof how);
}
#else
// These zeros have no effect, as OpenAt2 below ignores its arguments; its ENOSYS makes
// KernelHasOpenAt2 choose the walk by components.
constexpr uint64_t RESOLVE_BENEATH = 0, RESOLVE_NO_SYMLINKS = 0, RESOLVE_NO_MAGICLINKS = 0;
long OpenAt2(int, const char*, uint64_t, uint64_t) {
    errno = ENOSYS;
    return -1;
}
#endif

// Tries the call on the current directory. ENOSYS, EPERM (a usual answer of system call filters)
// and EINVAL mean it cannot be used; another error, such as EACCES, still shows that the kernel
// carries it out.
bool KernelHasOpenAt2() {
    long fd = OpenAt2(AT_FDCWD, ".", O_PATH | O_DIRECTORY | O_CLOEXEC, RESOLVE_BENEATH);
    if (fd < 0) return errno != ENOSYS && errno != EPERM && errno != EINVAL;
    ::close(int(fd));
    return true;
}

// Closes a descriptor at the end of a scope unless released.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int d) : fd(d) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    // A copy would close the same descriptor twice.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    // Leaves -1 behind, so the destructor does nothing and the caller owns the descriptor.
    int release() { return std::exchange(fd, -1); }
};

} // namespace

// heapEnd_ is a segment, the first one past the heap: memory is held between the heap's start and
// 640 KiB, then divided by 16, so 640 KiB gives A000h. Memory that ends below the heap's start
// gives an empty heap.
Dos::Dos(const Profile& profile, Statistics& statistics, Bus& bus, VideoAdapter& video,
         fs::path driveDirectory)
    : profile_(profile), statistics_(statistics), bus_(bus), video_(video),
      heapEnd_(uint16_t(
          std::clamp<uint32_t>(profile.conventionalBytes, uint32_t(HEAP_SEGMENT) << 4, 640u << 10) >> 4)),
      files_(MAX_FILES) {
    std::error_code error;
    drive_ = fs::weakly_canonical(fs::absolute(driveDirectory, error), error);
    if (error || drive_.empty()) drive_ = fs::absolute(driveDirectory);
    // Serves only as the starting point of lookups. If the directory cannot be opened,
    // construction still succeeds and each later open ends in PATH_NOT_FOUND.
    driveDescriptor_ = ::open(drive_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    walk_ = KernelHasOpenAt2() ? DriveWalk::Kernel : DriveWalk::Components;
}

Dos::~Dos() {
    for (auto& f : files_)
        if (f.descriptor >= 0) ::close(f.descriptor);
    if (driveDescriptor_ >= 0) ::close(driveDescriptor_);
}

// Changes AX and carry alone. It returns void so that handlers can leave with `return fail(...)`.
void Dos::fail(Registers& r, uint16_t error) {
    r.ax = error;
    r.flags |= CARRY;
}

// --- far heap --------------------------------------------------------------------------------

std::optional<uint16_t> Dos::allocate(uint16_t paragraphs) {
    // First fit, with `at` the end of the block before. With 4 paragraphs used at the heap's start
    // and the next block 10 paragraphs in, a request for 5 finds a gap of 6 and is placed at start
    // + 4. A request for 0 takes 1, so that no two blocks share a segment.
    uint32_t size = std::max<uint16_t>(paragraphs, 1);
    uint32_t at = HEAP_SEGMENT;
    auto place = blocks_.begin();
    for (; place != blocks_.end(); ++place) {
        // Cannot go below zero, because the blocks are sorted and do not overlap.
        if (place->segment - at >= size) break;
        at = uint32_t(place->segment) + place->paragraphs;
    }
    // A gap found by the walk always passes; this refuses a request that reached the space after
    // the last block and does not fit there.
    if (at + size > heapEnd_) return std::nullopt;
    // Inserting before `place` keeps the list sorted for findBlock's binary search.
    blocks_.insert(place, {uint16_t(at), uint16_t(size)});
    return uint16_t(at);
}

// Matches only the segment a block starts at; one inside a block gives end().
std::vector<Dos::Block>::iterator Dos::findBlock(uint16_t segment) {
    auto block = std::lower_bound(blocks_.begin(), blocks_.end(), segment,
                                  [](const Block& b, uint16_t s) { return b.segment < s; });
    return block != blocks_.end() && block->segment == segment ? block : blocks_.end();
}

bool Dos::release(uint16_t segment) {
    auto block = findBlock(segment);
    if (block == blocks_.end()) return false;
    // Erasing is all it takes: neighbouring free space joins up by itself, since gaps are not
    // stored.
    blocks_.erase(block);
    return true;
}

// Walks the gaps as allocate does, then adds the space after the last block. The result is what a
// failed allocation reports in BX.
uint16_t Dos::largestFreeBlock() const {
    uint32_t largest = 0, at = HEAP_SEGMENT;
    for (const Block& block : blocks_) {
        largest = std::max<uint32_t>(largest, block.segment - at);
        at = uint32_t(block.segment) + block.paragraphs;
    }
    largest = std::max<uint32_t>(largest, heapEnd_ > at ? heapEnd_ - at : 0);
    return uint16_t(std::min<uint32_t>(largest, 0xFFFF));
}

// --- console ---------------------------------------------------------------------------------

void Dos::printLine(std::string_view text) {
    for (char c : text) video_.teletype(uint8_t(c));
    video_.teletype('\r');
    video_.teletype('\n');
    // Kept without the carriage return and line feed sent to the screen.
    printed_.emplace_back(text);
    if (echo_) {
        std::cout.write(text.data(), std::streamsize(text.size()));
        std::cout << '\n' << std::flush;
    }
}

// --- files -----------------------------------------------------------------------------------

// A descriptor (O_PATH) of the directory that holds a name, opened beneath the drive so that no
// component can be a symlink or lead out of it; -errno on failure.
int Dos::openDirectory(const std::vector<std::string>& directories) const {
    if (driveDescriptor_ < 0) return -ENOENT;
    if (walk_ == DriveWalk::Kernel) {
        // The leading "." keeps the path non-empty for a name without directories; A and B give
        // "./A/B".
        std::string path = ".";
        for (const std::string& d : directories) path += "/" + d;
        long fd = OpenAt2(driveDescriptor_, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC,
                          RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS);
        return fd < 0 ? -errno : int(fd);
    }
    // The walk closes each directory as it moves on, so it starts from a duplicate and
    // driveDescriptor_ stays open. Either way of walking, the caller owns the descriptor returned.
    int at = ::dup(driveDescriptor_);
    if (at < 0) return -errno;
    for (const std::string& d : directories) {
        // O_NOFOLLOW with O_PATH opens a symlink itself: the type check below refuses it.
        int next = ::openat(at, d.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        // Saved first because close may overwrite errno.
        int error = errno;
        ::close(at);
        if (next < 0) return -error;
        struct stat info {};
        if (::fstat(next, &info) != 0 || !S_ISDIR(info.st_mode)) {
            ::close(next);
            return -ENOTDIR;
        }
        at = next;
    }
    return at;
}

// Opens a regular file of the drive.  Never blocks (a FIFO or device is refused, not waited on),
// never follows a symlink, never writes to a file with another name outside the drive (more
// than one link), and truncates only once all of that is settled.
Dos::Opened Dos::openInDrive(std::string_view name, const OpenRule& rule) {
    // Decides the error for a name SplitName refuses: "..\X" gives PATH_NOT_FOUND, "C:X" gives
    // FILE_NOT_FOUND.
    const bool nested = name.find_first_of("/\\") != std::string_view::npos;
    auto split = SplitName(name);
    if (!split) return {-1, nested ? uint16_t(PATH_NOT_FOUND) : uint16_t(FILE_NOT_FOUND)};
    int directory = openDirectory(split->directories);
    if (directory < 0) return {-1, directory == -EACCES ? uint16_t(ACCESS_DENIED) : uint16_t(PATH_NOT_FOUND)};
    Descriptor parent(directory);
    const char* leaf = split->leaf.c_str();
    const int base = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // A file created or removed by someone else between the look and the open: look again.
    for (int attempt = 0; attempt < 4; ++attempt) {
        struct stat info {};
        // Looks at the name itself without following a link, so a symlink is seen as one and
        // refused.
        bool existed = ::fstatat(parent.fd, leaf, &info, AT_SYMLINK_NOFOLLOW) == 0;
        if (!existed && errno != ENOENT) return {-1, ACCESS_DENIED};
        if (existed) {
            if (S_ISLNK(info.st_mode)) return {-1, FILE_NOT_FOUND};
            if (!S_ISREG(info.st_mode)) return {-1, ACCESS_DENIED};
            if (!rule.openExisting) return {-1, FILE_EXISTS};
        } else if (!rule.createMissing) {
            return {-1, FILE_NOT_FOUND};
        }
        // Replacing a file writes it, whatever access the handle then has.
        const bool writes = rule.access != 0 || (existed && rule.truncateExisting);
        // Truncation needs a writable descriptor: replacing with access 0 opens O_RDWR here, while
        // the slot still records access 0 and write refuses the handle.
        int flags = base | (rule.access == 1 ? O_WRONLY : writes ? O_RDWR : O_RDONLY);
        // O_EXCL makes a creation fail with EEXIST if the name has appeared since the look, and an
        // open without O_CREAT fails with ENOENT if it has gone; both lead to another attempt.
        int fd = ::openat(parent.fd, leaf, existed ? flags : flags | O_CREAT | O_EXCL, 0644);
        if (fd < 0) {
            if ((existed && errno == ENOENT) || (!existed && errno == EEXIST)) continue;
            if (errno == ELOOP || errno == ENOENT) return {-1, FILE_NOT_FOUND};
            return {-1, ACCESS_DENIED};
        }
        Descriptor file(fd);
        // The name may have come to mean another file since the look, so type, permission and link
        // count are taken from the file actually opened.
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return {-1, ACCESS_DENIED};
        if (writes) {
            // A file without write permission is read-only, as a file with DOS's read-only
            // attribute: refused even when the host process could write it anyway (root).
            if ((info.st_mode & S_IWUSR) == 0) return {-1, ACCESS_DENIED};
            if (info.st_nlink > 1) return {-1, ACCESS_DENIED};
        }
        // O_NONBLOCK was wanted only for the open; later reads and writes use ordinary blocking
        // mode.
        if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return {-1, ACCESS_DENIED};
        if (existed && rule.truncateExisting && ::ftruncate(fd, 0) != 0) return {-1, ACCESS_DENIED};
        return {file.release(), 0, existed};
    }
    // The name kept appearing and vanishing through all four attempts.
    return {-1, ACCESS_DENIED};
}

// Null for a handle outside the table or a slot not in use, so callers need only this one test.
Dos::OpenFile* Dos::file(uint16_t handle) {
    if (handle < FIRST_FILE_HANDLE || handle >= FIRST_FILE_HANDLE + MAX_FILES) return nullptr;
    OpenFile& f = files_[handle - FIRST_FILE_HANDLE];
    return f.descriptor >= 0 ? &f : nullptr;
}

size_t Dos::openFileCount() const {
    return size_t(std::count_if(files_.begin(), files_.end(), [](auto& f) { return f.descriptor >= 0; }));
}

void Dos::open(Registers& r, const OpenRule& rule, uint16_t nameOffset) {
    char buffer[MAX_NAME + 1];
    std::string_view name = bus_.readString(r.ds, nameOffset, buffer, MAX_NAME + 1);
    if (rule.access > 2) return fail(r, INVALID_ACCESS);
    // The lowest free slot wins, so a closed handle's number is given out again.
    auto slot = std::find_if(files_.begin(), files_.end(), [](auto& f) { return f.descriptor < 0; });
    if (slot == files_.end()) return fail(r, TOO_MANY_FILES);
    // Called before the name is resolved, so also for opens that then fail. The name points into
    // the local buffer and is valid only during the call.
    if (onOpen) onOpen(name);
    Opened opened = openInDrive(name, rule);
    if (opened.descriptor < 0) return fail(r, opened.error);
    slot->descriptor = opened.descriptor;
    slot->access = rule.access;
    r.ax = uint16_t(FIRST_FILE_HANDLE + (slot - files_.begin()));
    r.flags &= ~CARRY;
    // Extended open reports what it did in CX: 1 opened, 2 created, 3 replaced.
    r.cx = uint16_t(!opened.existed ? 2 : rule.truncateExisting ? 3 : 1);
}

void Dos::extendedOpen(Registers& r) {
    // The low half of DL says what to do with an existing file (0 fail, 1 open, 2 replace), the
    // high half with a missing one (0 fail, 1 create). 12h replaces or creates; 00h could never
    // succeed and is refused.
    uint8_t ifExists = r.dx & 0x0F, ifMissing = (r.dx >> 4) & 0x0F;
    if (ifExists > 2 || ifMissing > 1 || (ifExists == 0 && ifMissing == 0)) return fail(r, INVALID_FUNCTION);
    uint8_t access = uint8_t(r.bx & 0x03);
    OpenRule rule;
    rule.access = access == 3 ? 2 : access;
    rule.openExisting = ifExists != 0;
    rule.truncateExisting = ifExists == 2;
    rule.createMissing = ifMissing == 1;
    if (access == 3) {
        // Access 3 is no access mode: refused for an existing file, read/write for a new one.
        rule.openExisting = false;
    }
    // open works on a copy, so a failure leaves the caller's CX and other registers as they were.
    Registers call = r;
    open(call, rule, r.si);
    if (call.flags & CARRY) {
        // FILE_EXISTS here comes from openExisting being forced off above. The program did allow
        // an existing file, so its access mode is what gets blamed; had it asked to fail on one,
        // FILE_EXISTS stands.
        if (access == 3 && call.ax == FILE_EXISTS && ifExists != 0) return fail(r, INVALID_ACCESS);
        return fail(r, call.ax);
    }
    r.ax = call.ax;
    r.cx = call.cx;
    r.flags &= ~CARRY;
}

void Dos::close(Registers& r) {
    OpenFile* f = file(r.bx);
    if (!f) return fail(r, INVALID_HANDLE);
    ::close(f->descriptor);
    // Frees the slot for open and makes a second close of this handle fail with INVALID_HANDLE.
    f->descriptor = -1;
    r.flags &= ~CARRY;
}

void Dos::read(Registers& r) {
    OpenFile* f = file(r.bx);
    if (!f) return fail(r, INVALID_HANDLE);
    if (f->access == 1) return fail(r, ACCESS_DENIED);
    // A host buffer takes the bytes first, because the far range may cross Bus pages or wrap at 64
    // KiB, which bus_.write deals with.
    std::vector<uint8_t> data(r.cx);
    ssize_t n = data.empty() ? 0 : ::read(f->descriptor, data.data(), data.size());
    if (n < 0) return fail(r, ACCESS_DENIED);
    bus_.write(r.ds, r.dx, std::span<const uint8_t>(data.data(), size_t(n)));
    // Zero with carry clear is how the program learns of the end of the file.
    r.ax = uint16_t(n);
    r.flags &= ~CARRY;
}

void Dos::write(Registers& r) {
    // These handles are answered before the table lookup.
    if (r.bx == 1 || r.bx == 2) { // standard output and error: the screen
        for (uint32_t i = 0; i < r.cx; ++i) video_.teletype(bus_.read8(r.ds, uint16_t(r.dx + i)));
        r.ax = r.cx;
        r.flags &= ~CARRY;
        return;
    }
    OpenFile* f = file(r.bx);
    if (!f) return fail(r, INVALID_HANDLE);
    if (f->access == 0) return fail(r, ACCESS_DENIED);
    // A link made after the open would let the write reach the other name as well.
    struct stat info {};
    if (::fstat(f->descriptor, &info) != 0 || info.st_nlink > 1) return fail(r, ACCESS_DENIED);
    if (r.cx == 0) {
        // A write of nothing sets the length to the current position.
        off_t position = ::lseek(f->descriptor, 0, SEEK_CUR);
        if (position < 0 || ::ftruncate(f->descriptor, position) != 0) return fail(r, ACCESS_DENIED);
        r.ax = 0;
        r.flags &= ~CARRY;
        return;
    }
    // Injected faults: a write that fails outright, or one that stops short as on a full disk.
    uint64_t request = statistics_.int21[0x40];
    // `request` already includes this call, since interrupt counts before it dispatches; writes to
    // the screen are counted too.
    if (FaultStrikes(profile_.faults, Fault::FileWriteFailed, request)) return fail(r, WRITE_FAULT);
    uint32_t count = r.cx, shape = 0;
    // count is not zero here, as CX = 0 has returned above. The remainder is always below count:
    // shape 1000 with 300 bytes writes 100.
    if (FaultStrikes(profile_.faults, Fault::FileWriteShort, request, &shape)) count = shape % count;
    std::vector<uint8_t> data(count);
    bus_.read(r.ds, r.dx, data);
    ssize_t n = data.empty() ? 0 : ::write(f->descriptor, data.data(), data.size());
    if (n < 0) return fail(r, ACCESS_DENIED);
    // A short write is no error: carry is clear and AX is less than CX.
    r.ax = uint16_t(n);
    r.flags &= ~CARRY;
}

void Dos::seek(Registers& r) {
    OpenFile* f = file(r.bx);
    if (!f) return fail(r, INVALID_HANDLE);
    uint8_t origin = uint8_t(r.ax);
    if (origin > 2) return fail(r, INVALID_FUNCTION);
    // CX:DX is unsigned from the start of the file but signed from the current position or the
    // end: FFFF:FFF0h means 4294967280 in the first case and -16 in the others.
    int64_t offset =
        origin == 0 ? int64_t(uint32_t(r.cx) << 16 | r.dx) : int64_t(int32_t(uint32_t(r.cx) << 16 | r.dx));
    int64_t base = 0;
    if (origin == 1) base = ::lseek(f->descriptor, 0, SEEK_CUR);
    if (origin == 2) base = ::lseek(f->descriptor, 0, SEEK_END);
    int64_t target = base + offset;
    // The sum is 64-bit and cannot wrap; the new position must fit the 32 bits of DX:AX.
    if (base < 0 || target < 0 || target > 0xFFFFFFFFll) return fail(r, SEEK_ERROR);
    if (::lseek(f->descriptor, off_t(target), SEEK_SET) < 0) return fail(r, SEEK_ERROR);
    r.ax = uint16_t(target);
    r.dx = uint16_t(target >> 16);
    r.flags &= ~CARRY;
}

// --- interrupt 21h ---------------------------------------------------------------------------

void Dos::interrupt(Registers& r) {
    // Copied out first, because handlers overwrite AX with their result.
    uint8_t ah = uint8_t(r.ax >> 8), al = uint8_t(r.ax);
    ++statistics_.int21[ah];
    switch (ah) {
    case 0x00: // terminate, as int 20h
        exitCode_ = 0;
        break;
    case 0x02: video_.teletype(uint8_t(r.dx)); break;
    case 0x09:
        // The bound is one full turn of the offset, so a string without '$' ends after 64 KiB.
        for (uint32_t i = 0; i < 0x10000; ++i) {
            uint8_t c = bus_.read8(r.ds, uint16_t(r.dx + i));
            if (c == '$') break;
            video_.teletype(c);
        }
        break;
    case 0x25:
        // Vector AL lies at 0000:AL*4, offset first and segment after it; 1Ch is at 0070h.
        bus_.write16(0, uint16_t(al * 4), r.dx);
        bus_.write16(0, uint16_t(al * 4 + 2), r.ds);
        break;
    case 0x30:
        r.ax = 0x0005; // DOS 5.0
        r.bx = 0;
        r.cx = 0;
        break;
    case 0x35:
        r.bx = bus_.read16(0, uint16_t(al * 4));
        r.es = bus_.read16(0, uint16_t(al * 4 + 2));
        break;
    case 0x3C: // create or replace, read/write
        open(r, OpenRule{2, true, true, true}, r.dx);
        break;
    case 0x3D: // open an existing file
        // Only the low two bits of AL count as access; the value 3 is refused by open.
        open(r, OpenRule{uint8_t(r.ax & 0x03), true, false, false}, r.dx);
        break;
    case 0x3E: close(r); break;
    case 0x3F: read(r); break;
    case 0x40: write(r); break;
    case 0x42: seek(r); break;
    case 0x48: {
        auto segment = allocate(r.bx);
        if (!segment) {
            // Tells the program how much it could ask for instead.
            r.bx = largestFreeBlock();
            return fail(r, NOT_ENOUGH_MEMORY);
        }
        r.ax = *segment;
        r.flags &= ~CARRY;
        break;
    }
    case 0x49:
        if (!release(r.es)) return fail(r, INVALID_BLOCK);
        r.flags &= ~CARRY;
        break;
    // Resizes in place and never moves the block: it may grow up to the next block or the heap's
    // end. With the next block 10 paragraphs on, a request for 12 fails with 10 in BX and the
    // block unchanged.
    case 0x4A: {
        auto block = findBlock(r.es);
        if (block == blocks_.end()) return fail(r, INVALID_BLOCK);
        auto next = std::next(block);
        uint32_t limit = (next == blocks_.end() ? heapEnd_ : next->segment) - uint32_t(block->segment);
        uint32_t wanted = std::max<uint16_t>(r.bx, 1);
        if (wanted > limit) {
            r.bx = uint16_t(limit);
            return fail(r, NOT_ENOUGH_MEMORY);
        }
        block->paragraphs = uint16_t(wanted);
        r.flags &= ~CARRY;
        break;
    }
    case 0x4C: exitCode_ = al; break;
    case 0x6C:
        if (al != 0) return fail(r, INVALID_FUNCTION);
        extendedOpen(r);
        break;
    // Other functions leave the registers as they were, carry included.
    default: break;
    }
}

} // namespace machine
