// The span kernels against byte models: fills, copies and transparent copies at every depth, runs
// that cross a 16 KiB page of either side and pixels cut by a page end; and the host-pointer blend
// of one-byte pixels with its overlapping targets.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "desktop/system_state.h"
#include "gfx/spans.h"
#include "platform/platform.h"
#include "tests/support/test_machine.h"

namespace {

// Two 48 KiB areas of conventional memory, each starting on a 16 KiB page.
struct Areas {
    TestMachine machine;
    uint16_t source = 0, destination = 0;
    Areas() {
        desktop::ResetSystemState();
        const uint16_t heap = platform::AllocateParagraphs(0x2000); // 128 KiB
        source = uint16_t((heap + 0x3FF) & ~0x3FF);
        destination = uint16_t(source + 0xC00);
    }
    std::vector<uint8_t> Read(uint16_t segment, uint16_t offset, uint32_t count) const {
        std::vector<uint8_t> bytes(count);
        platform::ReadFar(segment, offset, bytes.data(), count);
        return bytes;
    }
    // Fills `count` bytes at segment:0 with a pattern that differs per area.
    void Pattern(uint16_t segment, uint32_t count, uint8_t seed) const {
        std::vector<uint8_t> bytes(count);
        for (uint32_t i = 0; i < count; ++i) bytes[i] = uint8_t(i * 7 + seed + (i >> 8));
        platform::WriteFar(segment, 0, bytes.data(), count);
    }
};

uint32_t Pixel(const std::vector<uint8_t>& bytes, uint32_t at, uint16_t bytesPerPixel) {
    uint32_t v = 0;
    for (uint16_t i = 0; i < bytesPerPixel; ++i) v |= uint32_t(bytes[at + i]) << (8 * i);
    return v;
}

// Offsets near the end of the first 16 KiB page, so that runs cross it or stop short of it.
constexpr uint16_t PAGE_END = 0x4000;

struct RunCase {
    uint16_t bytesPerPixel;
    int32_t start; // relative to PAGE_END
    uint32_t pixels;
};
const RunCase RUNS[] = {
    {1, -40, 30}, {1, -20, 40}, {1, 0, 17},   {1, -1, 1}, {2, -40, 20},      {2, -21, 30},
    {2, -1, 1},   {3, -40, 13}, {3, -20, 20}, {3, -2, 1}, {3, -1, 5},        {3, -3, 1},
    {4, -40, 10}, {4, -6, 4},   {4, -2, 1},   {4, -4, 2}, {1, -8000, 16384}, {3, -9000, 6000},
};

TEST(FillRun, WritesTheRepeatedPixelAndNothingElse) {
    for (const RunCase& c : RUNS) {
        Areas a;
        a.Pattern(a.destination, 0xC000, 3);
        const std::vector<uint8_t> before = a.Read(a.destination, 0, 0xC000);
        const uint32_t value = 0x44332211;
        const uint16_t offset = uint16_t(PAGE_END + c.start);
        const uint32_t bytes = c.pixels * c.bytesPerPixel;
        gfx::FillRun(a.destination, offset, bytes, value, c.bytesPerPixel);
        std::vector<uint8_t> expected = before;
        for (uint32_t k = 0; k < bytes; ++k)
            expected[offset + k] = uint8_t(value >> (8 * (k % c.bytesPerPixel)));
        EXPECT_EQ(a.Read(a.destination, 0, 0xC000), expected)
            << c.bytesPerPixel << " bytes, start " << c.start << ", " << c.pixels << " pixels";
    }
}

TEST(CopyRun, CopiesAcrossPagesOfEitherSide) {
    // Source and destination cross their page ends at different places.
    const int32_t shifts[] = {0, -7, 9, -4000};
    for (const RunCase& c : RUNS)
        for (int32_t shift : shifts) {
            Areas a;
            a.Pattern(a.source, 0xC000, 1);
            a.Pattern(a.destination, 0xC000, 90);
            const std::vector<uint8_t> source = a.Read(a.source, 0, 0xC000);
            std::vector<uint8_t> expected = a.Read(a.destination, 0, 0xC000);
            const uint16_t from = uint16_t(PAGE_END + c.start), to = uint16_t(PAGE_END + c.start + shift);
            const uint32_t bytes = c.pixels * c.bytesPerPixel;
            gfx::CopyRun(a.source, from, a.destination, to, bytes);
            for (uint32_t k = 0; k < bytes; ++k) expected[to + k] = source[from + k];
            EXPECT_EQ(a.Read(a.destination, 0, 0xC000), expected) << c.start << " shift " << shift;
        }
}

TEST(CopyRunTransparent, SkipsExactlyThePixelsThatMatchUnderTheMask) {
    struct Key {
        uint32_t transparent, mask;
    };
    const Key keys[] = {{0x00, 0xFFFFFFFF}, {0x0E, 0x0F}, {0x001100, 0x00FFFF00}, {0x123456, 0x00FFFFFF}};
    const int32_t shifts[] = {0, 5, -3};
    for (const RunCase& c : RUNS)
        for (const Key& key : keys)
            for (int32_t shift : shifts) {
                Areas a;
                // Every eighth pixel of the source is the transparent value itself, so matches occur.
                a.Pattern(a.source, 0xC000, 5);
                const uint16_t from = uint16_t(PAGE_END + c.start), to = uint16_t(PAGE_END + c.start + shift);
                for (uint32_t p = 0; p < c.pixels; p += 8)
                    for (uint16_t i = 0; i < c.bytesPerPixel; ++i)
                        platform::PokeByte(a.source, uint16_t(from + p * c.bytesPerPixel + i),
                                           uint8_t(key.transparent >> (8 * i)));
                a.Pattern(a.destination, 0xC000, 200);
                const std::vector<uint8_t> source = a.Read(a.source, 0, 0xC000);
                std::vector<uint8_t> expected = a.Read(a.destination, 0, 0xC000);
                uint32_t skipped = 0;
                for (uint32_t p = 0; p < c.pixels; ++p) {
                    const uint32_t at = from + p * c.bytesPerPixel;
                    if ((Pixel(source, at, c.bytesPerPixel) & key.mask) == key.transparent) {
                        ++skipped;
                        continue;
                    }
                    for (uint16_t i = 0; i < c.bytesPerPixel; ++i)
                        expected[to + p * c.bytesPerPixel + i] = source[at + i];
                }
                // A key wider than the pixel matches nothing; any other must skip some pixels here.
                if ((uint64_t(key.transparent) >> (8 * c.bytesPerPixel)) == 0) {
                    ASSERT_GT(skipped, 0u) << "the case must skip something";
                }
                gfx::CopyRunTransparent(a.source, from, a.destination, to, c.pixels, c.bytesPerPixel,
                                        key.transparent, key.mask);
                EXPECT_EQ(a.Read(a.destination, 0, 0xC000), expected)
                    << c.bytesPerPixel << " bytes, start " << c.start << ", shift " << shift << ", key "
                    << key.transparent;
            }
}

// The blend between host pointers, with the target at every distance around its source: the
// result is that of copying byte by byte from the first, where a target after its source sees the
// bytes written just before.
TEST(CopyBytesTransparent, MatchesTheByteByByteCopyForEveryOverlap) {
    const uint32_t counts[] = {0, 1, 15, 16, 17, 40, 100};
    const int offsets[] = {-40, -17, -16, -15, -1, 0, 1, 2, 7, 15, 16, 17, 33};
    for (uint32_t count : counts)
        for (int offset : offsets)
            for (uint32_t mask : {0xFFu, 0xF0u}) {
                std::vector<uint8_t> memory(300), model;
                for (size_t i = 0; i < memory.size(); ++i)
                    memory[i] = uint8_t(i % 5 == 0 ? 0x30 : i * 13 + 1);
                model = memory;
                const size_t s = 100, d = size_t(100 + offset);
                const uint32_t transparent = 0x30;
                for (uint32_t i = 0; i < count; ++i)
                    if ((model[s + i] & mask) != transparent) model[d + i] = model[s + i];
                gfx::CopyBytesTransparent(memory.data() + d, memory.data() + s, count, transparent, mask);
                EXPECT_EQ(memory, model)
                    << "count " << count << ", target at source " << offset << ", mask " << mask;
            }
}

// A transparent value with bits outside the mask can never match: everything is copied.
TEST(CopyBytesTransparent, AValueOutsideTheMaskMatchesNothing) {
    std::vector<uint8_t> source(40, 0x12), target(40, 0xEE);
    gfx::CopyBytesTransparent(target.data(), source.data(), 40, 0x112, 0xFF);
    EXPECT_EQ(target, source);
}

// Rows between host pointers against a memmove per row, in order: lengths around the vector
// widths, every alignment class of either side, strides tight and loose, and regions that share
// bytes (where a later row reads what an earlier one wrote).
TEST(CopyRows, MatchesAMemmovePerRow) {
    const uint32_t lengths[] = {1, 31, 32, 100, 127, 128, 129, 160, 255, 256, 257, 383, 384, 385, 512, 1000};
    const uint32_t skews[] = {0, 1, 4, 20, 31};
    struct Layout {
        int32_t toStart;        // bytes after the source's start, at the given skew
        int32_t toGap, fromGap; // stride minus the row length
        uint32_t rows;
    };
    const Layout layouts[] = {
        {20000, 0, 0, 3},  {20000, 7, 2048, 5}, {20000, 2048, 0, 4}, {30000, 1, 1, 1},
        {-20000, 3, 5, 3}, {0, 0, 0, 2},        {64, 0, 0, 3},       {-64, 0, 0, 3},
        {1, 100, 100, 2},  {-1, 100, 100, 2},   {300, 0, 2000, 4},   {-300, 2000, 0, 4},
    };
    for (uint32_t length : lengths)
        for (uint32_t toSkew : skews)
            for (uint32_t fromSkew : skews)
                for (const Layout& l : layouts) {
                    std::vector<uint8_t> memory(65536), model;
                    for (size_t i = 0; i < memory.size(); ++i) memory[i] = uint8_t(i * 131 + (i >> 9));
                    model = memory;
                    // The buffer's start may sit anywhere in a 32-byte line: place both sides by
                    // their host addresses.
                    const uintptr_t base = reinterpret_cast<uintptr_t>(memory.data());
                    const size_t from = size_t(((base + 30000 + 31) & ~uintptr_t(31)) - base + fromSkew);
                    const size_t to = size_t(int64_t(from) + l.toStart) - fromSkew + toSkew;
                    const uint32_t toStride = length + uint32_t(l.toGap),
                                   fromStride = length + uint32_t(l.fromGap);
                    for (uint32_t r = 0; r < l.rows; ++r)
                        std::memmove(&model[to + r * toStride], &model[from + r * fromStride], length);
                    gfx::CopyRows(&memory[to], toStride, &memory[from], fromStride, length, l.rows);
                    ASSERT_TRUE(memory == model)
                        << length << " bytes, target skew " << toSkew << ", source skew " << fromSkew
                        << ", target at " << l.toStart << ", gaps " << l.toGap << "/" << l.fromGap << ", "
                        << l.rows << " rows";
                }
}

// The short-row fill writes exactly the n bytes memset writes, for every length up to past its
// memset threshold and every start within a 16-byte line, and nothing next to them.
TEST(FillHostBytes, WritesTheBytesOfMemsetAndNoOthers) {
    for (uint32_t n = 0; n <= 80; ++n)
        for (uint32_t skew = 0; skew < 16; ++skew) {
            std::vector<uint8_t> memory(256), model;
            for (size_t i = 0; i < memory.size(); ++i) memory[i] = uint8_t(i * 37 + 11);
            model = memory;
            const uintptr_t base = reinterpret_cast<uintptr_t>(memory.data());
            const size_t at = size_t(((base + 64 + 15) & ~uintptr_t(15)) - base + skew);
            std::memset(&model[at], 0xA5, n);
            gfx::FillHostBytes(&memory[at], n, 0xA5);
            ASSERT_TRUE(memory == model) << n << " bytes at skew " << skew;
        }
}

} // namespace
