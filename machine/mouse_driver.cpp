/*
 * Keeps the state of the emulated mouse and answers int 33h from it. Host input arrives through
 * moveTo(), moveByMickeys() and setButtons(), which update the two axes or the button records and
 * then call deliver() to run the program's event handler. Positions are kept as fractions within a
 * range, while the coordinates given out are rounded and masked by Axis::reported(). Mode sets
 * choose the mask, and a standard mode set or a reset also applies the ranges.
 */
#include "machine/mouse_driver.h"

#include <algorithm>
#include <cmath>

namespace machine {

namespace {

constexpr uint16_t NO_GRANULARITY = 0xFFFF;

// A reported coordinate outside [minimum, maximum], for the fault-injection profile.
int16_t Outside(int16_t minimum, int16_t maximum, uint32_t shape) {
    // The distance is 1 to 16384 and bit 15 picks the side. With a range of 0..639, shape 8004h
    // gives 644 and shape 0004h gives -5. A range that touches one end of int16_t forces the other
    // side.
    int distance = 1 + int(shape & 0x3FFF);
    bool above = shape & 0x8000;
    if ((above && maximum < 32767) || minimum == -32768) return int16_t(std::min(32767, maximum + distance));
    return int16_t(std::max(-32768, minimum - distance));
}

// The register is read as signed, so FFFFh is -1 and becomes 0, not 100.
int16_t ClampToSensitivity(uint16_t value) {
    return int16_t(std::clamp<int>(int16_t(value), 0, 100));
}

// Clears the re-entry flag however the handler returns.
struct HandlerGuard {
    bool& flag;
    explicit HandlerGuard(bool& f) : flag(f) { flag = true; }
    ~HandlerGuard() { flag = false; }
    HandlerGuard(const HandlerGuard&) = delete;
    HandlerGuard& operator=(const HandlerGuard&) = delete;
};

} // namespace

// Rounds first, then masks: 100.6 with a mask of ~7 reports 96. The mask rounds negative values
// downwards, -3 to -8. The stored position keeps its fraction, so slow motion still adds up.
int16_t MouseDriver::Axis::reported() const {
    int value = std::clamp(int(std::nearbyint(position)), -32768, 32767);
    return int16_t(uint16_t(value) & granularityMask);
}

void MouseDriver::Axis::clamp() {
    position = std::clamp(position, float(minimum), float(maximum));
}

// Accepts the bounds in either order, which keeps minimum <= maximum as clamp() requires, and
// pulls the position inside at once.
void MouseDriver::Axis::setRange(int16_t a, int16_t b) {
    minimum = std::min(a, b);
    maximum = std::max(a, b);
    clamp();
}

void MouseDriver::Axis::addMickeys(float amount) {
    // Host input is bounded in practice; the clamp keeps the integer conversion defined.
    double total = std::clamp(double(mickeyFraction) + double(amount), -1e9, 1e9);
    // The fraction is carried to the next call: 0.75 left over plus 0.5 counts 1 mickey and keeps
    // 0.25.
    double whole = std::trunc(total);
    mickeyFraction = float(total - whole);
    // The counter wraps modulo 65536, so 32767 plus 1 becomes -32768; function 000Bh relies on
    // this.
    mickeys = int16_t(uint16_t(int64_t(whole) + mickeys));
}

// Quadratic curve: 1 gives 1/3, 50 gives about 1.0 and 100 about 3.06. A sensitivity of 0 stops
// motion altogether.
float MouseDriver::SpeedCoefficient(uint16_t sensitivity) {
    int s = std::clamp<int>(sensitivity, 0, 100);
    if (s == 0) return 0.0f;
    return float((s - 1) * (s - 1)) / 3600.0f + 1.0f / 3.0f;
}

MouseDriver::MouseDriver(const Profile& profile, Statistics& statistics, NativeRoutines& natives)
    : profile_(profile), statistics_(statistics), natives_(natives) {
    reset();
}

void MouseDriver::applyModeRanges() {
    if (vesaMode_) {
        // Only a size the adapter told us can be applied; otherwise the ranges stay.
        if (vesaWidth_ > 0 && vesaHeight_ > 0) {
            // The limit of 32767 keeps a larger width from turning negative in the cast.
            x_.setRange(0, int16_t(std::min<int>(vesaWidth_ - 1, 32767)));
            y_.setRange(0, int16_t(std::min<int>(vesaHeight_ - 1, 32767)));
        }
        x_.granularityMask = y_.granularityMask = NO_GRANULARITY;
        return;
    }
    // BIOS modes use a virtual screen 640 units wide whatever their real width, and 200 high
    // unless the mode says otherwise.
    int16_t maxY = 199;
    uint16_t maskX = NO_GRANULARITY, maskY = NO_GRANULARITY;
    switch (biosMode_) {
    case 0x00:
    case 0x01:
        // 40 columns over 640 units make each cell 16 wide and 8 high, so x / 16 is the column.
        maskX = uint16_t(~15);
        maskY = uint16_t(~7);
        break;
    case 0x02:
    case 0x03:
    case 0x07: maskX = maskY = uint16_t(~7); break;
    case 0x0D:
    // These modes are 320 pixels wide, so each pixel spans two units: pixel 100 is x = 200.
    case 0x13: maskX = uint16_t(~1); break;
    case 0x0F:
    case 0x10: maxY = 349; break;
    case 0x11:
    case 0x12: maxY = 479; break;
    default: break;
    }
    x_.setRange(0, 639);
    y_.setRange(0, maxY);
    x_.granularityMask = maskX;
    y_.granularityMask = maskY;
}

// Ranges come first because the centre is worked out from them: 0..639 gives 320. The clamps
// matter when a VESA mode of unknown size keeps the program's range: 500..600 would give 300 and
// is pulled to 500. Sensitivity, threshold and held buttons survive a reset.
void MouseDriver::reset() {
    applyModeRanges();
    x_.position = float((x_.maximum + 1) / 2);
    y_.position = float((y_.maximum + 1) / 2);
    x_.clamp();
    y_.clamp();
    x_.mickeysPerEight = 8;
    y_.mickeysPerEight = 16;
    for (Axis* axis : {&x_, &y_}) {
        axis->mickeys = 0;
        axis->mickeyFraction = 0;
        // Cleared together with the counter, so the next 000Bh starts from a difference of 0.
        axis->mickeysRead = 0;
    }
    for (ButtonRecord& record : buttonRecords_) record = {};
    // An empty mask keeps deliver() from calling the zero address set below.
    eventMask_ = 0;
    handlerSegment_ = handlerOffset_ = 0;
    cursorCounter_ = -1;
}

void MouseDriver::standardModeSet(uint8_t biosMode) {
    vesaMode_ = false;
    biosMode_ = uint8_t(biosMode & 0x7F); // bit 7 only asks the BIOS to keep video memory
    applyModeRanges();
    cursorCounter_ = -1;
}

// The size is only remembered here; the ranges in force stay until reset() applies it.
void MouseDriver::vesaModeSet(uint16_t width, uint16_t height) {
    vesaMode_ = true;
    vesaWidth_ = width;
    vesaHeight_ = height;
    x_.granularityMask = y_.granularityMask = NO_GRANULARITY;
    cursorCounter_ = -1;
}

void MouseDriver::interrupt(Registers& r) {
    if (!present()) return;
    switch (r.ax) {
    case 0x0000: // reset and status
    case 0x0021: // software reset
        reset();
        r.ax = 0xFFFF;
        r.bx = BUTTON_COUNT;
        break;
    case 0x0001: // show cursor
        // The counter stops at 0, so extra shows do not add up while hides do: after two hides it
        // takes two shows to return to 0.
        if (cursorCounter_ < 0) ++cursorCounter_;
        break;
    case 0x0002: // hide cursor
        if (cursorCounter_ > -32768) --cursorCounter_;
        break;
    case 0x0003: // position and buttons
        r.bx = buttons_;
        r.cx = uint16_t(x_.reported());
        r.dx = uint16_t(y_.reported());
        // Only the answer is altered, not the stored position. The low half of shape moves CX and
        // the high half DX, so the two are displaced independently.
        if (uint32_t shape = 0;
            FaultStrikes(profile_.faults, Fault::MouseRange, statistics_.mousePolls, &shape)) {
            r.cx = uint16_t(Outside(x_.minimum, x_.maximum, shape));
            r.dx = uint16_t(Outside(y_.minimum, y_.maximum, shape >> 16));
        }
        break;
    // In mode 13h a position of 101.4 reports 100, and writing 100 back leaves 101.4. No motion is
    // counted and no event is sent.
    case 0x0004: // set position
        // A coordinate equal to the reported one keeps the fraction the motion has built up.
        if (int16_t(r.cx) != x_.reported()) x_.position = float(int16_t(r.cx));
        if (int16_t(r.dx) != y_.reported()) y_.position = float(int16_t(r.dx));
        x_.clamp();
        y_.clamp();
        break;
    case 0x0005:   // button press data
    case 0x0006: { // button release data
        // Press (0005h) or release (0006h) count of button BX since the last query, and where
        // the mouse was at the last one.
        bool presses = r.ax == 0x0005;
        // The button number and the function must be taken now, since BX and AX are overwritten
        // below.
        uint16_t index = r.bx;
        r.ax = buttons_;
        if (index >= BUTTON_COUNT) {
            r.bx = r.cx = r.dx = 0;
            break;
        }
        ButtonRecord& record = buttonRecords_[index];
        // A reference, so the reset below clears only the counter that was asked for.
        uint16_t& count = presses ? record.presses : record.releases;
        r.bx = count;
        r.cx = uint16_t(presses ? record.pressX : record.releaseX);
        r.dx = uint16_t(presses ? record.pressY : record.releaseY);
        count = 0;
        break;
    }
    case 0x0007: // horizontal range
        x_.setRange(int16_t(r.cx), int16_t(r.dx));
        break;
    case 0x0008: // vertical range
        y_.setRange(int16_t(r.cx), int16_t(r.dx));
        break;
    case 0x000B: // motion counters
        // The 16-bit difference stays right across a wrap: from 32766 to -32766 is 4 mickeys.
        r.cx = uint16_t(x_.mickeys - x_.mickeysRead);
        r.dx = uint16_t(y_.mickeys - y_.mickeysRead);
        x_.mickeysRead = x_.mickeys;
        y_.mickeysRead = y_.mickeys;
        break;
    case 0x000C: // user event handler
        eventMask_ = r.cx;
        handlerSegment_ = r.es;
        handlerOffset_ = r.dx;
        break;
    case 0x000F: // mickeys per 8 pixels
        // A ratio of 0 would make motion infinite; it is ignored.
        if (r.cx != 0) x_.mickeysPerEight = r.cx;
        if (r.dx != 0) y_.mickeysPerEight = r.dx;
        break;
    case 0x001A: // set sensitivity
        x_.sensitivity = uint16_t(ClampToSensitivity(r.bx));
        y_.sensitivity = uint16_t(ClampToSensitivity(r.cx));
        threshold_ = uint16_t(ClampToSensitivity(r.dx));
        break;
    case 0x001B: // get sensitivity
        r.bx = x_.sensitivity;
        r.cx = y_.sensitivity;
        r.dx = threshold_;
        break;
    default: break; // unknown functions leave the registers as they were
    }
}

void MouseDriver::moveTo(int x, int y) {
    if (!present()) return;
    float oldX = x_.position, oldY = y_.position;
    x_.position = float(std::clamp(x, int(x_.minimum), int(x_.maximum)));
    y_.position = float(std::clamp(y, int(y_.minimum), int(y_.maximum)));
    // Pushing against an edge changes nothing, so it produces neither mickeys nor an event.
    if (x_.position == oldX && y_.position == oldY) return;
    // The motion counters follow as if the mouse had moved that far: units = mickeys * 8 / ratio.
    x_.addMickeys((x_.position - oldX) * float(x_.mickeysPerEight) / 8.0f);
    // At a ratio of 16, moving 10 units down counts 20 mickeys.
    y_.addMickeys((y_.position - oldY) * float(y_.mickeysPerEight) / 8.0f);
    deliver(EVENT_MOVE);
}

// Relative motion, scaled by sensitivity: 10 mickeys down at ratio 16 and sensitivity 50 move
// about 5 units. The counters take the full motion even when the position is held at an edge, and
// the event is sent then too.
void MouseDriver::moveByMickeys(int dx, int dy) {
    if (!present() || (dx == 0 && dy == 0)) return;
    for (auto [axis, count] : {std::pair{&x_, dx}, std::pair{&y_, dy}}) {
        float coefficient = SpeedCoefficient(axis->sensitivity);
        axis->position += float(count) * (8.0f / float(axis->mickeysPerEight)) * coefficient;
        axis->clamp();
        axis->addMickeys(float(count) * coefficient);
    }
    deliver(EVENT_MOVE);
}

void MouseDriver::setButtons(uint16_t buttons) {
    if (!present()) return;
    buttons &= 0x7;
    uint16_t changed = buttons ^ buttons_;
    if (changed == 0) return;
    uint16_t events = 0;
    for (uint16_t i = 0; i < BUTTON_COUNT; ++i) {
        uint16_t bit = uint16_t(1u << i);
        if (!(changed & bit)) continue;
        ButtonRecord& record = buttonRecords_[i];
        if (buttons & bit) {
            // Each button has its own pair of event bits, two places above the previous button's,
            // so one call can report several changes.
            events |= uint16_t(EVENT_LEFT_DOWN << (2 * i));
            ++record.presses;
            record.pressX = x_.reported();
            record.pressY = y_.reported();
        } else {
            events |= uint16_t(EVENT_LEFT_UP << (2 * i));
            ++record.releases;
            record.releaseX = x_.reported();
            record.releaseY = y_.reported();
        }
    }
    // Stored before delivery, so the handler sees the new state in BX and through int 33h.
    buttons_ = buttons;
    deliver(events);
}

// Events that arise while the handler runs are dropped, not queued, though the position and
// counters have already been updated. AX carries all events of this call, including those outside
// the mask.
void MouseDriver::deliver(uint16_t events) {
    if ((events & eventMask_) == 0 || inHandler_) return;
    HandlerGuard guard(inHandler_);
    Registers r;
    r.ax = events;
    r.bx = buttons_;
    r.cx = uint16_t(x_.reported());
    r.dx = uint16_t(y_.reported());
    // The running counters, which reading 000Bh does not reset.
    r.si = uint16_t(x_.mickeys);
    r.di = uint16_t(y_.mickeys);
    natives_.call(handlerSegment_, handlerOffset_, r);
}

MouseDriver::Range MouseDriver::range() const {
    return {x_.minimum, x_.maximum, y_.minimum, y_.maximum};
}
// The rounded and masked coordinate, without the injected faults that 0003h may show.
int16_t MouseDriver::x() const {
    return x_.reported();
}
int16_t MouseDriver::y() const {
    return y_.reported();
}
uint16_t MouseDriver::buttons() const {
    return buttons_;
}
bool MouseDriver::present() const {
    return profile_.mouse;
}
MouseDriver::Sensitivity MouseDriver::sensitivity() const {
    return {x_.sensitivity, y_.sensitivity, threshold_};
}

} // namespace machine
