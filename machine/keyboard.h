// The BIOS keyboard buffer: key presses as ASCII code and scan code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace machine {

class Keyboard {
  public:
    static constexpr std::size_t CAPACITY = 64; // presses beyond this are dropped, as a full buffer beeps

    // Host side: one key press.  An extended key has ASCII 0 (or E0h) and its scan code.
    void push(uint8_t ascii, uint8_t scan);
    bool empty() const { return keys_.empty() && !pendingScan_; }
    void clear();

    struct Key {
        uint8_t ascii, scan;
    };
    // Takes the next press (int 16h AH=00h); false when none.
    bool take(Key& key);
    bool peek(Key& key) const;
    // One character as DOS console input gives it: an extended key reads as 0 and then its scan
    // code; -1 when nothing is waiting.
    int16_t readCharacter();
    // Forgets the scan code still owed by an extended key.
    void dropPendingScan() {
        changes_ += pendingScan_ != 0;
        pendingScan_ = 0;
    }
    // Counts every change of what is waiting (a key pushed, taken or dropped), for hosts.
    uint64_t changes() const { return changes_; }

  private:
    std::deque<Key> keys_;
    uint8_t pendingScan_ = 0;
    uint64_t changes_ = 0;
};

} // namespace machine
