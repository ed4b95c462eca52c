/*
 * Turns 32-bit linear target addresses into pixel reads and writes through a 64 KB window, and
 * sets the clip rectangle. A pixel access splits its address into block and offset, has ShowBlock
 * bring the block into view, then touches memory at targetSegment. The block caches in the shared
 * library state are updated with each move, so a block must be shown before its bytes are
 * accessed.
 */
#include "gfx/target.h"

#include "platform/platform.h"

namespace gfx {

namespace {

using platform::RegisterRecord;

constexpr uint8_t VIDEO_INTERRUPT = 0x10;

} // namespace

void SelectBank(uint16_t block) {
    uint16_t position = uint16_t(block << lib.granularityShift);
    // The cache holds the shifted position, not the block: with a granularityShift of 2, block 3
    // is compared and stored as 12.
    if (position == lib.windowPosition) return;
    lib.windowPosition = position;
    // Both windows get the same position, so reads and writes reach the same block even where the
    // adapter gives each window only one of the two.
    for (uint16_t window = 0; window < 2; ++window) { // A, then B
        RegisterRecord r;
        r.ax = 0x4F05;
        r.bx = window;
        r.dx = position;
        platform::CallInterrupt(VIDEO_INTERRUPT, r, r);
    }
}

void MapEmsBlock(uint16_t block) {
    if (int16_t(block) == lib.mappedEmsBlock) return;
    lib.mappedEmsBlock = int16_t(block);
    lib.mappedEmsHandle = lib.targetEmsHandle;
    for (uint16_t p = 0; p < 4; ++p)
        platform::CallEmsMap(uint8_t(p), uint16_t(4 * block + p), lib.targetEmsHandle);
}

void WritePixelAt(uint32_t address, uint32_t value) {
    uint16_t block = uint16_t(address >> 16);
    uint16_t offset = uint16_t(address);
    ShowBlock(block);
    uint16_t segment = lib.targetSegment;
    switch (lib.bytesPerPixel) {
    case 1: platform::PokeByte(segment, offset, uint8_t(value)); break;
    case 2: platform::PokeWord(segment, offset, uint16_t(value)); break;
    case 4: platform::PokeDword(segment, offset, value); break;
    case 3:
        // Three bytes fit in the block only from offset FFFDh down; the run length then tells
        // whether they are also contiguous in host memory.
        if (offset <= 0xFFFD) {
            platform::WritableRun run = platform::WriteRunAt(segment, offset);
            if (run.length >= 3) {
                run.data[0] = uint8_t(value);
                run.data[1] = uint8_t(value >> 8);
                run.data[2] = uint8_t(value >> 16);
                break;
            }
        }
        for (int i = 0; i < 3; ++i) {
            // The offset wraps to 0 at a block end: at address 1FFFEh two bytes go to block 1 and
            // the third to offset 0 of block 2, which stays in view afterwards.
            if (i > 0 && ++offset == 0) ShowBlock(++block);
            platform::PokeByte(segment, offset, uint8_t(value >> (8 * i)));
        }
        break;
    default: break;
    }
}

uint32_t ReadPixelAt(uint32_t address) {
    uint16_t block = uint16_t(address >> 16);
    uint16_t offset = uint16_t(address);
    ShowBlock(block);
    uint16_t segment = lib.targetSegment;
    switch (lib.bytesPerPixel) {
    case 1: return platform::PeekByte(segment, offset);
    case 2: return platform::PeekWord(segment, offset);
    case 4: return platform::PeekDword(segment, offset);
    case 3: {
        uint32_t value = 0;
        for (int i = 0; i < 3; ++i) {
            // The first byte is read at the offset as given, so a pixel starting at offset 0 does
            // not advance the block.
            if (i > 0 && ++offset == 0) ShowBlock(++block);
            value |= uint32_t(platform::PeekByte(segment, offset)) << (8 * i);
        }
        return value;
    }
    default: return 0;
    }
}

void SetClipRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    // Unsigned comparisons: a negative value counts as beyond every limit.
    const uint16_t width = lib.surfaceWidth, height = lib.surfaceHeight;
    uint16_t bottom = uint16_t(y2) > height ? uint16_t(height - 1) : uint16_t(y2);
    uint16_t right = uint16_t(x2) > width ? width : uint16_t(x2);
    uint16_t top = uint16_t(y1) > height ? uint16_t(height - 1) : uint16_t(y1);
    uint16_t left = uint16_t(x1) > width ? width : uint16_t(x1);
    // Ordering comes after limiting, since a replaced corner can change sides; equal edges leave
    // an empty rectangle.
    if (bottom < top) {
        uint16_t swap = bottom;
        bottom = top;
        top = swap;
    }
    if (right < left) {
        uint16_t swap = right;
        right = left;
        left = swap;
    }
    lib.clipLeft = int16_t(left);
    lib.clipTop = int16_t(top);
    lib.clipRight = int16_t(right);
    lib.clipBottom = int16_t(bottom);
}

void ShowBlockOutOfLine(uint16_t block) {
    ShowBlock(block);
}

} // namespace gfx
