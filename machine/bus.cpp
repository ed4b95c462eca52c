#include "machine/bus.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define BUS_HAS_X86_COPY 1
#endif

namespace machine {

namespace {

#ifdef BUS_HAS_X86_COPY
[[gnu::target("avx2")]] inline __m256i Load32(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
[[gnu::target("avx2")]] inline void Store32(uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
// Rows of 128 bytes or more between host buffers that do not overlap, 32 bytes at a time: the
// first 32 and last 128 bytes of a row are loaded before its middle is stored through aligned
// stores, so a row costs no call and few stores that straddle cache lines.  On the processors
// measured here this moves a 16 KiB page from cache about a fifth faster than the C library's
// string instruction, and a run of image rows with about a fifth fewer instructions than a call
// per row.
[[gnu::target("avx2"), gnu::always_inline]] inline void CopyRowForwards(uint8_t* to, const uint8_t* from,
                                                                        size_t bytes) {
    const __m256i first = Load32(from);
    const uint8_t* tail = from + bytes - 128;
    const __m256i a = Load32(tail), b = Load32(tail + 32), c = Load32(tail + 64), d = Load32(tail + 96);
    const size_t skew = 32 - (reinterpret_cast<uintptr_t>(to) & 31);
    uint8_t* p = to + skew;
    const uint8_t* q = from + skew;
    uint8_t* const last = to + bytes - 128;
    for (; p < last; p += 128, q += 128) {
        const __m256i e = Load32(q), f = Load32(q + 32), g = Load32(q + 64), h = Load32(q + 96);
        _mm256_store_si256(reinterpret_cast<__m256i*>(p), e);
        _mm256_store_si256(reinterpret_cast<__m256i*>(p + 32), f);
        _mm256_store_si256(reinterpret_cast<__m256i*>(p + 64), g);
        _mm256_store_si256(reinterpret_cast<__m256i*>(p + 96), h);
    }
    Store32(last, a);
    Store32(last + 32, b);
    Store32(last + 64, c);
    Store32(last + 96, d);
    Store32(to, first);
}
[[gnu::target("avx2")]] void CopyRowsWithAvx2(uint8_t* to, size_t toStride, const uint8_t* from,
                                              size_t fromStride, size_t bytes, size_t rows) {
    for (; rows > 0; --rows, to += toStride, from += fromStride) CopyRowForwards(to, from, bytes);
}

// One run of a page or so whose two ends are not aligned alike: the loads aligned and the stores
// not, which the processors measured here take faster than loads across cache lines.
[[gnu::target("avx2")]] void CopyBlockWithAlignedLoads(uint8_t* to, const uint8_t* from, size_t bytes) {
    const __m256i first = Load32(from);
    const uint8_t* tail = from + bytes - 128;
    const __m256i a = Load32(tail), b = Load32(tail + 32), c = Load32(tail + 64), d = Load32(tail + 96);
    const size_t skew = 32 - (reinterpret_cast<uintptr_t>(from) & 31);
    uint8_t* p = to + skew;
    const uint8_t* q = from + skew;
    uint8_t* const last = to + bytes - 128;
    for (; p < last; p += 128, q += 128) {
        const __m256i e = _mm256_load_si256(reinterpret_cast<const __m256i*>(q));
        const __m256i f = _mm256_load_si256(reinterpret_cast<const __m256i*>(q + 32));
        const __m256i g = _mm256_load_si256(reinterpret_cast<const __m256i*>(q + 64));
        const __m256i h = _mm256_load_si256(reinterpret_cast<const __m256i*>(q + 96));
        Store32(p, e);
        Store32(p + 32, f);
        Store32(p + 64, g);
        Store32(p + 96, h);
    }
    Store32(last, a);
    Store32(last + 32, b);
    Store32(last + 64, c);
    Store32(last + 96, d);
    Store32(to, first);
}

// The same from the end to the start, for ends aligned alike (the stores aligned, so the loads
// too).  Going forwards, a load would meet each store made a few hundred bytes before it at
// the same place modulo 4 KiB when the destination lies that little after the source (the copies
// from the transfer buffer to the screen): the processor takes such a load for one that reads the
// store and holds it until the store is done.  Backwards, the stores still in flight lie above
// the loads, 4 KiB less that distance away.
[[gnu::target("avx2"), gnu::always_inline]] inline void CopyRowBackwards(uint8_t* to, const uint8_t* from,
                                                                         size_t bytes) {
    const __m256i a = Load32(from), b = Load32(from + 32), c = Load32(from + 64), d = Load32(from + 96);
    const __m256i last = Load32(from + bytes - 32);
    uint8_t* p = to + bytes - (reinterpret_cast<uintptr_t>(to + bytes) & 31);
    const uint8_t* q = from + (p - to);
    uint8_t* const first = to + 128;
    while (p > first) {
        p -= 128;
        q -= 128;
        const __m256i h = Load32(q + 96), g = Load32(q + 64), f = Load32(q + 32), e = Load32(q);
        _mm256_store_si256(reinterpret_cast<__m256i*>(p + 96), h);
        _mm256_store_si256(reinterpret_cast<__m256i*>(p + 64), g);
        _mm256_store_si256(reinterpret_cast<__m256i*>(p + 32), f);
        _mm256_store_si256(reinterpret_cast<__m256i*>(p), e);
    }
    Store32(to + bytes - 32, last);
    Store32(to, a);
    Store32(to + 32, b);
    Store32(to + 64, c);
    Store32(to + 96, d);
}

[[gnu::target("avx2")]] void CopyBlockBackwards(uint8_t* to, const uint8_t* from, size_t bytes) {
    CopyRowBackwards(to, from, bytes);
}

// Rows whose strides differ meet the stores of a forward copy every other row or so (a block's
// 512-byte rows put on a 2560-byte screen line): those rows go backwards.
[[gnu::target("avx2")]] void CopyRowsEitherWay(uint8_t* to, size_t toStride, const uint8_t* from,
                                               size_t fromStride, size_t bytes, size_t rows) {
    for (; rows > 0; --rows, to += toStride, from += fromStride) {
        const uintptr_t apart = (reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from)) & 4095;
        if (apart != 0 && apart < 2048)
            CopyRowBackwards(to, from, bytes);
        else
            CopyRowForwards(to, from, bytes);
    }
}

// Ends 16 bytes apart modulo 32 and the destination less than 2 KiB after the source modulo 4 KiB
// (a transfer buffer at an odd 16 bytes against an EMS page): loads and stores both aligned, each
// vector stored made of the halves of two loaded, so that no store straddles two cache lines
// while the loads run close behind the stores.  No byte outside the run is read.
[[gnu::target("avx2")]] void CopyBlockHalvesApart(uint8_t* to, const uint8_t* from, size_t bytes) {
    const __m256i head0 = Load32(from), head1 = Load32(from + 32);
    const uint8_t* tail = from + bytes - 160;
    const __m256i a = Load32(tail), b = Load32(tail + 32), c = Load32(tail + 64), d = Load32(tail + 96),
                  e = Load32(tail + 128);
    size_t skew = 32 - (reinterpret_cast<uintptr_t>(to) & 31);
    if (skew < 16) skew += 32; // the first aligned load, 16 bytes before, must lie in the run
    uint8_t* p = to + skew;
    const uint8_t* q = from + skew - 16;
    uint8_t* const end = to + bytes - 144; // the last load of a step ends 16 bytes past its stores
    __m256i prev = _mm256_load_si256(reinterpret_cast<const __m256i*>(q));
    for (; p < end; p += 128, q += 128) {
        const __m256i f = _mm256_load_si256(reinterpret_cast<const __m256i*>(q + 32));
        const __m256i g = _mm256_load_si256(reinterpret_cast<const __m256i*>(q + 64));
        const __m256i h = _mm256_load_si256(reinterpret_cast<const __m256i*>(q + 96));
        const __m256i i = _mm256_load_si256(reinterpret_cast<const __m256i*>(q + 128));
        _mm256_store_si256(reinterpret_cast<__m256i*>(p), _mm256_permute2x128_si256(prev, f, 0x21));
        _mm256_store_si256(reinterpret_cast<__m256i*>(p + 32), _mm256_permute2x128_si256(f, g, 0x21));
        _mm256_store_si256(reinterpret_cast<__m256i*>(p + 64), _mm256_permute2x128_si256(g, h, 0x21));
        _mm256_store_si256(reinterpret_cast<__m256i*>(p + 96), _mm256_permute2x128_si256(h, i, 0x21));
        prev = i;
    }
    uint8_t* const last = to + bytes - 160;
    Store32(last, a);
    Store32(last + 32, b);
    Store32(last + 64, c);
    Store32(last + 96, d);
    Store32(last + 128, e);
    Store32(to, head0);
    Store32(to + 32, head1);
}

const bool HAS_AVX2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));

#endif

} // namespace

void CopyBlock(uint8_t* destination, const uint8_t* source, size_t count) {
#ifdef BUS_HAS_X86_COPY
    if (count >= 1024 && HAS_AVX2) {
        const uintptr_t apart =
            (reinterpret_cast<uintptr_t>(destination) - reinterpret_cast<uintptr_t>(source)) & 4095;
        if ((apart & 31) == 16 && apart < 2048) return CopyBlockHalvesApart(destination, source, count);
        if ((apart & 31) != 0) return CopyBlockWithAlignedLoads(destination, source, count);
        if (apart != 0 && apart < 2048) return CopyBlockBackwards(destination, source, count);
        return CopyRowsWithAvx2(destination, 0, source, 0, count, 1);
    }
#endif
    std::memcpy(destination, source, count);
}

void CopyBlockRows(uint8_t* to, size_t toStride, const uint8_t* from, size_t fromStride, size_t bytes,
                   size_t rows) {
#ifdef BUS_HAS_X86_COPY
    if (bytes >= 256 && HAS_AVX2) return CopyRowsEitherWay(to, toStride, from, fromStride, bytes, rows);
    if (bytes >= 128 && HAS_AVX2) return CopyRowsWithAvx2(to, toStride, from, fromStride, bytes, rows);
#endif
    for (; rows > 0; --rows, to += toStride, from += fromStride) std::memcpy(to, from, bytes);
}

// The table entries point into this object's own two pages, so a member-wise copy would refer to
// the pages of the source object; hence the deleted copy operations.
Bus::Bus() {
    unmappedPage_.fill(0xFF);
    sinkPage_.fill(0);
    for (uint32_t page = 0; page < PAGE_COUNT; ++page) unmap(page);
}

void Bus::mapRom(uint32_t page, const uint8_t* data) {
    // Reads never write through read_, so dropping const here is safe.
    read_[page] = const_cast<uint8_t*>(data);
    write_[page] = sinkPage_.data();
}

// The address of unmappedPage_ doubles as the marker that isMapped tests, so the read entry must
// be exactly this pointer.
void Bus::unmap(uint32_t page) {
    read_[page] = unmappedPage_.data();
    write_[page] = sinkPage_.data();
}

void Bus::mapSplit(uint32_t page, const uint8_t* readData, uint8_t* writeData) {
    read_[page] = const_cast<uint8_t*>(readData);
    write_[page] = writeData;
    // Only the write side can change through this page. It is reported at mapping time because the
    // page may be written and mapped away again before the next watchChanged.
    if (watch_.enabled() && isWatched(page)) watch_.touch(writeData, PAGE_SIZE);
}

void Bus::beginWatch() {
    // Must precede the touching, which returns at once while the watch is disabled.
    watch_.begin();
    touchWatchedPages();
}

bool Bus::watchChanged() {
    bool changed = watch_.update();
    // What is mapped now stays writable after this look, and may be unmapped before the next:
    // compared then even if nothing maps it again.
    touchWatchedPages();
    if (watch_.watchedBytes() > WATCH_COPY_LIMIT) {
        beginWatch();
        changed = true;
    }
    return changed;
}

void Bus::touchWatchedPages() {
    if (!watch_.enabled()) return;
    // Covers pages 40 to 47 and 56 to 59. Entries aimed at the sink are skipped, since dropped
    // writes change no guest memory.
    for (uint32_t page = 0; page < PAGE_COUNT; ++page)
        if (isWatched(page) && write_[page] != sinkPage_.data()) watch_.touch(write_[page], PAGE_SIZE);
}

uint16_t Bus::read16(uint16_t segment, uint16_t offset) const {
    // The cast wraps the second offset: a word at offset FFFFh takes its high byte from offset 0
    // of the same segment.
    return uint16_t(read8(segment, offset) | read8(segment, uint16_t(offset + 1)) << 8);
}

uint32_t Bus::read32(uint16_t segment, uint16_t offset) const {
    return uint32_t(read16(segment, offset)) | uint32_t(read16(segment, uint16_t(offset + 2))) << 16;
}

void Bus::write16(uint16_t segment, uint16_t offset, uint16_t value) {
    write8(segment, offset, uint8_t(value));
    write8(segment, uint16_t(offset + 1), uint8_t(value >> 8));
}

void Bus::write32(uint16_t segment, uint16_t offset, uint32_t value) {
    write16(segment, offset, uint16_t(value));
    write16(segment, uint16_t(offset + 2), uint16_t(value >> 16));
}

namespace {
// Bytes that can be reached from `address` (at far offset `offset`) without crossing a page end
// or the 64 KiB wrap of the offset.
inline uint32_t chunkAt(uint32_t address, uint32_t offset, uint32_t remaining) {
    uint32_t inPage = Bus::PAGE_SIZE - (address & 0x3FFF);
    uint32_t toWrap = 0x10000u - offset;
    return std::min({inPage, toWrap, remaining});
}
} // namespace

void Bus::read(uint16_t segment, uint16_t offset, std::span<uint8_t> destination) const {
    uint8_t* out = destination.data();
    uint32_t remaining = uint32_t(destination.size());
    while (remaining > 0) {
        uint32_t address = linear(segment, offset);
        uint32_t n = chunkAt(address, offset, remaining);
        std::memcpy(out, read_[address >> 14] + (address & 0x3FFF), n);
        out += n;
        remaining -= n;
        // The sum is at most 10000h, which the cast turns into 0.
        offset = uint16_t(offset + n);
    }
}

void Bus::write(uint16_t segment, uint16_t offset, std::span<const uint8_t> source) {
    const uint8_t* in = source.data();
    uint32_t remaining = uint32_t(source.size());
    while (remaining > 0) {
        uint32_t address = linear(segment, offset);
        uint32_t n = chunkAt(address, offset, remaining);
        std::memcpy(write_[address >> 14] + (address & 0x3FFF), in, n);
        in += n;
        remaining -= n;
        offset = uint16_t(offset + n);
    }
}

void Bus::fill(uint16_t segment, uint16_t offset, uint8_t value, uint32_t count) {
    while (count > 0) {
        uint32_t address = linear(segment, offset);
        uint32_t n = chunkAt(address, offset, count);
        std::memset(write_[address >> 14] + (address & 0x3FFF), value, n);
        count -= n;
        offset = uint16_t(offset + n);
    }
}

namespace {
// Host intervals [begin, end) of the runs a far block covers.
struct HostRun {
    uintptr_t begin, end;
};
constexpr uint32_t MAX_BUFFERED_COPY = 1u << 20;
// Allows for a piece ending at each page crossing and each offset wrap of a 1 MiB block, plus
// partial pieces at the ends: 64 + 16 + 4 = 84.
constexpr size_t MAX_RUNS = MAX_BUFFERED_COPY / Bus::PAGE_SIZE + MAX_BUFFERED_COPY / 0x10000 + 4;
struct HostRuns {
    // Left uninitialised; only the first `size` entries hold values.
    std::array<HostRun, MAX_RUNS> runs;
    size_t size = 0;
};
void hostRuns(uint8_t* const* table, uint16_t segment, uint16_t offset, uint32_t count, HostRuns& out) {
    while (count > 0 && out.size < MAX_RUNS) {
        uint32_t address = Bus::linear(segment, offset);
        uint32_t n = chunkAt(address, offset, count);
        // Host addresses are compared because different guest pages can map the same memory. As
        // integers they can be ordered even when they belong to unrelated buffers.
        uintptr_t begin = uintptr_t(table[address >> 14] + (address & 0x3FFF));
        out.runs[out.size++] = {begin, begin + n};
        count -= n;
        offset = uint16_t(offset + n);
    }
}
} // namespace

void Bus::copy(uint16_t sourceSegment, uint16_t sourceOffset, uint16_t destinationSegment,
               uint16_t destinationOffset, uint32_t count) {
    // A copy whose source and destination share host bytes (an overlapping move, or two windows
    // onto the same video memory) goes through a buffer, so it acts as one memmove of the whole
    // run: no source byte is overwritten before it is read.
    if (count <= MAX_BUFFERED_COPY) {
        HostRuns from, to;
        hostRuns(read_.data(), sourceSegment, sourceOffset, count, from);
        hostRuns(write_.data(), destinationSegment, destinationOffset, count, to);
        bool overlap = false;
        // Half-open intervals overlap when each begins before the other ends, so runs that merely
        // touch still take the direct path.
        for (size_t i = 0; i < from.size; ++i)
            for (size_t j = 0; j < to.size; ++j)
                overlap =
                    overlap || (from.runs[i].begin < to.runs[j].end && to.runs[j].begin < from.runs[i].end);
        if (overlap) {
            std::vector<uint8_t> buffer(count);
            read(sourceSegment, sourceOffset, buffer);
            write(destinationSegment, destinationOffset, buffer);
            return;
        }
    }
    while (count > 0) {
        uint32_t from = linear(sourceSegment, sourceOffset);
        uint32_t to = linear(destinationSegment, destinationOffset);
        // Source and destination meet their boundaries at different points, so the shorter piece
        // wins: 16 bytes left in the source page and a full destination page give 16.
        uint32_t n = std::min(chunkAt(from, sourceOffset, count), chunkAt(to, destinationOffset, count));
        std::memcpy(write_[to >> 14] + (to & 0x3FFF), read_[from >> 14] + (from & 0x3FFF), n);
        count -= n;
        sourceOffset = uint16_t(sourceOffset + n);
        destinationOffset = uint16_t(destinationOffset + n);
    }
}

void Bus::readLinear(uint32_t address, std::span<uint8_t> destination) const {
    uint8_t* out = destination.data();
    uint32_t remaining = uint32_t(destination.size());
    while (remaining > 0) {
        // Masked on each pass so a run continues at 0 after the top: 32 bytes from FFFF0h take 16
        // from page 63 and 16 from page 0.
        address &= ADDRESS_MASK;
        uint32_t n = std::min(PAGE_SIZE - (address & 0x3FFF), remaining);
        CopyBlock(out, read_[address >> 14] + (address & 0x3FFF), n);
        out += n;
        remaining -= n;
        address += n;
    }
}

void Bus::writeLinear(uint32_t address, std::span<const uint8_t> source) {
    const uint8_t* in = source.data();
    uint32_t remaining = uint32_t(source.size());
    while (remaining > 0) {
        address &= ADDRESS_MASK;
        uint32_t n = std::min(PAGE_SIZE - (address & 0x3FFF), remaining);
        CopyBlock(write_[address >> 14] + (address & 0x3FFF), in, n);
        in += n;
        remaining -= n;
        address += n;
    }
}

// The returned view points into `buffer`, which must outlive it. No terminator is stored, and
// without a zero byte the view is exactly `limit` long.
std::string_view Bus::readString(uint16_t segment, uint16_t offset, char* buffer, uint32_t limit) const {
    uint32_t n = 0;
    while (n < limit) {
        char c = char(read8(segment, uint16_t(offset + n)));
        if (c == 0) break;
        buffer[n++] = c;
    }
    return {buffer, n};
}

} // namespace machine
