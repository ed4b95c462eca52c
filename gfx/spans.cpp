#include "gfx/spans.h"

#include <algorithm>
#include <cstring>

#include "gfx/vesa.h"
#include "platform/platform.h"

namespace gfx {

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

} // namespace

void FillRun(uint16_t segment, uint16_t offset, uint32_t byteCount, uint32_t value, uint16_t bytesPerPixel) {
    if (byteCount == 0) return;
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
    // Twice the stamp so that a piece can start at any phase of it.
    uint8_t pattern[2 * STAMP_BYTES];
    for (uint32_t i = 0; i < sizeof pattern; ++i) pattern[i] = uint8_t(value >> (8 * (i % bytesPerPixel)));
    uint32_t done = 0;
    while (byteCount > 0) {
        platform::WritableRun run = platform::WriteRunAt(segment, offset);
        uint32_t n = std::min(run.length, byteCount);
        const uint8_t* stamp = pattern + done % STAMP_BYTES;
        uint8_t* p = run.data;
        uint32_t left = n;
        while (left >= STAMP_BYTES) {
            std::memcpy(p, stamp, STAMP_BYTES);
            p += STAMP_BYTES;
            left -= STAMP_BYTES;
        }
        std::memcpy(p, stamp, left);
        done += n;
        byteCount -= n;
        offset = uint16_t(offset + n);
    }
}

void CopyRun(uint16_t sourceSegment, uint16_t sourceOffset, uint16_t destinationSegment,
             uint16_t destinationOffset, uint32_t byteCount) {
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
        uint32_t n = std::min({from.length / bytesPerPixel, to.length / bytesPerPixel, count});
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
            const uint8_t* s = from.data;
            uint8_t* d = to.data;
            switch (bytesPerPixel) {
            case 1:
                for (uint32_t i = 0; i < n; ++i)
                    if ((s[i] & compareMask) != transparent) d[i] = s[i];
                break;
            case 2:
                for (uint32_t i = 0; i < n; ++i, s += 2, d += 2)
                    if ((ReadPixel(s, 2) & compareMask) != transparent) std::memcpy(d, s, 2);
                break;
            case 3:
                for (uint32_t i = 0; i < n; ++i, s += 3, d += 3)
                    if ((ReadPixel(s, 3) & compareMask) != transparent) std::memcpy(d, s, 3);
                break;
            default:
                for (uint32_t i = 0; i < n; ++i, s += 4, d += 4)
                    if ((ReadPixel(s, 4) & compareMask) != transparent) std::memcpy(d, s, 4);
                break;
            }
        }
        count -= n;
        sourceOffset = uint16_t(sourceOffset + n * bytesPerPixel);
        destinationOffset = uint16_t(destinationOffset + n * bytesPerPixel);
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
        uint32_t n = std::min(count, room / bytesPerPixel);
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

uint32_t PutTargetPixels(uint32_t address, uint16_t sourceSegment, uint16_t sourceOffset, uint32_t count,
                         bool transparency, uint32_t transparent, uint32_t compareMask) {
    const uint16_t segment = lib.targetSegment, bytesPerPixel = lib.bytesPerPixel;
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

uint32_t GetTargetPixels(uint32_t address, uint16_t destinationSegment, uint16_t destinationOffset,
                         uint32_t count) {
    const uint16_t segment = lib.targetSegment, bytesPerPixel = lib.bytesPerPixel;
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
