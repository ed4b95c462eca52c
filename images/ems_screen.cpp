#include "images/ems_screen.h"

#include <algorithm>

#include "gfx/spans.h"
#include "gfx/state.h"
#include "gfx/vesa.h"
#include "images/image_blocks.h"
#include "platform/driver_blocks.h"
#include "platform/platform.h"

namespace images {

int16_t EmsSlotTable[EMS_SLOTS];
EmsImageExtent EmsImageTable[EMS_IMAGE_HANDLES];

namespace {

using gfx::lib;

constexpr uint8_t EMS_INTERRUPT = 0x67;
constexpr int32_t PAGE_BYTES = 16384;

// Move-descriptor fields (EMS 4.0 function 57h).
namespace field = platform::move_region;
constexpr uint16_t MOVE_LENGTH = field::LENGTH;
constexpr uint16_t MOVE_SOURCE_TYPE = field::SOURCE + field::TYPE;
constexpr uint16_t MOVE_SOURCE_HANDLE = field::SOURCE + field::HANDLE;
constexpr uint16_t MOVE_SOURCE_OFFSET = field::SOURCE + field::OFFSET;
constexpr uint16_t MOVE_SOURCE_PAGE = field::SOURCE + field::SEGMENT_OR_PAGE;
constexpr uint16_t MOVE_DESTINATION_TYPE = field::DESTINATION + field::TYPE;
constexpr uint16_t MOVE_DESTINATION_HANDLE = field::DESTINATION + field::HANDLE;
constexpr uint16_t MOVE_DESTINATION_OFFSET = field::DESTINATION + field::OFFSET;
constexpr uint16_t MOVE_DESTINATION_SEGMENT = field::DESTINATION + field::SEGMENT_OR_PAGE;

bool InTable(int16_t handle) {
    return handle >= 0 && handle < EMS_IMAGE_HANDLES;
}

bool InSlots(int16_t slot) {
    return slot >= 0 && slot < EMS_SLOTS;
}

// Asks the driver for the page frame; 0 when it refuses.
uint16_t QueryPageFrame() {
    platform::RegisterRecord registers;
    registers.ax = 0x4100;
    platform::CallInterrupt(EMS_INTERRUPT, registers, registers);
    return (registers.ax >> 8) == 0 ? registers.bx : 0;
}

void MapPhysicalPage(uint8_t physicalPage, int16_t handle, int32_t logicalPage) {
    platform::RegisterRecord registers;
    registers.ax = uint16_t(0x4400 | physicalPage);
    registers.bx = uint16_t(logicalPage);
    registers.dx = uint16_t(handle);
    platform::CallInterrupt(EMS_INTERRUPT, registers, registers);
}

// The image rectangle of a transfer after ordering and clamping to the image, and where on the
// target its top-left pixel lies.
struct Span {
    int16_t left, top, right, bottom;
    int16_t targetX, targetY;
};

Span ClampToImage(int16_t x, int16_t y, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t maxX,
                  int16_t maxY) {
    Span s{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2), x, y};
    if (s.left < 0) {
        s.targetX = int16_t(s.targetX - s.left);
        s.left = 0;
    }
    if (s.top < 0) {
        s.targetY = int16_t(s.targetY - s.top);
        s.top = 0;
    }
    s.right = std::min(s.right, maxX);
    s.bottom = std::min(s.bottom, maxY);
    return s;
}

// Image byte addresses are 32-bit and wrap as the original's long arithmetic does; they are
// worked out in 64 bits so that the host never overflows a signed int.
int32_t Wrapped(int64_t value) {
    return int32_t(value);
}

// Whole pixels in `bytes` bytes; a constant divisor per depth, not a division per row.
int32_t WholePixels(int32_t bytes, int32_t bytesPerPixel) {
    switch (bytesPerPixel) {
    case 1: return bytes;
    case 2: return bytes / 2;
    case 3: return bytes / 3;
    default: return bytes / 4;
    }
}

int32_t ImageAddress(const Span& s, int32_t width, int32_t pixelOffset) {
    return Wrapped((int64_t(s.top) * width + s.left + pixelOffset) * lib.bytesPerPixel);
}

// A paragraph in conventional memory to assemble a 24-bit pixel that straddles two pages;
// reserved on first need and freed when the transfer ends.
struct Scratch {
    uint16_t segment = 0;
    uint16_t Get() {
        if (segment == 0) {
            segment = platform::AllocateParagraphs(1);
        }
        return segment;
    }
    ~Scratch() {
        if (segment != 0) {
            platform::FreeParagraphs(segment);
        }
    }
};

// Of the rows from image row `row` (its visible pixels from linear byte `address`, `count` of
// them) to `bottom`, drawn from target row `y` on, how many in a row lie whole inside the first
// one's page: rows the row loop moves or maps no page for after the first, put or read as a run.
// 0 where the first row is not of that kind (a row across a page end, a wrapped address, a row or
// column number past 16 bits).
int32_t RowsInPage(int32_t address, int32_t count, int32_t rowBytes, int32_t row, int32_t bottom, int32_t y) {
    const int64_t bytes = int64_t(count) * lib.bytesPerPixel;
    const int64_t inPage = address & (PAGE_BYTES - 1);
    if (count <= 0 || address < 0 || rowBytes <= 0 || inPage + bytes > PAGE_BYTES) return 0;
    const int64_t rows =
        std::min<int64_t>({(PAGE_BYTES - inPage - bytes) / rowBytes + 1, int64_t(bottom) - row + 1,
                           int64_t(INT32_MAX - address) / rowBytes + 1, 0x8000 - int64_t(y)});
    return rows > 0 ? int32_t(rows) : 0;
}

// --- EmsImagePut: pages are moved into the caller's buffer, rows put from there ---

struct PutState {
    uint16_t bufferSegment, bufferOffset;
    int32_t bufferedPage; // page in the buffer, as recorded in the descriptor; -1 = none
};

void MoveIntoBuffer(PutState& put, int32_t page) {
    put.bufferedPage = page;
    uint16_t d = lib.moveDescriptor.segment, o = lib.moveDescriptor.offset;
    platform::PokeWord(d, uint16_t(o + MOVE_SOURCE_PAGE), uint16_t(page));
    platform::RegisterRecord registers;
    registers.ax = 0x5700;
    registers.ds = d;
    registers.si = o;
    platform::CallInterrupt(EMS_INTERRUPT, registers, registers);
}

// Puts `count` image pixels starting at linear byte `address` of the handle on row y from
// column x on; splits the row at every page end it crosses.
void PutImageRow(PutState& put, Scratch& scratch, int32_t address, int16_t y, int16_t x, int32_t count) {
    const int32_t bpp = lib.bytesPerPixel;
    while (count > 0) {
        int32_t page = address >> 14;
        int32_t inPage = address & (PAGE_BYTES - 1);
        if (page != put.bufferedPage) {
            MoveIntoBuffer(put, page);
        }
        int32_t whole = std::min(count, WholePixels(PAGE_BYTES - inPage, bpp));
        if (whole > 0) {
            PutPixelRow(y, x, int16_t(x + whole - 1), uint16_t(put.bufferOffset + inPage), put.bufferSegment);
            x = int16_t(x + whole);
            count -= whole;
            address = Wrapped(int64_t(address) + whole * bpp);
        }
        int32_t leading = PAGE_BYTES - (address & (PAGE_BYTES - 1));
        if (count == 0 || leading == PAGE_BYTES) {
            continue;
        }
        // A 24-bit pixel whose leading bytes end this page and whose rest starts the next.
        uint16_t pixel = scratch.Get();
        platform::CopyFar(put.bufferSegment, uint16_t(put.bufferOffset + PAGE_BYTES - leading), pixel, 0,
                          uint32_t(leading));
        MoveIntoBuffer(put, page + 1);
        platform::CopyFar(put.bufferSegment, put.bufferOffset, pixel, uint16_t(leading),
                          uint32_t(bpp - leading));
        PutPixelRow(y, x, x, 0, pixel);
        x = int16_t(x + 1);
        count -= 1;
        address = Wrapped(int64_t(address) + bpp);
    }
}

// The common transfer: image rows as long as the screen's lines, put from column 0 onto the
// screen without transparency.  Image bytes and screen bytes then run on side by side, and the
// row loop comes down to a walk through the image's pages and the screen's blocks with one copy
// per piece between their ends.  The walk makes the row loop's requests in its order: each page
// moved when its first byte is needed (rows above or below the clip rectangle included), a block
// brought into view before its first byte is written and again as soon as a write reaches its end,
// except at a 24-bit pixel cut by a page end, whose rest is written after the next page's move.
// A few hundred short copies become about one per page, which runs at memory speed.
// Returns false, having done nothing, where the transfer is not of this kind.
bool PutWholeLines(PutState& put, Scratch& scratch, const Span& s, int32_t address, int32_t count) {
    const int32_t bpp = lib.bytesPerPixel;
    const int64_t rowBytes = int64_t(count) * bpp;
    if (lib.targetSegment != gfx::SCREEN_SEGMENT || lib.transparentColour >= 0 || s.targetX != 0 ||
        lib.originX != 0 || rowBytes != lib.bytesPerLine || lib.clipLeft > 0 || count > lib.clipRight ||
        address < 0) {
        return false;
    }
    // A buffer inside the screen's window would be overwritten by the rows before it is read.
    const uint32_t buffer = platform::LinearAddress(put.bufferSegment, put.bufferOffset);
    const uint32_t window = platform::LinearAddress(gfx::SCREEN_SEGMENT, 0);
    if (buffer + PAGE_BYTES > window && buffer < window + 0x10000) return false;

    // Rows the row loop visits (above the screen skipped, one past its bottom still moved), and
    // the rows among them that the clip rectangle lets through.
    const int64_t firstY = std::max<int64_t>(s.targetY, 0);
    const int64_t lastY = std::min<int64_t>(int64_t(s.targetY) + (s.bottom - s.top), lib.surfaceHeight);
    if (firstY > lastY) return true;
    const int64_t drawnFirstY = std::max<int64_t>(firstY, lib.clipTop);
    const int64_t drawnLastY = std::min<int64_t>(lastY, int64_t(lib.clipBottom) - 1);
    if (drawnLastY >= drawnFirstY && drawnLastY + lib.originY > 0xFFFF) return false; // rows would wrap
    const int64_t imageAt = address + (firstY - s.targetY) * rowBytes;
    const int64_t imageEnd = imageAt + (lastY - firstY + 1) * rowBytes;
    if (imageEnd > INT32_MAX) return false;
    int64_t drawnAt = imageEnd, drawnEnd = imageEnd;
    uint32_t screenAt = 0; // screen address of image byte drawnAt
    if (drawnLastY >= drawnFirstY) {
        drawnAt = imageAt + (drawnFirstY - firstY) * rowBytes;
        drawnEnd = imageAt + (drawnLastY - firstY + 1) * rowBytes;
        screenAt = uint32_t(drawnFirstY + lib.originY) * lib.bytesPerLine;
        // At 3 bytes a pixel, a block end inside a pixel cut by a page end would be reached
        // before the page move, where the row loop reaches it after; with image and screen in
        // step modulo a page, every block end falls on a page end instead.
        if (bpp == 3 && ((int64_t(screenAt) - drawnAt) & (PAGE_BYTES - 1)) != 0) return false;
    }

    int64_t next = -1; // block to bring into view after the coming page move
    for (int64_t at = imageAt; at < imageEnd;) {
        const int64_t pageEnd = std::min(((at >> 14) + 1) << 14, imageEnd);
        MoveIntoBuffer(put, int32_t(at >> 14));
        if (next >= 0) {
            gfx::ShowBlock(uint16_t(next));
            next = -1;
        }
        for (int64_t from = std::max(at, drawnAt), to = std::min(pageEnd, drawnEnd); from < to;) {
            const uint32_t screen = screenAt + uint32_t(from - drawnAt);
            gfx::ShowBlock(uint16_t(screen >> 16));
            const uint32_t n = uint32_t(std::min<int64_t>(to - from, 0x10000 - (screen & 0xFFFF)));
            platform::CopyFarApart(put.bufferSegment, uint16_t(put.bufferOffset + (from & (PAGE_BYTES - 1))),
                                   gfx::SCREEN_SEGMENT, uint16_t(screen), n);
            from += n;
            if (((screen + n) & 0xFFFF) == 0) {
                const bool cutPixel = from == pageEnd && from < drawnEnd && (from - imageAt) % bpp != 0;
                if (cutPixel)
                    next = (screen + n) >> 16;
                else
                    gfx::ShowBlock(uint16_t((screen + n) >> 16));
            }
        }
        // A pixel cut by this page's end: the row loop assembles it in a scratch paragraph,
        // reserved on the first such pixel.
        if (pageEnd < imageEnd && (pageEnd - imageAt) % bpp != 0) scratch.Get();
        at = pageEnd;
    }
    return true;
}

// --- EmsImageGet: pages are mapped into physical page 0, rows read straight into it ---

void MapForGet(int16_t handle, int32_t page) {
    MapPhysicalPage(0, handle, page);
    lib.mappedEmsPage = int16_t(page);
}

void GetImageRow(Scratch& scratch, int16_t handle, int32_t address, int16_t y, int16_t x, int32_t count) {
    const int32_t bpp = lib.bytesPerPixel;
    const uint16_t frame = lib.pageFrameSegment;
    while (count > 0) {
        int32_t page = address >> 14;
        int32_t inPage = address & (PAGE_BYTES - 1);
        if (page != lib.mappedEmsPage) {
            MapForGet(handle, page);
        }
        int32_t whole = std::min(count, WholePixels(PAGE_BYTES - inPage, bpp));
        if (whole > 0) {
            GetPixelRow(y, x, int16_t(x + whole - 1), uint16_t(inPage), frame);
            x = int16_t(x + whole);
            count -= whole;
            address = Wrapped(int64_t(address) + whole * bpp);
        }
        int32_t leading = PAGE_BYTES - (address & (PAGE_BYTES - 1));
        if (count == 0 || leading == PAGE_BYTES) {
            continue;
        }
        // A 24-bit pixel split across two pages.  It is read whole into conventional memory,
        // never into the frame past physical page 0, which may show another handle.  A pixel off
        // the surface is not read, so its bytes keep their contents, as GetPixelRow keeps them.
        bool onSurface = x >= 0 && x < int16_t(lib.surfaceWidth) && y >= 0 && y < int16_t(lib.surfaceHeight);
        uint16_t pixel = 0;
        if (onSurface) {
            pixel = scratch.Get();
            GetPixelRow(y, x, x, 0, pixel);
            platform::CopyFar(pixel, 0, frame, uint16_t(PAGE_BYTES - leading), uint32_t(leading));
        }
        MapForGet(handle, page + 1);
        if (onSurface) {
            platform::CopyFar(pixel, uint16_t(leading), frame, 0, uint32_t(bpp - leading));
        }
        x = int16_t(x + 1);
        count -= 1;
        address = Wrapped(int64_t(address) + bpp);
    }
}

} // namespace

void ResetEmsTables() {
    for (auto& slot : EmsSlotTable) {
        slot = 0;
    }
    for (auto& extent : EmsImageTable) {
        extent = {};
    }
}

void SetEmsTarget(int16_t handle, int16_t width, int16_t height) {
    uint16_t frame = QueryPageFrame();
    if (frame == 0) {
        return; // drawing stays on the current target
    }
    lib.pageFrameSegment = frame;
    lib.targetSegment = frame;
    lib.targetEmsHandle = uint16_t(handle);
    lib.mappedEmsBlock = -1;
    lib.originX = lib.originY = 0;
    lib.surfaceWidth = uint16_t(width);
    lib.clipRight = width;
    lib.bytesPerLine = gfx::ColumnOffset(width);
    lib.surfaceHeight = uint16_t(height);
    lib.clipBottom = height;
}

void RegisterEmsScreen(int16_t handle, int16_t maxX, int16_t maxY, int16_t slot) {
    if (InSlots(slot)) {
        EmsSlotTable[slot] = handle;
    }
    if (InTable(handle)) {
        EmsImageTable[handle] = {maxX, maxY};
    }
    SetEmsTarget(handle, int16_t(maxX + 1), int16_t(maxY + 1));
}

void SelectEmsScreen(int16_t slot) {
    int16_t handle = InSlots(slot) ? EmsSlotTable[slot] : 0;
    SetEmsTarget(handle, int16_t(EmsImageMaxX(handle) + 1), int16_t(EmsImageMaxY(handle) + 1));
}

int16_t EmsImageMaxX(int16_t handle) {
    return InTable(handle) ? EmsImageTable[handle].maxX : 0;
}

int16_t EmsImageMaxY(int16_t handle) {
    return InTable(handle) ? EmsImageTable[handle].maxY : 0;
}

void EmsImagePut(uint16_t bufferSegment, uint16_t bufferOffset, int32_t pixelOffset, int16_t x, int16_t y,
                 int16_t handle, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t, int16_t) {
    const int16_t maxX = EmsImageMaxX(handle), maxY = EmsImageMaxY(handle);
    const int32_t width = int32_t(maxX) + 1;
    const int32_t rowBytes = width * lib.bytesPerPixel;
    Span s = ClampToImage(x, y, x1, y1, x2, y2, maxX, maxY);
    // The image rectangle, not the destination, is compared with the clip rectangle.
    if (s.top > maxY || s.top > lib.clipBottom || s.left > maxX || s.left > lib.clipRight || s.bottom < 0 ||
        s.bottom < lib.clipTop || s.right < 0 || s.right < lib.clipLeft) {
        return;
    }

    uint16_t d = lib.moveDescriptor.segment, o = lib.moveDescriptor.offset;
    platform::PokeDword(d, uint16_t(o + MOVE_LENGTH), uint32_t(PAGE_BYTES));
    platform::PokeByte(d, uint16_t(o + MOVE_SOURCE_TYPE), field::EXPANDED);
    platform::PokeWord(d, uint16_t(o + MOVE_SOURCE_HANDLE), uint16_t(handle));
    platform::PokeWord(d, uint16_t(o + MOVE_SOURCE_OFFSET), 0);
    platform::PokeWord(d, uint16_t(o + MOVE_SOURCE_PAGE), 0xFFFF);
    platform::PokeByte(d, uint16_t(o + MOVE_DESTINATION_TYPE), field::CONVENTIONAL);
    platform::PokeWord(d, uint16_t(o + MOVE_DESTINATION_HANDLE), 0);
    platform::PokeWord(d, uint16_t(o + MOVE_DESTINATION_OFFSET), bufferOffset);
    platform::PokeWord(d, uint16_t(o + MOVE_DESTINATION_SEGMENT), bufferSegment);
    PutState put{bufferSegment, bufferOffset, -1};
    Scratch scratch;

    const int32_t count = int32_t(s.right) - s.left + 1;
    int32_t address = ImageAddress(s, width, pixelOffset);
    if (count > 0 && PutWholeLines(put, scratch, s, address, count)) return;
    int32_t destY = s.targetY;
    for (int32_t row = s.top; row <= s.bottom;) {
        int32_t done = 1;
        if (destY < 0) {
            // rows above the target are skipped without a move
        } else if (destY > int32_t(lib.surfaceHeight)) {
            break;
        } else if (const int32_t inPage = RowsInPage(address, count, rowBytes, row, s.bottom, destY);
                   inPage > 0) {
            // Rows inside the buffered page go on in place, as many as can.
            if (address >> 14 != put.bufferedPage) MoveIntoBuffer(put, address >> 14);
            const uint32_t n = PutPixelRows(
                int16_t(destY), s.targetX, int16_t(s.targetX + count - 1),
                uint16_t(put.bufferOffset + (address & (PAGE_BYTES - 1))), put.bufferSegment,
                uint32_t(rowBytes), uint32_t(std::min<int32_t>(inPage, lib.surfaceHeight - destY + 1)));
            if (n > 0)
                done = int32_t(n);
            else
                PutImageRow(put, scratch, address, int16_t(destY), s.targetX, count);
        } else {
            PutImageRow(put, scratch, address, int16_t(destY), s.targetX, count);
        }
        row += done;
        destY += done;
        address = Wrapped(int64_t(address) + int64_t(done) * rowBytes);
    }
}

void EmsImageGet(uint16_t, uint16_t, int32_t pixelOffset, int16_t x, int16_t y, int16_t handle, int16_t x1,
                 int16_t y1, int16_t x2, int16_t y2, int16_t maxX, int16_t maxY) {
    if (lib.pageFrameSegment == 0) {
        lib.pageFrameSegment = QueryPageFrame();
    }
    if (InTable(handle)) {
        EmsImageTable[handle] = {maxX, maxY};
    }
    // Without a page frame the rows would land at segment 0, over the interrupt vectors.
    if (lib.pageFrameSegment == 0) {
        return;
    }
    const int32_t width = int32_t(maxX) + 1;
    const int32_t rowBytes = width * lib.bytesPerPixel;
    Span s = ClampToImage(x, y, x1, y1, x2, y2, maxX, maxY);
    // The page record is dropped even for the same handle: the textured triangles keep a 64 KB
    // block number in it, which does not say what physical page 0 shows.
    lib.mappedEmsPage = -1;
    lib.mappedEmsHandle = uint16_t(handle);
    // A rectangle that starts right of the image is empty (count <= 0) and reads nothing.
    Scratch scratch;
    const int32_t count = int32_t(s.right) - s.left + 1;
    int32_t address = ImageAddress(s, width, pixelOffset);
    int32_t srcY = s.targetY;
    for (int32_t row = s.top; row <= s.bottom;) {
        int32_t done = 1;
        if (srcY < 0) {
            // rows above the surface are skipped without a map
        } else if (const int32_t inPage = RowsInPage(address, count, rowBytes, row, s.bottom, srcY);
                   inPage > 0) {
            // Rows inside one page go in place, as many as can.
            if (address >> 14 != lib.mappedEmsPage) MapForGet(handle, address >> 14);
            const uint32_t n = GetPixelRows(int16_t(srcY), s.targetX, int16_t(s.targetX + count - 1),
                                            uint16_t(address & (PAGE_BYTES - 1)), lib.pageFrameSegment,
                                            uint32_t(rowBytes), uint32_t(inPage));
            if (n > 0)
                done = int32_t(n);
            else
                GetImageRow(scratch, handle, address, int16_t(srcY), s.targetX, count);
        } else {
            GetImageRow(scratch, handle, address, int16_t(srcY), s.targetX, count);
        }
        row += done;
        srcY += done;
        address = Wrapped(int64_t(address) + int64_t(done) * rowBytes);
    }
    lib.mappedEmsBlock = -1;
    lib.mappedEmsPage = -1;
}

void InvalidateEmsMapping() {
    lib.mappedEmsHandle = 0xFFFF;
    lib.mappedEmsPage = -1;
    lib.mappedEmsBlock = -1;
}

void CopyEmsImage(int16_t destinationSlot, int16_t sourceSlot) {
    InvalidateEmsMapping();
    int16_t source = InSlots(sourceSlot) ? EmsSlotTable[sourceSlot] : 0;
    int16_t destination = InSlots(destinationSlot) ? EmsSlotTable[destinationSlot] : 0;
    auto lastPage = [](int16_t handle) {
        int32_t size = Wrapped((int64_t(EmsImageMaxX(handle)) + 1) * (int64_t(EmsImageMaxY(handle)) + 1) *
                               lib.bytesPerPixel);
        return (size - 1) >> 14;
    };
    const int32_t sourceLast = lastPage(source), destinationLast = lastPage(destination);
    uint16_t frame = QueryPageFrame();
    if (frame == 0) {
        return; // a copy through segment 0 would overwrite the interrupt vectors
    }
    for (int32_t page = 0; page <= sourceLast; ++page) {
        MapPhysicalPage(0, source, page);
        if (page > destinationLast) {
            break;
        }
        MapPhysicalPage(1, destination, page);
        platform::CopyFar(frame, 0, frame, uint16_t(PAGE_BYTES), uint32_t(PAGE_BYTES));
    }
}

} // namespace images
