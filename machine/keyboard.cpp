#include "machine/keyboard.h"

namespace machine {

void Keyboard::push(uint8_t ascii, uint8_t scan) {
    if (keys_.size() < CAPACITY) keys_.push_back({ascii, scan});
    ++changes_;
}

void Keyboard::clear() {
    keys_.clear();
    pendingScan_ = 0;
    ++changes_;
}

bool Keyboard::take(Key& key) {
    if (keys_.empty()) return false;
    key = keys_.front();
    keys_.pop_front();
    ++changes_;
    return true;
}

bool Keyboard::peek(Key& key) const {
    if (keys_.empty()) return false;
    key = keys_.front();
    return true;
}

int16_t Keyboard::readCharacter() {
    if (pendingScan_) {
        int16_t scan = pendingScan_;
        pendingScan_ = 0;
        ++changes_;
        return scan;
    }
    Key key;
    if (!take(key)) return -1;
    if (key.ascii == 0 || key.ascii == 0xE0) {
        pendingScan_ = key.scan;
        return 0;
    }
    return key.ascii;
}

} // namespace machine
