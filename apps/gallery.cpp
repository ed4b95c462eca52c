// The gallery: one page per facility of the libraries' further operations, at each depth where it
// applies: circles and filled circles, pixel reads and the clip rectangle, colour and row
// conversions, a textured triangle with a transparent texel colour, an EMS image turned and scaled
// about its centre and in place, a rotating and zooming animation, and the mouse-cursor service.
// Any key steps to the next page; ESC ends.
//
// The pictures docs/gallery-PAGE-BITS.png come from `gallery --script FILE` (docs/gallery.md shows
// the script).
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "apps/demo_colours.h"
#include "cursor/cursor.h"
#include "desktop/system_state.h"
#include "ems/ems_services.h"
#include "ems/rotate.h"
#include "ems/screen_images.h"
#include "gfx/circles.h"
#include "gfx/conversions.h"
#include "gfx/lines.h"
#include "gfx/queries.h"
#include "gfx/state.h"
#include "gfx/text.h"
#include "gfx/vesa.h"
#include "host/program.h"
#include "images/ems_screen.h"
#include "images/image_blocks.h"
#include "images/triangles.h"
#include "platform/errors.h"
#include "platform/platform.h"
#include "video/mode_select.h"

namespace {

using gfx::lib;

constexpr int16_t ESC = 27;
constexpr int16_t TEXTURE_SIZE = 128; // a power of two, as textures are meant to be

enum class Facility { Circles, Pixels, Colours, Triangle, Rotation, Animation, Cursor };

struct Page {
    Facility facility;
    int16_t bits;
    const char* name;
};

// Triangles and rotated images draw nothing at 24 bits, so they have no page there.
constexpr Page PAGES[] = {
    {Facility::Circles, 8, "circles"},      {Facility::Circles, 15, "circles"},
    {Facility::Circles, 16, "circles"},     {Facility::Circles, 24, "circles"},
    {Facility::Circles, 32, "circles"},     {Facility::Pixels, 8, "pixels"},
    {Facility::Pixels, 15, "pixels"},       {Facility::Pixels, 16, "pixels"},
    {Facility::Pixels, 24, "pixels"},       {Facility::Pixels, 32, "pixels"},
    {Facility::Colours, 8, "colours"},      {Facility::Colours, 15, "colours"},
    {Facility::Colours, 16, "colours"},     {Facility::Colours, 24, "colours"},
    {Facility::Colours, 32, "colours"},     {Facility::Triangle, 8, "triangle"},
    {Facility::Triangle, 15, "triangle"},   {Facility::Triangle, 16, "triangle"},
    {Facility::Triangle, 32, "triangle"},   {Facility::Rotation, 8, "rotation"},
    {Facility::Rotation, 15, "rotation"},   {Facility::Rotation, 16, "rotation"},
    {Facility::Rotation, 32, "rotation"},   {Facility::Animation, 8, "animation"},
    {Facility::Animation, 16, "animation"}, {Facility::Animation, 32, "animation"},
    {Facility::Cursor, 8, "cursor"},        {Facility::Cursor, 16, "cursor"},
    {Facility::Cursor, 24, "cursor"},       {Facility::Cursor, 32, "cursor"},
};

// Far buffers: text for DrawText, a row of pixels, source rows and a palette for the conversions.
platform::FarAddress textBuffer;
uint16_t rowSegment = 0;    // 4 KB: converted rows
uint16_t sourceSegment = 0; // 4 KB: source rows
uint16_t paletteSegment = 0;
ems::EmsHandle texture = 0;

using namespace demo;

// A hue from 0 to 215 (the palette's colour wheel at 8 bits, indexes 32 to 247).
int32_t Hue(int i) {
    i %= 216;
    if (lib.bitsPerPixel == 8) return 32 + (i / 9) % 24; // the bright, saturated part of the wheel
    int sector = i / 36, f = (i % 36) * 255 / 35;
    uint8_t r = 0, g = 0, b = 0;
    switch (sector) {
    case 0: r = 255, g = uint8_t(f); break;
    case 1: r = uint8_t(255 - f), g = 255; break;
    case 2: g = 255, b = uint8_t(f); break;
    case 3: g = uint8_t(255 - f), b = 255; break;
    case 4: b = 255, r = uint8_t(f); break;
    default: r = 255, b = uint8_t(255 - f); break;
    }
    return gfx::ReduceRgb(r, g, b);
}

void Text(int16_t x, int16_t y, const std::string& text, int32_t foreground, int32_t background = -1) {
    uint16_t length = uint16_t(text.size() < 200 ? text.size() : 200);
    platform::WriteFar(textBuffer.segment, textBuffer.offset, text.data(), length);
    platform::PokeByte(textBuffer.segment, uint16_t(textBuffer.offset + length), 0);
    gfx::DrawText(x, y, textBuffer, foreground, background);
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%Xh", value);
    return text;
}

void Frame(const Page& page, const char* title) {
    gfx::SelectFont(gfx::FONT_8X16);
    gfx::FillBox(0, 0, 639, 479, Grey());
    gfx::FillBox(4, 28, 635, 475, Black());
    char heading[96];
    std::snprintf(heading, sizeof heading, " %s, %d bits ", title, page.bits);
    Text(8, 6, heading, Black(), Yellow());
    // The last page says where a key leads: back to the first.
    if (&page == &PAGES[std::size(PAGES) - 1])
        Text(424, 6, "key: first page  ESC: end", White());
    else
        Text(456, 6, "key: next  ESC: end", White());
    gfx::SelectFont(gfx::FONT_8X8);
}

// --- circles ---------------------------------------------------------------------------------

void CirclesPage(const Page& page) {
    Frame(page, "DrawCircle and FillCircle");
    for (int16_t r = 4; r <= 100; r += 8) gfx::DrawCircle(120, 150, r, Hue(r * 2));
    Text(40, 262, "outlines, radius 4 to 100", White());
    for (int i = 0; i < 6; ++i)
        gfx::FillCircle(int16_t(300 + 30 * i), int16_t(110 + (i % 2) * 40), int16_t(12 + 4 * i), Hue(i * 36));
    for (int i = 0; i < 6; ++i)
        gfx::DrawCircle(int16_t(300 + 30 * i), int16_t(110 + (i % 2) * 40), int16_t(12 + 4 * i), White());
    Text(290, 200, "filled, with their outlines on top", White());
    // Small radii, where the four passes meet.
    for (int16_t r = 1; r <= 8; ++r) {
        gfx::FillCircle(int16_t(40 + 40 * r), 330, r, Cyan());
        gfx::DrawCircle(int16_t(40 + 40 * r), 370, r, Yellow());
    }
    Text(40, 390, "radius 1 to 8, filled and outlined", White());
    // Clipped by the clip rectangle and by the screen's edge.
    gfx::SetClipRect(440, 240, 620, 420);
    gfx::ClearClipArea(Blue());
    gfx::FillCircle(530, 330, 110, Red());
    gfx::DrawCircle(530, 330, 70, White());
    gfx::SetClipRect(0, 0, 640, 480);
    gfx::FillCircle(639, 479, 40, Green());
    Text(420, 428, "cut by a clip rectangle", White());
}

// --- pixel reads -----------------------------------------------------------------------------

void PixelsPage(const Page& page) {
    Frame(page, "Pixel reads and the clip rectangle");
    // A small picture, read back pixel by pixel with GetPixel and drawn four times larger.
    for (int16_t r = 2; r <= 30; r += 4) gfx::DrawCircle(50, 80, r, Hue(r * 7));
    gfx::DrawLine(20, 50, 80, 110, White(), gfx::SOLID_LINE);
    Text(20, 120, "original", White());
    for (int16_t y = 0; y < 64; ++y)
        for (int16_t x = 0; x < 64; ++x) {
            int32_t colour = gfx::GetPixel(int16_t(18 + x), int16_t(48 + y));
            gfx::FillBox(int16_t(110 + 4 * x), int16_t(40 + 4 * y), int16_t(113 + 4 * x), int16_t(43 + 4 * y),
                         colour);
        }
    Text(110, 300, "read back by GetPixel, 4x", White());
    // Values read back.
    gfx::FillBox(400, 50, 419, 69, Magenta());
    gfx::FillBox(400, 80, 419, 99, Cyan());
    Text(430, 56, "GetPixel = " + Hex(uint32_t(gfx::GetPixel(410, 60))), White());
    Text(430, 86, "GetPixel = " + Hex(uint32_t(gfx::GetPixel(410, 90))), White());
    Text(400, 110, "(colour arguments, as drawn)", LightGrey());
    // A clip rectangle: ClearClipArea fills it, drawing stops at it, reads outside answer -1.
    gfx::SetClipRect(380, 150, 600, 280);
    gfx::ClearClipArea(Blue());
    for (int16_t r = 10; r < 160; r += 12) gfx::DrawCircle(380, 150, r, Yellow());
    char line[64];
    std::snprintf(line, sizeof line, "GetPixel(379, 200) = %ld", long(gfx::GetPixel(379, 200)));
    gfx::SetClipRect(0, 0, 640, 480);
    Text(380, 290, "SetClipRect(380, 150, 600, 280)", White());
    Text(380, 302, line, White());
    std::snprintf(line, sizeof line, "video memory %lu KB",
                  static_cast<unsigned long>(gfx::GetVideoMemory() >> 10));
    Text(380, 330, line, LightGrey());
    std::snprintf(line, sizeof line, "%u bytes per line, %ux%u, %u image pages", gfx::GetBytesPerLine(),
                  gfx::GetSurfaceWidth(), gfx::GetSurfaceHeight(), gfx::GetImagePages());
    Text(20, 330, line, LightGrey());
    std::snprintf(line, sizeof line, "timer channel 2: %04lX", static_cast<unsigned long>(gfx::ReadTimer()));
    Text(20, 342, line, LightGrey());
    // SetClipRect with values beyond the surface: the right edge becomes the width, the bottom
    // edge the last row.
    gfx::SetClipRect(-1, 0, 100, 5000);
    std::snprintf(line, sizeof line, "SetClipRect(-1, 0, 100, 5000) -> %d, %d, %d, %d", lib.clipLeft,
                  lib.clipTop, lib.clipRight, lib.clipBottom);
    gfx::SetClipRect(0, 0, 640, 480);
    Text(20, 366, line, White());
}

// --- colour conversions ----------------------------------------------------------------------

// Puts the converted row 16 times under each other, or says why there is nothing to put.
void ShowRow(int16_t y, int16_t count, bool converted, const char* label) {
    Text(20, y, label, White());
    if (!converted) {
        Text(20, int16_t(y + 12), "(writes nothing at this depth)", LightGrey());
        return;
    }
    for (int16_t row = 0; row < 16; ++row)
        images::PutPixelRow(int16_t(y + 12 + row), 20, int16_t(20 + count - 1), 0, rowSegment);
}

void ColoursPage(const Page& page) {
    Frame(page, "Colour and row conversions");
    const uint8_t bits = lib.bitsPerPixel;
    // A rainbow of 3-byte source pixels (blue, green, red) converted into the current format.
    for (int i = 0; i < 512; ++i) {
        int sector = i / 86, f = (i % 86) * 255 / 85;
        uint8_t r = 0, g = 0, b = 0;
        switch (sector) {
        case 0: r = 255, g = uint8_t(f); break;
        case 1: r = uint8_t(255 - f), g = 255; break;
        case 2: g = 255, b = uint8_t(f); break;
        case 3: g = uint8_t(255 - f), b = 255; break;
        case 4: b = 255, r = uint8_t(f); break;
        default: r = 255, b = uint8_t(255 - f); break;
        }
        platform::PokeByte(sourceSegment, uint16_t(3 * i), b);
        platform::PokeByte(sourceSegment, uint16_t(3 * i + 1), g);
        platform::PokeByte(sourceSegment, uint16_t(3 * i + 2), r);
    }
    gfx::ConvertRgbRow(rowSegment, 0, sourceSegment, 0, 512);
    ShowRow(40, 512, bits != 8, "ConvertRgbRow: 512 pixels of blue, green, red bytes");

    // A 16-entry palette of raw pixel values made by RgbToPixel: a grey ramp and a blue ramp.
    for (int i = 0; i < 16; ++i) {
        uint32_t value = i < 8 ? gfx::RgbToPixel(int16_t(i * 36), int16_t(i * 36), int16_t(i * 36))
                               : gfx::RgbToPixel(0, int16_t((i - 8) * 20), int16_t(100 + (i - 8) * 22));
        platform::PokeDword(paletteSegment, uint16_t(4 * i), value);
    }
    for (int i = 0; i < 512; ++i) platform::PokeByte(sourceSegment, uint16_t(i), uint8_t(i / 32));
    gfx::ConvertIndexedRow(paletteSegment, 0, rowSegment, 0, sourceSegment, 0, 512);
    ShowRow(90, 512, bits != 8, "ConvertIndexedRow: indexes 0..15 through a palette of RgbToPixel values");

    for (int i = 0; i < 256; ++i)
        platform::PokeByte(sourceSegment, uint16_t(i), uint8_t((i / 16) << 4 | (15 - i / 16)));
    gfx::ConvertNibbleRow(paletteSegment, 0, rowSegment, 0, sourceSegment, 0, 512);
    ShowRow(140, 512, bits != 24,
            bits == 8 ? "ConvertNibbleRow: two 4-bit indexes a byte (the index itself at 8 bits)"
                      : "ConvertNibbleRow: two 4-bit indexes a byte, high nibble first");

    // The single-colour conversions, with their results.
    struct Sample {
        uint8_t r, g, b;
    };
    const Sample samples[] = {{255, 255, 255}, {255, 128, 0}, {18, 52, 86}, {0, 200, 100}};
    Text(20, 196, "r, g, b        RgbToPixel  ReduceRgb   SplitColour   PixelToColour", Yellow());
    for (int i = 0; i < 4; ++i) {
        const Sample& s = samples[i];
        int16_t y = int16_t(212 + 14 * i);
        uint32_t pixel = gfx::RgbToPixel(s.r, s.g, s.b);
        int32_t reduced = gfx::ReduceRgb(s.r, s.g, s.b);
        int16_t r, g, b;
        gfx::SplitColour(reduced, r, g, b);
        char line[96];
        std::snprintf(line, sizeof line, "%3u,%3u,%3u    %-10s  %-10s  %3d,%3d,%3d   %s", s.r, s.g, s.b,
                      Hex(pixel).c_str(), Hex(uint32_t(reduced)).c_str(), r, g, b,
                      Hex(uint32_t(gfx::PixelToColour(pixel))).c_str());
        Text(20, y, line, White());
        gfx::FillBox(560, y, 600, int16_t(y + 10), bits == 8 ? int32_t(s.b) : reduced);
    }
    Text(20, 276, bits == 8 ? "at 8 bits the blue channel is the palette index" : "swatches: ReduceRgb drawn",
         LightGrey());
    // The full channel range at this depth, from ReduceRgb of 8-bit ramps.
    for (int16_t x = 0; x < 256; ++x) {
        uint8_t v = uint8_t(x);
        gfx::FillBox(int16_t(20 + 2 * x), 300, int16_t(21 + 2 * x), 330,
                     Colour(uint8_t(16 + x / 16), v, 0, 0));
        gfx::FillBox(int16_t(20 + 2 * x), 332, int16_t(21 + 2 * x), 362,
                     Colour(uint8_t(16 + x / 16), 0, v, 0));
        gfx::FillBox(int16_t(20 + 2 * x), 364, int16_t(21 + 2 * x), 394,
                     Colour(uint8_t(16 + x / 16), 0, 0, v));
    }
    Text(20, 400,
         bits == 8 ? "the grey ramp, palette indexes 16 to 31"
                   : "8-bit ramps of red, green and blue through ReduceRgb",
         White());
}

// --- textures in EMS -------------------------------------------------------------------------

// Draws the texture picture at the top left of the screen and stores it in the texture handle:
// a checkerboard with a ring of holes in the transparent colour `key`, and a label.
void StoreTexture(int32_t key) {
    const int16_t n = TEXTURE_SIZE;
    for (int16_t y = 0; y < n; y += 16)
        for (int16_t x = 0; x < n; x += 16)
            gfx::FillBox(x, y, int16_t(x + 15), int16_t(y + 15), ((x + y) / 16) % 2 ? Yellow() : Blue());
    gfx::FillCircle(64, 64, 40, Red());
    for (int i = 0; i < 8; ++i) {
        static const int16_t ring[8][2] = {{64, 12},  {101, 27}, {116, 64}, {101, 101},
                                           {64, 116}, {27, 101}, {12, 64},  {27, 27}};
        gfx::FillCircle(ring[i][0], ring[i][1], 8, key);
    }
    gfx::SelectFont(gfx::FONT_8X16);
    Text(41, 48, "EMS", White());
    Text(33, 66, "^ up", White());
    gfx::SelectFont(gfx::FONT_8X8);
    gfx::DrawBox(0, 0, int16_t(n - 1), int16_t(n - 1), White());
    ems::StoreRectInEms(0, 0, int16_t(n - 1), int16_t(n - 1), texture);
}

void Stripes(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    for (int16_t y = y1; y <= y2; y += 8)
        gfx::FillBox(x1, y, x2, int16_t(y + 3 < y2 ? y + 3 : y2), Hue(y * 3));
}

void TrianglePage(const Page& page) {
    const int32_t key = Magenta();
    StoreTexture(key);
    Frame(page, "Textured triangles, transparent texels");
    // Show the texture itself, then the triangles over stripes, the key colour transparent.
    ems::ShowEmsImage(20, 40, texture);
    Text(20, 172, "texture in EMS", White());
    Stripes(180, 40, 630, 440);
    images::SetTransparentColour(key);
    images::EmsTrianglePut(200, 60, 400, 60, 200, 260, 0, 0, 127, 0, 0, 127, texture);
    images::EmsTrianglePut(620, 50, 430, 230, 610, 300, 0, 0, 127, 0, 127, 127, texture);
    images::EmsTrianglePut(220, 430, 420, 290, 600, 430, 0, 127, 64, 0, 127, 127, texture);
    // Texture coordinates beyond the texture leave those pixels alone.
    images::SetTransparentColour(-1);
    Stripes(20, 250, 170, 440);
    images::SetTransparentColour(key);
    images::EmsTrianglePut(20, 250, 160, 250, 20, 440, -40, -40, 167, -40, -40, 200, texture);
    images::SetTransparentColour(-1);
    Text(20, 196, "magenta texels are", White());
    Text(20, 206, "transparent", White());
    Text(20, 228, "below: coordinates", White());
    Text(20, 238, "past the texture", White());
}

void RotationPage(const Page& page) {
    StoreTexture(Magenta());
    Frame(page, "EMS images turned and scaled");
    // About a centre: angle, scale.
    struct Turn {
        int16_t x, y, angle;
        float scale;
    };
    const Turn turns[] = {{90, 110, 0, 1.0f},    {250, 110, 30, 1.0f}, {410, 110, 90, 0.75f},
                          {560, 110, 200, 0.6f}, {90, 330, -45, 0.8f}, {250, 330, 15, -1.0f}};
    for (const Turn& t : turns) {
        ems::ShowEmsImageRotated(t.x, t.y, t.angle, t.scale, texture);
        char label[48];
        std::snprintf(label, sizeof label, "%d deg x %.2f", t.angle, double(t.scale));
        Text(int16_t(t.x - 44), int16_t(t.y + (t.y < 200 ? 82 : 84)), label, White());
    }
    Text(20, 440, "positive angles turn anticlockwise; a negative scale adds a half turn", LightGrey());
    // In place: the image's own rectangle, outlined.
    const int16_t x = 330, y = 256;
    gfx::DrawBox(int16_t(x - 1), int16_t(y - 1), int16_t(x + TEXTURE_SIZE), int16_t(y + TEXTURE_SIZE),
                 White());
    ems::ShowEmsImageRotatedInPlace(x, y, 30, 1.0f, texture);
    gfx::DrawBox(int16_t(x + 139), int16_t(y - 1), int16_t(x + 140 + TEXTURE_SIZE), int16_t(y + TEXTURE_SIZE),
                 White());
    ems::ShowEmsImageRotatedInPlace(int16_t(x + 140), y, -20, 1.6f, texture);
    Text(x, int16_t(y + 136), "in place, 30 x 1", White());
    Text(int16_t(x + 140), int16_t(y + 136), "in place, -20 x 1.6", White());
}

// Runs until a key: the image turns and breathes about the screen's centre.  Each frame clears
// the square it can reach and polls the keyboard once, so the window shows whole frames.
int16_t AnimationPage(const Page& page) {
    StoreTexture(Magenta());
    Frame(page, "Rotating and zooming");
    Text(8, 460, "ShowEmsImageRotated every frame; any key: next page", LightGrey());
    images::SetTransparentColour(Magenta());
    for (int frame = 0;; ++frame) {
        const int16_t angle = int16_t((frame * 3) % 360);
        const float scale = 1.3f + 0.9f * float((frame % 120 < 60 ? frame % 60 : 60 - frame % 60)) / 60.0f;
        gfx::FillBox(140, 40, 500, 450, Black());
        for (int16_t r = 20; r < 200; r += 20) gfx::DrawCircle(320, 245, r, Grey());
        ems::ShowEmsImageRotated(320, 245, angle, scale, texture);
        int16_t key = platform::ReadKey();
        if (key >= 0) {
            images::SetTransparentColour(-1);
            return key;
        }
    }
}

// The library's own cursor over a busy picture; the position readout follows the mouse.
int16_t CursorPage(const Page& page) {
    Frame(page, "Mouse-cursor service");
    for (int16_t r = 8; r < 200; r += 8) gfx::DrawCircle(380, 260, r, Hue(r));
    Stripes(20, 40, 140, 440);
    Text(160, 40, "move the mouse: the cursor is drawn over a saved background", White());
    cursor::SetMouseSensitivity(50, 50);
    cursor::ShowCursor();
    int16_t lastX = -1, lastY = -1;
    for (;;) {
        cursor::MoveCursor();
        const int16_t x = cursor::GetMouseEventX(), y = cursor::GetMouseEventY();
        if (x != lastX || y != lastY) {
            cursor::HideCursor(); // the readout must not land in the saved background
            char line[48];
            std::snprintf(line, sizeof line, "x %3d  y %3d", x, y);
            Text(500, 460, line, White(), Black());
            cursor::ShowCursor();
            lastX = x, lastY = y;
        }
        int16_t key = platform::ReadKey();
        if (key >= 0) {
            cursor::HideCursor();
            return key;
        }
    }
}

int16_t WaitKey() {
    int16_t key = -1;
    while (key < 0) key = platform::ReadKey();
    return key;
}

// The pages that keep their texture in expanded memory, on a PC without enough of it: the page
// says so, instead of drawing from a handle that was never granted.
bool NoTexturePage(const Page& page) {
    if (texture != 0) return false;
    Frame(page, "Textures in expanded memory");
    Text(20, 60, "This page needs 64 KB of expanded memory (EMS) for its texture,", White());
    Text(20, 80, "which this PC could not give:", White());
    Text(20, 100, std::string(platform::LastError()).substr(0, 76), LightGrey());
    Text(20, 130, "any key: next page", LightGrey());
    return true;
}

void Gallery() {
    textBuffer = {0, platform::AllocateParagraphs(16)};
    rowSegment = platform::AllocateParagraphs(4096 / 16);
    sourceSegment = platform::AllocateParagraphs(4096 / 16);
    paletteSegment = platform::AllocateParagraphs(1024 / 16);
    texture = ems::AllocateEms(int32_t(TEXTURE_SIZE) * TEXTURE_SIZE * 4);

    for (size_t index = 0;;) {
        const Page& page = PAGES[index];
        video::SetResolution(640, 480, page.bits);
        int16_t key;
        switch (page.facility) {
        case Facility::Circles: CirclesPage(page), key = WaitKey(); break;
        case Facility::Pixels: PixelsPage(page), key = WaitKey(); break;
        case Facility::Colours: ColoursPage(page), key = WaitKey(); break;
        case Facility::Triangle:
        case Facility::Rotation:
        case Facility::Animation:
            if (NoTexturePage(page))
                key = WaitKey();
            else if (page.facility == Facility::Triangle)
                TrianglePage(page), key = WaitKey();
            else if (page.facility == Facility::Rotation)
                RotationPage(page), key = WaitKey();
            else
                key = AnimationPage(page);
            break;
        default: key = CursorPage(page); break;
        }
        if (key == ESC) break;
        if (key == 0) platform::ReadKey(); // the scan code of an extended key
        index = (index + 1) % std::size(PAGES);
    }
    if (texture != 0) ems::ReleaseEms(texture);
    video::RestoreTextMode();
}

} // namespace

int main(int argc, char** argv) {
    return host::RunProgram(
        argc, argv, "gallery", Gallery, desktop::ResetSystemState,
        "Circles, pixel reads, colour conversions, textured triangles, rotated EMS images and the cursor "
        "service, a page each; any key: next page, ESC ends.");
}
