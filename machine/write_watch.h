// Change detection for hosts: has video memory or expanded memory changed since the last look?
//
// The program writes that memory through host pointers of the bus's page table, so no store can
// be counted without slowing every pixel down.  Instead the watch keeps a copy of each run of
// memory that could have been written: the pages mapped at the window (A0000h), the text buffer or
// the EMS page frame, and the runs that drivers write themselves, each copied when first touched.
// `update` compares the runs touched since the last look with their copies and brings the copies
// up to date, so a write that leaves the bytes as they were is no change.  Drivers that free or
// reshape memory, or rewrite all of it, call `invalidate`, which counts as a change and drops every
// copy.  Nothing is kept while disabled (the default), and then the bus pays one test per mapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace machine {

class WriteWatch {
  public:
    void setEnabled(bool enabled);
    bool enabled() const { return enabled_; }

    // Drops every copy.  The bus then touches the pages it has mapped at watched places.
    void begin();
    // `bytes` at `data` may be written from now on: copied as they are now, once per run, and
    // compared at the next `update`.
    void touch(const uint8_t* data, size_t bytes) {
        if (enabled_) record(data, bytes);
    }
    // Everything counts as changed at the next `update`.
    void invalidate();
    // Whether any byte touched since the last call differs from its copy (or `invalidate` was
    // called); the copies then hold the bytes as they are.  The others could not have been
    // written.  The bus touches what it has mapped first (Bus::watchChanged).
    bool update();
    // Bytes kept as copies.
    size_t watchedBytes() const { return used_; }

  private:
    struct Run {
        const uint8_t* data;
        size_t bytes;
        size_t copyAt;
        bool pending; // touched since the last comparison
    };
    struct Key {
        const uint8_t* data;
        size_t bytes;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const { return std::hash<const void*>()(k.data) ^ k.bytes * 31; }
    };
    void record(const uint8_t* data, size_t bytes);

    bool enabled_ = false;
    bool invalid_ = false;
    std::vector<Run> runs_;
    std::vector<size_t> pending_;
    std::unordered_map<Key, size_t, KeyHash> known_;
    std::vector<uint8_t> copies_;
    size_t used_ = 0;
};

} // namespace machine
