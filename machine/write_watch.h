// Change detection for hosts: has video memory or expanded memory changed since a point in time?
//
// The program writes that memory through host pointers of the bus's page table, so no store can
// be counted without slowing every pixel down.  Instead the watch keeps a copy of each run of
// memory that could have been written since `begin`: the pages that were mapped at the window
// (A0000h), the text buffer or the EMS page frame then or later, and the runs that drivers wrote
// themselves.  `changed` compares those runs with their copies, so a write that leaves the bytes
// as they were is no change.  Drivers that free or reshape memory, or rewrite all of it, call
// `invalidate`, which counts as a change and drops every copy.  Nothing is kept while disabled
// (the default), and then the bus pays one test per mapping.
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

    // A new point to compare with: every copy is dropped.  The bus then touches the pages it
    // has mapped at watched places.
    void begin();
    // `bytes` at `data` may be written from now on: copied, once per run, as they are now.
    void touch(const uint8_t* data, size_t bytes) {
        if (enabled_) record(data, bytes);
    }
    // Everything counts as changed until the next `begin`.
    void invalidate();
    // Whether any watched byte differs from its copy (or `invalidate` was called).
    bool changed() const;
    // Bytes compared by one `changed`.
    size_t watchedBytes() const { return bytes_; }

  private:
    struct Run {
        const uint8_t* data;
        size_t bytes;
        size_t copyAt;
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
    std::unordered_map<Key, size_t, KeyHash> known_;
    std::vector<uint8_t> copies_;
    size_t bytes_ = 0;
};

} // namespace machine
