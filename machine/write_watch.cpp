/*
 * Runs, their index by address and length, and the queue of pending indices all refer to one
 * growing buffer of copies, so begin empties them together. Recording queues a run, and update
 * compares only queued ones.
 */
#include "machine/write_watch.h"

#include "machine/same_bytes.h"

#include <algorithm>
#include <cstring>

namespace machine {

void WriteWatch::setEnabled(bool enabled) {
    enabled_ = enabled;
    begin();
    if (!enabled) {
        copies_.clear();
        copies_.shrink_to_fit();
    }
}

void WriteWatch::begin() {
    runs_.clear();
    pending_.clear();
    known_.clear();
    used_ = 0;
    invalid_ = false;
}

void WriteWatch::record(const uint8_t* data, size_t bytes) {
    if (bytes == 0) return;
    auto [known, added] = known_.emplace(Key{data, bytes}, runs_.size());
    if (!added) {
        Run& run = runs_[known->second];
        // The flag keeps a run from being queued twice between two updates.
        if (!run.pending) pending_.push_back(known->second);
        run.pending = true;
        return;
    }
    // The copies' buffer only grows, so a new epoch costs no clearing.
    size_t at = used_;
    // Growth may move the buffer, so runs hold offsets, not pointers. With size 100, at 90 and 40
    // bytes more, it becomes max(130, 200) = 200.
    if (copies_.size() < at + bytes) copies_.resize(std::max(at + bytes, 2 * copies_.size()));
    used_ = at + bytes;
    std::memcpy(copies_.data() + at, data, bytes);
    pending_.push_back(runs_.size());
    runs_.push_back({data, bytes, at, true});
}

void WriteWatch::invalidate() {
    if (!enabled_) return;
    begin();
    // Must follow begin, which clears this flag.
    invalid_ = true;
}

bool WriteWatch::update() {
    bool changed = invalid_;
    invalid_ = false;
    for (size_t index : pending_) {
        Run& run = runs_[index];
        uint8_t* copy = copies_.data() + run.copyAt;
        if (!SameBytes(run.data, copy, run.bytes)) {
            std::memcpy(copy, run.data, run.bytes);
            changed = true;
        }
        run.pending = false;
    }
    pending_.clear();
    return changed;
}

} // namespace machine
