/*
 * Emulates a video BIOS and its banked adapter. The constructor builds the mode list and ROM image
 * and maps the text, ROM and window pages; interrupt() then dispatches guest calls by AH and
 * passes 4Fh on to vbe(). setStandardMode() and setVesaMode() both reset the windows and display
 * start, load palette entries, rewrite the BIOS data area and tell the mouse driver last. While
 * vesaMode_ is set it decides the mode, and standardMode_ holds a stale value. The text cursor and
 * font vectors live in guest memory, so a guest can change them between calls.
 */
#include "machine/video_adapter.h"

#include <algorithm>
#include <cstring>

#include "machine/mouse_driver.h"
#include "pc/driver_blocks.h"

namespace machine {

namespace {

constexpr uint32_t TEXT_FIRST_PAGE = 0xB8000 / Bus::PAGE_SIZE;
constexpr uint32_t ROM_FIRST_PAGE = 0xC0000 / Bus::PAGE_SIZE;
constexpr uint32_t WINDOW_BYTES = 0x10000;
constexpr uint16_t BDA = 0x0040;
constexpr char OEM_STRING[] = "dosdesk emulated SVGA";
constexpr char VENDOR_STRING[] = "dosdesk";
constexpr char PRODUCT_STRING[] = "Banked VBE adapter";
constexpr char REVISION_STRING[] = "1.0";

struct Resolution {
    uint16_t width, height;
};
constexpr Resolution PRESETS[] = {
    {320, 200},  {320, 240},   {320, 400},   {320, 480},   {400, 300},   {512, 384},   {640, 350},
    {640, 400},  {640, 480},   {720, 480},   {720, 576},   {800, 600},   {1024, 768},  {1152, 864},
    {1280, 960}, {1280, 1024}, {1600, 1200}, {1920, 1080}, {1920, 1200}, {1920, 1440}, {2048, 1536}};
constexpr uint8_t DEPTHS[] = {8, 15, 16, 24, 32};

// Modes with fixed numbers; DefaultModeTable() numbers the other preset and depth pairs itself.
struct StandardNumber {
    uint16_t number, width, height;
    uint8_t bits;
};
constexpr StandardNumber STANDARD_NUMBERS[] = {
    {0x100, 640, 400, 8},   {0x101, 640, 480, 8},    {0x103, 800, 600, 8},    {0x105, 1024, 768, 8},
    {0x107, 1280, 1024, 8}, {0x10D, 320, 200, 15},   {0x10E, 320, 200, 16},   {0x10F, 320, 200, 24},
    {0x110, 640, 480, 15},  {0x111, 640, 480, 16},   {0x112, 640, 480, 24},   {0x113, 800, 600, 15},
    {0x114, 800, 600, 16},  {0x115, 800, 600, 24},   {0x116, 1024, 768, 15},  {0x117, 1024, 768, 16},
    {0x118, 1024, 768, 24}, {0x119, 1280, 1024, 15}, {0x11A, 1280, 1024, 16}, {0x11B, 1280, 1024, 24}};

// Rounds up to whole bytes, so 15 bits take (15 + 7) / 8 = 2. Planar modes do not use it: their
// pitch is the width divided by 8.
uint8_t bytesPerPixel(uint8_t bits) {
    return uint8_t((bits + 7) / 8);
}

// A depth without a case of its own, 32 included, becomes Direct32.
ScreenKind kindOf(uint8_t bits) {
    switch (bits) {
    case 4: return ScreenKind::Planar4;
    case 8: return ScreenKind::Indexed8;
    case 15: return ScreenKind::Direct15;
    case 16: return ScreenKind::Direct16;
    case 24: return ScreenKind::Direct24;
    default: return ScreenKind::Direct32;
    }
}

// Stores the low byte first whatever the host's byte order, as x86 guest code expects.
void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, uint16_t(v));
    put16(p + 2, uint16_t(v >> 16));
}

} // namespace

// Takes the fixed numbers, then numbers the remaining preset and depth pairs from 140h upward.
// 320x200 at 8 bits has no fixed number and gets 140h; 15, 16 and 24 bits have one, so 32 bits
// gets 141h. Reordering PRESETS or DEPTHS would therefore renumber modes.
std::vector<ModeSpec> DefaultModeTable() {
    std::vector<ModeSpec> modes;
    modes.push_back({0x102, 800, 600, 4, 3, 0});
    modes.push_back({0x104, 1024, 768, 4, 3, 0});
    modes.push_back({0x106, 1280, 1024, 4, 3, 0});
    // Memory model 4 is packed pixel and 6 is direct colour; the planar modes above use 3.
    for (const auto& s : STANDARD_NUMBERS)
        modes.push_back({s.number, s.width, s.height, s.bits, uint8_t(s.bits == 8 ? 4 : 6), 0});
    uint16_t next = 0x140;
    for (const auto& r : PRESETS) {
        for (uint8_t bits : DEPTHS) {
            bool standard =
                std::any_of(std::begin(STANDARD_NUMBERS), std::end(STANDARD_NUMBERS), [&](auto& s) {
                    return s.width == r.width && s.height == r.height && s.bits == bits;
                });
            if (!standard) modes.push_back({next++, r.width, r.height, bits, uint8_t(bits == 8 ? 4 : 6), 0});
        }
    }
    std::sort(modes.begin(), modes.end(), [](auto& a, auto& b) { return a.number < b.number; });
    return modes;
}

// The arguments are kept by reference and must outlive the adapter, and the mouse driver is
// already called from here through setStandardMode(). The extra 64 KB of vram_ lets a window that
// starts just below videoBytes_ still map a full 64 KB inside the vector.
VideoAdapter::VideoAdapter(const Profile& profile, Statistics& statistics, Bus& bus, MouseDriver& mouse,
                           const RomFonts& fonts)
    : profile_(profile), statistics_(statistics), bus_(bus), mouse_(mouse), fonts_(fonts),
      videoBytes_(std::max<uint32_t>(profile.videoMemoryBytes, 256u << 10)),
      granularityBytes_(uint32_t(std::max<uint16_t>(profile.windowGranularityKB, 1)) << 10),
      vram_(size_t(videoBytes_) + WINDOW_BYTES, 0), text_(TEXT_BYTES, 0), rom_(ROM_BYTES, 0xCB) {
    // Only modes whose frame fits are offered; ModeSpec numbers are kept as 14-bit values.
    for (const auto& mode : profile.modes.empty() ? DefaultModeTable() : profile.modes) {
        // setVesaMode() hands numbers below 100h to setStandardMode(), so such an entry could
        // never be set.
        if (mode.number < 0x100 || mode.width == 0 || mode.height == 0) continue;
        if (frameBytes(mode) > videoBytes_) continue;
        // Of entries that share a number the first one wins.
        if (findMode(mode.number)) continue;
        modes_.push_back(mode);
    }
    size_t maxModes = (OEM_STRING_OFFSET + 0x1000 - MODE_LIST_OFFSET) / 2 - 1;
    if (modes_.size() > maxModes) modes_.resize(maxModes);

    // The ROM: signature, strings, mode list, window function (a RETF) and the fonts.
    rom_[0] = 0x55;
    rom_[1] = 0xAA;
    // The size is in 512-byte units: C000h / 200h = 60h.
    rom_[2] = uint8_t(ROM_BYTES / 512);
    // This also clears the RETF fill below the fonts, so the window function's RETF has to be
    // written after it.
    std::fill(rom_.begin() + 3, rom_.begin() + FONT8_OFFSET, 0);
    std::memcpy(&rom_[OEM_STRING_OFFSET], OEM_STRING, sizeof OEM_STRING);
    rom_[WINDOW_FUNCTION_OFFSET] = 0xCB;
    uint8_t* list = &rom_[MODE_LIST_OFFSET];
    for (const auto& mode : modes_) {
        put16(list, mode.number);
        list += 2;
    }
    put16(list, 0xFFFF);
    std::copy(fonts.font8.begin(), fonts.font8.end(), rom_.begin() + FONT8_OFFSET);
    std::copy(fonts.font14.begin(), fonts.font14.end(), rom_.begin() + FONT14_OFFSET);
    std::copy(fonts.font16.begin(), fonts.font16.end(), rom_.begin() + FONT16_OFFSET);
    std::fill_n(rom_.begin() + ALTERNATES_OFFSET, 16, 0);

    // The bus is given addresses inside text_ and rom_, so neither vector may be resized from here
    // on.
    for (uint32_t i = 0; i < TEXT_BYTES / Bus::PAGE_SIZE; ++i)
        bus_.mapRam(TEXT_FIRST_PAGE + i, text_.data() + i * Bus::PAGE_SIZE);
    for (uint32_t i = 0; i < ROM_BYTES / Bus::PAGE_SIZE; ++i)
        bus_.mapRom(ROM_FIRST_PAGE + i, rom_.data() + i * Bus::PAGE_SIZE);
    mapWindows();

    // Int 1Fh: the upper half of the 8x8 font.
    bus_.write16(0, 0x1F * 4, FONT8_OFFSET + 0x400);
    bus_.write16(0, 0x1F * 4 + 2, ROM_SEGMENT);
    // Power-up state: 80x25 text, DAC black.
    setStandardMode(3, true);
    // The power-up mode does not count as a mode set.
    modeSets_ = 0;
}

const std::array<uint8_t, 16>& VideoAdapter::attributes() const {
    return EgaAttributes();
}

const ModeSpec* VideoAdapter::findMode(uint16_t number) const {
    for (const auto& mode : modes_)
        if (mode.number == number) return &mode;
    return nullptr;
}

// A pitch given by the mode entry wins over the computed one. For 4-bit modes the result is per
// plane: 800 pixels take 100 bytes.
uint16_t VideoAdapter::bytesPerLine(const ModeSpec& mode) const {
    if (mode.bytesPerLine) return mode.bytesPerLine;
    if (mode.bitsPerPixel == 4) return uint16_t((mode.width + 7) / 8);
    return uint16_t(mode.width * bytesPerPixel(mode.bitsPerPixel));
}

// Covers all four planes of a 4-bit mode: 800x600 gives 100 * 600 * 4 = 240000 bytes, which fits
// the 256 KB minimum.
uint32_t VideoAdapter::frameBytes(const ModeSpec& mode) const {
    uint32_t bytes = uint32_t(bytesPerLine(mode)) * mode.height;
    return mode.bitsPerPixel == 4 ? bytes * 4 : bytes;
}

// No clock is involved: reads alternate between 09h and 00h, so a guest loop waiting for either
// state of the retrace bit ends within two reads.
uint8_t VideoAdapter::readInputStatus() {
    inputStatus_ ^= 0x09;
    return inputStatus_;
}

ScreenLayout VideoAdapter::layout() const {
    ScreenLayout l;
    l.mode = currentMode_;
    l.displayStart = displayStart_;
    if (vesaMode_) {
        l.kind = kindOf(vesaMode_->bitsPerPixel);
        l.width = vesaMode_->width;
        l.height = vesaMode_->height;
        l.bytesPerLine = bytesPerLine(*vesaMode_);
        return l;
    }
    switch (standardMode_) {
    case 0x12:
        l.kind = ScreenKind::Planar4;
        l.width = 640;
        l.height = 480;
        l.bytesPerLine = 80;
        break;
    case 0x13:
        l.kind = ScreenKind::Indexed8;
        l.width = 320;
        l.height = 200;
        l.bytesPerLine = 320;
        break;
    default:
        l.kind = ScreenKind::Text;
        // Modes 0 and 1 have 40 columns; at two bytes a cell their pitch is 80.
        l.width = standardMode_ <= 1 ? 40 : 80;
        l.height = 25;
        l.bytesPerLine = l.width * 2;
        break;
    }
    return l;
}

// --- interrupt 10h ---------------------------------------------------------------------------

void VideoAdapter::interrupt(Registers& r) {
    uint8_t ah = uint8_t(r.ax >> 8), al = uint8_t(r.ax);
    // Counted by AH even when no case handles the call; unhandled functions leave the registers as
    // they were.
    ++statistics_.int10[ah];
    switch (ah) {
    // Bit 7 of AL asks to keep video memory. An unsupported mode changes nothing, and the caller
    // is not told.
    case 0x00: setStandardMode(al & 0x7F, !(al & 0x80)); break;
    case 0x02: setTextCursor(uint8_t(r.dx >> 8), uint8_t(r.dx)); break;
    case 0x03:
        r.dx = textCursor();
        r.cx = 0x0607;
        break;
    case 0x0E: teletype(al); break;
    case 0x0F:
        // Columns go to AH and the mode to AL, both read from the BIOS data area, so a guest's own
        // changes there show up.
        r.ax = uint16_t(bus_.read8(BDA, 0x4A) << 8 | bus_.read8(BDA, 0x49));
        r.bx &= 0x00FF;
        break;
    case 0x10: paletteRequest(r); break;
    case 0x11:
        if (al == 0x30) fontInformation(r);
        break;
    case 0x4F:
        ++statistics_.vbe[al];
        // With VBE off, AX comes back unchanged, and a caller that finds no 4Fh in AL knows the
        // function is missing.
        if (profile_.vbe) vbe(r);
        break;
    default: break;
    }
}

void VideoAdapter::paletteRequest(Registers& r) {
    uint8_t al = uint8_t(r.ax);
    switch (al) {
    case 0x10: // set one DAC register: BX index, DH red, CH green, CL blue
        palette_[r.bx & 0xFF] = {uint8_t((r.dx >> 8) & 0x3F), uint8_t((r.cx >> 8) & 0x3F),
                                 uint8_t(r.cx & 0x3F)};
        break;
    case 0x12: { // set a block: BX first, CX count, ES:DX table of R, G, B
        // The count is cut at the end of the DAC: first entry 250 with CX = 10 sets 6 entries.
        // Table offsets wrap inside ES, as 16-bit addressing does.
        uint32_t first = r.bx & 0xFF, count = std::min<uint32_t>(r.cx, 256 - first);
        for (uint32_t i = 0; i < count; ++i)
            for (uint32_t c = 0; c < 3; ++c)
                palette_[first + i][c] = bus_.read8(r.es, uint16_t(r.dx + i * 3 + c)) & 0x3F;
        break;
    }
    case 0x15: { // read one
        const auto& e = palette_[r.bx & 0xFF];
        r.dx = uint16_t((r.dx & 0x00FF) | e[0] << 8);
        r.cx = uint16_t(e[1] << 8 | e[2]);
        break;
    }
    case 0x17: { // read a block
        uint32_t first = r.bx & 0xFF, count = std::min<uint32_t>(r.cx, 256 - first);
        for (uint32_t i = 0; i < count; ++i)
            for (uint32_t c = 0; c < 3; ++c)
                bus_.write8(r.es, uint16_t(r.dx + i * 3 + c), palette_[first + i][c]);
        break;
    }
    default: break;
    }
}

// BH picks the font. 00h and 01h return vectors 1Fh and 43h as they stand in guest memory, so a
// font the guest installed is reported; the others point into the ROM. An unknown BH returns
// before any register changes.
void VideoAdapter::fontInformation(Registers& r) {
    uint16_t segment = ROM_SEGMENT, offset = 0;
    switch (r.bx >> 8) {
    case 0x00:
        offset = bus_.read16(0, 0x1F * 4);
        segment = bus_.read16(0, 0x1F * 4 + 2);
        break;
    case 0x01:
        offset = bus_.read16(0, 0x43 * 4);
        segment = bus_.read16(0, 0x43 * 4 + 2);
        break;
    case 0x02: offset = FONT14_OFFSET; break;
    case 0x03: offset = FONT8_OFFSET; break;
    // The upper half begins 128 characters * 8 bytes = 400h into the font.
    case 0x04: offset = FONT8_OFFSET + 0x400; break;
    case 0x06: offset = FONT16_OFFSET; break;
    case 0x05:
    case 0x07: offset = ALTERNATES_OFFSET; break;
    default: return;
    }
    r.es = segment;
    r.bp = offset;
    // CX and DL describe the current screen (character height, rows less one), not the font asked
    // for.
    r.cx = bus_.read16(BDA, 0x85);
    r.dx = uint16_t((r.dx & 0xFF00) | bus_.read8(BDA, 0x84));
}

// --- standard modes ----------------------------------------------------------------------------

void VideoAdapter::setBdaForText(uint8_t mode, uint8_t columns) {
    bus_.write8(BDA, 0x49, mode);
    bus_.write16(BDA, 0x4A, columns);
    // Page sizes are rounded up: 40 * 25 * 2 = 2000 bytes becomes 800h, and 80 * 25 * 2 = 4000
    // becomes 1000h.
    bus_.write16(BDA, 0x4C, columns == 40 ? 0x0800 : 0x1000);
    bus_.write16(BDA, 0x4E, 0);
    for (uint16_t page = 0; page < 8; ++page) bus_.write16(BDA, uint16_t(0x50 + page * 2), 0);
    bus_.write16(BDA, 0x60, 0x0607);
    bus_.write8(BDA, 0x62, 0);
    bus_.write16(BDA, 0x63, 0x3D4);
    bus_.write8(BDA, 0x84, 24);
    bus_.write16(BDA, 0x85, 16);
}

// rows must be at least 1, because the byte at 84h holds the count less one. Heights other than 16
// and 14 select the 8x8 font for vector 43h. Page size and cursor shape are not written, so they
// keep their earlier values.
void VideoAdapter::setBdaForGraphics(uint8_t mode, uint16_t columns, uint8_t rows, uint8_t charHeight) {
    bus_.write8(BDA, 0x49, mode);
    bus_.write16(BDA, 0x4A, columns);
    bus_.write16(BDA, 0x4E, 0);
    for (uint16_t page = 0; page < 8; ++page) bus_.write16(BDA, uint16_t(0x50 + page * 2), 0);
    bus_.write8(BDA, 0x62, 0);
    bus_.write8(BDA, 0x84, uint8_t(rows - 1));
    bus_.write16(BDA, 0x85, charHeight);
    uint16_t font = charHeight == 16 ? FONT16_OFFSET : charHeight == 14 ? FONT14_OFFSET : FONT8_OFFSET;
    bus_.write16(0, 0x43 * 4, font);
    bus_.write16(0, 0x43 * 4 + 2, ROM_SEGMENT);
}

// Stops before entry 248, so the last eight DAC entries stay as they were.
void VideoAdapter::loadDefaultPalette() {
    const Palette& p = DefaultPalette();
    std::copy(p.begin(), p.begin() + 248, palette_.begin());
}

// Replaces entries 0..63 only; the rest of the DAC keeps its colours.
void VideoAdapter::loadEgaPalette() {
    for (uint8_t i = 0; i < 64; ++i) palette_[i] = EgaColour(i);
}

// The mode is checked before any state changes, so false means the old mode is intact. The
// keep-memory bit must already be split off into clear.
bool VideoAdapter::setStandardMode(uint8_t mode, bool clear) {
    bool text = mode <= 3;
    if (!text && mode != 0x12 && mode != 0x13) return false;
    vesaMode_ = nullptr;
    standardMode_ = mode;
    currentMode_ = mode;
    windowPosition_ = {0, 0};
    displayStart_ = 0;
    displayX_ = displayY_ = 0;
    mapWindows();
    uint8_t flags = bus_.read8(BDA, 0x87);
    // Bit 7 of this byte records that memory was not cleared; the other bits are preserved.
    bus_.write8(BDA, 0x87, uint8_t(clear ? flags & 0x7F : flags | 0x80));
    if (text) {
        // A text mode clears only text_ and a graphics mode only vram_, so text survives a switch
        // to graphics.
        if (clear)
            for (uint32_t i = 0; i < TEXT_BYTES; i += 2) {
                text_[i] = 0x20;
                text_[i + 1] = 0x07;
            }
        setBdaForText(mode, mode <= 1 ? 40 : 80);
        bus_.write16(0, 0x43 * 4, FONT8_OFFSET);
        bus_.write16(0, 0x43 * 4 + 2, ROM_SEGMENT);
        loadEgaPalette();
    } else {
        if (clear) {
            std::memset(vram_.data(), 0, vram_.size());
            // The memset bypasses the bus, so its watch has to be invalidated by hand.
            bus_.watch().invalidate();
        }
        if (mode == 0x12) {
            setBdaForGraphics(mode, 80, 30, 16);
            loadEgaPalette();
        } else {
            setBdaForGraphics(mode, 40, 25, 8);
            loadDefaultPalette();
        }
    }
    ++modeSets_;
    mouse_.standardModeSet(mode);
    return true;
}

uint16_t VideoAdapter::textCursor() const {
    return bus_.read16(BDA, 0x50);
}

void VideoAdapter::setTextCursor(uint8_t row, uint8_t column) {
    bus_.write16(BDA, 0x50, uint16_t(row << 8 | column));
}

// Graphics modes answer 80, so teletype() lays out 80-column rows whatever is on screen.
uint32_t VideoAdapter::textColumns() const {
    return !vesaMode_ && standardMode_ <= 1 ? 40 : 80;
}

void VideoAdapter::scrollUp() {
    uint32_t columns = textColumns();
    uint32_t rowBytes = columns * 2;
    // The two ranges overlap, hence memmove; with 80 columns it moves 24 * 160 = 3840 bytes.
    std::memmove(text_.data(), text_.data() + rowBytes, rowBytes * 24);
    for (uint32_t i = 0; i < columns; ++i) {
        text_[rowBytes * 24 + i * 2] = 0x20;
        text_[rowBytes * 24 + i * 2 + 1] = 0x07;
    }
}

void VideoAdapter::teletype(uint8_t character) {
    uint16_t cursor = textCursor();
    uint32_t row = cursor >> 8, column = cursor & 0xFF;
    uint32_t columns = textColumns();
    // The guest can store any cursor in the BIOS data area; clamping keeps the write below inside
    // the 25 rows.
    row = std::min<uint32_t>(row, 24);
    column = std::min(column, columns - 1);
    switch (character) {
    case '\r': column = 0; break;
    case '\n': ++row; break;
    case '\b':
        if (column > 0) --column;
        break;
    case 0x07: break;
    default:
        // The attribute byte is left alone, so the character takes the colours already in the
        // cell.
        text_[(row * columns + column) * 2] = character;
        if (++column >= columns) {
            column = 0;
            ++row;
        }
        break;
    }
    // row is at most 25 here, so one scroll is enough. A character put in the last column of row
    // 24 wraps and scrolls at once.
    if (row > 24) {
        scrollUp();
        row = 24;
    }
    setTextCursor(uint8_t(row), uint8_t(column));
}

// --- VBE -------------------------------------------------------------------------------------

void VideoAdapter::vbe(Registers& r) {
    // Answers in AX: 004Fh is success, 014Fh failure and 034Fh a call not valid in the current
    // mode; a low byte other than 4Fh means the function is unsupported.
    switch (uint8_t(r.ax)) {
    case 0x00: controllerInfo(r); break;
    case 0x01: modeInfo(r); break;
    case 0x02: r.ax = setVesaMode(r.bx) ? 0x004F : 0x014F; break;
    case 0x03:
        r.bx = currentMode_;
        r.ax = 0x004F;
        break;
    case 0x05: r.ax = windowControl(r.bx, r.dx); break;
    case 0x07: displayStart(r); break;
    default: r.ax = 0x4F00; break; // not supported
    }
}

void VideoAdapter::controllerInfo(Registers& r) {
    char signature[4];
    for (uint16_t i = 0; i < 4; ++i) signature[i] = char(bus_.read8(r.es, uint16_t(r.di + i)));
    // The signature has to be read before the answer is written, since both use ES:DI. Without it
    // the caller gets only 256 bytes, because an older caller's buffer may be no longer than that.
    bool vbe2 = std::memcmp(signature, "VBE2", 4) == 0 || std::memcmp(signature, "2EBV", 4) == 0;
    std::array<uint8_t, 512> block{};
    namespace field = pc::vbe_info;
    std::memcpy(&block[field::SIGNATURE], "VESA", 4);
    put16(&block[field::VERSION], 0x0200);
    // A real-mode far pointer has its segment in the high word: C000:0100 is stored as C0000100h.
    put32(&block[field::OEM_STRING], uint32_t(ROM_SEGMENT) << 16 | OEM_STRING_OFFSET);
    put32(&block[field::CAPABILITIES], 0);
    put32(&block[field::MODE_LIST], uint32_t(ROM_SEGMENT) << 16 | MODE_LIST_OFFSET);
    // Counted in 64 KB units, so 4 MB gives 64.
    put16(&block[field::TOTAL_MEMORY], uint16_t(std::min<uint32_t>(videoBytes_ >> 16, 0xFFFF)));
    if (vbe2) {
        // VBE 2.0 callers get the strings inside their own buffer, from offset 100h.
        put16(&block[field::OEM_SOFTWARE_REV], 0x0200);
        uint16_t at = 0x100;
        // Copies a string with its terminating zero into block, but points the field at where that
        // byte will land in the guest's buffer. The first string takes 22 bytes, so the second
        // starts at 116h.
        auto place = [&](size_t field, const char* text, size_t size) {
            std::memcpy(&block[at], text, size);
            put32(&block[field], uint32_t(r.es) << 16 | uint16_t(r.di + at));
            at = uint16_t(at + size);
        };
        place(field::OEM_STRING, OEM_STRING, sizeof OEM_STRING);
        place(field::OEM_VENDOR_NAME, VENDOR_STRING, sizeof VENDOR_STRING);
        place(field::OEM_PRODUCT_NAME, PRODUCT_STRING, sizeof PRODUCT_STRING);
        place(field::OEM_PRODUCT_REV, REVISION_STRING, sizeof REVISION_STRING);
    }
    bus_.write(r.es, r.di, std::span<const uint8_t>(block.data(), vbe2 ? 512 : 256));
    r.ax = 0x004F;
}

void VideoAdapter::writeModeInfo(const ModeSpec& mode, std::array<uint8_t, 256>& b) const {
    namespace field = pc::mode_info;
    b.fill(0);
    uint32_t frame = frameBytes(mode);
    uint32_t page = mode.bitsPerPixel == 4 ? frame / 4 : frame;
    // Pages are counted in 64 KB steps, per plane for 4-bit modes. 640x480 at 8 bits needs 307200
    // bytes, rounded up to 327680, so 1 MB holds 3 pages and the field reports 2.
    page = (page + 0xFFFF) & ~0xFFFFu;
    uint32_t plane = mode.bitsPerPixel == 4 ? videoBytes_ / 4 : videoBytes_;
    uint32_t pages = page ? plane / page : 1;
    uint8_t charHeight = mode.height >= 400 ? 16 : mode.height == 350 ? 14 : 8;
    put16(&b[field::MODE_ATTRIBUTES], 0x1B); // supported, optional info, colour, graphics; banked only
    b[field::WIN_A_ATTRIBUTES] = 0x03;       // window A: exists, readable
    b[field::WIN_B_ATTRIBUTES] = 0x05;       // window B: exists, writable
    put16(&b[field::WIN_GRANULARITY], profile_.windowGranularityKB);
    put16(&b[field::WIN_SIZE], 64);
    put16(&b[field::WIN_A_SEGMENT], WINDOW_SEGMENT);
    put16(&b[field::WIN_B_SEGMENT], WINDOW_SEGMENT);
    put32(&b[field::WIN_FUNCTION], uint32_t(ROM_SEGMENT) << 16 | WINDOW_FUNCTION_OFFSET);
    put16(&b[field::BYTES_PER_SCAN_LINE], bytesPerLine(mode));
    put16(&b[field::X_RESOLUTION], mode.width);
    put16(&b[field::Y_RESOLUTION], mode.height);
    b[field::X_CHAR_SIZE] = 8;
    b[field::Y_CHAR_SIZE] = charHeight;
    b[field::NUMBER_OF_PLANES] = mode.bitsPerPixel == 4 ? 4 : 1;
    b[field::BITS_PER_PIXEL] = mode.bitsPerPixel;
    b[field::NUMBER_OF_BANKS] = 1;
    b[field::MEMORY_MODEL] = mode.memoryModel;
    b[field::BANK_SIZE] = 0;
    // The lower bound covers a mode whose rounded page no longer fits; the upper one keeps the
    // count less one within a byte.
    b[field::NUMBER_OF_IMAGE_PAGES] = uint8_t(std::clamp<uint32_t>(pages, 1, 256) - 1);
    b[field::RESERVED_PAGE] = 1;
    struct Masks {
        uint8_t r, rp, g, gp, b, bp, x, xp;
    };
    // Each pair is a field's size and lowest bit: at 16 bits red is 5 bits from bit 11, green 6
    // from bit 5 and blue 5 from bit 0.
    Masks m{};
    switch (mode.bitsPerPixel) {
    case 15: m = {5, 10, 5, 5, 5, 0, 1, 15}; break;
    case 16: m = {5, 11, 6, 5, 5, 0, 0, 0}; break;
    case 24: m = {8, 16, 8, 8, 8, 0, 0, 0}; break;
    case 32: m = {8, 16, 8, 8, 8, 0, 8, 24}; break;
    default: break;
    }
    // A mode entry may override the sizes, but the positions stay those of its depth.
    if (mode.redMaskSize) m.r = mode.redMaskSize;
    if (mode.greenMaskSize) m.g = mode.greenMaskSize;
    if (mode.blueMaskSize) m.b = mode.blueMaskSize;
    // Other memory models keep the zeros from the fill above.
    if (mode.memoryModel == 6) {
        b[field::RED_MASK_SIZE] = m.r;
        b[field::RED_FIELD_POSITION] = m.rp;
        b[field::GREEN_MASK_SIZE] = m.g;
        b[field::GREEN_FIELD_POSITION] = m.gp;
        b[field::BLUE_MASK_SIZE] = m.b;
        b[field::BLUE_FIELD_POSITION] = m.bp;
        b[field::RESERVED_MASK_SIZE] = m.x;
        b[field::RESERVED_FIELD_POSITION] = m.xp;
    }
}

void VideoAdapter::modeInfo(Registers& r) {
    // Dropping bits 14 and 15 lets a number that still carries its set-mode flags match.
    const ModeSpec* mode = findMode(r.cx & 0x3FFF);
    if (!mode) {
        r.ax = 0x014F; // the caller's buffer is left as it was
        return;
    }
    std::array<uint8_t, 256> block;
    writeModeInfo(*mode, block);
    bus_.write(r.es, r.di, block);
    r.ax = 0x004F;
}

// Every refusal of a VESA number comes before the first assignment, so a failed request leaves the
// current mode running.
bool VideoAdapter::setVesaMode(uint16_t request) {
    if (request < 0x100) return setStandardMode(request & 0x7F, !(request & 0x80));
    if (request & 0x4000) return false; // no linear frame buffer on this adapter
    bool clear = !(request & 0x8000);
    const ModeSpec* mode = findMode(request & 0x3FFF);
    if (!mode) return false;
    // Points into modes_, which is not changed after construction; adding to it or sorting it
    // later would break this pointer.
    vesaMode_ = mode;
    // Only the keep-memory flag is removed, so a request for 8101h is reported as 101h.
    currentMode_ = uint16_t(request & 0x7FFF);
    windowPosition_ = {0, 0};
    displayStart_ = 0;
    displayX_ = displayY_ = 0;
    // The reset positions reach the guest only through this remapping.
    mapWindows();
    if (clear) {
        std::memset(vram_.data(), 0, vram_.size());
        bus_.watch().invalidate();
    }
    if (mode->bitsPerPixel == 4)
        loadEgaPalette();
    else
        loadDefaultPalette();
    uint8_t flags = bus_.read8(BDA, 0x87);
    bus_.write8(BDA, 0x87, uint8_t(clear ? flags & 0x7F : flags | 0x80));
    uint8_t charHeight = mode->height >= 400 ? 16 : mode->height == 350 ? 14 : 8;
    // The mode byte holds eight bits: 101h - 98h = 69h. 640x480 gives 80 columns and 480 / 16 = 30
    // rows; the clamp keeps the stored rows less one from wrapping below zero.
    setBdaForGraphics(uint8_t(mode->number - 0x98), uint16_t(mode->width / 8),
                      uint8_t(std::clamp(mode->height / charHeight, 1, 255)), charHeight);
    ++modeSets_;
    mouse_.vesaModeSet(mode->width, mode->height);
    return true;
}

void VideoAdapter::displayStart(Registers& r) {
    uint8_t function = uint8_t(r.bx);
    // 80h is handled like 00h: the start changes at once, without waiting for a retrace.
    if (function != 0x00 && function != 0x80 && function != 0x01) {
        r.ax = 0x014F;
        return;
    }
    if (!vesaMode_ && standardMode_ > 3) {
        r.ax = 0x034F; // not in the VGA modes 12h and 13h
        return;
    }
    if (function == 0x01) {
        r.bx &= 0x00FF;
        r.cx = displayX_;
        r.dx = displayY_;
        r.ax = 0x004F;
        return;
    }
    ScreenLayout l = layout();
    // DX counts lines and CX pixels, or character cells in text modes. With 640 bytes a line, DX =
    // 480 and CX = 0 start at byte 307200.
    uint32_t start = uint32_t(r.dx) * uint32_t(l.bytesPerLine);
    if (!vesaMode_)
        start += uint32_t(r.cx) * 2;
    else if (vesaMode_->bitsPerPixel == 4)
        start += r.cx / 8u;
    else
        start += uint32_t(r.cx) * bytesPerPixel(vesaMode_->bitsPerPixel);
    // Checked before anything is stored, so a refused request keeps the old start and the position
    // that function 01h reports.
    if (start >= videoBytes_) {
        r.ax = 0x014F; // beyond video memory
        return;
    }
    displayX_ = r.cx;
    displayY_ = r.dx;
    displayStart_ = start;
    r.ax = 0x004F;
}

} // namespace machine
