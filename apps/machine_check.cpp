// Machine check: reports the video BIOS, the EMS driver and the mouse driver it finds, then draws
// colour bars, the whole palette and a line of text at 640x480x8 through the banked window, using
// nothing but platform requests.  It waits for a key and returns to text mode.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/program.h"
#include "platform/platform.h"

namespace {

using platform::RegisterRecord;

// What the picture looks like; tests/host checks the screenshot against these numbers.
constexpr uint16_t CHECK_MODE = 0x101;
constexpr int SCREEN_WIDTH = 640;
constexpr int BAR_TOP = 16, BAR_HEIGHT = 48, BAR_WIDTH = 40;                     // 16 bars of colours 0..15
constexpr int GRID_LEFT = 128, GRID_TOP = 96, CELL_WIDTH = 24, CELL_HEIGHT = 16; // 16 x 16 cells
constexpr int TEXT_LEFT = 8, TEXT_TOP = 400;
constexpr uint8_t TEXT_COLOUR = 15, TEXT_BACKGROUND = 1;
constexpr const char* TEXT_LINE = "Machine check: 640x480x8, banked window, ROM font 8x16";

// The digit count is a minimum width with leading zeros: Hex(0x4F, 4) gives "004Fh", and a larger
// value still prints in full.
std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*Xh", digits, value);
    return text;
}

void Print(const std::string& line) {
    platform::PrintLine(line);
}

// Reads a zero-terminated string of at most `limit` characters from far memory. Bytes outside
// printable ASCII become '?', so text supplied by the BIOS cannot put control codes into the
// report.
std::string ReadString(uint16_t segment, uint16_t offset, size_t limit = 80) {
    std::string text;
    for (size_t i = 0; i < limit; ++i) {
        char c = char(platform::PeekByte(segment, uint16_t(offset + i)));
        if (c == 0) break;
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

// The banked window as the mode info block describes it.
struct Window {
    uint16_t granularityBytes = 0; // 0 stands for 64 KB
    // In bytes, and the unit in which SetBank counts: bank n starts n * granularity bytes into
    // video memory.
    uint32_t granularity = 65536;
    uint16_t writeSegment = 0xA000;
    uint8_t writeWindow = 0; // 0 = A, 1 = B
    uint16_t bytesPerLine = SCREEN_WIDTH;
    // The bank SetBank selected last; -1 matches no real bank, so the next SetBank is sure to call
    // the BIOS.
    int32_t bank = -1;
};
// Filled in by SetCheckMode, which has to succeed before anything is drawn.
Window window;

// Selects the window position, skipping the BIOS call when it is already current. FillRow asks for
// it on every run, even for single pixels, so this saves most of the calls.
void SetBank(uint32_t bank) {
    if (int32_t(bank) == window.bank) return;
    RegisterRecord r;
    r.ax = 0x4F05;
    r.bx = window.writeWindow; // BH=00h set, BL = window
    r.dx = uint16_t(bank);
    platform::CallInterrupt(0x10, r, r);
    window.bank = int32_t(bank);
}

// A run of one colour on one row, split where it crosses from one window position to the next.
void FillRow(int x0, int x1, int y, uint8_t colour) {
    // Both ends are inclusive and nothing is clipped: an x past the line length would run on into
    // the next row. With 640 bytes per line and 64 KB granularity, row 102 covers bytes 65280 to
    // 65919, so the loop fills 256 bytes in bank 0 and then 384 at offset 0 of bank 1.
    uint32_t at = uint32_t(y) * window.bytesPerLine + uint32_t(x0);
    uint32_t end = uint32_t(y) * window.bytesPerLine + uint32_t(x1) + 1;
    while (at < end) {
        uint32_t bank = at / window.granularity, inside = at % window.granularity;
        uint32_t count = std::min(end - at, window.granularity - inside);
        SetBank(bank);
        platform::FillFar(window.writeSegment, uint16_t(inside), colour, count);
        at += count;
    }
}

void FillBox(int x0, int y0, int x1, int y1, uint8_t colour) {
    for (int y = y0; y <= y1; ++y) FillRow(x0, x1, y, colour);
}

void PutPixel(int x, int y, uint8_t colour) {
    FillRow(x, x, y, colour);
}

// Reports the VBE BIOS; false when there is none.
bool ReportVideoBios() {
    uint16_t buffer = platform::AllocateParagraphs(32); // 512 bytes: a VBE 2.0 block
    platform::FillFar(buffer, 0, 0, 512);
    // Writing "VBE2" beforehand asks a 2.0 BIOS for its extended block; on success the BIOS
    // replaces it with "VESA", which is tested below.
    platform::WriteFar(buffer, 0, "VBE2", 4);
    RegisterRecord r;
    r.ax = 0x4F00;
    r.es = buffer;
    r.di = 0;
    platform::CallInterrupt(0x10, r, r);
    char signature[5] = {};
    platform::ReadFar(buffer, 0, signature, 4);
    if (r.ax != 0x004F || std::string(signature) != "VESA") {
        Print("Video BIOS: no VESA BIOS extensions (4F00h returned AX=" + Hex(r.ax, 4) + ")");
        return false;
    }
    // The major version is in the high byte and the minor in the low one, so 0102h prints as 1.2.
    // Memory is counted in 64 KB units: 64 means 4096 KB.
    uint16_t version = platform::PeekWord(buffer, 4);
    uint16_t oemOffset = platform::PeekWord(buffer, 6), oemSegment = platform::PeekWord(buffer, 8);
    uint16_t listOffset = platform::PeekWord(buffer, 0x0E), listSegment = platform::PeekWord(buffer, 0x10);
    uint16_t memory = platform::PeekWord(buffer, 0x12);
    Print("Video BIOS: VBE " + std::to_string(version >> 8) + "." + std::to_string(version & 0xFF) + ", \"" +
          ReadString(oemSegment, oemOffset) + "\", " + std::to_string(uint32_t(memory) * 64) +
          " KB video memory");
    std::vector<uint16_t> modes;
    // The list ends with FFFFh; the limit of 512 entries stops the loop if that mark never comes.
    for (uint16_t i = 0; i < 512; ++i) {
        uint16_t mode = platform::PeekWord(listSegment, uint16_t(listOffset + i * 2));
        if (mode == 0xFFFF) break;
        modes.push_back(mode);
    }
    Print("Modes (" + std::to_string(modes.size()) + "):");
    std::string line;
    // 256 bytes, the size of a mode info block, reused for each mode in turn. A mode whose query
    // fails is still listed, by number alone.
    uint16_t info = platform::AllocateParagraphs(16);
    for (uint16_t mode : modes) {
        RegisterRecord m;
        m.ax = 0x4F01;
        m.cx = mode;
        m.es = info;
        m.di = 0;
        platform::CallInterrupt(0x10, m, m);
        std::string entry = Hex(mode, 3);
        if (m.ax == 0x004F)
            entry += " " + std::to_string(platform::PeekWord(info, 0x12)) + "x" +
                     std::to_string(platform::PeekWord(info, 0x14)) + "x" +
                     std::to_string(platform::PeekByte(info, 0x19));
        // Keeps report lines within 78 characters. An entry such as "101h 640x480x8" has 14, so
        // four of them make 63, and a fifth would need 79 and starts a new line.
        if (line.size() + entry.size() + 2 > 78) {
            Print(line);
            line.clear();
        }
        line += (line.empty() ? " " : "  ") + entry;
    }
    if (!line.empty()) Print(line);
    platform::FreeParagraphs(info);
    platform::FreeParagraphs(buffer);
    return true;
}

void ReportEms() {
    RegisterRecord r;
    // DOS function 35h returns the handler of interrupt 67h in ES:BX. An EMS driver has its device
    // name at offset 10 of that segment, and this is checked first because calling interrupt 67h
    // without a driver would jump to an arbitrary address.
    r.ax = 0x3567;
    platform::CallInterrupt(0x21, r, r);
    char name[9] = {};
    platform::ReadFar(r.es, 10, name, 8);
    if (std::string(name) != "EMMXXXX0") {
        Print("EMS driver: none (no EMMXXXX0 device)");
        return;
    }
    RegisterRecord s;
    s.ax = 0x4000;
    platform::CallInterrupt(0x67, s, s);
    RegisterRecord v;
    v.ax = 0x4600;
    platform::CallInterrupt(0x67, v, v);
    RegisterRecord f;
    f.ax = 0x4100;
    platform::CallInterrupt(0x67, f, f);
    RegisterRecord p;
    p.ax = 0x4200;
    platform::CallInterrupt(0x67, p, p);
    // AH holds the EMS status, where zero means success.
    if (s.ax >> 8 != 0) {
        Print("EMS driver: present but reports status " + Hex(s.ax >> 8, 2));
        return;
    }
    // The version is packed as two decimal digits in AL: 40h is 4.0. Pages are 16 KB each, so 100
    // free pages print as 1600 KB.
    unsigned major = (v.ax >> 4) & 15, minor = v.ax & 15;
    Print("EMS driver: LIM EMS " + std::to_string(major) + "." + std::to_string(minor) + ", page frame " +
          Hex(f.bx, 4) + ", " + std::to_string(p.dx) + " pages in all, " + std::to_string(p.bx) + " free (" +
          std::to_string(uint32_t(p.bx) * 16) + " KB)");
}

void ReportMouse() {
    RegisterRecord r;
    // Function 0 resets the driver and answers FFFFh in AX when one is present. A button count of
    // FFFFh in BX also means two buttons.
    r.ax = 0x0000;
    platform::CallInterrupt(0x33, r, r);
    if (r.ax == 0xFFFF)
        Print("Mouse driver: present, " + std::to_string(r.bx == 0xFFFF ? 2 : r.bx) + " buttons");
    else
        Print("Mouse driver: none");
}

// Mode 101h and its window; false when the mode cannot be set.
bool SetCheckMode() {
    // The mode is queried before it is set, so a refusal is reported without having left the
    // current screen mode.
    uint16_t info = platform::AllocateParagraphs(16);
    RegisterRecord m;
    m.ax = 0x4F01;
    m.cx = CHECK_MODE;
    m.es = info;
    m.di = 0;
    platform::CallInterrupt(0x10, m, m);
    if (m.ax != 0x004F) {
        Print("Mode " + Hex(CHECK_MODE, 3) + ": not offered (4F01h returned AX=" + Hex(m.ax, 4) + ")");
        platform::FreeParagraphs(info);
        return false;
    }
    uint8_t attributesA = platform::PeekByte(info, 0x02), attributesB = platform::PeekByte(info, 0x03);
    uint16_t granularityKB = platform::PeekWord(info, 0x04);
    // A granularity of zero is taken as 64 KB, which also keeps FillRow from dividing by zero.
    window.granularity = granularityKB ? uint32_t(granularityKB) * 1024 : 65536;
    window.bytesPerLine = platform::PeekWord(info, 0x10);
    // Draw through the window that is writable (A unless only B is).
    bool aWritable = (attributesA & 0x05) == 0x05;
    // Bit 0 says the window exists and bit 2 that it is writable. With A = 03h and B = 05h, B is
    // chosen; if neither qualifies, A is used.
    window.writeWindow = aWritable || (attributesB & 0x05) != 0x05 ? 0 : 1;
    window.writeSegment = platform::PeekWord(info, window.writeWindow ? 0x0A : 0x08);
    platform::FreeParagraphs(info);

    RegisterRecord r;
    r.ax = 0x4F02;
    r.bx = CHECK_MODE;
    platform::CallInterrupt(0x10, r, r);
    if (r.ax != 0x004F) {
        Print("Mode " + Hex(CHECK_MODE, 3) + ": 4F02h failed with AX=" + Hex(r.ax, 4));
        return false;
    }
    // The mode set may have moved the window, so the remembered bank is dropped.
    window.bank = -1;
    return true;
}

void DrawText(int left, int top, const std::string& text) {
    RegisterRecord r;
    r.ax = 0x1130;
    r.bx = 0x0600; // BH=06h: the 8x16 table
    platform::CallInterrupt(0x10, r, r);
    // The BIOS returns the font's address in ES:BP. Each glyph takes 16 bytes, one per row with
    // the leftmost pixel in bit 7, so 'M' (77) starts 1232 bytes in.
    const uint16_t fontSegment = r.es, fontOffset = r.bp;
    // The background reaches 4 pixels beyond the text on each side, so `left` and `top` must be at
    // least 4.
    FillBox(left - 4, top - 4, left + int(text.size()) * 8 + 3, top + 16 + 3, TEXT_BACKGROUND);
    for (size_t i = 0; i < text.size(); ++i) {
        uint16_t glyph = uint16_t(fontOffset + uint8_t(text[i]) * 16);
        for (int row = 0; row < 16; ++row) {
            uint8_t bits = platform::PeekByte(fontSegment, uint16_t(glyph + row));
            for (int column = 0; column < 8; ++column)
                if (bits & (0x80 >> column)) PutPixel(left + int(i) * 8 + column, top + row, TEXT_COLOUR);
        }
    }
}

void DrawPicture() {
    for (int c = 0; c < 16; ++c)
        FillBox(c * BAR_WIDTH, BAR_TOP, c * BAR_WIDTH + BAR_WIDTH - 1, BAR_TOP + BAR_HEIGHT - 1, uint8_t(c));
    for (int row = 0; row < 16; ++row)
        for (int column = 0; column < 16; ++column) {
            // Each cell shows the palette index row * 16 + column: row 2, column 3 is colour 35,
            // with its corner at x 200, y 128.
            int x = GRID_LEFT + column * CELL_WIDTH, y = GRID_TOP + row * CELL_HEIGHT;
            FillBox(x, y, x + CELL_WIDTH - 1, y + CELL_HEIGHT - 1, uint8_t(row * 16 + column));
        }
    DrawText(TEXT_LEFT, TEXT_TOP, TEXT_LINE);
}

void MachineCheck() {
    bool vbe = ReportVideoBios();
    ReportEms();
    ReportMouse();
    // Without VBE the mode is not even tried, though the EMS and mouse reports have been printed
    // by then.
    if (!vbe || !SetCheckMode()) platform::EndProgram(1);
    DrawPicture();
    platform::WaitForKey();
    RegisterRecord r;
    // Text mode has to be back before the closing line is printed.
    r.ax = 0x0003; // AH=00h AL=03h: 80x25 text
    platform::CallInterrupt(0x10, r, r);
    Print("Machine check done.");
}

} // namespace

int main(int argc, char** argv) {
    return host::RunProgram(argc, argv, "machine_check", MachineCheck, nullptr,
                            "Reports the VBE BIOS, EMS and mouse driver it finds, then draws colour bars, "
                            "the palette and ROM-font text; any key ends.");
}
