#include "machine/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "machine/video_adapter.h"

namespace machine {

namespace fs = std::filesystem;

namespace {

constexpr uint16_t CARRY = 0x0001;
constexpr uint32_t MAX_NAME = 128;
constexpr uint16_t SEEK_ERROR = 25;
constexpr uint16_t WRITE_FAULT = 29;

// Whether `path` (canonical) lies inside `root` (canonical).
bool inside(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) continue; // a trailing separator of the root
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

} // namespace

Dos::Dos(const Profile& profile, Statistics& statistics, Bus& bus, VideoAdapter& video,
         fs::path driveDirectory)
    : profile_(profile), statistics_(statistics), bus_(bus), video_(video),
      heapEnd_(uint16_t(
          std::clamp<uint32_t>(profile.conventionalBytes, uint32_t(HEAP_SEGMENT) << 4, 640u << 10) >> 4)),
      files_(MAX_FILES) {
    std::error_code error;
    drive_ = fs::weakly_canonical(fs::absolute(driveDirectory, error), error);
    if (error || drive_.empty()) drive_ = fs::absolute(driveDirectory);
}

Dos::~Dos() {
    for (auto& f : files_)
        if (f.descriptor >= 0) ::close(f.descriptor);
}

void Dos::fail(Registers& r, uint16_t error) {
    r.ax = error;
    r.flags |= CARRY;
}

// --- far heap --------------------------------------------------------------------------------

std::optional<uint16_t> Dos::allocate(uint16_t paragraphs) {
    uint32_t size = std::max<uint16_t>(paragraphs, 1);
    uint32_t at = HEAP_SEGMENT;
    auto place = blocks_.begin();
    for (; place != blocks_.end(); ++place) {
        if (place->segment - at >= size) break;
        at = uint32_t(place->segment) + place->paragraphs;
    }
    if (at + size > heapEnd_) return std::nullopt;
    blocks_.insert(place, {uint16_t(at), uint16_t(size)});
    return uint16_t(at);
}

std::vector<Dos::Block>::iterator Dos::findBlock(uint16_t segment) {
    auto block = std::lower_bound(blocks_.begin(), blocks_.end(), segment,
                                  [](const Block& b, uint16_t s) { return b.segment < s; });
    return block != blocks_.end() && block->segment == segment ? block : blocks_.end();
}

bool Dos::release(uint16_t segment) {
    auto block = findBlock(segment);
    if (block == blocks_.end()) return false;
    blocks_.erase(block);
    return true;
}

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
    printed_.emplace_back(text);
    if (echo_) {
        std::cout.write(text.data(), std::streamsize(text.size()));
        std::cout << '\n' << std::flush;
    }
}

// --- files -----------------------------------------------------------------------------------

std::optional<fs::path> Dos::resolve(std::string_view name) const {
    if (name.empty() || name.size() > MAX_NAME) return std::nullopt;
    std::string relative(name);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    if (relative.front() == '/' || relative.find(':') != std::string::npos) return std::nullopt;
    if (relative.find('\0') != std::string::npos) return std::nullopt;
    fs::path path(relative);
    for (const auto& part : path)
        if (part == "..") return std::nullopt;
    if (path.filename().empty() || path.filename() == ".") return std::nullopt;
    std::error_code error;
    fs::path full = drive_ / path;
    auto status = fs::symlink_status(full, error);
    if (!error && fs::exists(status)) {
        // Follows symlinks: the file itself must end up inside the drive.
        fs::path target = fs::canonical(full, error);
        if (error || !inside(target, drive_)) return std::nullopt;
        return target;
    }
    // Missing: its directory must exist inside the drive.  A dangling symlink is refused, since
    // creating through it could land anywhere.
    if (!error && fs::is_symlink(status)) return std::nullopt;
    fs::path parent = fs::canonical(full.parent_path(), error);
    if (error || !inside(parent, drive_)) return std::nullopt;
    return parent / path.filename();
}

Dos::OpenFile* Dos::file(uint16_t handle) {
    if (handle < FIRST_FILE_HANDLE || handle >= FIRST_FILE_HANDLE + MAX_FILES) return nullptr;
    OpenFile& f = files_[handle - FIRST_FILE_HANDLE];
    return f.descriptor >= 0 ? &f : nullptr;
}

size_t Dos::openFileCount() const {
    return size_t(std::count_if(files_.begin(), files_.end(), [](auto& f) { return f.descriptor >= 0; }));
}

void Dos::open(Registers& r, bool create, bool truncate, bool mustNotExist, uint16_t nameOffset) {
    char buffer[MAX_NAME + 1];
    std::string_view name = bus_.readString(r.ds, nameOffset, buffer, MAX_NAME + 1);
    uint8_t access = create ? 2 : uint8_t(r.ax & 0x03);
    if (access == 3) return fail(r, INVALID_ACCESS);
    auto slot = std::find_if(files_.begin(), files_.end(), [](auto& f) { return f.descriptor < 0; });
    if (slot == files_.end()) return fail(r, TOO_MANY_FILES);
    auto path = resolve(name);
    if (!path)
        return fail(r, name.find_first_of("/\\") == std::string_view::npos ? FILE_NOT_FOUND : PATH_NOT_FOUND);
    std::error_code error;
    bool existed = fs::exists(*path, error);
    if (existed && fs::is_directory(*path, error)) return fail(r, ACCESS_DENIED);
    if (existed && mustNotExist) return fail(r, 80); // file exists
    // A file without write permission is read-only, as a file with DOS's read-only attribute:
    // refused for writing even when the host process could write it anyway (root).
    if (existed && access != 0 &&
        (fs::status(*path, error).permissions() & fs::perms::owner_write) == fs::perms::none)
        return fail(r, ACCESS_DENIED);
    if (!existed && !create) return fail(r, FILE_NOT_FOUND);
    int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
    if (create) flags |= O_CREAT;
    if (truncate) flags |= O_TRUNC;
    int descriptor = ::open(path->c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor < 0) return fail(r, errno == ENOENT ? FILE_NOT_FOUND : ACCESS_DENIED);
    slot->descriptor = descriptor;
    slot->access = access;
    r.ax = uint16_t(FIRST_FILE_HANDLE + (slot - files_.begin()));
    r.flags &= ~CARRY;
    // Extended open reports what it did in CX: 1 opened, 2 created, 3 replaced.
    r.cx = uint16_t(!existed ? 2 : truncate ? 3 : 1);
}

void Dos::extendedOpen(Registers& r) {
    uint8_t ifExists = r.dx & 0x0F, ifMissing = (r.dx >> 4) & 0x0F;
    if (ifExists > 2 || ifMissing > 1 || (ifExists == 0 && ifMissing == 0)) return fail(r, INVALID_FUNCTION);
    char buffer[MAX_NAME + 1];
    std::string_view name = bus_.readString(r.ds, r.si, buffer, MAX_NAME + 1);
    auto path = resolve(name);
    std::error_code error;
    bool existed = path && fs::exists(*path, error);
    if (existed && ifExists == 0) return fail(r, 80);
    if (!existed && ifMissing == 0 && path) return fail(r, FILE_NOT_FOUND);
    Registers call = r;
    call.ax = uint16_t(r.bx & 0x03);
    open(call, !existed, existed && ifExists == 2, false, r.si);
    if (call.flags & CARRY) return fail(r, call.ax);
    if (!existed) {
        // A created file gets the access asked for, not read/write.
        files_[call.ax - FIRST_FILE_HANDLE].access = uint8_t(r.bx & 0x03) == 3 ? 2 : uint8_t(r.bx & 0x03);
    }
    r.ax = call.ax;
    r.cx = call.cx;
    r.flags &= ~CARRY;
}

void Dos::close(Registers& r) {
    OpenFile* f = file(r.bx);
    if (!f) return fail(r, INVALID_HANDLE);
    ::close(f->descriptor);
    f->descriptor = -1;
    r.flags &= ~CARRY;
}

void Dos::read(Registers& r) {
    OpenFile* f = file(r.bx);
    if (!f) return fail(r, INVALID_HANDLE);
    if (f->access == 1) return fail(r, ACCESS_DENIED);
    std::vector<uint8_t> data(r.cx);
    ssize_t n = data.empty() ? 0 : ::read(f->descriptor, data.data(), data.size());
    if (n < 0) return fail(r, ACCESS_DENIED);
    bus_.write(r.ds, r.dx, std::span<const uint8_t>(data.data(), size_t(n)));
    r.ax = uint16_t(n);
    r.flags &= ~CARRY;
}

void Dos::write(Registers& r) {
    if (r.bx == 1 || r.bx == 2) { // standard output and error: the screen
        for (uint32_t i = 0; i < r.cx; ++i) video_.teletype(bus_.read8(r.ds, uint16_t(r.dx + i)));
        r.ax = r.cx;
        r.flags &= ~CARRY;
        return;
    }
    OpenFile* f = file(r.bx);
    if (!f) return fail(r, INVALID_HANDLE);
    if (f->access == 0) return fail(r, ACCESS_DENIED);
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
    if (FaultStrikes(profile_.faults, Fault::FileWriteFailed, request)) return fail(r, WRITE_FAULT);
    uint32_t count = r.cx, shape = 0;
    if (FaultStrikes(profile_.faults, Fault::FileWriteShort, request, &shape)) count = shape % count;
    std::vector<uint8_t> data(count);
    bus_.read(r.ds, r.dx, data);
    ssize_t n = data.empty() ? 0 : ::write(f->descriptor, data.data(), data.size());
    if (n < 0) return fail(r, ACCESS_DENIED);
    r.ax = uint16_t(n);
    r.flags &= ~CARRY;
}

void Dos::seek(Registers& r) {
    OpenFile* f = file(r.bx);
    if (!f) return fail(r, INVALID_HANDLE);
    uint8_t origin = uint8_t(r.ax);
    if (origin > 2) return fail(r, INVALID_FUNCTION);
    int64_t offset =
        origin == 0 ? int64_t(uint32_t(r.cx) << 16 | r.dx) : int64_t(int32_t(uint32_t(r.cx) << 16 | r.dx));
    int64_t base = 0;
    if (origin == 1) base = ::lseek(f->descriptor, 0, SEEK_CUR);
    if (origin == 2) base = ::lseek(f->descriptor, 0, SEEK_END);
    int64_t target = base + offset;
    if (base < 0 || target < 0 || target > 0xFFFFFFFFll) return fail(r, SEEK_ERROR);
    if (::lseek(f->descriptor, off_t(target), SEEK_SET) < 0) return fail(r, SEEK_ERROR);
    r.ax = uint16_t(target);
    r.dx = uint16_t(target >> 16);
    r.flags &= ~CARRY;
}

// --- interrupt 21h ---------------------------------------------------------------------------

void Dos::interrupt(Registers& r) {
    uint8_t ah = uint8_t(r.ax >> 8), al = uint8_t(r.ax);
    ++statistics_.int21[ah];
    switch (ah) {
    case 0x00: // terminate, as int 20h
        exitCode_ = 0;
        break;
    case 0x02: video_.teletype(uint8_t(r.dx)); break;
    case 0x09:
        for (uint32_t i = 0; i < 0x10000; ++i) {
            uint8_t c = bus_.read8(r.ds, uint16_t(r.dx + i));
            if (c == '$') break;
            video_.teletype(c);
        }
        break;
    case 0x25:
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
    case 0x3C: open(r, true, true, false, r.dx); break;
    case 0x3D: open(r, false, false, false, r.dx); break;
    case 0x3E: close(r); break;
    case 0x3F: read(r); break;
    case 0x40: write(r); break;
    case 0x42: seek(r); break;
    case 0x48: {
        auto segment = allocate(r.bx);
        if (!segment) {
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
    default: break;
    }
}

} // namespace machine
