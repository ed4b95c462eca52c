// EmsImagePut and EmsImageGet against their row-by-row path: the same image shown or stored with
// one page move (or map) per page a row needs and one PutPixelRow (GetPixelRow) per row piece, as
// the row loop is described, must leave the same bytes and make the same window moves, EMS moves
// and EMS maps in the same order, over depths, both window granularities, clipping on every side,
// rows across page ends and block ends, a row ending on a block's last byte, 3-byte pixels cut by
// a page end, sub-rectangles, frames further into the handle, transparency, and onto an EmsScreen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/target.h"
#include "images/ems_screen.h"
#include "images/image_blocks.h"
#include "platform/attach.h"
#include "platform/driver_blocks.h"
#include "tests/ems/ems_test_support.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

using emstest::Pattern;
using gfx::lib;

struct Case {
    const char* profile;
    int bits;
    int16_t width, height;  // the image
    int16_t x, y;           // where its rectangle's top-left goes (or is read from)
    int16_t x1, y1, x2, y2; // the rectangle, inside the image
    int16_t clipLeft, clipTop, clipRight, clipBottom;
    int32_t pixelOffset;
    bool transparent;
    bool emsTarget = false; // drawn onto a 320 x 240 EmsScreen instead of the screen
};

const Case CASES[] = {
    {"svga", 8, 100, 90, 10, 20, 0, 0, 99, 89, 0, 0, 640, 479, 0, false},       // rows across block 0's end
    {"svga", 8, 200, 150, 300, 50, 0, 0, 199, 149, 0, 0, 640, 479, 0, false},   // a page end mid-row
    {"svga", 16, 128, 120, -20, -10, 0, 0, 127, 119, 0, 0, 640, 479, 0, false}, // cut left and top
    {"svga", 32, 64, 100, 600, 420, 0, 0, 63, 99, 0, 0, 640, 479, 0,
     false},                                                             // cut right, rows past the bottom
    {"svga", 24, 99, 70, 5, 90, 0, 0, 98, 69, 0, 0, 640, 479, 0, false}, // 3-byte pixels cut by page ends
    {"svga", 15, 160, 100, 90, 20, 0, 0, 159, 99, 100, 30, 250, 80, 0, false}, // inside a clip rectangle
    {"granularity-4k", 8, 300, 200, 170, 0, 0, 0, 299, 199, 0, 0, 640, 479, 0, false},
    {"granularity-4k", 32, 90, 70, 3, 11, 0, 0, 89, 69, 0, 0, 640, 479, 0, false},
    {"svga", 8, 120, 80, 40, 30, 13, 7, 90, 60, 0, 0, 640, 479, 120 * 80, false}, // part of the second frame
    {"svga", 16, 96, 60, 200, 100, 0, 0, 95, 59, 0, 0, 640, 479, 0, true},        // transparency
    {"svga", 32, 33, 300, 17, 0, 0, 0, 32, 299, 0, 0, 640, 479, 0, true},
    // A row ending on the last byte of block 0: at 8 bits row 102, at 16 bits row 51, at 32 row 25.
    {"svga", 8, 128, 5, 128, 100, 0, 0, 127, 4, 0, 0, 640, 479, 0, false},
    {"svga", 16, 64, 5, 64, 49, 0, 0, 63, 4, 0, 0, 640, 479, 0, false},
    {"svga", 32, 128, 5, 256, 23, 0, 0, 127, 4, 0, 0, 640, 479, 0, false},
    {"svga", 8, 50, 600, 0, -50, 0, 0, 49, 599, 0, 0, 640, 479, 0, false},   // taller than the screen
    {"svga", 8, 640, 50, 0, 100, 0, 0, 639, 49, 0, 0, 640, 479, 0, false},   // whole lines
    {"svga", 16, 16, 400, 630, 40, 0, 0, 15, 399, 0, 0, 640, 479, 0, false}, // rows of 10 pixels on screen
    // Onto an EmsScreen: its 64 KB blocks brought into view by four maps each.
    {"svga", 8, 100, 90, 10, 20, 0, 0, 99, 89, 0, 0, 320, 240, 0, false, true},
    {"svga", 32, 64, 100, 250, 150, 0, 0, 63, 99, 0, 0, 320, 240, 0, false, true},
    {"svga", 16, 128, 120, -20, 130, 0, 0, 127, 119, 10, 5, 300, 230, 0, true, true},
    {"svga", 24, 99, 70, 5, 90, 0, 0, 98, 69, 0, 0, 320, 240, 0, false, true},
};

// The requests the transfers make that the comparison covers: window moves, EMS maps and the
// source page of each EMS move, in order.
std::vector<std::string>* trace = nullptr;

void Record(uint8_t number, const platform::RegisterRecord& in) {
    if (!trace) return;
    namespace field = platform::move_region;
    char line[96];
    if (number == 0x10 && in.ax == 0x4F05) {
        std::snprintf(line, sizeof line, "window %X at %X", in.bx, in.dx);
    } else if (number == 0x67 && (in.ax >> 8) == 0x44) {
        std::snprintf(line, sizeof line, "map %X: handle %X page %X", in.ax & 0xFF, in.dx, in.bx);
    } else if (number == 0x67 && in.ax == 0x5700) {
        std::snprintf(line, sizeof line, "move handle %X page %X",
                      platform::PeekWord(in.ds, uint16_t(in.si + field::SOURCE + field::HANDLE)),
                      platform::PeekWord(in.ds, uint16_t(in.si + field::SOURCE + field::SEGMENT_OR_PAGE)));
    } else {
        return;
    }
    trace->push_back(line);
}

struct Outcome {
    std::vector<std::string> requests;
    std::vector<uint8_t> vram, image, target;
};

enum class Side { Library, RowByRow };

constexpr uint8_t TRANSPARENT = 0x2A;

class EmsRowRuns : public emstest::EmsTest {
  protected:
    // The image's byte address of rectangle row `row`'s first pixel, as the transfers work it out.
    static int32_t RowAddress(const Case& c, int32_t row) {
        return int32_t((int64_t(row) * c.width + c.x1 + c.pixelOffset) * lib.bytesPerPixel);
    }

    void Prepare(const Case& c, int16_t& handle) {
        BootProfile(c.profile);
        SetMode(c.bits);
        const int bpp = lib.bytesPerPixel;
        const uint32_t bytes = uint32_t(c.pixelOffset + c.width * c.height) * uint32_t(bpp);
        handle = RawAllocate(uint16_t(bytes / 16384 + 1));
        std::vector<uint8_t> pixels = Pattern(bytes, uint32_t(c.bits * 131 + c.width));
        // Every fifth pixel the transparent value (at 4 bytes compared without the top byte).
        for (size_t at = 0; at + size_t(bpp) <= pixels.size(); at += 5 * size_t(bpp))
            for (int b = 0; b < std::min(bpp, 3); ++b) pixels[at + size_t(b)] = b == 0 ? TRANSPARENT : 0;
        SetHandleBytes(handle, 0, pixels);
        images::EmsImageTable[handle] = {int16_t(c.width - 1), int16_t(c.height - 1)};
        FillScreenRandom(uint32_t(c.width * 7 + c.height));
        target_ = -1;
        if (c.emsTarget) {
            const uint32_t targetBytes = 320u * 240u * uint32_t(bpp);
            target_ = RawAllocate(uint16_t(targetBytes / 16384 + 1));
            SetHandleBytes(target_, 0, Pattern(targetBytes, 5));
            images::SetEmsTarget(target_, 320, 240);
        }
        gfx::SetClipRect(c.clipLeft, c.clipTop, c.clipRight, c.clipBottom);
        lib.transparentColour = c.transparent ? int32_t(TRANSPARENT) : -1;
        gfx::SelectBank(3); // the window away from the rows
    }

    Outcome Finish(int16_t handle, const std::vector<std::string>& requests) {
        Outcome out;
        out.requests = requests;
        auto vram = Vram();
        out.vram.assign(vram.begin(), vram.begin() + long(lib.screenBytesPerLine) * 480);
        auto bytes = Machine().ems().handleBytes(uint16_t(handle));
        out.image.assign(bytes.begin(), bytes.end());
        if (target_ >= 0) {
            auto target = Machine().ems().handleBytes(uint16_t(target_));
            out.target.assign(target.begin(), target.end());
        }
        return out;
    }

    int16_t target_ = -1;

    Outcome Put(const Case& c, Side side) {
        int16_t handle = 0;
        Prepare(c, handle);
        gfx_test::FarBuffer buffer(16384 + 16, 0x5C), scratch(16, 0);
        std::vector<std::string> requests;
        trace = &requests;
        const platform::RequestWatcher previous = platform::WatchRequests(Record);
        if (side == Side::Library) {
            images::EmsImagePut(buffer.segment, 0, c.pixelOffset, c.x, c.y, handle, c.x1, c.y1, c.x2, c.y2, 0,
                                0);
        } else {
            const int32_t bpp = lib.bytesPerPixel;
            auto handleBytes = Machine().ems().handleBytes(uint16_t(handle));
            int32_t buffered = -1;
            // The driver's move of a page into the buffer, recorded as the move request would be.
            auto move = [&](int32_t page) {
                buffered = page;
                char line[64];
                std::snprintf(line, sizeof line, "move handle %X page %X", uint16_t(handle), uint16_t(page));
                requests.push_back(line);
                if (size_t(page + 1) * 16384 <= handleBytes.size())
                    buffer.Write({handleBytes.begin() + long(page) * 16384,
                                  handleBytes.begin() + long(page + 1) * 16384});
            };
            const int32_t count = c.x2 - c.x1 + 1;
            for (int32_t row = c.y1, y = c.y; row <= c.y2; ++row, ++y) {
                if (y < 0) continue;
                if (y > int32_t(lib.surfaceHeight)) break;
                int32_t a = RowAddress(c, row), n = count;
                int16_t x = c.x;
                while (n > 0) {
                    const int32_t page = a >> 14, inPage = a & 16383;
                    if (page != buffered) move(page);
                    const int32_t whole = std::min(n, (16384 - inPage) / bpp);
                    if (whole > 0) {
                        images::PutPixelRow(int16_t(y), x, int16_t(x + whole - 1), uint16_t(inPage),
                                            buffer.segment);
                        x = int16_t(x + whole), n -= whole, a += whole * bpp;
                    }
                    const int32_t leading = 16384 - (a & 16383);
                    if (n == 0 || leading == 16384) continue;
                    // A pixel cut by the page end, put from a paragraph of its own.
                    std::vector<uint8_t> pixel(static_cast<size_t>(bpp));
                    platform::ReadFar(buffer.segment, uint16_t(16384 - leading), pixel.data(),
                                      uint32_t(leading));
                    move(page + 1);
                    platform::ReadFar(buffer.segment, 0, pixel.data() + leading, uint32_t(bpp - leading));
                    scratch.Write(pixel);
                    images::PutPixelRow(int16_t(y), x, x, 0, scratch.segment);
                    x = int16_t(x + 1), n -= 1, a += bpp;
                }
            }
        }
        platform::WatchRequests(previous);
        trace = nullptr;
        return Finish(handle, requests);
    }

    Outcome Get(const Case& c, Side side) {
        int16_t handle = 0;
        Prepare(c, handle);
        gfx_test::FarBuffer scratch(16, 0);
        std::vector<std::string> requests;
        trace = &requests;
        const platform::RequestWatcher previous = platform::WatchRequests(Record);
        const int16_t maxX = int16_t(c.width - 1), maxY = int16_t(c.height - 1);
        if (side == Side::Library) {
            images::EmsImageGet(0, 0, c.pixelOffset, c.x, c.y, handle, c.x1, c.y1, c.x2, c.y2, maxX, maxY);
        } else {
            const int32_t bpp = lib.bytesPerPixel;
            const uint16_t frame = ems::EmsPageFrame();
            int32_t mapped = -1;
            auto map = [&](int32_t page) {
                mapped = page;
                platform::RegisterRecord r;
                r.ax = 0x4400;
                r.bx = uint16_t(page);
                r.dx = uint16_t(handle);
                platform::CallInterrupt(0x67, r, r);
            };
            const int32_t count = c.x2 - c.x1 + 1;
            for (int32_t row = c.y1, y = c.y; row <= c.y2; ++row, ++y) {
                if (y < 0) continue;
                int32_t a = RowAddress(c, row), n = count;
                int16_t x = c.x;
                while (n > 0) {
                    const int32_t page = a >> 14, inPage = a & 16383;
                    if (page != mapped) map(page);
                    const int32_t whole = std::min(n, (16384 - inPage) / bpp);
                    if (whole > 0) {
                        images::GetPixelRow(int16_t(y), x, int16_t(x + whole - 1), uint16_t(inPage), frame);
                        x = int16_t(x + whole), n -= whole, a += whole * bpp;
                    }
                    const int32_t leading = 16384 - (a & 16383);
                    if (n == 0 || leading == 16384) continue;
                    // A pixel cut by the page end, read whole into a paragraph of its own.
                    const bool onSurface =
                        x >= 0 && x < int16_t(lib.surfaceWidth) && y >= 0 && y < int32_t(lib.surfaceHeight);
                    std::vector<uint8_t> pixel(static_cast<size_t>(bpp));
                    if (onSurface) {
                        images::GetPixelRow(int16_t(y), x, x, 0, scratch.segment);
                        platform::ReadFar(scratch.segment, 0, pixel.data(), uint32_t(bpp));
                        platform::WriteFar(frame, uint16_t(16384 - leading), pixel.data(), uint32_t(leading));
                    }
                    map(page + 1);
                    if (onSurface)
                        platform::WriteFar(frame, 0, pixel.data() + leading, uint32_t(bpp - leading));
                    x = int16_t(x + 1), n -= 1, a += bpp;
                }
            }
        }
        platform::WatchRequests(previous);
        trace = nullptr;
        return Finish(handle, requests);
    }
};

std::string Describe(const Case& c) {
    return std::string(c.profile) + " " + std::to_string(c.bits) + " bits, " + std::to_string(c.width) + "x" +
           std::to_string(c.height) + " at (" + std::to_string(c.x) + ", " + std::to_string(c.y) +
           "), rect (" + std::to_string(c.x1) + ", " + std::to_string(c.y1) + ")-(" + std::to_string(c.x2) +
           ", " + std::to_string(c.y2) + "), clip (" + std::to_string(c.clipLeft) + ", " +
           std::to_string(c.clipTop) + ")-(" + std::to_string(c.clipRight) + ", " +
           std::to_string(c.clipBottom) + ")" + (c.pixelOffset ? ", frame offset" : "") +
           (c.transparent ? ", transparent" : "") + (c.emsTarget ? ", onto an EmsScreen" : "");
}

TEST_F(EmsRowRuns, ShowsAsRowByRow) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(Describe(c));
        const Outcome library = Put(c, Side::Library), rows = Put(c, Side::RowByRow);
        EXPECT_EQ(library.requests, rows.requests);
        EXPECT_TRUE(library.vram == rows.vram) << "the screens differ";
        EXPECT_TRUE(library.target == rows.target) << "the EmsScreens differ";
        // Something of the image was drawn, so that the comparison means something.
        EXPECT_GT(std::count_if(library.requests.begin(), library.requests.end(),
                                [](const std::string& r) { return r.starts_with("move"); }),
                  0);
    }
}

TEST_F(EmsRowRuns, StoresAsRowByRow) {
    for (const Case& c : CASES) {
        if (c.emsTarget) continue; // stores read the screen
        SCOPED_TRACE(Describe(c));
        const Outcome library = Get(c, Side::Library), rows = Get(c, Side::RowByRow);
        EXPECT_EQ(library.requests, rows.requests);
        EXPECT_TRUE(library.image == rows.image) << "the images differ";
        EXPECT_TRUE(library.vram == rows.vram) << "the screen changed";
        EXPECT_GT(std::count_if(library.requests.begin(), library.requests.end(),
                                [](const std::string& r) { return r.starts_with("map"); }),
                  0);
    }
}

} // namespace
