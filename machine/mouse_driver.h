// The mouse driver behind interrupt 33h.
//
// Position is kept in driver units as a real number so that slow relative motion accumulates;
// the reported position is rounded and then cut to the granularity of the current mode.  The
// user event handler is a far address that is run through NativeRoutines, only from the
// host-side input calls (never while the program is inside a request), and never re-entered.
#pragma once

#include <cstdint>

#include "machine/machine.h"
#include "machine/native_routines.h"

namespace machine {

class MouseDriver {
  public:
    // Event bits passed in AX to the user handler and tested against its mask.
    static constexpr uint16_t EVENT_MOVE = 0x01, EVENT_LEFT_DOWN = 0x02, EVENT_LEFT_UP = 0x04,
                              EVENT_RIGHT_DOWN = 0x08, EVENT_RIGHT_UP = 0x10, EVENT_MIDDLE_DOWN = 0x20,
                              EVENT_MIDDLE_UP = 0x40;
    static constexpr uint16_t BUTTON_COUNT = 3;
    static constexpr uint16_t DEFAULT_SENSITIVITY = 50;

    MouseDriver(const Profile& profile, Statistics& statistics, NativeRoutines& natives);

    // Interrupt 33h.  Not answered at all when the profile has no mouse.  Functions: 0000h reset,
    // 0001h/0002h cursor counter (the driver draws no cursor), 0003h position and buttons, 0004h
    // set position, 0005h/0006h press/release data, 0007h/0008h ranges, 000Bh motion counters,
    // 000Ch user handler, 000Fh mickey/pixel ratio, 001Ah/001Bh sensitivity, 0021h software reset.
    void interrupt(Registers& registers);

    // Told by the video adapter after a standard (AH=00h) mode set and after a VESA mode set.
    // A standard mode set applies that mode's ranges and granularity.  A VESA mode set keeps the
    // ranges and drops the granularity; its size (0 = unknown) is what a later reset applies.
    void standardModeSet(uint8_t biosMode);
    void vesaModeSet(uint16_t width = 0, uint16_t height = 0);

    // Host side: input as the hardware would deliver it.  Each call that changes something
    // delivers the event to the user handler (when its mask asks for it).
    void moveTo(int x, int y);          // absolute, in driver units; clamped to the range
    void moveByMickeys(int dx, int dy); // relative motion, scaled by the sensitivity
    void setButtons(uint16_t buttons);  // bit 0 left, bit 1 right, bit 2 middle
    struct Range {
        int16_t minX, maxX, minY, maxY;
    };
    Range range() const;
    int16_t x() const; // as reported by 0003h
    int16_t y() const;
    uint16_t buttons() const;
    bool present() const;

    struct Sensitivity {
        uint16_t horizontal, vertical, threshold;
    };
    Sensitivity sensitivity() const;
    // The user event handler (000Ch): its event mask and far address (0:0 when none is set).
    uint16_t eventMask() const { return eventMask_; }
    uint16_t handlerSegment() const { return handlerSegment_; }
    uint16_t handlerOffset() const { return handlerOffset_; }
    // Driver units moved per mickey at sensitivity s (0..100): 0 for 0, (s-1)^2/3600 + 1/3 else.
    static float SpeedCoefficient(uint16_t sensitivity);

  private:
    struct Axis {
        float position = 0; // driver units, within [minimum, maximum]
        int16_t minimum = 0, maximum = 0;
        uint16_t granularityMask = 0xFFFF;
        uint16_t mickeysPerEight = 8; // mickeys per 8 pixels (000Fh)
        uint16_t sensitivity = DEFAULT_SENSITIVITY;
        int16_t mickeys = 0; // running counter, passed in SI/DI
        float mickeyFraction = 0;
        int16_t mickeysRead = 0; // counter value at the last 000Bh
        int16_t reported() const;
        void clamp();
        void setRange(int16_t a, int16_t b);
        void addMickeys(float amount);
    };
    struct ButtonRecord {
        uint16_t presses = 0, releases = 0;
        int16_t pressX = 0, pressY = 0, releaseX = 0, releaseY = 0;
    };

    void reset();
    void applyModeRanges();
    void deliver(uint16_t events);

    const Profile& profile_;
    [[maybe_unused]] Statistics& statistics_; // requests are counted by the machine's dispatcher
    NativeRoutines& natives_;

    Axis x_, y_;
    uint16_t buttons_ = 0;
    ButtonRecord buttonRecords_[BUTTON_COUNT];
    uint16_t threshold_ = DEFAULT_SENSITIVITY;
    int16_t cursorCounter_ = -1; // 0 = shown; the driver draws nothing, it only counts

    // The mode that a reset takes its ranges from.
    bool vesaMode_ = false;
    uint8_t biosMode_ = 0x03;
    uint16_t vesaWidth_ = 0, vesaHeight_ = 0;

    uint16_t eventMask_ = 0;
    uint16_t handlerSegment_ = 0, handlerOffset_ = 0;
    bool inHandler_ = false;
};

} // namespace machine
