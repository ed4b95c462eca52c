// The 1 MiB real-mode address space, mapped through a table of 16 KiB pages.
//
// Each page has a read pointer and a write pointer into host memory.  Unmapped pages read FFh
// and drop writes; ROM pages drop writes.  Dropped writes go to a scratch page, so the store path
// never tests anything: one table lookup, one store.  A bank switch or an EMS map only rewrites
// entries; no bytes move.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "machine/write_watch.h"

namespace machine {

// Copies between host buffers that do not overlap, for the drivers' block moves and the
// platform's page copies: the fastest way this processor has for runs of a page or so.
void CopyBlock(uint8_t* destination, const uint8_t* source, size_t count);
// `rows` rows of `bytes` bytes the same way, each row `toStride` (`fromStride`) bytes after the one
// before, for rows of a few hundred bytes and more; no byte of the rows may be shared.
void CopyBlockRows(uint8_t* to, size_t toStride, const uint8_t* from, size_t fromStride, size_t bytes,
                   size_t rows);

class Bus {
  public:
    static constexpr uint32_t PAGE_SIZE = 16384;
    static constexpr uint32_t PAGE_COUNT = 64;
    static constexpr uint32_t ADDRESS_MASK = 0xFFFFF;

    Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // Page table.  `data` must stay valid (PAGE_SIZE bytes) while mapped.
    void mapRam(uint32_t page, uint8_t* data) {
        read_[page] = data;
        write_[page] = data;
        if (watch_.enabled() && isWatched(page)) watch_.touch(data, PAGE_SIZE);
    }
    // mapRam while the watch is off (its caller has checked).
    void mapRamUnwatched(uint32_t page, uint8_t* data) {
        read_[page] = data;
        write_[page] = data;
    }
    void mapRom(uint32_t page, const uint8_t* data);
    void unmap(uint32_t page);
    // Reads from one host run, writes to another (a dual-window adapter's read and write banks).
    void mapSplit(uint32_t page, const uint8_t* readData, uint8_t* writeData);
    // mapSplit of `count` pages from `first` on, onto consecutive host pages: a window of video
    // memory moved.  Inline: every bank switch comes here.
    void mapSplitRun(uint32_t first, uint32_t count, const uint8_t* readData, uint8_t* writeData) {
        for (uint32_t i = 0; i < count; ++i) {
            read_[first + i] = const_cast<uint8_t*>(readData) + i * PAGE_SIZE;
            write_[first + i] = writeData + i * PAGE_SIZE;
        }
        if (watch_.enabled()) [[unlikely]]
            for (uint32_t i = 0; i < count; ++i)
                if (isWatched(first + i)) watch_.touch(writeData + i * PAGE_SIZE, PAGE_SIZE);
    }
    bool isMapped(uint32_t page) const { return read_[page] != unmappedPage_.data(); }

    // Change detection of video and expanded memory (machine/write_watch.h): the pages mapped at
    // the VGA window, the text buffer and the EMS page frame are watched.
    WriteWatch& watch() { return watch_; }
    const WriteWatch& watch() const { return watch_; }
    static bool isWatched(uint32_t page) {
        return (page >= 0xA0000 / PAGE_SIZE && page < 0xC0000 / PAGE_SIZE) ||
               (page >= 0xE0000 / PAGE_SIZE && page < 0xF0000 / PAGE_SIZE);
    }
    // Starts the watch afresh from the pages mapped now.
    void beginWatch();
    // Whether watched memory changed since the last call (machine/write_watch.h).
    bool watchChanged();
    // Copies beyond this many bytes are dropped (and count as a change): a program that roams all
    // of video and expanded memory does not get all of it copied.
    static constexpr size_t WATCH_COPY_LIMIT = 8u << 20;

    static uint32_t linear(uint16_t segment, uint16_t offset) {
        return ((uint32_t(segment) << 4) + offset) & ADDRESS_MASK;
    }

    // Single accesses at a linear address (wrapping at 1 MiB).
    uint8_t read8(uint32_t address) const {
        address &= ADDRESS_MASK;
        return read_[address >> 14][address & 0x3FFF];
    }
    void write8(uint32_t address, uint8_t value) {
        address &= ADDRESS_MASK;
        write_[address >> 14][address & 0x3FFF] = value;
    }

    // Accesses at a far address; the offset wraps at 64 KiB between bytes, as in 16-bit code.
    uint8_t read8(uint16_t segment, uint16_t offset) const { return read8(linear(segment, offset)); }
    void write8(uint16_t segment, uint16_t offset, uint8_t value) { write8(linear(segment, offset), value); }
    uint16_t read16(uint16_t segment, uint16_t offset) const;
    uint32_t read32(uint16_t segment, uint16_t offset) const;
    void write16(uint16_t segment, uint16_t offset, uint16_t value);
    void write32(uint16_t segment, uint16_t offset, uint32_t value);

    // Runs at a far address, walked page by page with memcpy/memset; the offset wraps at 64 KiB.
    // copy acts as one memmove of the whole run, also where the two runs overlap.
    void read(uint16_t segment, uint16_t offset, std::span<uint8_t> destination) const;
    void write(uint16_t segment, uint16_t offset, std::span<const uint8_t> source);
    void fill(uint16_t segment, uint16_t offset, uint8_t value, uint32_t count);
    void copy(uint16_t sourceSegment, uint16_t sourceOffset, uint16_t destinationSegment,
              uint16_t destinationOffset, uint32_t count);

    // Runs at a linear address (no 64 KiB wrap; wraps at 1 MiB), for drivers such as EMS move.
    void readLinear(uint32_t address, std::span<uint8_t> destination) const;
    void writeLinear(uint32_t address, std::span<const uint8_t> source);

    // A zero-terminated string at a far address, at most `limit` bytes.
    std::string_view readString(uint16_t segment, uint16_t offset, char* buffer, uint32_t limit) const;

    // The page table as host pointers, for the platform's inline accessors.
    uint8_t* const* readTable() const { return read_.data(); }
    uint8_t* const* writeTable() const { return write_.data(); }

  private:
    void touchWatchedPages();

    std::array<uint8_t*, PAGE_COUNT> read_{};
    std::array<uint8_t*, PAGE_COUNT> write_{};
    alignas(64) std::array<uint8_t, PAGE_SIZE> unmappedPage_; // all FFh
    alignas(64) std::array<uint8_t, PAGE_SIZE> sinkPage_;     // takes dropped writes
    WriteWatch watch_;
};

} // namespace machine
