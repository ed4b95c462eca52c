// Every library operation beside what a programmer would otherwise use: the same pixels drawn by
// Allegro 4 on a memory bitmap of the same size and depth, in one run.
//
// Ours runs on the emulated machine in 640 x 480 (banked VESA window, EMS through the driver);
// the peer on a 640 x 480 Allegro memory bitmap. Before a pair is timed, the peer's picture (or
// the values it reads) is compared with ours; a pair that differs is refused and not timed. Where
// the two draw by different rules (a circle's octant seams, the rounding of a rotation, a
// triangle's edges), the comparison is made on the pixels both draw, and the line says so.
#include <benchmark/benchmark.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/median_collector.h"
#include "desktop/painting.h"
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
#include "host/inspector.h"
#include "host/started_desktop.h"
#include "images/ems_screen.h"
#include "images/image_blocks.h"
#include "images/triangles.h"
#include "machine/dos.h"
#include "machine/machine.h"
#include "machine/video_adapter.h"
#include "platform/attach.h"
#include "platform/platform.h"

// Allegro last: its header defines macros (MIN, MAX, TRUE, ...) that nothing above may meet.
#define ALLEGRO_NO_MAGIC_MAIN
#include <allegro.h>
#include <allegro/internal/aintern.h>

namespace {

constexpr int WIDTH = 640, HEIGHT = 480;
constexpr int DEPTHS[] = {8, 16, 32};

int BytesPerPixel(int bits) {
    return bits == 8 ? 1 : bits == 32 ? 4 : 2;
}

// Raw pixel values stand for colours on both sides: Allegro takes them as they are on a memory
// bitmap, ours as the colour argument that packs to them.
uint32_t Raw(int bits, uint32_t index) {
    if (bits == 8) return index & 0xFF;
    const uint32_t r = (index * 73) & 0xFF, g = (index * 151 + 40) & 0xFF, b = (index * 29 + 90) & 0xFF;
    if (bits == 16) return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    return (r << 16) | (g << 8) | b;
}

uint32_t MaskColour(int bits) {
    return bits == 8 ? MASK_COLOR_8 : bits == 16 ? MASK_COLOR_16 : MASK_COLOR_32;
}

// Pixels of a picture, one raw value each, row after row.
using Picture = std::vector<uint32_t>;

uint32_t Load(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    std::memcpy(&v, p, size_t(bytes));
    return v;
}

// ---------------------------------------------------------------------------------------------
// The emulated machine, switched between depths as the benchmarks ask
// ---------------------------------------------------------------------------------------------

struct Machine {
    std::filesystem::path drive;
    std::unique_ptr<machine::Machine> pc;
    int bits = 0;

    Machine() {
        std::string pattern = (std::filesystem::temp_directory_path() / "dosdesk-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        drive = pattern;
        pc = std::make_unique<machine::Machine>(machine::Profile{}, drive);
        pc->dos().setEcho(false);
        platform::Attach(*pc);
        gfx::ResetLibraryState();
        images::ResetEmsTables();
    }
    ~Machine() {
        platform::Detach();
        pc.reset();
        std::error_code ignored;
        std::filesystem::remove_all(drive, ignored);
    }
    void use(int depth) {
        if (bits == depth) return;
        gfx::SetPixelFormat(depth == 8 ? 0 : depth == 16 ? 2 : 3);
        for (const auto& mode : pc->video().modes())
            if (mode.width == WIDTH && mode.height == HEIGHT && mode.bitsPerPixel == depth &&
                mode.memoryModel != 3) {
                gfx::SetVesaMode(mode.number);
                break;
            }
        gfx::SelectFont(gfx::FONT_8X16);
        bits = depth;
    }
    Picture screen() const {
        const int bytes = BytesPerPixel(bits);
        const auto memory = pc->video().memory();
        Picture out(size_t(WIDTH) * HEIGHT);
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < WIDTH; ++x)
                out[size_t(y) * WIDTH + x] =
                    Load(&memory[size_t(y) * gfx::lib.bytesPerLine + x * bytes], bytes);
        return out;
    }
};

Machine* pc = nullptr;

// The scenery both sides start from: a pattern of many colours, put on our screen row by row.
uint32_t Scenery(int bits, int x, int y) {
    return Raw(bits, uint32_t(3 + (x / 5) * 7 + (y / 3) * 11) % 250 + 3);
}

void PaintOurs(const std::function<uint32_t(int, int)>& pixel) {
    const int bytes = BytesPerPixel(pc->bits);
    static uint16_t row = platform::AllocateParagraphs(uint16_t(WIDTH * 4 / 16));
    std::vector<uint8_t> line(size_t(WIDTH) * bytes);
    const int32_t transparent = gfx::lib.transparentColour;
    gfx::lib.transparentColour = -1;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const uint32_t v = pixel(x, y);
            std::memcpy(&line[size_t(x) * bytes], &v, size_t(bytes));
        }
        platform::WriteFar(row, 0, line.data(), uint32_t(line.size()));
        images::PutPixelRow(int16_t(y), 0, WIDTH - 1, 0, row);
    }
    gfx::lib.transparentColour = transparent;
}

void PaintPeer(BITMAP* b, const std::function<uint32_t(int, int)>& pixel) {
    for (int y = 0; y < b->h; ++y)
        for (int x = 0; x < b->w; ++x) putpixel(b, x, y, int(pixel(x, y)));
}

Picture PeerPicture(BITMAP* b) {
    const int bytes = BytesPerPixel(bitmap_color_depth(b));
    Picture out(size_t(b->w) * b->h);
    for (int y = 0; y < b->h; ++y)
        for (int x = 0; x < b->w; ++x) out[size_t(y) * b->w + x] = Load(b->line[y] + x * bytes, bytes);
    return out;
}

// ---------------------------------------------------------------------------------------------
// The operations
// ---------------------------------------------------------------------------------------------

enum class Check { Exact, Common };

struct Operation {
    std::string name;
    int bits = 8;
    Check check = Check::Exact;
    uint32_t background = 0; // Common: the one colour both start from
    int reach = 0;           // Common: how far (pixels) a peer pixel of our colour may lie
    std::string note;        // what differs by rule
    std::function<void()> setup = [] {};
    std::function<void()> ours;
    std::function<void()> peer;
    // The pictures compared: the screens unless an operation reads into a buffer of its own.
    std::function<Picture()> oursResult;
    std::function<Picture()> peerResult;
    // Where the prescribed work or the same bytes as the peer's bound the pair: that work done by
    // the C library between host buffers of the same sizes and strides, timed beside the pair.
    std::string boundName;
    std::function<void()> bound;
};

// Allegro's screen of each depth.
std::map<int, BITMAP*> canvases;

// A mono font of the 256 ROM glyphs: one byte a row, bit 7 leftmost, as Allegro keeps them.
struct RomFont {
    FONT font{};
    FONT_MONO_DATA data{};
    std::vector<FONT_GLYPH*> glyphs;
    explicit RomFont(std::span<const uint8_t> font16) {
        for (int code = 0; code < 256; ++code) {
            auto* g = static_cast<FONT_GLYPH*>(std::malloc(sizeof(FONT_GLYPH) + 16));
            g->w = 8;
            g->h = 16;
            std::memcpy(g->dat, font16.data() + code * 16, 16);
            glyphs.push_back(g);
        }
        data.begin = 0;
        data.end = 256;
        data.glyphs = glyphs.data();
        font.data = &data;
        font.height = 16;
        font.vtable = font_vtable_mono;
    }
    ~RomFont() {
        for (FONT_GLYPH* g : glyphs) std::free(g);
    }
};
std::unique_ptr<RomFont> romFont;

// A line pattern applied by do_line's callback, as ours applies it: rotated left once per pixel,
// the bit leaving bit 15 decides.
uint16_t peerPattern = 0;
void PatternedPixel(BITMAP* b, int x, int y, int colour) {
    const bool on = (peerPattern & 0x8000) != 0;
    peerPattern = uint16_t((peerPattern << 1) | (peerPattern >> 15));
    if (on) putpixel(b, x, y, colour);
}

// End points of a fan of lines: from the centre to 64 points around the screen's edge.
struct Segment {
    int x1, y1, x2, y2;
};
std::vector<Segment> Fan() {
    std::vector<Segment> out;
    for (int i = 0; i < 16; ++i) {
        out.push_back({320, 240, i * 40, 0});
        out.push_back({320, 240, 639, i * 30});
        out.push_back({320, 240, 639 - i * 40, 479});
        out.push_back({320, 240, 0, 479 - i * 30});
    }
    return out;
}

constexpr int BLOCK_W = 128, BLOCK_H = 120;
constexpr int TEXTURE = 256;
constexpr uint16_t LINE_PATTERN = 0xF0F3;

// Far buffers, shared by the depths (conventional memory holds one set); each operation writes
// its depth's bytes into them before it runs.
struct FarBuffers {
    uint16_t block = 0;       // ImageBlock of BLOCK_W x BLOCK_H, room for 4 bytes a pixel
    uint16_t maskedBlock = 0; // the same with a third of its pixels in the mask colour
    uint16_t text = 0;        // 80 characters and a zero
    uint16_t rgb = 0, converted = 0;
};
FarBuffers far;

struct DepthResources {
    std::vector<uint8_t> block, maskedBlock; // the blocks' bytes at this depth
    ems::EmsHandle screenImage = 0, texture = 0;
    BITMAP* sprite = nullptr;       // the block's pixels
    BITMAP* maskedSprite = nullptr; // the masked block's pixels
    BITMAP* grabbed = nullptr;      // ImageGet's peer destination
    BITMAP* full = nullptr;         // a 640 x 480 picture, ShowEmsImage's source
    BITMAP* textureBitmap = nullptr;
    BITMAP* rgbRows = nullptr; // 24-bit source rows
    BITMAP* convertedRows = nullptr;
};
std::map<int, DepthResources> resources;

constexpr int RGB_ROWS = 20;

uint32_t BlockPixel(int bits, int x, int y) {
    return Raw(bits, uint32_t(x * 3 + y * 5) % 240 + 5);
}
uint32_t MaskedPixel(int bits, int x, int y) {
    return (x / 4 + y / 3) % 3 == 0 ? MaskColour(bits) : BlockPixel(bits, x, y);
}
// Texels in 8 x 8 squares, so a rounding of a texel position rarely changes the colour; none is
// the mask colour or the background.
uint32_t Texel(int bits, int s, int t) {
    return Raw(bits, uint32_t((s / 8) * 7 + (t / 8) * 13) % 240 + 10);
}
constexpr uint32_t BACKGROUND_INDEX = 2;

uint8_t RgbByte(int x, int y, int channel) {
    return uint8_t(x * (3 + channel) + y * (7 - channel) + channel * 50);
}

void WriteEmsBytes(ems::EmsHandle handle, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> page(ems::EMS_PAGE_BYTES);
    for (size_t p = 0; p * page.size() < bytes.size(); ++p) {
        const size_t n = std::min(page.size(), bytes.size() - p * page.size());
        ems::MapEmsPage(handle, 0, int16_t(p));
        platform::WriteFar(ems::EmsPageFrame(), 0, bytes.data() + p * page.size(), uint32_t(n));
    }
    images::InvalidateEmsMapping();
}

void Prepare(int bits) {
    pc->use(bits);
    DepthResources& r = resources[bits];
    const int bytes = BytesPerPixel(bits);
    const uint16_t blockParagraphs = uint16_t((images::IMAGE_HEADER_BYTES + BLOCK_W * BLOCK_H * 4 + 15) / 16);
    if (far.block == 0) {
        far.block = platform::AllocateParagraphs(blockParagraphs);
        far.maskedBlock = platform::AllocateParagraphs(blockParagraphs);
        far.text = platform::AllocateParagraphs(6);
        for (uint16_t i = 0; i < 80; ++i) platform::PokeByte(far.text, i, uint8_t(' ' + (i * 7) % 95));
        platform::PokeByte(far.text, 80, 0);
        far.rgb = platform::AllocateParagraphs(uint16_t(WIDTH * 3 * RGB_ROWS / 16));
        far.converted = platform::AllocateParagraphs(uint16_t(WIDTH * 4 * RGB_ROWS / 16));
    }
    r.sprite = create_bitmap_ex(bits, BLOCK_W, BLOCK_H);
    r.maskedSprite = create_bitmap_ex(bits, BLOCK_W, BLOCK_H);
    r.grabbed = create_bitmap_ex(bits, BLOCK_W, BLOCK_H);
    for (auto [image, sprite, pixel] :
         {std::tuple{&r.block, r.sprite, &BlockPixel}, {&r.maskedBlock, r.maskedSprite, &MaskedPixel}}) {
        image->resize(images::IMAGE_HEADER_BYTES + size_t(BLOCK_W) * BLOCK_H * bytes);
        const images::ImageBlockHeader header{BLOCK_W - 1, BLOCK_H - 1};
        std::memcpy(image->data(), &header, sizeof header);
        for (int y = 0; y < BLOCK_H; ++y)
            for (int x = 0; x < BLOCK_W; ++x) {
                const uint32_t v = pixel(bits, x, y);
                std::memcpy(&(*image)[images::IMAGE_HEADER_BYTES + (size_t(y) * BLOCK_W + x) * bytes], &v,
                            size_t(bytes));
                putpixel(sprite, x, y, int(v));
            }
    }

    // A full-screen picture in EMS, stored from the screen.
    r.full = create_bitmap_ex(bits, WIDTH, HEIGHT);
    auto picture = [bits](int x, int y) { return Raw(bits, uint32_t(x * 7 + y * 3) % 251 + 4); };
    PaintOurs(picture);
    PaintPeer(r.full, picture);
    r.screenImage = ems::AllocateEms(int32_t(WIDTH) * HEIGHT * bytes);
    ems::StoreRectInEms(0, 0, WIDTH - 1, HEIGHT - 1, r.screenImage);

    // The texture, written into its pages.
    r.texture = ems::AllocateEms(TEXTURE * TEXTURE * bytes);
    images::EmsImageTable[r.texture] = {TEXTURE - 1, TEXTURE - 1};
    r.textureBitmap = create_bitmap_ex(bits, TEXTURE, TEXTURE);
    std::vector<uint8_t> texels(size_t(TEXTURE) * TEXTURE * bytes);
    for (int t = 0; t < TEXTURE; ++t)
        for (int s = 0; s < TEXTURE; ++s) {
            const uint32_t v = Texel(bits, s, t);
            std::memcpy(&texels[(size_t(t) * TEXTURE + s) * bytes], &v, size_t(bytes));
            putpixel(r.textureBitmap, s, t, int(v));
        }
    WriteEmsBytes(r.texture, texels);

    // Rows of 3-byte pixels (blue, green, red), and where they are converted to.
    r.rgbRows = create_bitmap_ex(24, WIDTH, RGB_ROWS);
    r.convertedRows = create_bitmap_ex(bits, WIDTH, RGB_ROWS);
    std::vector<uint8_t> rgb(size_t(WIDTH) * 3 * RGB_ROWS); // the same at every depth
    for (int y = 0; y < RGB_ROWS; ++y)
        for (int x = 0; x < WIDTH; ++x)
            for (int c = 0; c < 3; ++c) {
                rgb[(size_t(y) * WIDTH + x) * 3 + c] = RgbByte(x, y, c);
                r.rgbRows->line[y][x * 3 + c] = RgbByte(x, y, c);
            }
    platform::WriteFar(far.rgb, 0, rgb.data(), uint32_t(rgb.size()));
}

volatile uint32_t sink = 0;

// Host buffers for the bounds, half a 4 KB page apart, so that no copy runs between addresses a
// multiple of 4 KB apart (slower on many processors, which would flatter the bound).
struct BoundBuffers {
    std::vector<uint8_t> memory;
    uint8_t *image = nullptr, *transfer = nullptr, *screen = nullptr;
    BoundBuffers() : memory(2 * size_t(WIDTH) * HEIGHT * 4 + 16384 + 3 * 4096, 0x5A) {
        image = memory.data();
        transfer = image + size_t(WIDTH) * HEIGHT * 4 + 2048;
        screen = transfer + 16384 + 2048;
    }
};
BoundBuffers& Bounds() {
    static BoundBuffers buffers;
    return buffers;
}

// ShowEmsImage's prescribed double copy: each 16 KB page of the image into the transfer buffer,
// then on to the screen.
void TwoCopiesThroughBuffer(size_t bytes) {
    BoundBuffers& b = Bounds();
    for (size_t at = 0; at < bytes; at += 16384) {
        const size_t n = std::min<size_t>(16384, bytes - at);
        std::memcpy(b.transfer, b.image + at, n);
        std::memcpy(b.screen + at, b.transfer, n);
    }
    benchmark::DoNotOptimize(b.screen);
    benchmark::ClobberMemory();
}

// The rows of an image block and of the screen, one memcpy a row, with their strides.
void RowCopies(bool toScreen, size_t rowBytes, size_t rows, size_t bytesPerLine) {
    BoundBuffers& b = Bounds();
    uint8_t* block = b.image;
    uint8_t* screen = b.screen + 201 * bytesPerLine + 301 * (rowBytes / BLOCK_W);
    for (size_t y = 0; y < rows; ++y, block += rowBytes, screen += bytesPerLine)
        toScreen ? std::memcpy(screen, block, rowBytes) : std::memcpy(block, screen, rowBytes);
    benchmark::DoNotOptimize(b.screen);
    benchmark::ClobberMemory();
}

// The rows of a filled circle of radius r at (320, 240), one memset each, as the peer and ours
// both fill them at 8 bits.
void CircleRowFills(int radius) {
    BoundBuffers& b = Bounds();
    for (int dy = -radius; dy <= radius; ++dy) {
        const int half = int(std::sqrt(double(radius) * radius - double(dy) * dy));
        std::memset(b.screen + size_t(240 + dy) * WIDTH + 320 - half, 46, size_t(2 * half + 1));
    }
    benchmark::DoNotOptimize(b.screen);
    benchmark::ClobberMemory();
}

Operation& Add(std::vector<Operation>& ops, std::string name, int bits, Check check = Check::Exact,
               uint32_t background = 0, std::string note = {}, int reach = 0) {
    Operation& op = ops.emplace_back();
    op.name = std::move(name);
    op.bits = bits;
    op.check = check;
    op.background = background;
    op.note = std::move(note);
    op.reach = reach;
    return op;
}

std::vector<Operation> Operations(int bits) {
    DepthResources& r = resources[bits];
    BITMAP* canvas = canvases[bits];
    const int bytes = BytesPerPixel(bits);
    std::vector<Operation> ops;
    auto colour = [bits](uint32_t index) { return int32_t(Raw(bits, index)); };
    // Our colour argument of a raw pixel value (the mode must be set).
    auto ourColour = [bits](uint32_t index) { return gfx::PixelToColour(Raw(bits, index)); };

    Add(ops, "FillBox", bits);
    ops.back().ours = [=] { gfx::FillBox(20, 15, 619, 464, ourColour(40)); };
    ops.back().peer = [=] { rectfill(canvas, 20, 15, 619, 464, colour(40)); };

    Add(ops, "DrawBox", bits);
    ops.back().ours = [=] { gfx::DrawBox(20, 15, 619, 464, ourColour(41)); };
    ops.back().peer = [=] { rect(canvas, 20, 15, 619, 464, colour(41)); };

    static const std::vector<Segment> fan = Fan();
    Add(ops, "DrawLine solid (64)", bits);
    ops.back().ours = [=] {
        for (const Segment& s : fan)
            gfx::DrawLine(int16_t(s.x1), int16_t(s.y1), int16_t(s.x2), int16_t(s.y2), ourColour(42),
                          gfx::SOLID_LINE);
    };
    ops.back().peer = [=] {
        for (const Segment& s : fan) line(canvas, s.x1, s.y1, s.x2, s.y2, colour(42));
    };

    Add(ops, "DrawLine patterned (64)", bits);
    ops.back().ours = [=] {
        for (const Segment& s : fan)
            gfx::DrawLine(int16_t(s.x1), int16_t(s.y1), int16_t(s.x2), int16_t(s.y2), ourColour(43),
                          LINE_PATTERN);
    };
    ops.back().peer = [=] {
        for (const Segment& s : fan) {
            peerPattern = LINE_PATTERN;
            do_line(canvas, s.x1, s.y1, s.x2, s.y2, colour(43), PatternedPixel);
        }
    };

    Add(ops, "DrawText 8x16 (10 x 80)", bits);
    ops.back().ours = [=] {
        for (int i = 0; i < 10; ++i)
            gfx::DrawText(0, int16_t(20 + 40 * i), {0, far.text}, ourColour(44), ourColour(45));
    };
    ops.back().peer = [=] {
        char text[81];
        for (int i = 0; i < 80; ++i) text[i] = char(' ' + (i * 7) % 95);
        text[80] = 0;
        for (int i = 0; i < 10; ++i)
            textout_ex(canvas, &romFont->font, text, 0, 20 + 40 * i, colour(44), colour(45));
    };

    Add(ops, "ImagePut 128x120", bits);
    ops.back().setup = [&r] {
        images::SetTransparentColour(-1);
        platform::WriteFar(far.block, 0, r.block.data(), uint32_t(r.block.size()));
    };
    ops.back().ours = [=] { images::ImagePut(301, 201, 0, far.block); };
    ops.back().peer = [=] { blit(r.sprite, canvas, 0, 0, 301, 201, BLOCK_W, BLOCK_H); };
    ops.back().boundName = "the rows by memcpy";
    ops.back().bound = [=] { RowCopies(true, size_t(BLOCK_W) * bytes, BLOCK_H, size_t(WIDTH) * bytes); };

    Add(ops, "ImagePut 128x120 transparent", bits);
    ops.back().setup = [&r, bits] {
        images::SetTransparentColour(gfx::PixelToColour(MaskColour(bits)));
        platform::WriteFar(far.maskedBlock, 0, r.maskedBlock.data(), uint32_t(r.maskedBlock.size()));
    };
    ops.back().ours = [=] { images::ImagePut(301, 201, 0, far.maskedBlock); };
    ops.back().peer = [=] { masked_blit(r.maskedSprite, canvas, 0, 0, 301, 201, BLOCK_W, BLOCK_H); };

    Add(ops, "ImageGet 128x120", bits);
    ops.back().ours = [=] { images::ImageGet(301, 201, 301 + BLOCK_W - 1, 201 + BLOCK_H - 1, 0, far.block); };
    ops.back().peer = [=] { blit(canvas, r.grabbed, 301, 201, 0, 0, BLOCK_W, BLOCK_H); };
    ops.back().boundName = "the rows by memcpy";
    ops.back().bound = [=] { RowCopies(false, size_t(BLOCK_W) * bytes, BLOCK_H, size_t(WIDTH) * bytes); };
    ops.back().oursResult = [=] {
        std::vector<uint8_t> image(size_t(BLOCK_W) * BLOCK_H * bytes);
        platform::ReadFar(far.block, images::IMAGE_HEADER_BYTES, image.data(), uint32_t(image.size()));
        Picture out(size_t(BLOCK_W) * BLOCK_H);
        for (size_t i = 0; i < out.size(); ++i) out[i] = Load(&image[i * bytes], bytes);
        return out;
    };
    ops.back().peerResult = [=] { return PeerPicture(r.grabbed); };

    const uint32_t background = Raw(bits, BACKGROUND_INDEX);
    Add(ops, "FillCircle r200", bits, Check::Common, background, "circle rule");
    ops.back().ours = [=] { gfx::FillCircle(320, 240, 200, ourColour(46)); };
    ops.back().peer = [=] { circlefill(canvas, 320, 240, 200, colour(46)); };
    if (bits == 8) {
        ops.back().boundName = "401 row memsets";
        ops.back().bound = [] { CircleRowFills(200); };
    }

    Add(ops, "DrawCircle r200", bits, Check::Common, background, "circle rule");
    ops.back().ours = [=] { gfx::DrawCircle(320, 240, 200, ourColour(47)); };
    ops.back().peer = [=] { circle(canvas, 320, 240, 200, colour(47)); };

    Add(ops, "GetPixel row of 640", bits);
    ops.back().ours = [=] {
        uint32_t sum = 0;
        for (int16_t x = 0; x < WIDTH; ++x) sum += uint32_t(gfx::GetPixel(x, 100));
        sink = sum;
    };
    ops.back().peer = [=] {
        uint32_t sum = 0;
        for (int x = 0; x < WIDTH; ++x) sum += uint32_t(getpixel(canvas, x, 100));
        sink = sum;
    };
    ops.back().oursResult = [] {
        Picture out;
        for (int16_t x = 0; x < WIDTH; ++x) out.push_back(gfx::ColourToPixel(gfx::GetPixel(x, 100)));
        return out;
    };
    ops.back().peerResult = [=] {
        Picture out;
        for (int x = 0; x < WIDTH; ++x) out.push_back(uint32_t(getpixel(canvas, x, 100)));
        return out;
    };

    Add(ops, "ShowEmsImage 640x480", bits);
    ops.back().setup = [] { images::SetTransparentColour(-1); };
    ops.back().ours = [=] { ems::ShowEmsImage(0, 0, r.screenImage); };
    ops.back().peer = [=] { blit(r.full, canvas, 0, 0, 0, 0, WIDTH, HEIGHT); };
    ops.back().boundName = "two memcpy via 16 KB";
    ops.back().bound = [=] { TwoCopiesThroughBuffer(size_t(WIDTH) * HEIGHT * bytes); };

    // A texel covers 1.5 pixels: where the two round a texel position differently, our colour
    // lies within two pixels in the peer's picture.
    Add(ops, "ShowEmsImageRotated 256, 30 deg, x1.5", bits, Check::Common, background, "rotation rounding",
        2);
    ops.back().setup = [] { images::SetTransparentColour(-1); };
    ops.back().ours = [=] { ems::ShowEmsImageRotated(320, 240, 30, 1.5f, r.texture); };
    ops.back().peer = [=] {
        // The scaled sprite's top-left, so that its centre lands on (320, 240).
        rotate_scaled_sprite(canvas, r.textureBitmap, 320 - TEXTURE * 3 / 4, 240 - TEXTURE * 3 / 4,
                             ftofix(-30.0 * 256 / 360), ftofix(1.5));
    };

    Add(ops, "EmsTrianglePut 256x256 (2)", bits, Check::Common, background, "edge rows and columns");
    ops.back().setup = [] { images::SetTransparentColour(-1); };
    ops.back().ours = [=] {
        images::EmsTrianglePut(300, 200, 300, 455, 555, 455, 0, 0, 0, 255, 255, 255, r.texture);
        images::EmsTrianglePut(300, 200, 555, 200, 555, 455, 0, 0, 255, 0, 255, 255, r.texture);
    };
    ops.back().peer = [=] {
        auto v = [](int x, int y, int s, int t) {
            return V3D{itofix(x), itofix(y), 0, itofix(s), itofix(t), 0};
        };
        V3D a = v(300, 200, 0, 0), b = v(300, 455, 0, 255), c = v(555, 455, 255, 255),
            d = v(555, 200, 255, 0);
        triangle3d(canvas, POLYTYPE_ATEX, r.textureBitmap, &a, &b, &c);
        triangle3d(canvas, POLYTYPE_ATEX, r.textureBitmap, &a, &d, &c);
    };

    if (bits != 8) {
        Add(ops, "ConvertRgbRow 24 bits (20 x 640)", bits);
        ops.back().ours = [=] {
            for (int y = 0; y < RGB_ROWS; ++y)
                gfx::ConvertRgbRow(far.converted, uint16_t(y * WIDTH * bytes), far.rgb,
                                   uint16_t(y * WIDTH * 3), WIDTH);
        };
        ops.back().peer = [=] { blit(r.rgbRows, r.convertedRows, 0, 0, 0, 0, WIDTH, RGB_ROWS); };
        ops.back().oursResult = [=] {
            std::vector<uint8_t> out(size_t(WIDTH) * RGB_ROWS * bytes);
            platform::ReadFar(far.converted, 0, out.data(), uint32_t(out.size()));
            Picture p(size_t(WIDTH) * RGB_ROWS);
            for (size_t i = 0; i < p.size(); ++i) p[i] = Load(&out[i * bytes], bytes);
            return p;
        };
        ops.back().peerResult = [=] { return PeerPicture(r.convertedRows); };
    }
    return ops;
}

// Compares the peer's result with ours; empty when it is admitted.
std::string Compare(const Operation& op, const Picture& ours, const Picture& peer, std::string& detail) {
    if (ours.size() != peer.size()) return "results of different sizes";
    if (op.check == Check::Exact) {
        size_t count = 0, first = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            if (ours[i] != peer[i] && count++ == 0) first = i;
        if (count == 0) return {};
        char text[160];
        std::snprintf(text, sizeof text, "%zu values differ, the first at %zu: %X instead of %X", count,
                      first, peer[first], ours[first]);
        return text;
    }
    // Pixels both draw must match; the pixels only one side draws are counted and reported.
    size_t both = 0, onlyOurs = 0, onlyPeer = 0, differ = 0, first = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        const bool a = ours[i] != op.background, b = peer[i] != op.background;
        if (a && b) {
            ++both;
            if (ours[i] != peer[i] && differ++ == 0) first = i;
        } else if (a) {
            ++onlyOurs;
        } else if (b) {
            ++onlyPeer;
        }
    }
    char text[200];
    std::snprintf(text, sizeof text, "%zu drawn by both, %zu differ; %zu only ours, %zu only the peer", both,
                  differ, onlyOurs, onlyPeer);
    detail = text;
    if (both == 0) return "no pixel drawn by both";
    // A differing pixel is allowed only where the peer's picture holds our colour within the
    // operation's reach (a texel position rounded another way).
    size_t distant = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        if (ours[i] == op.background || peer[i] == op.background || ours[i] == peer[i]) continue;
        const int x = int(i % WIDTH), y = int(i / WIDTH);
        // A window that leaves the surface cannot be checked: the peer's texel may lie beyond it.
        bool near = x < op.reach || y < op.reach || x >= WIDTH - op.reach || y >= HEIGHT - op.reach;
        for (int dy = -op.reach; dy <= op.reach && !near; ++dy)
            for (int dx = -op.reach; dx <= op.reach && !near; ++dx) {
                const int u = x + dx, v = y + dy;
                if (u >= 0 && u < WIDTH && v >= 0 && v < HEIGHT && peer[size_t(v) * WIDTH + u] == ours[i])
                    near = true;
            }
        if (!near) ++distant;
    }
    if (distant > 0) {
        std::snprintf(text, sizeof text, "%s (%zu out of reach), the first at (%zu, %zu)", detail.c_str(),
                      distant, first % WIDTH, first / WIDTH);
        return text;
    }
    return {};
}

// What one call of ours asks of the machine.
struct Requests {
    uint64_t windowMoves = 0, emsMaps = 0, emsMoves = 0;
};
Requests RequestsOf(const Operation& op) {
    pc->use(op.bits);
    op.setup();
    op.ours();
    const machine::Statistics before = pc->pc->statistics();
    op.ours();
    const machine::Statistics& after = pc->pc->statistics();
    return {after.bankSwitches - before.bankSwitches, after.emsMaps - before.emsMaps,
            after.emsMoves - before.emsMoves};
}

// Writes, for every operation, the requests of its first call after the set-up and of the call
// after it (caches warm), so that two trees can be compared request by request.
void WriteJournal(const std::vector<const Operation*>& admitted, const char* path) {
    FILE* f = std::fopen(path, "w");
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return;
    }
    // The requests as the request trace writes them, without the poll and request numbers.
    host::InspectorOptions journal;
    journal.traceFile = f;
    journal.numbered = false;
    for (const Operation* op : admitted) {
        pc->use(op->bits);
        op->setup();
        for (const char* call : {"first", "second"}) {
            std::fprintf(f, "== %s @%d, %s call\n", op->name.c_str(), op->bits, call);
            std::fflush(f);
            host::Inspector trace(*pc->pc, journal);
            op->ours();
        }
    }
    // And the desktop's whole redraw of its start-up windows, as bench_peers times it.
    StartedDesktop desk;
    for (const char* call : {"first", "second"}) {
        std::fprintf(f, "== desktop redraw, %s call\n", call);
        std::fflush(f);
        host::Inspector trace(*desk.pc, journal);
        desktop::RedrawDesktop();
    }
    std::fclose(f);
}

// For instruction counts (valgrind --tool=callgrind --toggle-collect='*RunSide*'): repeats one
// side of the operations whose "name @bits" contains DOSDESK_OPS_PROFILE (DOSDESK_OPS_SIDE: ours
// or peer alone).
[[gnu::noinline]] void RunSide(const Operation& op, bool ours, int times) {
    for (int i = 0; i < times; ++i) ours ? op.ours() : op.peer();
}

// ---------------------------------------------------------------------------------------------
// Timing
// ---------------------------------------------------------------------------------------------

std::vector<Operation> operations;

void BM_Ours(benchmark::State& state, const Operation* op) {
    pc->use(op->bits);
    op->setup();
    for (auto _ : state) op->ours();
}

void BM_Peer(benchmark::State& state, const Operation* op) {
    for (auto _ : state) {
        op->peer();
        benchmark::ClobberMemory();
    }
}

void BM_Bound(benchmark::State& state, const Operation* op) {
    for (auto _ : state) op->bound();
}

// Runs the process again under `taskset` on the core it started on, so that every contender is
// timed on one core; DOSDESK_PINNED marks the second start.
void PinToOneCore(char** argv) {
    if (std::getenv("DOSDESK_PINNED") || ::access("/usr/bin/taskset", X_OK) != 0) return;
    const int cpu = ::sched_getcpu();
    if (cpu < 0) return;
    ::setenv("DOSDESK_PINNED", std::to_string(cpu).c_str(), 1);
    std::vector<std::string> words = {"taskset", "-c", std::to_string(cpu)};
    for (char** a = argv; *a; ++a) words.push_back(*a);
    std::vector<char*> args;
    for (std::string& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    ::execv("/usr/bin/taskset", args.data());
    // Not reached unless exec failed: run unpinned.
}

} // namespace

int main(int argc, char** argv) {
    PinToOneCore(argv);
    // Repetitions interleaved at random unless asked otherwise, so that each pair's medians come
    // from the same minutes of a machine whose speed drifts.
    std::vector<char*> arguments(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    if (std::none_of(arguments.begin(), arguments.end(), [](const char* a) {
            return std::string_view(a).starts_with("--benchmark_enable_random_interleaving");
        }))
        arguments.push_back(interleave.data());
    int argumentCount = int(arguments.size());
    benchmark::Initialize(&argumentCount, arguments.data());
    set_uformat(U_ASCII);
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "Allegro could not start\n");
        return 1;
    }
    // Allegro converts between depths without dithering or mask handling of its own choosing.
    set_color_conversion(COLORCONV_TOTAL);

    Machine machine;
    pc = &machine;
    romFont = std::make_unique<RomFont>(machine.pc->video().font(16));
    for (int bits : DEPTHS) {
        canvases[bits] = create_bitmap_ex(bits, WIDTH, HEIGHT);
        Prepare(bits);
    }
    for (int bits : DEPTHS)
        for (Operation& op : Operations(bits)) operations.push_back(std::move(op));

    // Each pair must agree before it may be timed.
    std::vector<const Operation*> admitted;
    std::map<const Operation*, std::string> notes;
    for (const Operation& op : operations) {
        pc->use(op.bits);
        op.setup();
        BITMAP* canvas = canvases[op.bits];
        const int bits = op.bits;
        auto scenery = [&](int x, int y) {
            return op.check == Check::Common ? op.background : Scenery(bits, x, y);
        };
        PaintOurs(scenery);
        PaintPeer(canvas, scenery);
        op.ours();
        op.peer();
        const Picture ours = op.oursResult ? op.oursResult() : pc->screen();
        const Picture peer = op.peerResult ? op.peerResult() : PeerPicture(canvas);
        if (const char* dump = std::getenv("DOSDESK_OPS_DUMP");
            dump && op.name.starts_with(dump) && op.bits == 8 && ours.size() == size_t(WIDTH) * HEIGHT) {
            for (auto [file, picture] :
                 {std::pair{"/tmp/ops-ours.pgm", &ours}, {"/tmp/ops-peer.pgm", &peer}}) {
                FILE* f = std::fopen(file, "wb");
                std::fprintf(f, "P5 %d %d 255\n", WIDTH, HEIGHT);
                for (uint32_t v : *picture) std::fputc(int(v * 5 % 256), f);
                std::fclose(f);
            }
        }
        std::string detail;
        const std::string problem = Compare(op, ours, peer, detail);
        if (!problem.empty()) {
            std::printf("refused: %s at %d bits: %s\n", op.name.c_str(), op.bits, problem.c_str());
            continue;
        }
        if (!detail.empty()) notes[&op] = op.note + ": " + detail;
        admitted.push_back(&op);
    }

    if (const char* path = std::getenv("DOSDESK_OPS_REQUESTS")) {
        WriteJournal(admitted, path);
        std::printf("requests of every operation written to %s\n", path);
        return 0;
    }

    if (const char* wanted = std::getenv("DOSDESK_OPS_PROFILE")) {
        const int times = 20;
        for (const Operation* op : admitted)
            if ((op->name + " @" + std::to_string(op->bits)).find(wanted) != std::string::npos) {
                pc->use(op->bits);
                op->setup();
                const char* side = std::getenv("DOSDESK_OPS_SIDE"); // ours, peer or both
                if (!side || std::string_view(side) != "peer") RunSide(*op, true, times);
                if (!side || std::string_view(side) != "ours") RunSide(*op, false, times);
                std::printf("profiled: %s at %d bits, %d times each side\n", op->name.c_str(), op->bits,
                            times);
            }
        return 0;
    }

    const int repetitions = 9;
    for (const Operation* op : admitted) {
        const std::string key = op->name + " @" + std::to_string(op->bits);
        for (auto [side, function] : {std::pair{"ours", &BM_Ours}, {"peer", &BM_Peer}, {"bound", &BM_Bound}})
            if (function != &BM_Bound || op->bound)
                benchmark::RegisterBenchmark((key + " " + side).c_str(), function, op)
                    ->Repetitions(repetitions)
                    ->ReportAggregatesOnly(true)
                    ->Unit(benchmark::kMicrosecond);
    }
    MedianCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto& m = reporter.medians;
    std::printf("\n%-40s %5s %10s %10s %6s  %s\n", "operation (median of 9)", "bits", "ours us", "allegro us",
                "ratio", "window moves, EMS maps, EMS moves of one call");
    int ahead = 0, timed = 0;
    for (const Operation* op : admitted) {
        const std::string key = op->name + " @" + std::to_string(op->bits);
        if (!m.count(key + " ours") || !m.count(key + " peer")) continue;
        const double ours = m.at(key + " ours"), peer = m.at(key + " peer");
        ++timed;
        if (ours < peer) ++ahead;
        const Requests q = RequestsOf(*op);
        std::printf("%-40s %5d %10.2f %10.2f %6.2f%s %llu, %llu, %llu\n", op->name.c_str(), op->bits,
                    ours / 1000.0, peer / 1000.0, ours / peer, notes.count(op) ? " *" : "  ",
                    (unsigned long long)q.windowMoves, (unsigned long long)q.emsMaps,
                    (unsigned long long)q.emsMoves);
    }
    for (const auto& [op, note] : notes)
        std::printf("* %s at %d bits, %s\n", op->name.c_str(), op->bits, note.c_str());
    bool header = false;
    for (const Operation* op : admitted) {
        const std::string key = op->name + " @" + std::to_string(op->bits);
        if (!op->bound || !m.count(key + " ours") || !m.count(key + " bound") || !m.count(key + " peer"))
            continue;
        if (!header)
            std::printf("\n%-34s %5s %-22s %9s %9s %9s %11s\n", "bound (median of 9)", "bits", "of",
                        "bound us", "ours us", "ours/bound", "peer/bound");
        header = true;
        const double bound = m.at(key + " bound");
        std::printf("%-34s %5d %-22s %9.2f %9.2f %9.2f %11.2f\n", op->name.c_str(), op->bits,
                    op->boundName.c_str(), bound / 1000.0, m.at(key + " ours") / 1000.0,
                    m.at(key + " ours") / bound, m.at(key + " peer") / bound);
    }
    if (const char* cpu = std::getenv("DOSDESK_PINNED")) std::printf("pinned to core %s\n", cpu);
    std::printf("%d of %d operations ahead of Allegro 4\n", ahead, timed);
    romFont.reset();
    return 0;
}
