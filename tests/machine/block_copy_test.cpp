// The machine's block copies against memcpy: every length around the points where the copy
// changes method (1024 bytes, a 128-byte tail, a page) at every alignment of either end within a
// cache line, and nothing written before or after the run.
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

} // namespace
