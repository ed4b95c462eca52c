// The BIOS keyboard buffer: key presses as ASCII code and scan code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

#include "machine/machine.h"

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

    // The BIOS keyboard service, int 16h: 00h/10h wait for a key, 01h/11h look at the next one
    // (ZF set when none), 02h the shift flags (none held).  Polls and waits are told to the host.
    void interrupt(Registers& registers, Statistics& statistics, const std::function<void(Poll)>& onPoll);
    // Console input without waiting, counted as a keyboard poll: readCharacter after the host
    // has had its say.
    int16_t pollCharacter(Statistics& statistics, const std::function<void(Poll)>& onPoll);
    // Waits for one press and returns its character, the scan code of an extended key dropped;
    // ESC when the host has nothing to type.
    int16_t waitCharacter(const std::function<void(Poll)>& onPoll);

  private:
    std::deque<Key> keys_;
    uint8_t pendingScan_ = 0;
    uint64_t changes_ = 0;
};

} // namespace machine
