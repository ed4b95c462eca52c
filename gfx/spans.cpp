#include "gfx/spans.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <emmintrin.h>
#include <iterator>

#include "gfx/target.h"
#include "platform/platform.h"

namespace gfx {

// One-byte pixels, the transparent ones skipped; sixteen at a time, each group's kept bytes
// written back as they were.  Only the low byte of the mask applies to a one-byte pixel.  A target
// a few bytes after its source goes pixel by pixel, seeing the bytes copied just before.
void CopyBytesTransparent(uint8_t* d, const uint8_t* s, uint32_t n, uint32_t transparent,
                          uint32_t compareMask) {
    const uint8_t mask = uint8_t(compareMask);
    const bool matchable = (transparent & ~uint32_t(mask)) == 0;
    uint32_t i = 0;
    if (!(d > s && d - s < 16)) {
        const __m128i key = _mm_set1_epi8(char(transparent)), bits = _mm_set1_epi8(char(mask));
        const __m128i none = _mm_setzero_si128();
        for (; i + 16 <= n; i += 16) {
            const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            const __m128i kept = matchable ? _mm_cmpeq_epi8(_mm_and_si128(source, bits), key) : none;
            const __m128i target = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                             _mm_or_si128(_mm_and_si128(kept, target), _mm_andnot_si128(kept, source)));
        }
    }
    for (; i < n; ++i)
        if ((s[i] & mask) != transparent) d[i] = s[i];
}

namespace {

// Two- and four-byte pixels as CopyBytesTransparent does one-byte ones: 16 bytes at a time, the
// transparent pixels' target bytes written back as they were.  The top bits outside the mask do
// not take part; a value with bits outside it matches nothing.
template <uint16_t BYTES>
void CopyWideTransparent(uint8_t* d, const uint8_t* s, uint32_t n, uint32_t transparent,
                         uint32_t compareMask) {
    static_assert(BYTES == 2 || BYTES == 4);
    const uint32_t mask = BYTES == 2 ? compareMask & 0xFFFF : compareMask;
    const bool matchable = (transparent & ~mask) == 0;
    constexpr uint32_t PER_VECTOR = 16 / BYTES;
    uint32_t i = 0;
    if (!(d > s && d - s < 16)) {
        const __m128i key =
            BYTES == 2 ? _mm_set1_epi16(short(transparent)) : _mm_set1_epi32(int(transparent));
        const __m128i bits = BYTES == 2 ? _mm_set1_epi16(short(mask)) : _mm_set1_epi32(int(mask));
        for (; i + PER_VECTOR <= n; i += PER_VECTOR) {
            const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i * BYTES));
            const __m128i masked = _mm_and_si128(source, bits);
            __m128i kept = BYTES == 2 ? _mm_cmpeq_epi16(masked, key) : _mm_cmpeq_epi32(masked, key);
            if (!matchable) kept = _mm_setzero_si128();
            if (_mm_movemask_epi8(kept) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i * BYTES), source);
                continue;
            }
            const __m128i target = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i * BYTES));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i * BYTES),
                             _mm_or_si128(_mm_and_si128(kept, target), _mm_andnot_si128(kept, source)));
        }
    }
    for (; i < n; ++i) {
        uint32_t v = 0;
        std::memcpy(&v, s + i * BYTES, BYTES);
        if ((v & compareMask) != transparent) std::memcpy(d + i * BYTES, s + i * BYTES, BYTES);
    }
}

} // namespace

void CopyPixelsTransparent(uint8_t* destination, const uint8_t* source, uint32_t count,
                           uint16_t bytesPerPixel, uint32_t transparent, uint32_t compareMask) {
    switch (bytesPerPixel) {
    case 1: CopyBytesTransparent(destination, source, count, transparent, compareMask); break;
    case 2: CopyWideTransparent<2>(destination, source, count, transparent, compareMask); break;
    case 4: CopyWideTransparent<4>(destination, source, count, transparent, compareMask); break;
    default:
        for (uint32_t i = 0; i < count; ++i, source += 3, destination += 3) {
            const uint32_t v = uint32_t(source[0]) | uint32_t(source[1]) << 8 | uint32_t(source[2]) << 16;
            if ((v & compareMask) != transparent) std::memcpy(destination, source, 3);
        }
        break;
    }
}

void CopyRows(uint8_t* to, uint32_t toStride, const uint8_t* from, uint32_t fromStride, uint32_t bytes,
              uint32_t rows) {
    if (rows == 0) return;
    const uintptr_t toLow = reinterpret_cast<uintptr_t>(to), fromLow = reinterpret_cast<uintptr_t>(from);
    const uintptr_t toHigh = toLow + uintptr_t(rows - 1) * toStride + bytes;
    const uintptr_t fromHigh = fromLow + uintptr_t(rows - 1) * fromStride + bytes;
    if (toHigh <= fromLow || fromHigh <= toLow)
        return platform::CopyRowsApart(to, toStride, from, fromStride, bytes, rows);
    for (; rows > 0; --rows, to += toStride, from += fromStride) std::memmove(to, from, bytes);
}

namespace {

// 48 bytes hold a whole number of 1-, 2-, 3- and 4-byte pixels, so a pattern block of that size
// can be stamped repeatedly without losing its phase.
constexpr uint32_t STAMP_BYTES = 48;

uint32_t ReadPixel(const uint8_t* p, uint16_t bytesPerPixel) {
    switch (bytesPerPixel) {
    case 1: return p[0];
    case 2: return uint32_t(p[0]) | uint32_t(p[1]) << 8;
    case 3: return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    default: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

// Fills n host bytes with the repeating pixel pattern that starts at `stamp` (at least 48 + 3
// bytes of it).  Two- and four-byte patterns repeat every 4 bytes and go to the C library's
// wide fill; three-byte ones are stamped 48 bytes at a time from registers.
void FillHost(uint8_t* p, uint32_t n, const uint8_t* stamp, uint16_t bytesPerPixel) {
    if (bytesPerPixel != 3 && sizeof(wchar_t) == 4) {
        uint32_t head = std::min(uint32_t(-reinterpret_cast<uintptr_t>(p) & 3), n);
        std::memcpy(p, stamp, head);
        p += head;
        n -= head;
        stamp += head;
        uint32_t word;
        std::memcpy(&word, stamp, 4);
        std::wmemset(reinterpret_cast<wchar_t*>(p), wchar_t(word), n / 4);
        std::memcpy(p + (n & ~3u), stamp, n & 3);
        return;
    }
    using Vector = uint8_t __attribute__((vector_size(16)));
    Vector a, b, c;
    std::memcpy(&a, stamp, 16);
    std::memcpy(&b, stamp + 16, 16);
    std::memcpy(&c, stamp + 32, 16);
    for (; n >= STAMP_BYTES; n -= STAMP_BYTES, p += STAMP_BYTES) {
        std::memcpy(p, &a, 16);
        std::memcpy(p + 16, &b, 16);
        std::memcpy(p + 32, &c, 16);
    }
    std::memcpy(p, stamp, n);
}

} // namespace

void FillRun(uint16_t segment, uint16_t offset, uint32_t byteCount, uint32_t value, uint16_t bytesPerPixel) {
    if (bytesPerPixel == 1) {
        while (byteCount > 0) {
            platform::WritableRun run = platform::WriteRunAt(segment, offset);
            uint32_t n = std::min(run.length, byteCount);
            std::memset(run.data, uint8_t(value), n);
            byteCount -= n;
            offset = uint16_t(offset + n);
        }
        return;
    }
    // Twice the stamp so that a piece can start at any phase of it.  Built from whole 64-bit
    // words: a byte-by-byte build would cost more than a row of fill.
    uint64_t u = value;
    uint64_t unit[3];
    switch (bytesPerPixel) {
    case 2: unit[0] = unit[1] = unit[2] = (u & 0xFFFF) * 0x0001000100010001ull; break;
    case 3:
        // Blue, green, red, blue, ... across three words.
        u &= 0xFFFFFF;
        unit[0] = u | u << 24 | u << 48;
        unit[1] = u >> 16 | u << 8 | u << 32 | u << 56;
        unit[2] = u >> 8 | u << 16 | u << 40;
        break;
    default: unit[0] = unit[1] = unit[2] = (u & 0xFFFFFFFF) * 0x0000000100000001ull; break;
    }
    uint64_t words[2 * STAMP_BYTES / 8];
    for (uint32_t i = 0; i < std::size(words); ++i) words[i] = unit[i % 3];
    uint8_t pattern[sizeof words];
    std::memcpy(pattern, words, sizeof words);

    uint32_t done = 0;
    while (byteCount > 0) {
        platform::WritableRun run = platform::WriteRunAt(segment, offset);
        uint32_t n = std::min(run.length, byteCount);
        FillHost(run.data, n, pattern + done % STAMP_BYTES, bytesPerPixel);
        done += n;
        byteCount -= n;
        offset = uint16_t(offset + n);
    }
}

void CopyRun(uint16_t sourceSegment, uint16_t sourceOffset, uint16_t destinationSegment,
             uint16_t destinationOffset, uint32_t byteCount) {
    {
        // Most runs lie inside one page on both sides: one copy.
        const platform::ReadableRun from = platform::ReadRunAt(sourceSegment, sourceOffset);
        const platform::WritableRun to = platform::WriteRunAt(destinationSegment, destinationOffset);
        if (from.length >= byteCount && to.length >= byteCount) {
            std::memmove(to.data, from.data, byteCount);
            return;
        }
    }
    while (byteCount > 0) {
        platform::ReadableRun from = platform::ReadRunAt(sourceSegment, sourceOffset);
        platform::WritableRun to = platform::WriteRunAt(destinationSegment, destinationOffset);
        uint32_t n = std::min({from.length, to.length, byteCount});
        std::memmove(to.data, from.data, n);
        byteCount -= n;
        sourceOffset = uint16_t(sourceOffset + n);
        destinationOffset = uint16_t(destinationOffset + n);
    }
}

void CopyRunTransparent(uint16_t sourceSegment, uint16_t sourceOffset, uint16_t destinationSegment,
                        uint16_t destinationOffset, uint32_t count, uint16_t bytesPerPixel,
                        uint32_t transparent, uint32_t compareMask) {
    while (count > 0) {
        platform::ReadableRun from = platform::ReadRunAt(sourceSegment, sourceOffset);
        platform::WritableRun to = platform::WriteRunAt(destinationSegment, destinationOffset);
        uint32_t n = bytesPerPixel == 1
                         ? std::min({from.length, to.length, count})
                         : std::min({from.length / bytesPerPixel, to.length / bytesPerPixel, count});
        if (n == 0) {
            // A pixel that straddles a page of either run: byte by byte.
            uint8_t bytes[4];
            for (uint16_t i = 0; i < bytesPerPixel; ++i)
                bytes[i] = platform::PeekByte(sourceSegment, uint16_t(sourceOffset + i));
            if ((ReadPixel(bytes, bytesPerPixel) & compareMask) != transparent)
                for (uint16_t i = 0; i < bytesPerPixel; ++i)
                    platform::PokeByte(destinationSegment, uint16_t(destinationOffset + i), bytes[i]);
            n = 1;
        } else {
            CopyPixelsTransparent(to.data, from.data, n, bytesPerPixel, transparent, compareMask);
        }
        count -= n;
        sourceOffset = uint16_t(sourceOffset + n * bytesPerPixel);
        destinationOffset = uint16_t(destinationOffset + n * bytesPerPixel);
    }
}

namespace {

// How many of `count` positions, each `step` (> 0) after the one before, lie within `room` bytes
// after the first: all of them when the last does, which spares short runs the division.
inline uint32_t PositionsWithin(uint32_t room, uint32_t step, uint32_t count) {
    if (uint64_t(count - 1) * step <= room) return count;
    return room / step + 1;
}

} // namespace

void WriteBytePixelRun(uint32_t address, int32_t step, uint32_t count, uint8_t value) {
    const platform::PageView pages = platform::WritablePages();
    const uint16_t segment = lib.targetSegment;
    while (count > 0) {
        // The pixels of the run that lie in this block go without a call in between.
        const uint32_t block = address >> 16;
        ShowBlock(uint16_t(block));
        uint32_t n = step > 0 ? PositionsWithin(((block + 1) << 16) - address - 1, uint32_t(step), count)
                              : PositionsWithin(address - (block << 16), uint32_t(-step), count);
        count -= n;
        // The block is in view; its pages stay as they are until the next ShowBlock.
        if (step == 1 || step == -1) {
            // A row: the same bytes in the block, filled page by page.
            uint16_t offset = uint16_t(step > 0 ? address : address - (n - 1));
            address += step > 0 ? n : uint32_t(-int32_t(n));
            while (n > 0) {
                platform::WritableRun run = platform::WriteRunAt(segment, offset);
                const uint32_t m = std::min(run.length, n);
                FillHostBytes(run.data, m, value);
                n -= m;
                offset = uint16_t(offset + m);
            }
            continue;
        }
        // A column: the pixels until the next one would leave its page, through one host pointer.
        while (n > 0) {
            const uint32_t a = platform::LinearAddress(segment, uint16_t(address));
            const uint32_t inPage = a & 0x3FFF;
            uint32_t m = step > 0 ? PositionsWithin(0x3FFF - inPage, uint32_t(step), n)
                                  : PositionsWithin(inPage, uint32_t(-step), n);
            n -= m;
            address += uint32_t(int32_t(m) * step);
            uint8_t* p = pages.At(a);
            for (; m > 0; --m, p += step) *p = value;
        }
    }
}

void WriteBytePixelPairs(uint32_t address, uint32_t gap, uint32_t step, uint32_t count, uint8_t value) {
    const platform::PageView pages = platform::WritablePages();
    const uint16_t segment = lib.targetSegment;
    while (count > 0) {
        const uint32_t left = address >> 16, right = (address + gap) >> 16;
        if (left != right) {
            // A row whose two pixels lie in different blocks.
            ShowBlock(uint16_t(left));
            StorePixel<1>(pages.At(platform::LinearAddress(segment, uint16_t(address))), value);
            ShowBlock(uint16_t(right));
            StorePixel<1>(pages.At(platform::LinearAddress(segment, uint16_t(address + gap))), value);
            address += step;
            --count;
            continue;
        }
        ShowBlock(uint16_t(left));
        // Rows whose right pixel, and so also the left one, stays in the block.
        uint32_t n = PositionsWithin(((left + 1) << 16) - (address + gap) - 1, step, count);
        count -= n;
        while (n > 0) {
            // The rows until either pixel leaves its page go through two host pointers.
            const uint32_t a = platform::LinearAddress(segment, uint16_t(address));
            const uint32_t b = platform::LinearAddress(segment, uint16_t(address + gap));
            uint8_t* l = pages.At(a);
            uint8_t* r = pages.At(b);
            const uint32_t m = PositionsWithin(0x3FFF - std::max(a & 0x3FFF, b & 0x3FFF), step, n);
            n -= m;
            address += m * step;
            for (uint32_t i = 0; i < m; ++i, l += step, r += step) {
                *l = value;
                *r = value;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Runs on the target across 64 KB blocks
// ---------------------------------------------------------------------------------------------

namespace {

// Splits a run of pixels on the target at block ends.  `inBlock(offset, pixels)` handles the
// pixels that lie wholly inside the block in view; `straddling(address)` one pixel that crosses
// the block end, byte by byte (3-byte pixels; 2- and 4-byte ones only if bytesPerLine is odd).  The next
// block is brought into view whenever the address passes the end of the block, also after the last pixel, as
// a pixel-by-pixel loop would.
template <typename InBlock, typename Straddling>
uint32_t WalkTarget(uint32_t address, uint32_t count, InBlock inBlock, Straddling straddling) {
    const uint16_t bytesPerPixel = lib.bytesPerPixel;
    uint16_t block = uint16_t(address >> 16);
    while (count > 0) {
        uint32_t room = 0x10000u - (address & 0xFFFF);
        uint32_t n = std::min(count, bytesPerPixel == 1 ? room : room / bytesPerPixel);
        if (n > 0) {
            inBlock(uint16_t(address), n);
            address += n * bytesPerPixel;
            count -= n;
        } else {
            straddling(address);
            address += bytesPerPixel;
            --count;
        }
        if (uint16_t(address >> 16) != block) {
            block = uint16_t(address >> 16);
            ShowBlock(block);
        }
    }
    return address;
}

// Moves the window to the next block when a byte-by-byte access wraps the offset.
uint16_t NextByte(uint32_t& address) {
    uint16_t before = uint16_t(address >> 16);
    ++address;
    if (uint16_t(address >> 16) != before) ShowBlock(uint16_t(address >> 16));
    return uint16_t(address);
}

} // namespace

uint32_t FillTargetPixels(uint32_t address, uint32_t count, uint32_t value) {
    const uint16_t segment = lib.targetSegment, bytesPerPixel = lib.bytesPerPixel;
    return WalkTarget(
        address, count,
        [&](uint16_t offset, uint32_t n) {
            FillRun(segment, offset, n * bytesPerPixel, value, bytesPerPixel);
        },
        [&](uint32_t at) {
            for (uint16_t i = 0; i < bytesPerPixel; ++i)
                platform::PokeByte(segment, i == 0 ? uint16_t(at) : NextByte(at), uint8_t(value >> (8 * i)));
        });
}

uint32_t PutTargetPixelsOutOfLine(uint32_t address, uint16_t sourceSegment, uint16_t sourceOffset,
                                  uint32_t count, bool transparency, uint32_t transparent,
                                  uint32_t compareMask) {
    const uint16_t segment = lib.targetSegment, bytesPerPixel = lib.bytesPerPixel;
    const uint32_t bytes = count * bytesPerPixel;
    if (EndsInBlock(address, bytes)) {
        if (transparency)
            CopyRunTransparent(sourceSegment, sourceOffset, segment, uint16_t(address), count, bytesPerPixel,
                               transparent, compareMask);
        else
            CopyRun(sourceSegment, sourceOffset, segment, uint16_t(address), bytes);
        return address + bytes;
    }
    return WalkTarget(
        address, count,
        [&](uint16_t offset, uint32_t n) {
            if (transparency)
                CopyRunTransparent(sourceSegment, sourceOffset, segment, offset, n, bytesPerPixel,
                                   transparent, compareMask);
            else
                CopyRun(sourceSegment, sourceOffset, segment, offset, n * bytesPerPixel);
            sourceOffset = uint16_t(sourceOffset + n * bytesPerPixel);
        },
        [&](uint32_t at) {
            uint8_t bytes[4];
            for (uint16_t i = 0; i < bytesPerPixel; ++i)
                bytes[i] = platform::PeekByte(sourceSegment, uint16_t(sourceOffset + i));
            sourceOffset = uint16_t(sourceOffset + bytesPerPixel);
            if (transparency && (ReadPixel(bytes, bytesPerPixel) & compareMask) == transparent) return;
            for (uint16_t i = 0; i < bytesPerPixel; ++i)
                platform::PokeByte(segment, i == 0 ? uint16_t(at) : NextByte(at), bytes[i]);
        });
}

uint32_t GetTargetPixelsOutOfLine(uint32_t address, uint16_t destinationSegment, uint16_t destinationOffset,
                                  uint32_t count) {
    const uint16_t segment = lib.targetSegment, bytesPerPixel = lib.bytesPerPixel;
    const uint32_t bytes = count * bytesPerPixel;
    if (EndsInBlock(address, bytes)) {
        CopyRun(segment, uint16_t(address), destinationSegment, destinationOffset, bytes);
        return address + bytes;
    }
    return WalkTarget(
        address, count,
        [&](uint16_t offset, uint32_t n) {
            CopyRun(segment, offset, destinationSegment, destinationOffset, n * bytesPerPixel);
            destinationOffset = uint16_t(destinationOffset + n * bytesPerPixel);
        },
        [&](uint32_t at) {
            uint8_t bytes[4];
            for (uint16_t i = 0; i < bytesPerPixel; ++i)
                bytes[i] = platform::PeekByte(segment, i == 0 ? uint16_t(at) : NextByte(at));
            platform::WriteFar(destinationSegment, destinationOffset, bytes, bytesPerPixel);
            destinationOffset = uint16_t(destinationOffset + bytesPerPixel);
        });
}

} // namespace gfx
