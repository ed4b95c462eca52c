// SaveEmsToFile over an existing file when the save moves nothing or stops early: the file keeps
// its length and the bytes that were not saved over; it is cut only after a count of 0 or a
// range that ran as far as the handle goes.
#include <fstream>
#include <iterator>

#include "ems/screen_images.h"
#include "tests/ems/ems_test_support.h"

namespace {

using emstest::Pattern;

class SaveKeepsTheFile : public emstest::EmsTest {
  protected:
    void Prepare(const machine::Profile& profile) {
        Boot(profile);
        handle = RawAllocate(4);
        emsBytes = Pattern(4 * 16384, 1);
        // Through function 57h, which refused maps do not touch.
        uint16_t buffer = platform::AllocateParagraphs(16384 / 16);
        for (uint16_t page = 0; page < 4; ++page) {
            platform::WriteFar(buffer, 0, emsBytes.data() + page * 16384, 16384);
            MoveIntoPage(buffer, page);
        }
        platform::FreeParagraphs(buffer);
        fileBytes = Pattern(60000, 2);
        std::ofstream out(Drive() / "user.dat", std::ios::binary);
        out.write(reinterpret_cast<const char*>(fileBytes.data()), std::streamsize(fileBytes.size()));
    }
    // 16 KB from buffer:0 into a page of the handle, by a 5700h request.
    void MoveIntoPage(uint16_t buffer, uint16_t page) {
        uint16_t descriptor = platform::AllocateParagraphs(2);
        platform::PokeWord(descriptor, 0, 16384);
        platform::PokeWord(descriptor, 2, 0);
        platform::PokeByte(descriptor, 4, 0); // from conventional memory
        platform::PokeWord(descriptor, 5, 0);
        platform::PokeWord(descriptor, 7, 0);
        platform::PokeWord(descriptor, 9, buffer);
        platform::PokeByte(descriptor, 11, 1); // to expanded memory
        platform::PokeWord(descriptor, 12, uint16_t(handle));
        platform::PokeWord(descriptor, 14, 0);
        platform::PokeWord(descriptor, 16, page);
        platform::RegisterRecord r;
        r.ax = 0x5700;
        r.ds = descriptor;
        r.si = 0;
        platform::CallInterrupt(0x67, r, r);
        ASSERT_EQ(r.ax, 0x0000);
        platform::FreeParagraphs(descriptor);
    }
    std::vector<uint8_t> File() {
        std::ifstream in(Drive() / "user.dat", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    int16_t handle = 0;
    std::vector<uint8_t> emsBytes, fileBytes;
};

struct NothingCase {
    const char* what;
    int16_t handle; // 0: the test's handle
    int32_t position, offset, count;
};

TEST_F(SaveKeepsTheFile, WhenNothingIsMoved) {
    const NothingCase cases[] = {
        {"a handle never allocated", 77, 0, 0, 40000},
        {"handle 0, which has no pages", -1, 100, 0, 20000},
        {"a negative offset", 0, 0, -5, 40000},
        {"a negative offset inside a page", 0, 1000, -16000, 100},
        {"a range that starts past the handle", 0, 10, 4 * 16384, 5000},
        {"a negative count", 0, 500, 0, -1},
    };
    for (const NothingCase& c : cases) {
        SCOPED_TRACE(c.what);
        Prepare(machine::Profile{});
        int16_t target = c.handle == 0 ? handle : c.handle < 0 ? int16_t(0) : c.handle;
        ems::SaveEmsToFile("user.dat", target, c.position, c.offset, c.count);
        EXPECT_TRUE(File() == fileBytes);
    }
    // Every map refused by the driver.
    machine::Profile refusing;
    refusing.faults.emsMapRefusedPercent = 100;
    Prepare(refusing);
    ems::SaveEmsToFile("user.dat", handle, 0, 100, 40000);
    EXPECT_TRUE(File() == fileBytes);
}

// A share of the maps refused: a save either went through whole (and ends the file after its
// range) or kept the file's length, with every byte either old or the one the save meant.
TEST_F(SaveKeepsTheFile, WhenSomeMapsAreRefused) {
    int whole = 0, stopped = 0;
    for (uint64_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        machine::Profile profile;
        profile.faults.seed = seed;
        profile.faults.emsMapRefusedPercent = 30;
        Prepare(profile);
        const int32_t position = 2000, offset = 300, count = 40000;
        ems::SaveEmsToFile("user.dat", handle, position, offset, count);
        auto file = File();
        if (file.size() == size_t(position + count) &&
            std::equal(file.begin() + position, file.end(), emsBytes.begin() + offset)) {
            ++whole;
            continue;
        }
        ++stopped;
        ASSERT_EQ(file.size(), fileBytes.size()) << "a save that stopped early cut the file";
        for (size_t i = 0; i < file.size(); ++i) {
            bool old = file[i] == fileBytes[i];
            bool saved = i >= size_t(position) && i < size_t(position + count) &&
                         file[i] == emsBytes[size_t(offset) + i - position];
            ASSERT_TRUE(old || saved) << "byte " << i;
        }
    }
    EXPECT_GT(whole, 0);
    EXPECT_GT(stopped, 0);
}

// The rules that do cut stay: a count of 0, and a range that runs past the end of the handle.
TEST_F(SaveKeepsTheFile, ButACountOfZeroOrARangePastTheHandleStillCuts) {
    Prepare(machine::Profile{});
    ems::SaveEmsToFile("user.dat", handle, 700, 0, 0);
    EXPECT_EQ(File(), std::vector<uint8_t>(fileBytes.begin(), fileBytes.begin() + 700));

    Prepare(machine::Profile{});
    ems::SaveEmsToFile("user.dat", handle, 100, 3 * 16384 + 16000, 5000);
    std::vector<uint8_t> expected(fileBytes.begin(), fileBytes.begin() + 100);
    expected.insert(expected.end(), emsBytes.begin() + 3 * 16384 + 16000, emsBytes.end());
    EXPECT_EQ(File(), expected);
}

} // namespace
