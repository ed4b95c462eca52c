#include "machine/write_watch.h"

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
    known_.clear();
    copies_.clear();
    bytes_ = 0;
    invalid_ = false;
}

void WriteWatch::record(const uint8_t* data, size_t bytes) {
    if (invalid_ || bytes == 0) return;
    if (!known_.emplace(Key{data, bytes}, runs_.size()).second) return;
    size_t at = copies_.size();
    copies_.resize(at + bytes);
    std::memcpy(copies_.data() + at, data, bytes);
    runs_.push_back({data, bytes, at});
    bytes_ += bytes;
}

void WriteWatch::invalidate() {
    if (!enabled_) return;
    begin();
    invalid_ = true;
}

bool WriteWatch::changed() const {
    if (invalid_) return true;
    for (const Run& run : runs_)
        if (std::memcmp(run.data, copies_.data() + run.copyAt, run.bytes) != 0) return true;
    return false;
}

} // namespace machine
