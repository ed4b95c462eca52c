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

namespace {

constexpr uint16_t ZERO_FLAG = 0x0040;
constexpr Keyboard::Key ESC_KEY = {0x1B, 0x01};

} // namespace

void Keyboard::interrupt(Registers& r, Statistics& statistics, const std::function<void(Poll)>& onPoll) {
    const uint8_t function = uint8_t(r.ax >> 8);
    Key key{};
    switch (function) {
    case 0x00: // read a key, waiting
    case 0x10: // the same, extended keyboard
        if (empty() && onPoll) onPoll(Poll::WaitKey);
        if (!take(key)) key = ESC_KEY; // nobody will type
        r.ax = uint16_t(key.scan << 8 | key.ascii);
        break;
    case 0x01: // is a key waiting (ZF clear and AX = the key, which stays in the buffer)
    case 0x11: // the same, extended keyboard
        if (onPoll) onPoll(Poll::Keyboard);
        ++statistics.keyboardPolls;
        if (peek(key)) {
            r.ax = uint16_t(key.scan << 8 | key.ascii);
            r.flags &= ~ZERO_FLAG;
        } else {
            r.flags |= ZERO_FLAG;
        }
        break;
    case 0x02: r.ax &= 0xFF00; break; // shift flags: none held
    default: break;
    }
}

int16_t Keyboard::pollCharacter(Statistics& statistics, const std::function<void(Poll)>& onPoll) {
    ++statistics.keyboardPolls;
    if (onPoll) onPoll(Poll::Keyboard);
    return readCharacter();
}

int16_t Keyboard::waitCharacter(const std::function<void(Poll)>& onPoll) {
    dropPendingScan();
    if (empty() && onPoll) onPoll(Poll::WaitKey);
    // With nobody to type (no host, or a host with nothing left), the wait ends as if ESC had
    // been pressed, so a program never hangs.
    if (empty()) return ESC_KEY.ascii;
    const int16_t c = readCharacter();
    dropPendingScan();
    return c;
}

} // namespace machine
