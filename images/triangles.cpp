#include "images/triangles.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "gfx/state.h"
#include "gfx/vesa.h"
#include "images/ems_screen.h"
#include "platform/platform.h"

// Loops start at 32-byte boundaries and functions at 64: the row code is short, and without it a
// change elsewhere in the file moved it across fetch boundaries and the fixed cost a row by up to
// a seventh (4 ns of 27 at 8 bits).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("align-loops=32", "align-functions=64")
#endif

namespace images {

namespace {

using gfx::lib;

struct Corner {
    int16_t x, y, s, t;
};

// x, s and t of one edge in 16.16 fixed point, with their steps per row.
struct Edge {
    int32_t x, s, t;
    int32_t dx, ds, dt;
};

// A 16-bit value in the upper half of a 32-bit one: v * 65536.
int32_t Fixed(int16_t v) {
    return int32_t(uint32_t(uint16_t(v)) << 16);
}

// Signed 32-bit division truncating towards zero.  The one quotient that does not fit (the
// smallest value by -1) wraps instead of trapping.
int32_t Divide(int32_t numerator, int16_t denominator) {
    if (denominator == -1) return int32_t(0u - uint32_t(numerator));
    return numerator / denominator; // 32-bit: a 64-bit division costs more
}

int32_t Add(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) + uint32_t(b));
}

// The steps of edge p -> q; an edge with no height gets steps of 0.
Edge StartEdge(const Corner& from, const Corner& p, const Corner& q) {
    Edge edge{Fixed(from.x), Fixed(from.s), Fixed(from.t), 0, 0, 0};
    const int16_t height = int16_t(q.y - p.y);
    if (height != 0) {
        edge.dx = Divide(Fixed(int16_t(q.x - p.x)), height);
        edge.ds = Divide(Fixed(int16_t(q.s - p.s)), height);
        edge.dt = Divide(Fixed(int16_t(q.t - p.t)), height);
    }
    return edge;
}

void Advance(Edge& edge) {
    edge.x = Add(edge.x, edge.dx);
    edge.s = Add(edge.s, edge.ds);
    edge.t = Add(edge.t, edge.dt);
}

// Advance n times: the same sums, as they wrap modulo 2^32.
void Advance(Edge& edge, int32_t n) {
    edge.x = Add(edge.x, int32_t(uint32_t(edge.dx) * uint32_t(n)));
    edge.s = Add(edge.s, int32_t(uint32_t(edge.ds) * uint32_t(n)));
    edge.t = Add(edge.t, int32_t(uint32_t(edge.dt) * uint32_t(n)));
}

int16_t Whole(int32_t fixed) {
    return int16_t(fixed >> 16);
}

uint16_t PageFrameSegment() {
    if (lib.pageFrameSegment == 0) {
        platform::RegisterRecord r;
        r.ax = 0x4100;
        platform::CallInterrupt(0x67, r, r);
        if ((r.ax >> 8) == 0) lib.pageFrameSegment = r.bx;
    }
    return lib.pageFrameSegment;
}

// Maps the four pages of 64 KB texture block `block` into physical pages 0 to 3.  One record for
// the four requests: AH comes back as the status, and DS and ES as the data segment that
// KEEP_SEGMENT stands for, so each request still reads the same registers.
void MapTextureBlock(uint16_t block, int16_t handle) {
    platform::RegisterRecord r;
    const uint16_t first = uint16_t(4 * block);
    auto map = [&](uint16_t p) {
        r.ax = uint16_t(0x4400 | p);
        r.bx = uint16_t(first + p);
        r.dx = uint16_t(handle);
        platform::CallInterrupt(0x67, r, r);
    };
    map(0), map(1), map(2), map(3);
    lib.mappedEmsPage = int16_t(block);
}

// Host views of the four 16 KB physical pages of the page frame, valid until the next mapping.
// A frame whose segment does not start a 16 KB page has none (texels are then read by address).
struct FrameView {
    const uint8_t* page[4];
    bool valid;
};

FrameView ViewFrame(uint16_t frame) {
    FrameView view{};
    view.valid = (frame & 0x3FF) == 0;
    if (view.valid)
        for (uint16_t p = 0; p < 4; ++p) view.page[p] = platform::ReadRunAt(frame, uint16_t(p * 16384)).data;
    return view;
}

// The pixels first..last of a row of `count` whose texel (s + i * ds, t + i * dt in 16.16) lies
// inside the texture, when both coordinates stay within 32 bits over the whole row, so that their
// values run straight and the pixels inside form one stretch; false otherwise.  first > last when
// none is.  Inside means 0 <= s + i * ds < (maxX + 1) * 65536, and the same for t: the whole part
// (as 16 bits) is then <= max, and a negative value reads as 8000h or more, above any max of 7FFFh
// or less.  The stretch is found by stepping in from both ends, as rows mostly start and end
// inside or a pixel or two outside.
bool InsideStretch(int32_t s, int32_t ds, int32_t t, int32_t dt, uint32_t count, uint16_t maxX, uint16_t maxY,
                   uint32_t& first, uint32_t& last) {
    const int64_t n = int64_t(count) - 1;
    const int64_t sEnd = s + int64_t(ds) * n, tEnd = t + int64_t(dt) * n;
    if (sEnd < INT32_MIN || sEnd > INT32_MAX || tEnd < INT32_MIN || tEnd > INT32_MAX || maxX > 0x7FFF ||
        maxY > 0x7FFF)
        return false;
    const int64_t sLimit = (int64_t(maxX) + 1) << 16, tLimit = (int64_t(maxY) + 1) << 16;
    auto inside = [&](uint32_t i) {
        const int64_t u = s + int64_t(ds) * i, v = t + int64_t(dt) * i;
        return u >= 0 && u < sLimit && v >= 0 && v < tLimit;
    };
    uint32_t i = 0;
    while (i < count && !inside(i)) ++i;
    first = i;
    if (i == count) {
        first = 1, last = 0;
        return true;
    }
    uint32_t j = count - 1;
    while (!inside(j)) --j;
    last = j;
    return true;
}

// Pixels of a row whose texels all lie inside the texture: where the next one goes, its texel
// position (16.16) and how many are left.
struct Stretch {
    uint8_t* out;
    uint32_t s, t;
    uint32_t count;
};

// Four 32-bit lanes (GCC and Clang vector extension; plain code where there is no SIMD).
using Lanes = uint32_t __attribute__((vector_size(16)));

// Puts the stretch's pixels while their texels lie in texture block `block`, seen at `base` as 64
// KB of host memory; returns at the first texel of another block (the caller maps it).  Four
// pixels at a time while all four texels lie in the block, then pixel by pixel.
template <uint16_t BYTES, bool TRANSPARENCY>
void StretchTexels(Stretch& run, const uint8_t* base, uint16_t block, int32_t ds, int32_t dt, uint16_t maxX,
                   uint16_t maxY, uint32_t rowBytes, uint32_t transparent) {
    constexpr unsigned SHIFT = BYTES == 1 ? 0 : BYTES == 2 ? 1 : 2;
    uint8_t* out = run.out;
    uint32_t s = run.s, t = run.t, n = run.count;
    auto put = [&](uint8_t* to, uint32_t address) {
        uint32_t texel = 0;
        std::memcpy(&texel, base + (address & 0xFFFF), BYTES);
        if (TRANSPARENCY && texel == transparent) return;
        std::memcpy(to, &texel, BYTES);
    };
    if (n >= 4) {
        const Lanes lane = {0, 1, 2, 3};
        Lanes sLanes = s + lane * uint32_t(ds), tLanes = t + lane * uint32_t(dt);
        const Lanes sStep4 = Lanes{} + 4 * uint32_t(ds), tStep4 = Lanes{} + 4 * uint32_t(dt);
        for (; n >= 4; n -= 4, out += 4 * BYTES) {
            const Lanes address = ((tLanes >> 16) & maxY) * rowBytes | ((sLanes >> 16) & maxX) << SHIFT;
            const Lanes same = (address >> 16) == block;
            if (!(same[0] & same[1] & same[2] & same[3])) break;
            put(out, address[0]);
            put(out + BYTES, address[1]);
            put(out + 2 * BYTES, address[2]);
            put(out + 3 * BYTES, address[3]);
            sLanes += sStep4;
            tLanes += tStep4;
        }
        s = sLanes[0], t = tLanes[0];
    }
    for (; n > 0; --n, out += BYTES) {
        const uint32_t address = ((t >> 16) & maxY) * rowBytes | ((s >> 16) & maxX) << SHIFT;
        if ((address >> 16) != block) break;
        s += uint32_t(ds);
        t += uint32_t(dt);
        put(out, address);
    }
    run = {out, s, t, n};
}

// How many of the stretch's first pixels take texels in the block of its first texel, on a
// texture whose sides are powers of two with rows of 2^rowShift bytes (rowShift <= 16): the block
// is then the texel row t shifted right by 32 - rowShift (16.16), and t runs straight.
uint32_t PixelsInBlock(const Stretch& run, int32_t dt, unsigned rowShift) {
    const unsigned blockShift = 32 - rowShift;
    const int64_t t = run.t, block = t >> blockShift;
    // Mostly the rest of the stretch lies in the block: no division then.
    if ((t + int64_t(dt) * (int64_t(run.count) - 1)) >> blockShift == block) return run.count;
    int64_t n;
    if (dt > 0)
        n = (((block + 1) << blockShift) - t + dt - 1) / dt;
    else if (dt < 0)
        n = (t - (block << blockShift)) / -int64_t(dt) + 1;
    else
        n = run.count;
    return n < int64_t(run.count) ? uint32_t(n) : run.count;
}

// StretchTexels for the first n pixels of a stretch that PixelsInBlock has found in block `block`
// of the texture, mapped at `base`: no block test, and no masks, as they change nothing inside
// the texture.  Four pixels at a time, their texel positions side by side in lanes; stretches
// of fewer than four with t and s together in one 64-bit value (t above s), which one addition
// steps exactly as both lie in 0..7FFFFFFFh inside the texture.
//
// MASKED: the texel index taken with the masks as the texture's addressing has it, for a texture
// whose sides are not powers of two but which lies in block 0 as a whole (every texel inside it
// is then in the block).
template <uint16_t BYTES, bool TRANSPARENCY, bool MASKED = false>
[[gnu::always_inline]] inline void
StretchTexelsInBlock(Stretch& run, uint32_t n, const uint8_t* base, uint16_t block, int32_t ds, int32_t dt,
                     unsigned k, uint32_t transparent, uint16_t maxX = 0, uint16_t maxY = 0) {
    constexpr unsigned SHIFT = BYTES == 1 ? 0 : BYTES == 2 ? 1 : 2;
    // Where texel 0 would be, were the whole texture in view: texel addresses need no mask.
    const uintptr_t origin = uintptr_t(base) - (uintptr_t(block) << 16);
    auto put = [&](uint8_t* to, uintptr_t index) {
        uint32_t texel = 0;
        std::memcpy(&texel, reinterpret_cast<const uint8_t*>(origin + (index << SHIFT)), BYTES);
        if (TRANSPARENCY && texel == transparent) return;
        std::memcpy(to, &texel, BYTES);
    };
    const uint32_t s = run.s, t = run.t, sStep = uint32_t(ds), tStep = uint32_t(dt);
    uint8_t* out = run.out;
    if (n >= 4) {
        // Pixels four at a time; the last four are put whatever n is, overlapping those before
        // (the same texels again), so no loop runs over a remainder.
        auto four = [&](uint8_t* to, Lanes sLanes, Lanes tLanes) {
            Lanes index;
            if constexpr (MASKED)
                index = (((tLanes >> 16) & maxY) << k) | ((sLanes >> 16) & maxX);
            else
                index = ((tLanes >> 16) << k) + (sLanes >> 16);
            put(to, index[0]);
            put(to + BYTES, index[1]);
            put(to + 2 * BYTES, index[2]);
            put(to + 3 * BYTES, index[3]);
        };
        const Lanes lane = {0, 1, 2, 3};
        Lanes sLanes = s + lane * sStep, tLanes = t + lane * tStep;
        const Lanes sStep4 = Lanes{} + 4 * sStep, tStep4 = Lanes{} + 4 * tStep;
        uint8_t* const lastFour = out + size_t(n - 4) * BYTES;
        for (; out < lastFour; out += 4 * BYTES) {
            four(out, sLanes, tLanes);
            sLanes += sStep4;
            tLanes += tStep4;
        }
        four(lastFour, s + (lane + (n - 4)) * sStep, t + (lane + (n - 4)) * tStep);
        out = lastFour + 4 * BYTES;
    } else {
        uint64_t position = uint64_t(t) << 32 | s;
        const uint64_t step = (uint64_t(tStep) << 32) + uint64_t(int64_t(ds));
        for (uint32_t left = n; left > 0; --left, out += BYTES) {
            if constexpr (MASKED)
                put(out, uintptr_t(((uint32_t(position >> 48) & maxY) << k) |
                                   ((uint32_t(position) >> 16) & maxX)));
            else
                put(out, uintptr_t((uint32_t(position >> 48) << k) + (uint32_t(position) >> 16)));
            position += step;
        }
    }
    run = {out, run.s + sStep * n, run.t + tStep * n, run.count - n};
}

// The same through the four page views, for a frame whose pages are not side by side.
template <uint16_t BYTES, bool TRANSPARENCY>
void StretchTexelsPaged(Stretch& run, const FrameView& view, uint16_t block, int32_t ds, int32_t dt,
                        uint16_t maxX, uint16_t maxY, uint32_t rowBytes, uint32_t transparent) {
    constexpr unsigned SHIFT = BYTES == 1 ? 0 : BYTES == 2 ? 1 : 2;
    uint8_t* out = run.out;
    uint32_t s = run.s, t = run.t, n = run.count;
    for (; n > 0; --n, out += BYTES) {
        const uint32_t address = ((t >> 16) & maxY) * rowBytes | ((s >> 16) & maxX) << SHIFT;
        if ((address >> 16) != block) break;
        s += uint32_t(ds);
        t += uint32_t(dt);
        uint32_t texel = 0;
        std::memcpy(&texel, view.page[(address >> 14) & 3] + (address & 0x3FFF), BYTES);
        if (TRANSPARENCY && texel == transparent) continue;
        std::memcpy(out, &texel, BYTES);
    }
    run = {out, s, t, n};
}

// The texels of one row, the pixel size and the transparency test fixed.  The row is cut where
// the destination crosses a 16 KB host page or the 64 KB block end (where the window moves);
// inside a piece the loop is a plain walk over host memory.  Loop state is held in locals, so the
// stores into video memory do not force it to be read again for every pixel.
//
// Where s and t run straight over the row (no 32-bit wrap), the stretch of pixels whose texels lie
// inside the texture is worked out first; its pixels need no bounds test, and those around it are
// only stepped over.  Blocks are mapped at the same pixels as in the pixel-by-pixel walk.
template <uint16_t BYTES, bool TRANSPARENCY>
void TexelRow(uint32_t destination, uint32_t count, int32_t s, int32_t t, int32_t ds, int32_t dt,
              int16_t handle, uint16_t maxX, uint16_t maxY, unsigned k) {
    const uint16_t frame = lib.pageFrameSegment;
    const uint16_t screen = gfx::SCREEN_SEGMENT;
    const uint32_t transparent = uint32_t(lib.transparentColour);
    const unsigned shift = lib.pixelShift;
    int16_t mapped = lib.mappedEmsPage;
    // Rows start with no block mapped, and texels are read only once one is, so the pages are
    // looked at after the first mapping: unless a texel address can reach block FFFFh, which reads
    // as the -1 of "none" and so is read from the frame as it stands.  Below that no address wraps.
    const uint64_t lastAddress = ((uint64_t(maxY) << k) | maxX) << shift;
    FrameView view =
        mapped < 0 && lastAddress < 0xFFFF0000u ? FrameView{{}, (frame & 0x3FF) == 0} : ViewFrame(frame);

    uint32_t first = 1, last = 0;
    // The shift that whole pixels of BYTES bytes have; the stretch's addressing takes it fixed.
    constexpr unsigned SHIFT = BYTES == 1 ? 0 : BYTES == 2 ? 1 : 2;
    const bool straight =
        view.valid && shift == SHIFT && InsideStretch(s, ds, t, dt, count, maxX, maxY, first, last);
    // t << k as a product, so the loop holds no shift by a variable count.
    const uint32_t rowBytes = uint32_t(1) << (k + SHIFT);
    // Sides of powers of two, rows no longer than a block: inside the texture the masks change
    // nothing, and the block follows from the texel row.
    const bool powerOfTwo = (maxX & (maxX + 1u)) == 0 && (maxY & (maxY + 1u)) == 0 && k + SHIFT <= 16;
    const int32_t s0 = s, t0 = t;
    uint32_t done = 0; // pixels of the row already walked

    uint16_t block = uint16_t(destination >> 16);
    uint16_t offset = uint16_t(destination);
    while (count > 0) {
        platform::WritableRun run = platform::WriteRunAt(screen, offset);
        uint32_t pixels = run.length / BYTES;
        if (pixels == 0) {
            // A pixel across a host page end (only when lines are not whole pixels): by bytes.
            pixels = 1;
        }
        if (pixels > count) pixels = count;
        uint8_t* out = run.data;
        if (straight && run.length >= BYTES) {
            // Pixels done..done+pixels-1 of the row; only those in first..last are inside.
            const uint32_t from = std::max(first, done), to = std::min(last, done + pixels - 1);
            if (from <= to && first <= last) {
                Stretch stretch{out + (from - done) * BYTES, uint32_t(s0) + uint32_t(ds) * from,
                                uint32_t(t0) + uint32_t(dt) * from, to - from + 1};
                while (stretch.count > 0) {
                    const uint32_t address =
                        ((stretch.t >> 16) & maxY) * rowBytes | ((stretch.s >> 16) & maxX) << SHIFT;
                    if (int16_t(address >> 16) != mapped) {
                        MapTextureBlock(uint16_t(address >> 16), handle);
                        mapped = int16_t(address >> 16);
                        view = ViewFrame(frame);
                    }
                    // Flat: the texture's bytes in this block lie side by side from page 0 on (a
                    // texture of one page needs only that page; the pages past it are refused).
                    const uint8_t* base = view.page[0];
                    uint32_t side = 16384;
                    while (side < 65536 && base + side == view.page[side >> 14]) side += 16384;
                    const bool whole = lastAddress + BYTES <= side; // the texture in block 0
                    // The texture's bytes in this block (its last block may be a part of one).
                    const uint64_t inBlock = lastAddress + BYTES - (uint64_t(uint16_t(mapped)) << 16);
                    const bool flat = side == 65536 || inBlock <= side;
                    if (whole && !powerOfTwo)
                        StretchTexelsInBlock<BYTES, TRANSPARENCY, true>(stretch, stretch.count, base, 0, ds,
                                                                        dt, k, transparent, maxX, maxY);
                    else if (flat && powerOfTwo)
                        StretchTexelsInBlock<BYTES, TRANSPARENCY>(stretch,
                                                                  PixelsInBlock(stretch, dt, k + SHIFT), base,
                                                                  uint16_t(mapped), ds, dt, k, transparent);
                    else if (flat)
                        StretchTexels<BYTES, TRANSPARENCY>(stretch, base, uint16_t(mapped), ds, dt, maxX,
                                                           maxY, rowBytes, transparent);
                    else
                        StretchTexelsPaged<BYTES, TRANSPARENCY>(stretch, view, uint16_t(mapped), ds, dt, maxX,
                                                                maxY, rowBytes, transparent);
                }
            }
            done += pixels;
            count -= pixels;
            const uint16_t before = offset;
            offset = uint16_t(offset + pixels * BYTES);
            if (offset < before) gfx::SelectBank(++block); // the offset passed FFFFh
            continue;
        }
        s = int32_t(uint32_t(s0) + uint32_t(ds) * done);
        t = int32_t(uint32_t(t0) + uint32_t(dt) * done);
        done += pixels;
        for (uint32_t i = 0; i < pixels; ++i, out += BYTES) {
            const uint16_t sInt = uint16_t(uint32_t(s) >> 16), tInt = uint16_t(uint32_t(t) >> 16);
            s = Add(s, ds);
            t = Add(t, dt);
            if (sInt > maxX || tInt > maxY) continue;
            const uint32_t address = ((uint32_t(tInt & maxY) << k) | (sInt & maxX)) << shift;
            const int16_t textureBlock = int16_t(address >> 16);
            if (textureBlock != mapped) {
                MapTextureBlock(uint16_t(textureBlock), handle);
                mapped = textureBlock;
                view = ViewFrame(frame);
            }
            const uint8_t* source = view.valid ? view.page[(address >> 14) & 3] + (address & 0x3FFF)
                                               : platform::ReadRunAt(frame, uint16_t(address)).data;
            uint32_t texel = 0;
            std::memcpy(&texel, source, BYTES);
            if (TRANSPARENCY && texel == transparent) continue;
            if (run.length >= BYTES) {
                std::memcpy(out, &texel, BYTES);
            } else {
                for (uint16_t b = 0; b < BYTES; ++b)
                    platform::PokeByte(screen, uint16_t(offset + b), uint8_t(texel >> (8 * b)));
            }
        }
        count -= pixels;
        const uint16_t before = offset;
        offset = uint16_t(offset + pixels * BYTES);
        if (offset < before) gfx::SelectBank(++block); // the offset passed FFFFh
    }
}

// The window position of a row being written: block and offset, moved on as 16-bit code would.
struct Destination {
    uint16_t block;
    uint16_t offset;
};

// Moves the destination on by `bytes`, bringing the next block into view at every block end it
// passes (also after the last pixel), exactly as a pixel-by-pixel walk does.
void Advance(Destination& d, uint32_t bytes) {
    while (bytes > 0) {
        const uint32_t toEnd = 0x10000u - d.offset;
        if (bytes < toEnd) {
            d.offset = uint16_t(d.offset + bytes);
            return;
        }
        bytes -= toEnd;
        d.offset = 0;
        gfx::SelectBank(++d.block);
    }
}

// memcpy of n bytes, the short copies of small rows inline: two overlapping moves of 8 or 16 bytes
// cost less than the call.
inline void CopyBytes(uint8_t* to, const uint8_t* from, uint32_t n) {
    auto move = [&]<size_t N>(uint32_t at) {
        uint8_t chunk[N];
        std::memcpy(chunk, from + at, N);
        std::memcpy(to + at, chunk, N);
    };
    if (n > 32 && n <= 128) {
        // Up to four 32-byte moves, the last two ending at the end (32 pixels at 32 bits).
        move.template operator()<32>(0);
        if (n > 64) move.template operator()<32>(32);
        if (n > 96) move.template operator()<32>(n - 64);
        move.template operator()<32>(n - 32);
    } else if (n >= 16 && n <= 32) {
        move.template operator()<16>(0);
        move.template operator()<16>(n - 16);
    } else if (n >= 8 && n < 16) {
        move.template operator()<8>(0);
        move.template operator()<8>(n - 8);
    } else if (n >= 4 && n < 8) {
        move.template operator()<4>(0);
        move.template operator()<4>(n - 4);
    } else {
        std::memcpy(to, from, n);
    }
}

// Writes `bytes` bytes of whole pixels from host memory at the destination, skipping pixels equal
// to `transparent` when TRANSPARENCY is set.
template <uint16_t BYTES, bool TRANSPARENCY>
void PutPixels(Destination& d, const uint8_t* source, uint32_t bytes, uint32_t transparent) {
    while (bytes > 0) {
        platform::WritableRun run = platform::WriteRunAt(gfx::SCREEN_SEGMENT, d.offset);
        uint32_t n = run.length < bytes ? run.length : bytes;
        n -= n % BYTES;
        if (n == 0) {
            // A pixel across a host page end (only when lines are not whole pixels): by bytes.
            uint32_t value = 0;
            std::memcpy(&value, source, BYTES);
            if (!(TRANSPARENCY && value == transparent))
                for (uint16_t b = 0; b < BYTES; ++b)
                    platform::PokeByte(gfx::SCREEN_SEGMENT, uint16_t(d.offset + b), source[b]);
            n = BYTES;
        } else if (!TRANSPARENCY) {
            CopyBytes(run.data, source, n);
        } else {
            for (uint32_t i = 0; i < n; i += BYTES) {
                uint32_t value = 0;
                std::memcpy(&value, source + i, BYTES);
                if (value != transparent) std::memcpy(run.data + i, &value, BYTES);
            }
        }
        source += n;
        bytes -= n;
        Advance(d, n);
    }
}

// A row whose texels run along one texture row, one texel per pixel (ds = 1, dt = 0), on a texture
// whose width is a power of two: the texels of each stretch inside the texture lie side by side
// and are copied as runs.  Blocks are mapped, pixels skipped and the window moved exactly as the
// pixel-by-pixel walk does.
template <uint16_t BYTES, bool TRANSPARENCY>
void StraightRow(uint32_t destination, uint32_t count, int32_t s, int32_t t, int16_t handle, uint16_t maxX,
                 uint16_t maxY, unsigned k) {
    const uint16_t frame = lib.pageFrameSegment;
    const uint32_t transparent = uint32_t(lib.transparentColour);
    const unsigned shift = lib.pixelShift;
    Destination d{uint16_t(destination >> 16), uint16_t(destination)};
    const uint16_t tInt = uint16_t(uint32_t(t) >> 16);
    if (tInt > maxY) {
        Advance(d, count * BYTES);
        return;
    }
    int16_t mapped = lib.mappedEmsPage;
    uint16_t sInt = uint16_t(uint32_t(s) >> 16);
    while (count > 0) {
        if (sInt > maxX) {
            // Outside the texture until s wraps round to 0.
            uint32_t skip = 0x10000u - sInt;
            if (skip > count) skip = count;
            Advance(d, skip * BYTES);
            count -= skip;
            sInt = uint16_t(sInt + skip);
            continue;
        }
        uint32_t texels = uint32_t(maxX) - sInt + 1;
        if (texels > count) texels = count;
        uint32_t address = ((uint32_t(tInt & maxY) << k) | sInt) << shift;
        uint32_t bytes = texels * BYTES;
        while (bytes > 0) {
            const int16_t textureBlock = int16_t(address >> 16);
            if (textureBlock != mapped) {
                MapTextureBlock(uint16_t(textureBlock), handle);
                mapped = textureBlock;
            }
            // The frame starts a 16 KB page: the run ends where the texel's page does.
            const platform::ReadableRun texels = platform::ReadRunAt(frame, uint16_t(address));
            const uint32_t piece = texels.length < bytes ? texels.length : bytes;
            PutPixels<BYTES, TRANSPARENCY>(d, texels.data, piece, transparent);
            address += piece;
            bytes -= piece;
        }
        count -= texels;
        sInt = uint16_t(sInt + texels);
    }
}

// The texture's size and the width of its texel rows as a shift.
struct Texture {
    uint16_t maxX, maxY;
    unsigned k;
};

Texture TextureOf(int16_t handle) {
    const uint16_t maxX = uint16_t(EmsImageMaxX(handle)), maxY = uint16_t(EmsImageMaxY(handle));
    return {maxX, maxY, unsigned(std::popcount(maxX))};
}

// What every row of one call reads of the library state, read once: nothing but the rows' own
// window moves and maps changes the state while they run.
struct Rows {
    int16_t handle;
    Texture texture;
    int16_t clipLeft, clipTop, clipRight, clipBottom;
    uint16_t originX, originY, bytesPerLine;
    uint8_t pixelShift;
    bool transparency;
    bool directRows;         // the row kernels may draw: the screen the target, its depth one they draw
    bool straightRows;       // and PutRowInOnePage's texture width a power of two
    bool powerOfTwo;         // both sides powers of two
    uint32_t lastAddress[3]; // of the texture's last texel at 1, 2 and 4 bytes a pixel
};

// The shift of a pixel of BYTES bytes.
template <uint16_t BYTES>
constexpr unsigned SHIFT_OF = BYTES == 1   ? 0
                              : BYTES == 2 ? 1
                                           : 2;

Rows RowsOf(int16_t handle, const Texture& texture) {
    const bool direct = lib.targetSegment == gfx::SCREEN_SEGMENT &&
                        (lib.bytesPerPixel == 1 || lib.bytesPerPixel == 2 || lib.bytesPerPixel == 4) &&
                        lib.pixelShift == (lib.bytesPerPixel == 1   ? 0
                                           : lib.bytesPerPixel == 2 ? 1
                                                                    : 2);
    const bool wide = (texture.maxX & (texture.maxX + 1u)) == 0,
               high = (texture.maxY & (texture.maxY + 1u)) == 0;
    const uint32_t last = (uint32_t(texture.maxY) << texture.k) | texture.maxX; // below 2^30
    return {handle,
            texture,
            lib.clipLeft,
            lib.clipTop,
            lib.clipRight,
            lib.clipBottom,
            lib.originX,
            lib.originY,
            lib.bytesPerLine,
            lib.pixelShift,
            lib.transparentColour >= 0,
            direct,
            direct && wide,
            wide && high,
            {last, last << 1, last << 2}};
}

// The row most rows of an image drawn unturned are: one texel a pixel along one texture row of a
// texture whose width is a power of two, all of its texels inside the texture and inside one 16
// KB page of it, and all of its pixels inside one 16 KB page of the screen short of the block end.
// It makes StraightRow's requests in their order (the page frame already known, the window moved
// to its first pixel, its first texel's block mapped afresh) with none of the general walk's
// set-up.  False, with nothing done, for every other row: TexturedRow takes it.
template <uint16_t BYTES>
inline bool PutRowInOnePage(const Rows& rows, int32_t y, int32_t xa, int32_t xb, int32_t sa, int32_t sb,
                            int32_t ta, int32_t tb) {
    const uint16_t frame = lib.pageFrameSegment;
    if (tb != ta || !rows.straightRows || frame == 0 || (frame & 0x3FF) != 0) return false;
    if (xa > xb) {
        std::swap(xa, xb);
        std::swap(sa, sb);
    }
    // TexturedRow's steps are one texel a pixel exactly when these hold.
    const int32_t width = xb - xa;
    if (width <= 0 || width > 0x7FFF || int16_t(sb - sa) != width) return false;
    const int32_t left = std::max(xa, int32_t(rows.clipLeft));
    const int32_t right = std::min(xb, int32_t(rows.clipRight) - 1);
    if (left > right || y < rows.clipTop || y >= rows.clipBottom) return false;
    const uint32_t count = uint32_t(right - left + 1);
    const uint32_t sInt = uint16_t(sa + (left - xa)), tInt = uint16_t(ta);
    const uint16_t maxX = rows.texture.maxX;
    if (tInt > rows.texture.maxY || sInt + count - 1 > maxX) return false;
    const uint32_t address = ((tInt << rows.texture.k) | sInt) << SHIFT_OF<BYTES>;
    const uint32_t bytes = count * BYTES;
    // Block FFFFh reads as the "none mapped" of mappedEmsPage: the general walk maps nothing there.
    if ((address >> 16) == 0xFFFF || (address & 0x3FFF) + bytes > 0x4000) return false;
    const uint32_t destination = uint32_t(uint16_t(uint16_t(y) + rows.originY)) * rows.bytesPerLine +
                                 uint16_t(uint16_t(uint16_t(left) + rows.originX) << SHIFT_OF<BYTES>);
    if ((destination & 0x3FFF) + bytes >= 0x4000) return false;

    lib.mappedEmsHandle = uint16_t(rows.handle);
    lib.mappedEmsPage = -1;
    const uint16_t block = uint16_t(destination >> 16);
    if (uint16_t(block << lib.granularityShift) != lib.windowPosition) gfx::SelectBank(block);
    MapTextureBlock(uint16_t(address >> 16), rows.handle);
    const uint8_t* from = platform::ReadRunAt(frame, uint16_t(address)).data;
    uint8_t* to = platform::WriteRunAt(gfx::SCREEN_SEGMENT, uint16_t(destination)).data;
    if (!rows.transparency) {
        CopyBytes(to, from, bytes);
    } else {
        const uint32_t transparent = uint32_t(lib.transparentColour);
        for (uint32_t i = 0; i < bytes; i += BYTES) {
            uint32_t value = 0;
            std::memcpy(&value, from + i, BYTES);
            if (value != transparent) std::memcpy(to + i, &value, BYTES);
        }
    }
    return true;
}

// PutTexelRowInOnePage's row whose texels (first..last) reach more than one block of a texture
// whose sides are powers of two, `block` the first: each block mapped where the stretch reaches
// it, as TexelRow does, after the window's move.
template <uint16_t BYTES>
[[gnu::noinline]] void PutTexelsOverBlocks(const Rows& rows, uint32_t destination, uint32_t first,
                                           uint32_t last, uint32_t s, uint32_t t, int32_t ds, int32_t dt,
                                           uint32_t block) {
    lib.mappedEmsHandle = uint16_t(rows.handle);
    lib.mappedEmsPage = -1;
    const uint16_t screenBlock = uint16_t(destination >> 16);
    if (uint16_t(screenBlock << lib.granularityShift) != lib.windowPosition) gfx::SelectBank(screenBlock);
    const uint16_t frame = lib.pageFrameSegment, maxX = rows.texture.maxX, maxY = rows.texture.maxY;
    const unsigned k = rows.texture.k;
    const uint32_t rowBytes = uint32_t(1) << (k + SHIFT_OF<BYTES>);
    const uint32_t transparent = uint32_t(lib.transparentColour);
    uint8_t* out = platform::WriteRunAt(gfx::SCREEN_SEGMENT, uint16_t(destination)).data;
    Stretch stretch{out + first * BYTES, s + uint32_t(ds) * first, t + uint32_t(dt) * first,
                    last - first + 1};
    while (stretch.count > 0) {
        block = (((stretch.t >> 16) & maxY) * rowBytes | ((stretch.s >> 16) & maxX) << SHIFT_OF<BYTES>) >> 16;
        MapTextureBlock(uint16_t(block), rows.handle);
        // The texture's bytes in this block, which must lie side by side in the frame's pages.
        const uint64_t inBlock = std::min<uint64_t>(
            uint64_t(rows.lastAddress[SHIFT_OF<BYTES>]) + BYTES - (uint64_t(block) << 16), 0x10000);
        const FrameView view = ViewFrame(frame);
        bool flat = true;
        for (uint32_t p = 1; p < 4 && p * 0x4000 < inBlock; ++p)
            flat &= view.page[p] == view.page[0] + p * 0x4000;
        const uint32_t n = PixelsInBlock(stretch, dt, k + SHIFT_OF<BYTES>);
        if (flat && rows.transparency)
            StretchTexelsInBlock<BYTES, true>(stretch, n, view.page[0], uint16_t(block), ds, dt, k,
                                              transparent);
        else if (flat)
            StretchTexelsInBlock<BYTES, false>(stretch, n, view.page[0], uint16_t(block), ds, dt, k,
                                               transparent);
        else if (rows.transparency)
            StretchTexelsPaged<BYTES, true>(stretch, view, uint16_t(block), ds, dt, maxX, maxY, rowBytes,
                                            transparent);
        else
            StretchTexelsPaged<BYTES, false>(stretch, view, uint16_t(block), ds, dt, maxX, maxY, rowBytes,
                                             transparent);
    }
}

// Any other row whose pixels lie inside one 16 KB page of the screen short of the block end, whose
// texels inside the texture form one stretch (InsideStretch), on a texture whose sides are powers
// of two (the block follows from the texel row; PutTexelsOverBlocks takes a stretch over more than
// one) or one that lies in block 0 as a whole.  The requests of TexelRow in their order (the page frame
// already known, the window moved to the row's first pixel, the block of its first texel inside the texture
// mapped afresh, no map for a row with none), the stretch's texels read as TexelRow reads them.  False, with
// nothing done, for every other row.
template <uint16_t BYTES>
inline bool PutTexelRowInOnePage(const Rows& rows, int32_t y, int32_t xa, int32_t xb, int32_t sa, int32_t sb,
                                 int32_t ta, int32_t tb) {
    const uint16_t frame = lib.pageFrameSegment;
    if (!rows.directRows || frame == 0 || (frame & 0x3FF) != 0) return false;
    // A texture in block 0 as a whole has every texel there; on one whose sides are powers of
    // two the texel row decides the block.  Any other texture takes the general walk.
    const uint32_t lastAddress = rows.lastAddress[SHIFT_OF<BYTES>];
    const bool blockZero = lastAddress + BYTES <= 0x10000;
    const bool powerOfTwo = rows.powerOfTwo && rows.texture.k + SHIFT_OF<BYTES> <= 16;
    if (!blockZero && !powerOfTwo) return false;
    if (xa >= xb) {
        std::swap(xa, xb);
        std::swap(sa, sb);
        std::swap(ta, tb);
    }
    const int32_t left = std::max(xa, int32_t(rows.clipLeft));
    const int32_t right = std::min(xb, int32_t(rows.clipRight) - 1);
    if (left > right || y < rows.clipTop || y >= rows.clipBottom) return false;
    const uint32_t count = uint32_t(right - left + 1);
    const uint32_t bytes = count * BYTES;
    const uint32_t destination = uint32_t(uint16_t(uint16_t(y) + rows.originY)) * rows.bytesPerLine +
                                 uint16_t(uint16_t(uint16_t(left) + rows.originX) << SHIFT_OF<BYTES>);
    if ((destination & 0x3FFF) + bytes >= 0x4000) return false;

    // TexturedRow's steps and start.
    int32_t ds = 0, dt = 0;
    const int32_t width = int16_t(xb - xa);
    if (width > 0 && int16_t(sb - sa) == width && tb == ta) {
        ds = 0x10000;
    } else if (width != 0) {
        ds = Divide(Fixed(int16_t(sb - sa)), int16_t(width));
        dt = Divide(Fixed(int16_t(tb - ta)), int16_t(width));
    }
    const uint32_t skip = uint32_t(left - xa);
    const uint32_t s = uint32_t(Fixed(int16_t(sa))) + uint32_t(ds) * skip;
    const uint32_t t = uint32_t(Fixed(int16_t(ta))) + uint32_t(dt) * skip;
    const uint16_t maxX = rows.texture.maxX, maxY = rows.texture.maxY;
    const unsigned k = rows.texture.k;
    uint32_t first = 0, last = count - 1;
    {
        // Mostly both ends are inside (and so is all between them): InsideStretch's answer then.
        const int64_t n = int64_t(count) - 1;
        const int64_t sEnd = int32_t(s) + int64_t(ds) * n, tEnd = int32_t(t) + int64_t(dt) * n;
        const int64_t sLimit = (int64_t(maxX) + 1) << 16, tLimit = (int64_t(maxY) + 1) << 16;
        const bool ends = int32_t(s) >= 0 && int32_t(t) >= 0 && int32_t(s) < sLimit && int32_t(t) < tLimit &&
                          sEnd >= 0 && tEnd >= 0 && sEnd < sLimit && tEnd < tLimit && maxX <= 0x7FFF &&
                          maxY <= 0x7FFF;
        if (!ends &&
            (!InsideStretch(int32_t(s), ds, int32_t(t), dt, count, maxX, maxY, first, last) || first > last))
            return false;
    }
    const uint32_t rowBytes = uint32_t(1) << (k + SHIFT_OF<BYTES>);
    auto addressAt = [&](uint32_t i) {
        const uint32_t tInt = (t + uint32_t(dt) * i) >> 16, sInt = (s + uint32_t(ds) * i) >> 16;
        return (tInt & maxY) * rowBytes | (sInt & maxX) << SHIFT_OF<BYTES>;
    };
    uint32_t block = 0;
    if (!blockZero) {
        // The texel row decides the block (PixelsInBlock), which runs one way over the row: with
        // neither end in block FFFFh, none between.
        block = addressAt(first) >> 16;
        if (!powerOfTwo || block == 0xFFFF || addressAt(last) >> 16 == 0xFFFF) return false;
        if (block != addressAt(last) >> 16) {
            PutTexelsOverBlocks<BYTES>(rows, destination, first, last, s, t, ds, dt, block);
            return true;
        }
    }

    lib.mappedEmsHandle = uint16_t(rows.handle);
    lib.mappedEmsPage = -1;
    const uint16_t screenBlock = uint16_t(destination >> 16);
    if (uint16_t(screenBlock << lib.granularityShift) != lib.windowPosition) gfx::SelectBank(screenBlock);
    MapTextureBlock(uint16_t(block), rows.handle);
    uint8_t* out = platform::WriteRunAt(gfx::SCREEN_SEGMENT, uint16_t(destination)).data;
    Stretch stretch{out + first * BYTES, s + uint32_t(ds) * first, t + uint32_t(dt) * first,
                    last - first + 1};
    const uint32_t transparent = uint32_t(lib.transparentColour);
    // The texture's bytes in this block, which must lie side by side in the frame's pages.
    const uint64_t inBlock =
        std::min<uint64_t>(uint64_t(lastAddress) + BYTES - (uint64_t(block) << 16), 0x10000);
    FrameView view;
    view.page[0] = platform::ReadRunAt(frame, 0).data;
    bool flat = true;
    if (inBlock > 0x4000) {
        for (uint16_t p = 1; p < 4; ++p) view.page[p] = platform::ReadRunAt(frame, uint16_t(p * 16384)).data;
        for (uint32_t p = 1; p < 4 && p * 0x4000 < inBlock; ++p)
            flat &= view.page[p] == view.page[0] + p * 0x4000;
    }
    auto walk = [&]<bool TRANSPARENCY>() {
        if (!flat)
            StretchTexelsPaged<BYTES, TRANSPARENCY>(stretch, view, uint16_t(block), ds, dt, maxX, maxY,
                                                    rowBytes, transparent);
        else if (powerOfTwo)
            StretchTexelsInBlock<BYTES, TRANSPARENCY>(stretch, stretch.count, view.page[0], uint16_t(block),
                                                      ds, dt, k, transparent);
        else
            StretchTexelsInBlock<BYTES, TRANSPARENCY, true>(stretch, stretch.count, view.page[0], 0, ds, dt,
                                                            k, transparent, maxX, maxY);
    };
    if (rows.transparency)
        walk.template operator()<true>();
    else
        walk.template operator()<false>();
    return true;
}

// Row y from xa to xb with texels from (sa, ta) to (sb, tb), BYTES the screen's bytes per pixel
// (0: a depth or target where nothing is drawn).  The window is moved to the row's first pixel,
// and the texture's block mapped at its first texel inside the texture, as every row does.
//
// The 16-bit coordinates are held in 32-bit variables: a value spilled by a 16-bit store and
// reloaded by a 32-bit load (as the compiler does with int16_t locals) cannot be forwarded from the
// store, and the row waits for it to reach the cache.
template <uint16_t BYTES>
void TexturedRow(const Rows& rows, int32_t y, int32_t xa, int32_t xb, int32_t sa, int32_t sb, int32_t ta,
                 int32_t tb) {
    PageFrameSegment();
    lib.mappedEmsHandle = uint16_t(rows.handle);
    lib.mappedEmsPage = -1; // the first texel of every row maps its block afresh
    const uint16_t maxX = rows.texture.maxX, maxY = rows.texture.maxY;
    const unsigned k = rows.texture.k;

    if (xa >= xb) {
        std::swap(xa, xb);
        std::swap(sa, sb);
        std::swap(ta, tb);
    }
    const int32_t right = xb >= rows.clipRight ? rows.clipRight - 1 : xb;
    int32_t left = xa;
    int32_t skip = 0;
    if (left < rows.clipLeft) {
        skip = rows.clipLeft - left;
        left = rows.clipLeft;
    }
    if (right < rows.clipLeft) return;
    const int32_t count = right - left + 1;
    if (left >= rows.clipRight || y < rows.clipTop || y >= rows.clipBottom) return;

    // Steps per pixel from the unclipped ends.
    int32_t ds = 0, dt = 0;
    const int32_t width = int16_t(xb - xa);
    if (width > 0 && int16_t(sb - sa) == width && tb == ta) {
        ds = 0x10000; // the quotients below, exactly: one texel a pixel along a texel row
    } else if (width != 0) {
        ds = Divide(Fixed(int16_t(sb - sa)), int16_t(width));
        dt = Divide(Fixed(int16_t(tb - ta)), int16_t(width));
    }
    // 3-byte texels are not addressed.  A target other than the screen would be written in the
    // page frame, over the texture itself.
    if constexpr (BYTES == 0) {
        return;
    } else {
        // gfx::PixelAddress(left, y), the target's fields read once.
        const uint32_t destination = uint32_t(uint16_t(uint16_t(y) + rows.originY)) * rows.bytesPerLine +
                                     uint16_t(uint16_t(uint16_t(left) + rows.originX) << rows.pixelShift);
        const uint16_t block = uint16_t(destination >> 16);
        if (uint16_t(block << lib.granularityShift) != lib.windowPosition) gfx::SelectBank(block);

        const int32_t s = Add(Fixed(int16_t(sa)), int32_t(uint32_t(ds) * uint32_t(skip)));
        const int32_t t = Add(Fixed(int16_t(ta)), int32_t(uint32_t(dt) * uint32_t(skip)));
        const bool straight =
            ds == 0x10000 && dt == 0 && (maxX & (maxX + 1u)) == 0 && (lib.pageFrameSegment & 0x3FF) == 0;
        const int16_t handle = rows.handle;
        if (straight && rows.transparency)
            StraightRow<BYTES, true>(destination, uint32_t(count), s, t, handle, maxX, maxY, k);
        else if (straight)
            StraightRow<BYTES, false>(destination, uint32_t(count), s, t, handle, maxX, maxY, k);
        else if (rows.transparency)
            TexelRow<BYTES, true>(destination, uint32_t(count), s, t, ds, dt, handle, maxX, maxY, k);
        else
            TexelRow<BYTES, false>(destination, uint32_t(count), s, t, ds, dt, handle, maxX, maxY, k);
    }
}

// Runs body.template operator()<BYTES>() with the BYTES TexturedRow takes for the current target.
template <typename Body>
void WithRowBytes(Body&& body) {
    if (lib.targetSegment != gfx::SCREEN_SEGMENT) return body.template operator()<0>();
    switch (lib.bytesPerPixel) {
    case 1: return body.template operator()<1>();
    case 2: return body.template operator()<2>();
    case 4: return body.template operator()<4>();
    default: return body.template operator()<0>();
    }
}

} // namespace

void EmsTrianglePut(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3, int16_t s1,
                    int16_t t1, int16_t s2, int16_t t2, int16_t s3, int16_t t3, int16_t handle) {
    if (uint16_t(handle) != lib.mappedEmsHandle) {
        lib.mappedEmsPage = -1;
        lib.mappedEmsHandle = uint16_t(handle);
    }
    Corner c1{x1, y1, s1, t1}, c2{x2, y2, s2, t2}, c3{x3, y3, s3, t3};
    if (c1.y > c2.y) std::swap(c1, c2);
    if (c1.y > c3.y) std::swap(c1, c3);
    if (c2.y > c3.y) std::swap(c2, c3);

    const Rows rows = RowsOf(handle, TextureOf(handle));
    WithRowBytes([&]<uint16_t BYTES>() {
        auto span = [&](int32_t y, const Edge& a, const Edge& b) {
            if constexpr (BYTES != 0)
                if (PutRowInOnePage<BYTES>(rows, y, Whole(a.x), Whole(b.x), Whole(a.s), Whole(b.s),
                                           Whole(a.t), Whole(b.t)) ||
                    PutTexelRowInOnePage<BYTES>(rows, y, Whole(a.x), Whole(b.x), Whole(a.s), Whole(b.s),
                                                Whole(a.t), Whole(b.t)))
                    return;
            TexturedRow<BYTES>(rows, int16_t(y), Whole(a.x), Whole(b.x), Whole(a.s), Whole(b.s), Whole(a.t),
                               Whole(b.t));
        };
        // A row above or below the clip rectangle asks for the page frame until it has it and
        // draws nothing: once the frame is known such rows are stepped over together, leaving
        // the state they leave.
        auto outside = [&](int32_t y) {
            return (y < rows.clipTop || y >= rows.clipBottom) && lib.pageFrameSegment != 0;
        };
        auto stepOver = [&](int32_t& y, int32_t end, Edge& a, Edge& b) {
            const int32_t to = y < rows.clipTop ? std::min(int32_t(rows.clipTop), end) : end;
            Advance(a, to - y);
            Advance(b, to - y);
            y = to;
            lib.mappedEmsHandle = uint16_t(handle);
            lib.mappedEmsPage = -1;
        };
        // The row counter is wider than 16 bits so that a triangle reaching row 32767 ends.
        Edge a = StartEdge(c1, c1, c2);
        Edge b = StartEdge(c1, c1, c3);
        int32_t y = c1.y;
        while (y < c2.y) {
            if (outside(y)) {
                stepOver(y, c2.y, a, b);
                continue;
            }
            span(y, a, b);
            Advance(a);
            Advance(b);
            ++y;
        }
        a = StartEdge(c2, c2, c3);
        y = c2.y;
        while (y <= c3.y) {
            if (outside(y)) {
                stepOver(y, c3.y + 1, a, b);
                continue;
            }
            span(y, a, b);
            Advance(a);
            Advance(b);
            ++y;
        }
    });
}

void EmsTriangleSpan(int16_t y, int16_t xa, int16_t xb, int16_t sa, int16_t sb, int16_t ta, int16_t tb,
                     int16_t handle) {
    const Rows rows = RowsOf(handle, TextureOf(handle));
    WithRowBytes([&]<uint16_t BYTES>() { TexturedRow<BYTES>(rows, y, xa, xb, sa, sb, ta, tb); });
}

} // namespace images
