// The VGA/VBE adapter: video memory behind the A000h window, the colour text buffer at B800h,
// the video BIOS ROM at C000h with its fonts, the DAC palette and interrupt 10h.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "machine/bus.h"
#include "machine/fonts.h"
#include "machine/machine.h"
#include "machine/palette.h"

namespace machine {

class MouseDriver;

class VideoAdapter {
  public:
    static constexpr uint16_t WINDOW_SEGMENT = 0xA000;
    static constexpr uint16_t TEXT_SEGMENT = 0xB800;
    static constexpr uint16_t ROM_SEGMENT = 0xC000;
    static constexpr uint32_t TEXT_BYTES = 0x8000;
    static constexpr uint32_t ROM_BYTES = 0xC000; // three pages, C0000h..CBFFFh
    // Where the fonts sit in the video ROM (offsets in segment C000h).
    static constexpr uint16_t FONT8_OFFSET = 0x1000;
    static constexpr uint16_t FONT14_OFFSET = 0x1800;
    static constexpr uint16_t FONT16_OFFSET = 0x2600;
    static constexpr uint16_t ALTERNATES_OFFSET = 0x3600; // empty 9-dot alternate lists
    static constexpr uint16_t MODE_LIST_OFFSET = 0x0200;
    static constexpr uint16_t OEM_STRING_OFFSET = 0x0100;
    static constexpr uint16_t WINDOW_FUNCTION_OFFSET = 0x0180;
    static constexpr uint32_t WINDOW_FIRST_PAGE = 0xA0000 / Bus::PAGE_SIZE;
    static constexpr uint32_t WINDOW_PAGES = 0x10000 / Bus::PAGE_SIZE;

    VideoAdapter(const Profile& profile, Statistics& statistics, Bus& bus, MouseDriver& mouse,
                 const RomFonts& fonts);
    VideoAdapter(const VideoAdapter&) = delete;
    VideoAdapter& operator=(const VideoAdapter&) = delete;

    // Interrupt 10h.
    void interrupt(Registers& registers);
    // AX=4F05h as interrupt() answers and counts it, without the dispatch: BX and DX of the
    // request in, the answer's AX out; DX takes the window position on a read (BH = 1).
    // Inline: the bank switches of every pixel loop come here.
    uint16_t windowRequest(uint16_t bx, uint16_t& dx);
    // Port 3DAh: bit 3 (vertical retrace) and bit 0 toggle on every read.
    uint8_t readInputStatus();

    // Host side.  Text: character/attribute pairs in textBuffer().  Indexed8 and Direct*: packed
    // pixels in memory() from displayStart (always inside memory(); a frame may run past its end,
    // which hosts clip).  Planar4: only what was written through the window, one bit per pixel,
    // bit 7 leftmost (the adapter has no plane logic).
    ScreenLayout layout() const;
    std::span<const uint8_t> memory() const { return {vram_.data(), videoBytes_}; }
    std::span<const uint8_t> textBuffer() const { return text_; }
    const Palette& palette() const { return palette_; }
    // In 16-colour modes colour c shows DAC entry attributes()[c].
    const std::array<uint8_t, 16>& attributes() const;
    std::span<const uint8_t> font(int height) const { return fonts_.byHeight(height); }
    uint64_t modeSetCount() const { return modeSets_; }

    // State, for tests and the platform.
    const std::vector<ModeSpec>& modes() const { return modes_; }
    const ModeSpec* findMode(uint16_t number) const;
    uint16_t currentMode() const { return currentMode_; } // as 4F03h reports it
    uint32_t windowPosition(int window) const { return windowPosition_[size_t(window & 1)]; }
    uint16_t textCursor() const; // row * 256 + column
    void setTextCursor(uint8_t row, uint8_t column);
    // Writes one character as BIOS teletype output does (CR, LF, BS, BEL; scrolls at the bottom).
    // It always lands in the text buffer, in graphics modes too, so that a message printed
    // before the program ends can be shown on the text screen.
    void teletype(uint8_t character);
    // Sets a standard mode (00h..03h text, 12h, 13h); false for others.
    bool setStandardMode(uint8_t mode, bool clear);

  private:
    void vbe(Registers& r);
    void controllerInfo(Registers& r);
    void modeInfo(Registers& r);
    bool setVesaMode(uint16_t request);
    uint16_t windowControl(uint16_t bx, uint16_t& dx);
    void displayStart(Registers& r);
    void fontInformation(Registers& r);
    void paletteRequest(Registers& r);
    void mapWindows() {
        bus_.mapSplitRun(WINDOW_FIRST_PAGE, WINDOW_PAGES, vram_.data() + windowPosition_[0],
                         vram_.data() + windowPosition_[1]);
    }
    void writeModeInfo(const ModeSpec& mode, std::array<uint8_t, 256>& block) const;
    uint32_t frameBytes(const ModeSpec& mode) const;
    uint16_t bytesPerLine(const ModeSpec& mode) const;
    void loadDefaultPalette();
    void loadEgaPalette();
    void setBdaForText(uint8_t mode, uint8_t columns);
    void setBdaForGraphics(uint8_t mode, uint16_t columns, uint8_t rows, uint8_t charHeight);
    void scrollUp();
    uint32_t textColumns() const;

    const Profile& profile_;
    Statistics& statistics_;
    Bus& bus_;
    MouseDriver& mouse_;
    const RomFonts& fonts_;
    std::vector<ModeSpec> modes_;
    uint32_t videoBytes_;
    uint32_t granularityBytes_; // WinGranularity in bytes (a profile's 0 taken as 1 KB)
    std::vector<uint8_t> vram_; // videoBytes_ plus one window of slack
    std::vector<uint8_t> text_; // B8000h..BFFFFh
    std::vector<uint8_t> rom_;  // C0000h..CBFFFh
    Palette palette_{};
    uint16_t currentMode_ = 3;           // 4F03h value
    const ModeSpec* vesaMode_ = nullptr; // null in a standard mode
    uint8_t standardMode_ = 3;
    std::array<uint32_t, 2> windowPosition_{}; // bytes; window A reads, window B writes
    uint32_t displayStart_ = 0;
    uint16_t displayX_ = 0, displayY_ = 0;
    uint8_t inputStatus_ = 0;
    uint64_t modeSets_ = 0;
};

inline uint16_t VideoAdapter::windowRequest(uint16_t bx, uint16_t& dx) {
    ++statistics_.int10[0x4F];
    ++statistics_.vbe[0x05];
    if (!profile_.vbe) return 0x4F05;
    return windowControl(bx, dx);
}

inline uint16_t VideoAdapter::windowControl(uint16_t bx, uint16_t& dx) {
    const uint8_t function = uint8_t(bx >> 8), window = uint8_t(bx);
    if (function > 1 || window > 1) return 0x014F;
    if (function == 1) {
        dx = uint16_t(windowPosition_[window] / granularityBytes_);
        return 0x004F;
    }
    const uint64_t position = uint64_t(dx) * granularityBytes_;
    if (position >= videoBytes_) return 0x014F;
    if (windowPosition_[window] != position) {
        windowPosition_[window] = uint32_t(position);
        // Moving both windows to one place is one move: the second request of the pair, which
        // brings its window to where the other already is, is not counted.
        if (windowPosition_[window] != windowPosition_[window ^ 1]) ++statistics_.bankSwitches;
        mapWindows();
    }
    return 0x004F;
}

} // namespace machine
