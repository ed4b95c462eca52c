/*
 * Builds the 640 x 480 palette picture the desktop ought to show, pixel by pixel from fixed rules,
 * and compares it with video memory or a screenshot. A list of windows, read from the live window
 * table or given as the startup layout, goes bottom first to ExpectedScene, which paints each one
 * over those before it. Text uses the machine's own 16-row font, so glyph shapes agree by
 * construction and only their place and colour are tested. Comparisons skip the area under the
 * mouse pointer and return an empty string when all else matches.
 */
#include "tests/desktop/desktop_rig.h"
#include "desktop/system_state.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "desktop/windows.h"
#include "gfx/state.h"
#include "host/screenshot.h"
#include "images/ems_screen.h"
#include "machine/video_adapter.h"
#include "video/mode_select.h"

namespace desktop_test {

namespace {

constexpr int BLACK = 0, BLUE = 1, LIGHT_GREY = 7, DARK_GREY = 8, WHITE = 15, DESKTOP = 130, ICON = 119;

// Legend of the look pictures.
int ArtColour(char c) {
    // The dots in the pictures take the default branch, so they are painted light grey rather than
    // left out.
    switch (c) {
    case 'W': return WHITE;
    case 'g': return DARK_GREY;
    case '#': return BLACK;
    default: return LIGHT_GREY;
    }
}

void DrawArt(Picture& picture, int x, int y, const std::vector<std::string>& rows) {
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            picture.set(x + int(c), y + int(r), ArtColour(rows[r][c]));
}

// The raised box (white top and left, dark grey bottom and right two pixels thick) and the flat
// pressed box (dark grey top and left the full 18 pixels).
const std::vector<std::string> RAISED_BOX = {
    "WWWWWWWWWWWWWWWWWg", "W...............gg", "W...............gg", "W...............gg",
    "W...............gg", "W...............gg", "W...............gg", "W...............gg",
    "W...............gg", "W...............gg", "W...............gg", "W...............gg",
    "W...............gg", "W...............gg", "W...............gg", "W...............gg",
    "Wggggggggggggggggg", "gggggggggggggggggg",
};
const std::vector<std::string> PRESSED_BOX = {
    "gggggggggggggggggg", "g.................", "g.................", "g.................",
    "g.................", "g.................", "g.................", "g.................",
    "g.................", "g.................", "g.................", "g.................",
    "g.................", "g.................", "g.................", "g.................",
    "g.................", "g.................",
};

// A black triangle of rows 7, 5, 3 and 1 centred on column 8 of the look; `wideRow` is the row
// of 7 and `step` the direction towards the single pixel.
void Triangle(Picture& picture, int x, int y, int wideRow, int step) {
    // Row i spans columns 5 + i to 11 - i. With wideRow 9 and step -1 the widths 7, 5, 3 and 1
    // fall on rows 9, 8, 7 and 6, an upward point.
    for (int i = 0; i < 4; ++i)
        for (int c = 5 + i; c <= 11 - i; ++c) picture.set(x + c, y + wideRow + i * step, BLACK);
}

// Draws 8 x 16 characters from a font of 16 bytes each, the top bit being the leftmost pixel. A
// negative background leaves the unset pixels as they are.
void Glyphs(Picture& picture, int x, int y, std::string_view text, int foreground, int background,
            std::span<const uint8_t> font) {
    for (size_t i = 0; i < text.size(); ++i) {
        // The cast keeps codes above 127 from becoming negative indexes where char is signed.
        const uint8_t code = uint8_t(text[i]);
        for (int row = 0; row < 16; ++row) {
            const uint8_t bits = font[size_t(code) * 16 + size_t(row)];
            for (int column = 0; column < 8; ++column) {
                const bool set = bits & (0x80 >> column);
                if (set)
                    picture.set(x + int(i) * 8 + column, y + row, foreground);
                else if (background >= 0)
                    picture.set(x + int(i) * 8 + column, y + row, background);
            }
        }
    }
}

// Rounds to the nearest integer, an exact half going to the even neighbour: 2.5 gives 2, 3.5 gives
// 4 and -2.5 gives -2.
int RoundHalfEven(double value) {
    double floor = std::floor(value);
    double fraction = value - floor;
    if (fraction > 0.5) return int(floor) + 1;
    if (fraction < 0.5) return int(floor);
    return (int64_t(floor) % 2 == 0) ? int(floor) : int(floor) + 1;
}

void Window(Picture& p, const ExpectedWindow& w, std::span<const uint8_t> font) {
    // The four edges are inclusive and bound the inside of the window; the frame lies in the four
    // pixels around them.
    const int L = w.left, R = w.right, T = w.top, B = w.bottom;
    // Frame rings from the outside in: black, dark grey, dark grey, black.
    const int rings[4] = {BLACK, DARK_GREY, DARK_GREY, BLACK};
    for (int d = 4; d >= 1; --d) {
        const int colour = rings[4 - d];
        for (int x = L - d; x <= R + d; ++x) {
            p.set(x, T - d, colour);
            p.set(x, B + d, colour);
        }
        for (int y = T - d; y <= B + d; ++y) {
            p.set(L - d, y, colour);
            p.set(R + d, y, colour);
        }
    }
    p.fill(L, T, R, B, LIGHT_GREY);
    // Notches 18 pixels from each corner; on the right only the outer grey line.
    for (int y : {T - 3, T - 2, B + 2, B + 3}) {
        p.set(L + 18, y, BLACK);
        p.set(R - 18, y, BLACK);
    }
    for (int x : {L - 3, L - 2}) {
        p.set(x, T + 18, BLACK);
        p.set(x, B - 18, BLACK);
    }
    p.set(R + 3, T + 18, BLACK);
    p.set(R + 3, B - 18, BLACK);
    // Title bar: the line beneath, the three separators, the coloured area.
    for (int x = L - 1; x <= R + 1; ++x) p.set(x, T + 18, BLACK);
    for (int y = T; y <= T + 17; ++y)
        for (int x : {L + 18, R - 18, R - 37}) p.set(x, y, BLACK);
    p.fill(L + 19, T, R - 38, T + 17, w.active ? BLUE : DARK_GREY);
    DrawArt(p, L, T + 7,
            {
                "..#############...",
                "..#WWWWWWWWWWW#g..",
                "..#############g..",
                "...ggggggggggggg..",
            });
    // Each button look is 18 pixels wide and fits exactly between separators: R - 36 to R - 19,
    // and R - 17 to R.
    DrawLook(p, Look::MinimiseUp, R - 36, T);
    DrawLook(p, w.maximised ? Look::RestoreUp : Look::MaximiseUp, R - 17, T);
    // The title, centred on the title area using its full length, cut to what fits.
    const int length = int(w.title.size());
    // For edges 50 and 450 and the 8 letters of "A Window" this is 480 / 2 - 32 = 208. A title too
    // long to centre starts at L + 25 instead.
    int x = RoundHalfEven((L + R - 20) / 2.0 - 4.0 * length);
    x = std::max(x, L + 25);
    // Below a width of about 70 pixels the count is zero or negative; the test that follows keeps
    // a negative one from turning into a huge size_t.
    int n = std::min(RoundHalfEven((R - L - 70) / 8.0), length);
    if (n > 0)
        Glyphs(p, x, T + 2, std::string_view(w.title).substr(0, size_t(n)), w.active ? WHITE : BLACK, -1,
               font);
}

void Icon(Picture& p, const ExpectedWindow& w, std::span<const uint8_t> font) {
    // Slots go by window index, eight to a row, with further rows above: index 1 is at (40, 390),
    // index 8 at (565, 390) and index 9 at (40, 315).
    const int x0 = 40 + 75 * ((w.index - 1) % 8), y0 = 390 - 75 * ((w.index - 1) / 8);
    const int background = w.active ? BLUE : BLACK;
    p.fill(x0, y0, x0 + 31, y0 + 31, ICON);
    const std::string& t = w.title;
    // The blank nearest the middle, the first of two equally near.
    int split = -1;
    double best = 1e9;
    // Positions count from 1. "Another Window" has 14 characters and its middle at 7.5, so the
    // blank at 8 is chosen and the lines become "Another" and "Window". The strict comparison
    // keeps the first of two equally near blanks.
    for (int i = 1; i <= int(t.size()); ++i) {
        const double d = std::abs((t.size() + 1) / 2.0 - i);
        if (t[size_t(i - 1)] == ' ' && d < best) {
            best = d;
            split = i;
        }
    }
    const int centre = x0 + 16;
    if (t.size() < 9 || split < 0) {
        Glyphs(p, centre - 4 * int(t.size()), y0 + 32, t, WHITE, background, font);
        return;
    }
    const std::string a = t.substr(0, size_t(split - 1)), b = t.substr(size_t(split));
    const int m = int(std::max(a.size(), b.size()));
    // The box is as wide as the longer line plus one column, since both ends are inclusive: 7
    // letters give 57 pixels. It also puts background beside the shorter line.
    p.fill(centre - 4 * m, y0 + 32, centre + 4 * m, y0 + 63, background);
    Glyphs(p, centre - 4 * int(a.size()), y0 + 32, a, WHITE, background, font);
    Glyphs(p, centre - 4 * int(b.size()), y0 + 48, b, WHITE, background, font);
}

} // namespace

void ResetEverything() {
    desktop::ResetSystemState();
}

std::vector<ExpectedWindow> WindowsFromTable() {
    std::vector<ExpectedWindow> windows;
    // Stack position 1 is the topmost window, so counting down yields the bottom-first order that
    // ExpectedScene needs. Empty slots and windows not marked open with -1 are passed over.
    for (int p = desktop::MAX_WINDOWS; p >= 1; --p) {
        const int16_t index = desktop::WindowStack[p];
        if (index <= 0) continue;
        const desktop::WindowRecord& record = desktop::WindowTable[index];
        if (record.isOpen != -1) continue;
        std::string title(record.title, desktop::TITLE_LENGTH);
        // Removes the blanks that pad the fixed-length title. For an all-blank title the search
        // returns npos, which plus 1 wraps to 0, and the whole string is erased.
        title.erase(title.find_last_not_of(' ') + 1);
        windows.push_back({index, record.left, record.right, record.top, record.bottom, title,
                           index == desktop::activeWindow, record.sizeState == desktop::WINDOW_MAXIMISED,
                           record.isMinimised != 0});
    }
    return windows;
}

std::vector<ExpectedWindow> StartupWindows() {
    return {
        {3, 100, 600, 100, 150, "I wonder if I can do 3 Windows????"},
        {2, 10, 500, 10, 200, "Another Window"},
        {1, 50, 450, 50, 300, "A Window", true},
    };
}

// Every pressed look has its triangles two rows lower than the raised one, for example 7 and 10
// become 9 and 12 for restore.
void DrawLook(Picture& picture, Look look, int x, int y) {
    switch (look) {
    case Look::MinimiseUp:
        DrawArt(picture, x, y, RAISED_BOX);
        Triangle(picture, x, y, 7, +1);
        break;
    case Look::MinimiseDown:
        DrawArt(picture, x, y, PRESSED_BOX);
        Triangle(picture, x, y, 9, +1);
        break;
    case Look::MaximiseUp:
        DrawArt(picture, x, y, RAISED_BOX);
        Triangle(picture, x, y, 9, -1);
        break;
    case Look::MaximiseDown:
        DrawArt(picture, x, y, PRESSED_BOX);
        Triangle(picture, x, y, 11, -1);
        break;
    case Look::RestoreUp:
        DrawArt(picture, x, y, RAISED_BOX);
        Triangle(picture, x, y, 7, -1);
        Triangle(picture, x, y, 10, +1);
        break;
    case Look::RestoreDown:
        DrawArt(picture, x, y, PRESSED_BOX);
        Triangle(picture, x, y, 9, -1);
        Triangle(picture, x, y, 12, +1);
        break;
    }
}

Picture ExpectedScene(const std::vector<ExpectedWindow>& bottomFirst, machine::Machine& machine) {
    Picture picture;
    std::fill(picture.pixels.begin(), picture.pixels.end(), uint8_t(DESKTOP));
    const std::span<const uint8_t> font = machine.video().font(16);
    for (const ExpectedWindow& w : bottomFirst) {
        if (w.minimised)
            Icon(picture, w, font);
        else
            Window(picture, w, font);
    }
    return picture;
}

// The margins hold the whole 16 x 16 arrow drawn with its corner at (x, y), with room to spare on
// each side but the right.
Mask PointerMask(int x, int y) {
    return {x - 7, y - 8, x + 15, y + 19};
}

// Counts every difference outside the mask but describes only the first 12, to keep the message
// readable. Rows are taken as 640 bytes apart.
std::string ComparePictures(const Picture& expected, std::span<const uint8_t> actual, const Mask& mask) {
    if (actual.size() < expected.pixels.size()) return "the screen is smaller than 640 x 480";
    int differences = 0;
    std::ostringstream first;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            if (mask.contains(x, y)) continue;
            const int want = expected.at(x, y), got = actual[size_t(y * 640 + x)];
            if (want == got) continue;
            if (++differences <= 12)
                first << " (" << x << "," << y << ") want " << want << " got " << got << ";";
        }
    if (differences == 0) return {};
    return std::to_string(differences) + " pixels differ:" + first.str();
}

std::string CompareWithScreenshot(const Picture& expected, const host::Screenshot& shot, const Mask& mask) {
    // Size and format are checked first because the pixels are then compared as palette indexes.
    if (!shot.indexed || shot.width != 640 || shot.height != 480)
        return "the screenshot is not a 640 x 480 palette picture (" + std::to_string(shot.width) + " x " +
               std::to_string(shot.height) + ")";
    return ComparePictures(expected, shot.pixels, mask);
}

// A view, not a copy: it shows whatever is drawn later, from the page at the start of video
// memory.
std::span<const uint8_t> VisibleScreen(machine::Machine& machine) {
    return machine.video().memory().subspan(0, 640 * 480);
}

} // namespace desktop_test
