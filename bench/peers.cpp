// The desktop's whole-scene redraw beside the libraries a programmer would otherwise pick, and
// beside the memory it touches.
//
// Contenders, in one run:
//   ours     RedrawDesktop on the emulated machine: composed in the EMS virtual screen, copied
//            through the EMS driver's moves and the banked VESA window to the visible screen;
//   allegro  Allegro 4 memory bitmaps (8 bits, no graphics driver), then a blit to a second bitmap;
//   sdl      SDL2 8-bit surfaces, then SDL_BlitSurface to a second surface;
//   limit    memset of the 307,200-byte frame plus a memcpy of it.
// The peers draw the very primitives the redraw makes (recorded from the window table by the
// painting rules, bottom of the stack to the top), and each one is timed only after all 307,200
// pixels it produced have been compared with the emulated screen.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <SDL.h>

#include "bench/median_collector.h"
#include "desktop/painting.h"
#include "desktop/pointer.h"
#include "desktop/system_state.h"
#include "desktop/windows.h"
#include "gfx/state.h"
#include "host/inspector.h"
#include "images/ems_screen.h"
#include "images/image_blocks.h"
#include "machine/dos.h"
#include "machine/machine.h"
#include "machine/mouse_driver.h"
#include "machine/video_adapter.h"
#include "platform/attach.h"
#include "video/mode_select.h"

// Allegro last: its header defines macros (MIN, MAX, TRUE, ...) that nothing above may meet.
#define ALLEGRO_NO_MAGIC_MAIN
#include <allegro.h>
#include <allegro/internal/aintern.h>

namespace {

constexpr int WIDTH = 640, HEIGHT = 480;
constexpr size_t FRAME_BYTES = size_t(WIDTH) * HEIGHT;
// The first entry is the baseline: PrintSummary takes the cost of one more window from it to the
// larger ones. The literal 3 in BM_PointerMove and in the "ours/3" key goes with it, so change
// them together. UseScene fills table rows up to the count, so an entry must not exceed
// desktop::MAX_WINDOWS.
constexpr int SCENE_SIZES[] = {3, 16, 48};

// ---------------------------------------------------------------------------------------------
// The scene as primitives
// ---------------------------------------------------------------------------------------------

enum class Kind { FillBox, Outline, Line, Pixel, Text };

// One drawing step in screen coordinates, both corners included. Text uses x1, y1 as the top left
// of its first 8 x 16 cell and merely repeats them in x2, y2. Recorder fills the fields by
// position, so their order here matters. Coordinates may lie off the screen; clipping is left to
// the peers.
struct Primitive {
    Kind kind;
    int x1, y1, x2, y2;
    int colour;
    int background = -1; // text only; -1 leaves the cell background alone
    std::string text;
};

using Scene = std::vector<Primitive>;

// Palette indices, not RGB values: both peers write them unchanged into 8-bit pixels, which is
// what lets their pictures be compared byte for byte with the emulated screen.
constexpr int BLACK = 0, BLUE = 1, LIGHT_GREY = 7, DARK_GREY = 8, WHITE = 15, DESKTOP = 130, ICON = 119;

// Collects primitives in painting order. Later ones cover earlier ones, so the order of the calls
// is part of the picture.
struct Recorder {
    Scene scene;
    void box(int x1, int y1, int x2, int y2, int c) {
        scene.push_back({Kind::FillBox, x1, y1, x2, y2, c, -1, {}});
    }
    void outline(int x1, int y1, int x2, int y2, int c) {
        scene.push_back({Kind::Outline, x1, y1, x2, y2, c, -1, {}});
    }
    void line(int x1, int y1, int x2, int y2, int c) {
        scene.push_back({Kind::Line, x1, y1, x2, y2, c, -1, {}});
    }
    void pixel(int x, int y, int c) { scene.push_back({Kind::Pixel, x, y, x, y, c, -1, {}}); }
    void text(int x, int y, std::string s, int fg, int bg) {
        // A blank title trims to nothing and leaves no primitive behind.
        if (!s.empty()) scene.push_back({Kind::Text, x, y, x, y, fg, bg, std::move(s)});
    }
};

// Halves to even, as the desktop rounds its reals.
int Round(double v) {
    // nearbyint follows the current rounding mode, which is to-even by default: 12.5 gives 12 and
    // 13.5 gives 14. std::round would give 13 for the first and could shift a title by a pixel.
    return int(std::nearbyint(v));
}

std::string Trimmed(const desktop::WindowRecord& w) {
    std::string t(w.title, desktop::TITLE_LENGTH);
    // For an all-blank title find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole
    // string is erased.
    t.erase(t.find_last_not_of(' ') + 1);
    return t;
}

// Works by overpainting: the dark box goes first, white then covers its left and top edges, and
// light grey the inside. What stays dark is a shadow two pixels thick at the right (x2 - 1, x2)
// and at the bottom (T + 16, T + 17). Another order would lose the highlight or the shadow.
void RaisedBox(Recorder& r, int x1, int T, int x2) {
    r.box(x1, T, x2, T + 17, DARK_GREY);
    r.line(x1, T, x1, T + 16, WHITE);
    r.line(x1, T, x2 - 1, T, WHITE);
    r.box(x1 + 1, T + 1, x2 - 2, T + 15, LIGHT_GREY);
}

// Rows of 7, 5, 3 and 1 centred on column R - 9; `step` leads from the wide row to the tip.
void Triangle(Recorder& r, int R, int wideRow, int step) {
    // The row shrinks by one pixel at both ends: R - 12..R - 6, R - 11..R - 7, R - 10..R - 8, then
    // the single pixel at R - 9. With wideRow = T + 9 and step = -1 the tip lands on T + 6, an
    // arrow pointing up.
    for (int i = 0; i < 3; ++i) r.line(R - 12 + i, wideRow + i * step, R - 6 - i, wideRow + i * step, BLACK);
    r.pixel(R - 9, wideRow + 3 * step, BLACK);
}

void RecordIcon(Recorder& r, int w, const desktop::WindowRecord& window, bool active) {
    const int bg = active ? BLUE : BLACK;
    // The place follows from the window number, not from the stack: eight icons to a row, 75
    // pixels apart, rows filled from the bottom of the screen upwards. Window 14 gets x0 = 40 + 75
    // * 5 = 415 and y0 = 390 - 75 = 315.
    const int x0 = 40 + 75 * ((w - 1) % 8), y0 = 390 - 75 * ((w - 1) / 8);
    r.box(x0, y0, x0 + 31, y0 + 31, ICON);
    const std::string t = Trimmed(window);
    const int n = int(t.size());
    double best = 1000.0;
    int p = -1;
    // Looks for the space nearest the middle of the title, with positions counted from 1. "Window
    // number 14" has n = 16 and its middle at 8.5; the spaces at 7 and 14 are 1.5 and 5.5 away, so
    // p = 7. The strict comparison gives a tie to the left one.
    for (int i = 1; i <= n; ++i)
        if (t[size_t(i - 1)] == ' ' && std::fabs((n + 1) / 2.0 - i) < best)
            best = std::fabs((n + 1) / 2.0 - i), p = i;
    // Titles under nine characters, or without a space, stay on one line centred under the icon:
    // its middle is x0 + 16 and a character is 8 wide, hence 4 pixels a character to either side.
    if (n < 9 || p == -1) {
        r.text(x0 - 4 * n + 16, y0 + 32, t, WHITE, bg);
        return;
    }
    // p counts from 1, so the first part ends before the space and the second starts after it: p =
    // 7 gives "Window" and "number 14".
    const std::string a = t.substr(0, size_t(p - 1)), b = t.substr(size_t(p));
    const int m = int(std::max(a.size(), b.size()));
    // Text cells cover only their own line's width, so a box as wide as the longer line gives both
    // the same background. With m = 9 it runs from x0 - 20 to x0 + 52, one column more than the 72
    // pixels of text.
    r.box(x0 - 4 * m + 16, y0 + 32, x0 + 4 * m + 16, y0 + 63, bg);
    r.text(x0 - 4 * int(a.size()) + 16, y0 + 32, a, WHITE, bg);
    r.text(x0 - 4 * int(b.size()) + 16, y0 + 48, b, WHITE, bg);
}

// L, T, R and B bound the window's body; the frame lies outside them, up to four pixels away. The
// body box is laid before the title bar and buttons because it covers the whole inside.
void RecordWindow(Recorder& r, int w, const desktop::WindowRecord& window, bool active) {
    if (window.isMinimised != 0) return RecordIcon(r, w, window, active);
    const int L = window.left, R = window.right, T = window.top, B = window.bottom;
    r.outline(L - 4, T - 4, R + 4, B + 4, BLACK);
    r.outline(L - 3, T - 3, R + 3, B + 3, DARK_GREY);
    r.outline(L - 2, T - 2, R + 2, B + 2, DARK_GREY);
    r.outline(L - 1, T - 1, R + 1, B + 1, BLACK);
    r.box(L, T, R, B, LIGHT_GREY);
    // Eight short black marks cut the dark grey frame 18 pixels from the corners. At the right
    // edge a mark covers column R + 3 alone, where the left edge has the two columns L - 3 and L -
    // 2; main compares pixel by pixel, so that difference counts.
    r.line(L + 18, T - 3, L + 18, T - 2, BLACK);
    r.line(L + 18, B + 3, L + 18, B + 2, BLACK);
    r.line(R - 18, T - 3, R - 18, T - 2, BLACK);
    r.line(R - 18, B + 3, R - 18, B + 2, BLACK);
    r.line(L - 3, T + 18, L - 2, T + 18, BLACK);
    r.line(R + 3, T + 18, R + 3, T + 18, BLACK);
    r.line(L - 3, B - 18, L - 2, B - 18, BLACK);
    r.line(R + 3, B - 18, R + 3, B - 18, BLACK);
    // The black rule under the title bar, then the uprights that divide it. The title's own fill
    // below runs from L + 19 to R - 38, exactly between the uprights at L + 18 and R - 37.
    r.line(L - 1, T + 18, R + 1, T + 18, BLACK);
    r.line(L + 18, T, L + 18, T + 17, BLACK);
    r.line(R - 18, T, R - 18, T + 17, BLACK);
    r.line(R - 37, T, R - 37, T + 17, BLACK);
    r.box(L + 19, T, R - 38, T + 17, active ? BLUE : DARK_GREY);
    // Three layers make a bar with a shadow. The black outline, one pixel up and left of the grey
    // one, comes last and encloses the white line at T + 8; of the grey outline only column L + 15
    // and row T + 10 remain visible.
    r.outline(L + 3, T + 8, L + 15, T + 10, DARK_GREY);
    r.line(L + 3, T + 8, L + 13, T + 8, WHITE);
    r.outline(L + 2, T + 7, L + 14, T + 9, BLACK);
    // Minimise button, then maximise or restore.
    RaisedBox(r, R - 36, T, R - 19);
    // The same 7, 5, 3, 1 arrow pointing down, written out because Triangle is tied to column R -
    // 9 while this button is centred on R - 28.
    r.line(R - 31, T + 7, R - 25, T + 7, BLACK);
    r.line(R - 30, T + 8, R - 26, T + 8, BLACK);
    r.line(R - 29, T + 9, R - 27, T + 9, BLACK);
    r.pixel(R - 28, T + 10, BLACK);
    RaisedBox(r, R - 17, T, R);
    // A maximised window shows two arrows, one up from T + 7 with its tip at T + 4 and one down
    // from T + 10 with its tip at T + 13; any other size state shows the single up arrow.
    if (window.sizeState == desktop::WINDOW_MAXIMISED) {
        Triangle(r, R, T + 7, -1);
        Triangle(r, R, T + 10, +1);
    } else {
        Triangle(r, R, T + 9, -1);
    }
    const std::string t = Trimmed(window);
    const int length = int(t.size());
    // Centres the title in its bar, but no further left than L + 25, then cuts it to the
    // characters that fit. Window 4 of UseScene has L = 168, R = 340 and 15 characters: x = 244 -
    // 60 = 184 is raised to 193, n = Round(12.75) = 13, and "Window number" is drawn.
    int x = Round((L + R - 20) / 2.0 - 4.0 * length);
    if (x < L + 25) x = L + 25;
    int n = Round((R - L - 70) / 8.0);
    if (length < n) n = length;
    // In a very narrow window n can be zero or negative. The test matters because a negative n
    // cast to size_t becomes huge, and substr would then return the whole title.
    if (n > 0) r.text(x, T + 2, t.substr(0, size_t(n)), active ? WHITE : BLACK, -1);
}

// The scene of the current window table: the desktop colour, then the open windows from the
// bottom of the stack to the top.
Scene RecordScene() {
    Recorder r;
    // Covers the whole frame, so the peers need not clear their canvas between draws: nothing of
    // the previous scene can show through.
    r.box(0, 0, WIDTH - 1, HEIGHT - 1, DESKTOP);
    for (int p = desktop::MAX_WINDOWS; p >= 1; --p) {
        // A stack slot holds a window number, with 0 for an empty slot; the range test guards the
        // table index. Open is stored as -1, not 1.
        const int w = desktop::WindowStack[p];
        if (w > 0 && w <= desktop::MAX_WINDOWS && desktop::WindowTable[w].isOpen == -1)
            RecordWindow(r, w, desktop::WindowTable[w], w == desktop::activeWindow);
    }
    // A member of a local is not moved implicitly on return; without std::move the whole vector
    // would be copied.
    return std::move(r.scene);
}

// ---------------------------------------------------------------------------------------------
// The emulated machine with the desktop started
// ---------------------------------------------------------------------------------------------

struct Desktop {
    // A temporary directory made for this run, handed to the machine as its drive and deleted with
    // the object.
    std::filesystem::path drive;
    std::unique_ptr<machine::Machine> pc;

    // The order is fixed: the machine needs its directory, Attach needs the machine, and the
    // desktop calls come last because they run on the attached machine.
    Desktop() {
        // mkdtemp replaces the six X characters in place, so the pattern must be a writable string
        // that ends in them.
        std::string pattern = (std::filesystem::temp_directory_path() / "dosdesk-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        drive = pattern;
        pc = std::make_unique<machine::Machine>(machine::Profile{}, drive);
        pc->dos().setEcho(false);
        platform::Attach(*pc);
        desktop::ResetSystemState();
        desktop::ReservePointerBuffers(images::ImageSize(16, 20));
        desktop::StartDesktop();
    }
    // Undoes the constructor backwards: the platform lets go of the machine before it is
    // destroyed, and the directory goes last. remove_all takes an error code because an exception
    // leaving a destructor would end the program.
    ~Desktop() {
        platform::Detach();
        pc.reset();
        std::error_code ignored;
        std::filesystem::remove_all(drive, ignored);
    }
    // A view of the machine's video memory, one byte a pixel, not a snapshot. A later redraw
    // changes what it shows, so main copies it before comparing.
    std::span<const uint8_t> screen() const { return pc->video().memory().subspan(0, FRAME_BYTES); }
    std::span<const uint8_t> font() const { return pc->video().font(16); }
};

// Lets BM_PointerMove reach the machine. It points at a local of main and is set before the
// benchmarks run.
Desktop* theDesktop = nullptr;

// Fills the window table as start-up does, with windows 4..count at staggered places (some
// reaching past the right and bottom edges, every seventh one minimised); window 1 is on top.
void UseScene(int count) {
    using desktop::WindowTable, desktop::WindowStack;
    // Windows 4 and up are wiped first, so that a small scene after a large one keeps nothing of
    // it. Windows 1 to 3 stay as StartDesktop left them, and a count of 3 means just those.
    for (int w = 4; w <= desktop::MAX_WINDOWS; ++w) {
        WindowTable[w] = {};
        WindowStack[w] = 0;
    }
    for (int w = 4; w <= count; ++w) {
        desktop::WindowRecord& window = WindowTable[w];
        // The remainders spread the windows in a repeatable way, so a scene is the same in each
        // run. Window 4 gets left 20 + 148 = 168, top 30 + 92 = 122, right 168 + 120 + 52 = 340
        // and bottom 122 + 40 + 68 = 230.
        window.left = int16_t(20 + (w * 37) % 420);
        window.top = int16_t(30 + (w * 23) % 330);
        window.right = int16_t(window.left + 120 + (w * 13) % 200);
        window.bottom = int16_t(window.top + 40 + (w * 17) % 150);
        window.savedLeft = window.left, window.savedRight = window.right;
        window.savedTop = window.top, window.savedBottom = window.bottom;
        window.sizeState = desktop::WINDOW_NORMAL;
        window.isOpen = -1;
        // The title is a fixed field padded with spaces and has no terminator, the form Trimmed
        // expects.
        std::memset(window.title, ' ', desktop::TITLE_LENGTH);
        std::string title = "Window number " + std::to_string(w);
        std::memcpy(window.title, title.data(), title.size());
        // The record and the stack name the same place, window w at position w; the two must
        // agree.
        window.stackPosition = int16_t(w);
        window.isMinimised = w % 7 == 0 ? -1 : 0;
        WindowStack[w] = int16_t(w);
    }
    desktop::activeWindow = 1;
}

// ---------------------------------------------------------------------------------------------
// Peers
// ---------------------------------------------------------------------------------------------

void Bresenham(int x1, int y1, int x2, int y2, auto plot) {
    int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    const bool xMajor = dy < dx;
    const int minor = xMajor ? dy : dx, major = xMajor ? dx : dy;
    const int sx = x1 > x2 ? -1 : 1, sy = y1 > y2 ? -1 : 1;
    // For a horizontal or vertical line minor is 0, so the error stays at -major and the loop runs
    // straight. A single point has major 0 and is plotted once.
    int error = 2 * minor - major;
    for (int i = 0, x = x1, y = y1; i <= major; ++i) {
        plot(x, y);
        if (error < 0) {
            error += 2 * minor;
            if (xMajor)
                x += sx;
            else
                y += sy;
        } else {
            error += 2 * (minor - major);
            x += sx;
            y += sy;
        }
    }
}

// Draws into canvas and copies to shown, as the redraw composes off screen first. The font points
// into the object itself (data and glyphs), so a peer must not be copied or moved; main keeps it
// behind a unique_ptr.
struct AllegroPeer {
    BITMAP* canvas = nullptr;
    BITMAP* shown = nullptr;
    FONT* rom = nullptr;
    FONT_MONO_DATA data{};
    std::vector<FONT_GLYPH*> glyphs;

    explicit AllegroPeer(std::span<const uint8_t> font16) {
        canvas = create_bitmap_ex(8, WIDTH, HEIGHT);
        shown = create_bitmap_ex(8, WIDTH, HEIGHT);
        // A mono font of the 256 ROM glyphs: one byte a row, bit 7 leftmost, as Allegro keeps them.
        for (int code = 0; code < 256; ++code) {
            // FONT_GLYPH ends in an open array of bitmap bytes, so the 16 rows are allocated along
            // with it.
            auto* g = static_cast<FONT_GLYPH*>(std::malloc(sizeof(FONT_GLYPH) + 16));
            g->w = 8;
            g->h = 16;
            std::memcpy(g->dat, font16.data() + code * 16, 16);
            glyphs.push_back(g);
        }
        // The range ends before `end`, so 256 takes in code 255.
        data.begin = 0;
        data.end = 256;
        // Taken only after the loop: push_back may move the vector's storage and would leave an
        // earlier pointer dangling.
        data.glyphs = glyphs.data();
        data.next = nullptr;
        rom = static_cast<FONT*>(std::malloc(sizeof(FONT)));
        rom->data = &data;
        rom->height = 16;
        rom->vtable = font_vtable_mono;
    }
    ~AllegroPeer() {
        // Frees by hand what the constructor took from malloc. destroy_font would not do here,
        // because rom->data is a member and not a heap block.
        for (FONT_GLYPH* g : glyphs) std::free(g);
        std::free(rom);
        destroy_bitmap(canvas);
        destroy_bitmap(shown);
    }
    void draw(const Scene& scene) {
        for (const Primitive& p : scene) {
            switch (p.kind) {
            case Kind::FillBox: rectfill(canvas, p.x1, p.y1, p.x2, p.y2, p.colour); break;
            case Kind::Outline: rect(canvas, p.x1, p.y1, p.x2, p.y2, p.colour); break;
            case Kind::Line: line(canvas, p.x1, p.y1, p.x2, p.y2, p.colour); break;
            case Kind::Pixel: putpixel(canvas, p.x1, p.y1, p.colour); break;
            case Kind::Text:
                // textout_ex reads a background of -1 as transparent, the same convention as
                // Primitive, so the value passes straight through.
                textout_ex(canvas, rom, p.text.c_str(), p.x1, p.y1, p.colour, p.background);
                break;
            }
        }
        blit(canvas, shown, 0, 0, 0, 0, WIDTH, HEIGHT);
    }
    std::vector<uint8_t> picture() const {
        std::vector<uint8_t> out(FRAME_BYTES);
        // Goes through the row pointers, so nothing is assumed about how the bitmap's rows lie in
        // memory.
        for (int y = 0; y < HEIGHT; ++y) std::memcpy(&out[size_t(y) * WIDTH], shown->line[y], WIDTH);
        return out;
    }
};

// Fills boxes with SDL and sets lines, pixels and text by hand, since SDL2's core has no such
// calls for surfaces. Plain surfaces live in ordinary memory and need no SDL_Init.
struct SdlPeer {
    SDL_Surface* canvas = nullptr;
    SDL_Surface* shown = nullptr;
    SDL_Palette* palette = nullptr;
    // A view into the machine's font, not a copy, so the Desktop must outlive this peer; the
    // Allegro peer copies its glyphs instead.
    std::span<const uint8_t> font;

    explicit SdlPeer(std::span<const uint8_t> font16) : font(font16) {
        canvas = SDL_CreateRGBSurfaceWithFormat(0, WIDTH, HEIGHT, 8, SDL_PIXELFORMAT_INDEX8);
        shown = SDL_CreateRGBSurfaceWithFormat(0, WIDTH, HEIGHT, 8, SDL_PIXELFORMAT_INDEX8);
        // One palette for both, so the blit is a straight copy of the indices.
        palette = SDL_AllocPalette(256);
        SDL_SetSurfacePalette(canvas, palette);
        SDL_SetSurfacePalette(shown, palette);
    }
    ~SdlPeer() {
        SDL_FreeSurface(canvas);
        SDL_FreeSurface(shown);
        // Palettes are reference counted: freeing the surfaces drops their references, and this
        // drops the one from SDL_AllocPalette.
        SDL_FreePalette(palette);
    }
    void plot(int x, int y, int c) {
        // The only clipping for lines, pixels and text, which write straight into the surface.
        // Windows reach past the right and bottom edges, so without it the write would leave the
        // row or the buffer.
        if (x >= 0 && x < WIDTH && y >= 0 && y < HEIGHT)
            static_cast<uint8_t*>(canvas->pixels)[y * canvas->pitch + x] = uint8_t(c);
    }
    void fill(int x1, int y1, int x2, int y2, int c) {
        // Corners are inclusive and may come in either order, hence the minimum and the + 1:
        // columns 0 to 639 make a width of 640. SDL_FillRect clips the rectangle to the surface
        // itself.
        SDL_Rect r{std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1) + 1, std::abs(y2 - y1) + 1};
        SDL_FillRect(canvas, &r, Uint32(c));
    }
    void draw(const Scene& scene) {
        for (const Primitive& p : scene) {
            switch (p.kind) {
            case Kind::FillBox: fill(p.x1, p.y1, p.x2, p.y2, p.colour); break;
            case Kind::Outline:
                fill(p.x1, p.y1, p.x2, p.y1, p.colour);
                fill(p.x1, p.y2, p.x2, p.y2, p.colour);
                fill(p.x1, p.y1, p.x1, p.y2, p.colour);
                fill(p.x2, p.y1, p.x2, p.y2, p.colour);
                break;
            case Kind::Line:
                Bresenham(p.x1, p.y1, p.x2, p.y2, [&](int x, int y) { plot(x, y, p.colour); });
                break;
            case Kind::Pixel: plot(p.x1, p.y1, p.colour); break;
            case Kind::Text:
                for (size_t i = 0; i < p.text.size(); ++i) {
                    // The cast to uint8_t keeps codes above 127 from turning into negative offsets
                    // where char is signed. Code 65 starts at byte 65 * 16 = 1040.
                    const uint8_t* glyph = font.data() + size_t(uint8_t(p.text[i])) * 16;
                    const int cx = p.x1 + int(i) * 8;
                    for (int row = 0; row < 16; ++row)
                        for (int column = 0; column < 8; ++column) {
                            // Bit 7 is the leftmost column. Clear bits are written only when a
                            // background was given, which is how title text leaves the bar beneath
                            // it intact.
                            if (glyph[row] & (0x80 >> column))
                                plot(cx + column, p.y1 + row, p.colour);
                            else if (p.background >= 0)
                                plot(cx + column, p.y1 + row, p.background);
                        }
                }
                break;
            }
        }
        SDL_BlitSurface(canvas, nullptr, shown, nullptr);
    }
    std::vector<uint8_t> picture() const {
        std::vector<uint8_t> out(FRAME_BYTES);
        for (int y = 0; y < HEIGHT; ++y)
            std::memcpy(&out[size_t(y) * WIDTH],
                        static_cast<const uint8_t*>(shown->pixels) + y * shown->pitch, WIDTH);
        return out;
    }
};

// Global so that the benchmark functions can reach them. main must reset both peers before it
// returns, because a static destructor would leave the order against Allegro's exit handler to
// chance.
std::unique_ptr<AllegroPeer> allegroPeer;
std::unique_ptr<SdlPeer> sdlPeer;
// Scenes by window count, recorded in main before any benchmark runs, so the timed loops contain
// drawing and no recording.
std::map<int, Scene> scenes;

// Number of pixels that differ, and where the first one is.
std::string Difference(std::span<const uint8_t> expected, std::span<const uint8_t> actual) {
    // count++ is reached only for a differing pixel, so `first` is set once, at the first of them.
    // An empty result means the pictures are equal.
    size_t count = 0, first = 0;
    for (size_t i = 0; i < FRAME_BYTES; ++i)
        if (expected[i] != actual[i] && count++ == 0) first = i;
    if (count == 0) return {};
    char text[160];
    std::snprintf(text, sizeof text, "%zu pixels differ, the first at (%zu, %zu): %u instead of %u", count,
                  first % WIDTH, first / WIDTH, actual[first], expected[first]);
    return text;
}

// ---------------------------------------------------------------------------------------------
// The contenders
// ---------------------------------------------------------------------------------------------

void BM_Ours(benchmark::State& state) {
    // Set anew on each call, since interleaved repetitions of other window counts may have run in
    // between. It stands before the loop and is not timed.
    UseScene(int(state.range(0)));
    for (auto _ : state) desktop::RedrawDesktop();
}

void BM_Allegro(benchmark::State& state) {
    const Scene& scene = scenes.at(int(state.range(0)));
    for (auto _ : state) {
        allegroPeer->draw(scene);
        benchmark::ClobberMemory();
    }
}

void BM_Sdl(benchmark::State& state) {
    const Scene& scene = scenes.at(int(state.range(0)));
    for (auto _ : state) {
        sdlPeer->draw(scene);
        benchmark::ClobberMemory();
    }
}

void BM_Limit(benchmark::State& state) {
    std::vector<uint8_t> composed(FRAME_BYTES), shown(FRAME_BYTES);
    uint8_t value = DESKTOP;
    for (auto _ : state) {
        std::memset(composed.data(), value, FRAME_BYTES);
        std::memcpy(shown.data(), composed.data(), FRAME_BYTES);
        benchmark::ClobberMemory();
        // Flips the fill between 130 and 131, so that successive frames do not write the same
        // bytes.
        value ^= 1;
    }
}

// One pointer move as the event loop makes it: the mouse has moved, so the saved cell is put
// back, the new cell saved and the 16 x 20 arrow put with 255 transparent.
void BM_PointerMove(benchmark::State& state) {
    UseScene(3);
    desktop::RedrawDesktop();
    machine::MouseDriver& mouse = theDesktop->pc->mouse();
    int x = 200;
    for (auto _ : state) {
        // Alternates between two neighbouring columns, so the pointer has a new position in each
        // iteration and UpdatePointer has a move to carry out.
        x = x == 200 ? 201 : 200;
        mouse.moveTo(x * 8, 150 * 8);
        desktop::UpdatePointer();
    }
}

// The table of medians: ratios to the limit where the run timed it, and each contender's cost of
// one more window (from the three-window scene to the larger ones) where it timed both.
void PrintSummary(const std::map<std::string, double>& m) {
    // A command-line filter may leave contenders out, so each key is tested before use and the
    // ratio column appears only with the limit.
    const bool haveLimit = m.count("limit") != 0;
    std::printf("\n%-28s %14s %14s\n", "contender (median of 15)", "us per frame",
                haveLimit ? "x the limit" : "");
    auto line = [&](const std::string& label, const std::string& key) {
        if (!m.count(key)) return;
        if (haveLimit)
            std::printf("%-28s %14.1f %14.2f\n", label.c_str(), m.at(key) / 1000.0,
                        m.at(key) / m.at("limit"));
        else
            std::printf("%-28s %14.1f\n", label.c_str(), m.at(key) / 1000.0);
    };
    line("limit: memset + memcpy", "limit");
    for (int count : SCENE_SIZES) {
        const std::string n = std::to_string(count);
        line("ours, " + n + " windows", "ours/" + n);
        line("allegro 4, " + n + " windows", "allegro/" + n);
        line("sdl2, " + n + " windows", "sdl/" + n);
    }
    line("pointer move (16 x 20)", "pointer_move");
    if (m.count("ours/3") && m.count("pointer_move"))
        std::printf("pointer move / 3-window redraw: 1/%.0f\n", m.at("ours/3") / m.at("pointer_move"));
    const int first = SCENE_SIZES[0];
    for (int count : SCENE_SIZES) {
        if (count == first) continue;
        // The slope between two scenes, which cancels the cost they share (desktop fill, copy).
        // With 48 windows the difference is divided by 45: medians of 550,000 and 1,000,000 give
        // 450 us / 45 = 10 us a window. -1 marks a missing median, and the caller skips negative
        // values.
        auto perWindow = [&](const char* who) {
            const std::string small = std::string(who) + "/" + std::to_string(first);
            const std::string large = std::string(who) + "/" + std::to_string(count);
            if (!m.count(small) || !m.count(large)) return -1.0;
            return (m.at(large) - m.at(small)) / 1000.0 / (count - first);
        };
        const double ours = perWindow("ours"), allegro = perWindow("allegro");
        if (ours < 0) continue;
        std::printf("one more window, %d windows: ours %.2f us", count, ours);
        if (allegro > 0) std::printf(", allegro 4 %.2f us (ours / allegro %.2f)", allegro, ours / allegro);
        std::printf("\n");
    }
}

} // namespace

// Runs in stages: start the libraries and the desktop, admit the peers, print the request counts,
// then either write the request trace and stop or time the contenders.
int main(int argc, char** argv) {
    // The contenders' repetitions are interleaved at random unless asked otherwise, so that every
    // median, the limit's too, is taken over the same minutes of a machine whose speed drifts.
    std::vector<char*> arguments(argv, argv + argc);
    // A named string because its buffer goes into the argument list and has to live through
    // Initialize.
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    // The flag with either value on the command line suppresses the added one, so a user can still
    // switch interleaving off.
    if (std::none_of(arguments.begin(), arguments.end(), [](const char* a) {
            return std::string_view(a).starts_with("--benchmark_enable_random_interleaving");
        }))
        arguments.push_back(interleave.data());
    int argumentCount = int(arguments.size());
    benchmark::Initialize(&argumentCount, arguments.data());
    // One byte is one character. Under Allegro's default UTF-8, codes above 127 in a title would
    // be read as parts of longer sequences.
    set_uformat(U_ASCII);
    // SYSTEM_NONE suffices for memory bitmaps. Passing atexit has Allegro register its own
    // shutdown, which is why the later exits reset the peers first.
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "Allegro could not start\n");
        return 1;
    }

    Desktop desk;
    theDesktop = &desk;
    allegroPeer = std::make_unique<AllegroPeer>(desk.font());
    sdlPeer = std::make_unique<SdlPeer>(desk.font());

    // Each peer must draw the emulated screen's picture exactly before it may be timed.
    std::map<std::string, bool> admitted;
    for (int count : SCENE_SIZES) {
        UseScene(count);
        desktop::RedrawDesktop();
        const std::vector<uint8_t> ours(desk.screen().begin(), desk.screen().end());
        scenes[count] = RecordScene();
        allegroPeer->draw(scenes[count]);
        sdlPeer->draw(scenes[count]);
        for (auto [name, picture] :
             {std::pair{"allegro", allegroPeer->picture()}, {"sdl", sdlPeer->picture()}}) {
            const std::string problem = Difference(ours, picture);
            const std::string key = std::string(name) + "/" + std::to_string(count);
            // Judged for each scene size apart: a refused pair is reported and left out of the
            // timing, while the rest of the run goes on.
            admitted[key] = problem.empty();
            if (!problem.empty())
                std::printf("refused: %s with %d windows draws another picture: %s\n", name, count,
                            problem.c_str());
        }
    }

    // What one redraw asks of the machine; optimisation must leave these figures alone.
    for (int count : SCENE_SIZES) {
        UseScene(count);
        // An uncounted redraw first, so that the counted one starts from the state a redraw leaves
        // behind and not from the change of scene.
        desktop::RedrawDesktop();
        // Held by value, so the redraw that follows cannot alter it; the differences below depend
        // on that.
        const machine::Statistics before = desk.pc->statistics();
        desktop::RedrawDesktop();
        const machine::Statistics& after = desk.pc->statistics();
        auto sum = [](const std::array<uint64_t, 256>& a) {
            uint64_t total = 0;
            for (uint64_t v : a) total += v;
            return total;
        };
        std::printf("requests of one redraw, %d windows: window moves %llu, EMS maps %llu, EMS moves %llu "
                    "(%llu bytes), int 10h %llu, int 21h %llu, int 67h %llu\n",
                    count, (unsigned long long)(after.bankSwitches - before.bankSwitches),
                    (unsigned long long)(after.emsMaps - before.emsMaps),
                    (unsigned long long)(after.emsMoves - before.emsMoves),
                    (unsigned long long)(after.emsBytesMoved - before.emsBytesMoved),
                    (unsigned long long)(sum(after.int10) - sum(before.int10)),
                    (unsigned long long)(sum(after.int21) - sum(before.int21)),
                    (unsigned long long)(sum(after.int67) - sum(before.int67)));
    }

    // DOSDESK_PEERS_REQUESTS=file: the requests of two redraws of each scene, as the request trace
    // writes them without numbers, for comparing trees request by request; nothing is timed.
    if (const char* path = std::getenv("DOSDESK_PEERS_REQUESTS")) {
        FILE* f = std::fopen(path, "w");
        if (!f) {
            std::fprintf(stderr, "cannot write %s\n", path);
            allegroPeer.reset();
            sdlPeer.reset();
            return 1;
        }
        host::InspectorOptions journal;
        journal.traceFile = f;
        journal.numbered = false;
        for (int count : SCENE_SIZES) {
            UseScene(count);
            // The first call follows a change of scene, the second repeats the redraw with nothing
            // changed, so effects of the previous scene can be told apart.
            for (const char* call : {"first", "second"}) {
                std::fprintf(f, "== redraw of %d windows, %s call\n", count, call);
                std::fflush(f);
                // Lives for one pass of the loop, so it covers just this redraw and neither
                // UseScene nor the heading.
                host::Inspector trace(*desk.pc, journal);
                desktop::RedrawDesktop();
            }
        }
        std::fclose(f);
        std::printf("requests of the redraws written to %s\n", path);
        allegroPeer.reset();
        sdlPeer.reset();
        return 0;
    }

    // The summary's heading says "median of 15" in plain text; change both together.
    const int repetitions = 15;
    auto add = [&](const char* name, auto function, int count) {
        auto* b = benchmark::RegisterBenchmark(name, function);
        // A count of 0 registers no argument, since BM_Limit and BM_PointerMove never read
        // state.range(0).
        if (count > 0) b->Arg(count);
        b->Repetitions(repetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
    };
    add("limit", BM_Limit, 0);
    for (int count : SCENE_SIZES) {
        add("ours", BM_Ours, count);
        // The key must be spelled as in the admission loop: operator[] makes an absent entry
        // false, and the contender would silently drop out.
        if (admitted["allegro/" + std::to_string(count)]) add("allegro", BM_Allegro, count);
        if (admitted["sdl/" + std::to_string(count)]) add("sdl", BM_Sdl, count);
    }
    add("pointer_move", BM_PointerMove, 0);

    MedianCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter.medians);
    // Before Allegro's exit handler runs: its bitmaps must go while the library is still up.
    allegroPeer.reset();
    sdlPeer.reset();
    return 0;
}
