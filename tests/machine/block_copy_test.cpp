// The machine's block copies against memcpy: every length around the points where the copy
// changes method (1024 bytes, a 128-byte tail, a page) at every alignment of either end within a
// cache line, at every distance that matters modulo 4 KiB, and nothing written before or after
// the run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "machine/bus.h"

namespace {

TEST(BlockCopy, EveryLengthAndAlignmentCopiesAsMemcpy) {
    const size_t lengths[] = {1, 31, 127, 1023, 1024, 1025, 1151, 1153, 4096, 10544, 16383, 16384, 16385};
    std::vector<uint8_t> source(16385 + 256), destination(16385 + 256), expected(16385 + 256);
    for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 7 + i / 253 + 1);
    for (size_t length : lengths)
        for (size_t from = 0; from < 64; from += 3)
            for (size_t to = 0; to < 64; to += 5) {
                for (size_t i = 0; i < destination.size(); ++i)
                    destination[i] = expected[i] = uint8_t(i * 11);
                std::memcpy(expected.data() + 64 + to, source.data() + from, length);
                machine::CopyBlock(destination.data() + 64 + to, source.data() + from, length);
                ASSERT_TRUE(destination == expected) << length << " bytes from +" << from << " to +" << to;
            }
}

// The copy chooses its direction by where the destination lies after the source modulo 4 KiB:
// every such distance around the points where it changes (aligned alike or not, just after the
// source, half a 4 KiB page after it), with the two runs far enough apart to share no byte.
TEST(BlockCopy, EveryDistanceModulo4KiBCopiesAsMemcpy) {
    const size_t distances[] = {0, 16, 32, 64, 192, 1024, 2016, 2032, 2048, 2080, 3072, 4064, 4080};
    const size_t lengths[] = {1024, 1025, 1153, 4096, 12288, 16384};
    constexpr size_t APART = 5 * 4096; // more than the longest run
    std::vector<uint8_t> memory(APART + 4096 + 16384 + 256), expected;
    for (size_t distance : distances)
        for (size_t length : lengths)
            for (size_t from = 0; from < 64; from += 13) {
                for (size_t i = 0; i < memory.size(); ++i) memory[i] = uint8_t(i * 7 + i / 251 + 1);
                expected = memory;
                const size_t to = from + APART + distance;
                std::memcpy(expected.data() + to, expected.data() + from, length);
                machine::CopyBlock(memory.data() + to, memory.data() + from, length);
                ASSERT_TRUE(memory == expected) << length << " bytes from +" << from << " to +" << to;
            }
}

// Rows of an image block put on and taken from a screen line, whose distance modulo 4 KiB changes
// from row to row, so that some rows go forwards and some backwards.
TEST(BlockCopy, RowsWithStridesThatDifferCopyAsMemcpy) {
    struct Case {
        size_t bytes, toStride, fromStride, distance;
    };
    const Case cases[] = {{512, 2560, 512, 96},   {512, 512, 2560, 4000}, {256, 1280, 256, 0},
                          {640, 2560, 640, 2016}, {128, 640, 128, 64},    {1280, 1280, 2560, 32}};
    constexpr size_t APART = 64 * 4096; // past the last source row
    std::vector<uint8_t> memory(2 * APART + 4096), expected;
    for (const Case& c : cases)
        for (size_t from = 4; from < 64; from += 28) {
            for (size_t i = 0; i < memory.size(); ++i) memory[i] = uint8_t(i * 7 + i / 251 + 1);
            expected = memory;
            const size_t to = from + APART + c.distance, rows = 7;
            for (size_t row = 0; row < rows; ++row)
                std::memcpy(expected.data() + to + row * c.toStride,
                            expected.data() + from + row * c.fromStride, c.bytes);
            machine::CopyBlockRows(memory.data() + to, c.toStride, memory.data() + from, c.fromStride,
                                   c.bytes, rows);
            ASSERT_TRUE(memory == expected)
                << c.bytes << " bytes a row, distance " << c.distance << ", from +" << from;
        }
}

} // namespace
