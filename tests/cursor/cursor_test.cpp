// The mouse-cursor service: the default arrow at every depth, show/hide/move over a saved
// background, clipping at the screen edge, the driver wrappers and the event handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "cursor/cursor.h"
#include "desktop/system_state.h"
#include "gfx/lines.h"
#include "gfx/state.h"
#include "machine/mouse_driver.h"
#include "machine/video_adapter.h"
#include "platform/platform.h"
#include "tests/support/test_machine.h"
#include "video/mode_select.h"

namespace {

using gfx::lib;

// The default arrow as it must appear: B black, W white, . not drawn.
constexpr std::array<const char*, 16> ARROW = {
    "BB..............", "BWB.............", "BWWB............", "BWWWB...........",
    "BWWWWB..........", "BWWWWWB.........", "BWWWWWWB........", "BWWWWWWWB.......",
    "BWWWWWWWWB......", "BWWWWBBBBB......", "BWWBWWB.........", "BWB.BWWB........",
    "BB..BWWB........", ".....BWWB.......", ".....BWWB.......", "......BBB.......",
};

using Bytes = std::vector<uint8_t>;

// One colour depth with the raw video bytes, lowest byte first, of the arrow's white and of the
// transparent value. Transparent is the number 255 at every depth, not a colour: FFh alone at 8
// bits, FFh followed by zero bytes at the others.
struct Depth {
    int16_t bits;
    Bytes white, transparent; // black is all zeros
};
// Other tests pick entries by position: DEPTHS[0] must stay the 8-bit entry and DEPTHS[3] the
// 24-bit one.
const Depth DEPTHS[] = {
    {8, {0x0F}, {0xFF}},
    {15, {0xFF, 0xFF}, {0xFF, 0x00}},
    {16, {0xFF, 0xFF}, {0xFF, 0x00}},
    {24, {0xFF, 0xFF, 0xFF}, {0xFF, 0x00, 0x00}},
    {32, {0xFF, 0xFF, 0xFF, 0x00}, {0xFF, 0x00, 0x00, 0x00}},
};

// A machine in a 640 x 480 mode with fresh system state. The state is global and outlives a test,
// so it is reset before the mode set fills it in; the machine, being a member, already exists by
// then.
struct Rig {
    TestMachine machine;
    explicit Rig(int16_t bits = 8) {
        desktop::ResetSystemState();
        video::SetResolution(640, 480, bits);
    }
    machine::MouseDriver& mouse() { return machine->mouse(); }
    uint32_t bytesPerPixel() const { return lib.bytesPerPixel; }
    // Byte offset of a pixel from the start of video memory. It takes no account of the origin
    // fields in lib, so rows from 480 on address what lies below page 0.
    size_t offsetOf(int x, int y) const {
        return size_t(y) * lib.bytesPerLine + size_t(x) * lib.bytesPerPixel;
    }
    // Screen bytes of page 0 and of the rows just below it, where an unclipped cursor would land.
    Bytes frame() {
        // Returns a copy, so a later draw cannot change it. The 20 extra rows suffice for a cursor
        // at y 470, whose 16 rows would end at 485.
        auto memory = machine->video().memory();
        return Bytes(memory.begin(), memory.begin() + ptrdiff_t(offsetOf(0, 480 + 20)));
    }
    Bytes pixel(int x, int y) {
        auto memory = machine->video().memory();
        auto at = memory.begin() + ptrdiff_t(offsetOf(x, y));
        return Bytes(at, at + lib.bytesPerPixel);
    }
    // A background with no black or white pixel and a different value in each neighbour.
    void paintBackground(int x1, int y1, int x2, int y2) {
        // Coordinates are relative to the drawing origin, which one test moves to paint page 1.
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) {
                // At 8 bits the result stays within 16 to 215, so it never equals 0, 15 or the
                // transparent 255. Pixel (90, 40) gives 16 + 750 % 200 = 166, its right neighbour
                // 173 and the one below 169. At the other depths the three fields each run from 1
                // to 16, so none is zero.
                int32_t colour = lib.bitsPerPixel == 8
                                     ? 16 + (x * 7 + y * 3) % 200
                                     : ((x & 15) + 1) << 16 | ((y & 15) + 1) << 8 | (((x + y) & 15) + 1);
                gfx::SetPixel(int16_t(x), int16_t(y), colour);
            }
    }
};

// Checks the 16 x 16 cell at (x, y) against the arrow (clipped to 640 x 480) and every other byte
// of `after` against `before`.
void ExpectArrowAt(Rig& rig, const Depth& depth, const Bytes& before, const Bytes& after, int x, int y,
                   int bottom = 480) {
    // The expected picture starts as a copy of `before`, so one comparison checks the arrow, the
    // untouched pixels inside its cell and everything around it.
    const size_t bpp = rig.bytesPerPixel();
    Bytes expected = before;
    for (int row = 0; row < 16; ++row)
        for (int column = 0; column < 16; ++column) {
            // Clipping has to come before the offset is computed: column 640 of a row would
            // otherwise be taken as the start of the next line. With x 630, columns 10 to 15 are
            // skipped.
            if (x + column >= 640 || y + row >= bottom) continue;
            const char kind = ARROW[size_t(row)][column];
            if (kind == '.') continue;
            const size_t at = rig.offsetOf(x + column, y + row);
            for (size_t i = 0; i < bpp; ++i) expected[at + i] = kind == 'W' ? depth.white[i] : 0;
        }
    ASSERT_EQ(after.size(), expected.size());
    // FAIL returns at the first wrong byte, but only from this helper; the calling test carries on
    // with its next statement.
    for (size_t i = 0; i < expected.size(); ++i)
        if (after[i] != expected[i]) {
            // offsetOf(0, 1) is the length of a line in bytes, so quotient and remainder turn the
            // byte index back into a row and a pixel column.
            const size_t line = i / rig.offsetOf(0, 1), column = (i % rig.offsetOf(0, 1)) / bpp;
            FAIL() << "byte " << i << " (x " << column << ", y " << line << "): " << int(after[i])
                   << " instead of " << int(expected[i]);
        }
}

class ArrowAtEveryDepth : public testing::TestWithParam<Depth> {};

TEST_P(ArrowAtEveryDepth, ShowDrawsTheArrowAndHideRestoresTheBackground) {
    const Depth depth = GetParam();
    Rig rig(depth.bits);
    rig.paintBackground(90, 40, 130, 80);
    // The driver must be moved before the cursor is shown, because ShowCursor takes its position
    // from there.
    rig.mouse().moveTo(100, 50);
    const Bytes before = rig.frame();

    cursor::ShowCursor();
    EXPECT_EQ(lib.cursorVisible, 1);
    EXPECT_EQ(lib.cursorX, 100);
    EXPECT_EQ(lib.cursorY, 50);
    EXPECT_EQ(lib.modeChanged, 0);
    EXPECT_EQ(lib.cursorTransparent, 255u);
    ExpectArrowAt(rig, depth, before, rig.frame(), 100, 50);

    // The image holds the raw transparent value where the arrow is not drawn: (15, 0).
    const auto image = lib.cursorImage;
    // The image begins with two words, width and height each less one, so the pixels start at byte
    // 4.
    EXPECT_EQ(platform::PeekWord(image.segment, image.offset), 15);
    EXPECT_EQ(platform::PeekWord(image.segment, uint16_t(image.offset + 2)), 15);
    Bytes corner(depth.transparent.size());
    // Pixel 15 of the first row; at 24 bits that is byte 4 + 15 * 3 = 49 of the image.
    platform::ReadFar(image.segment, uint16_t(image.offset + 4 + 15 * rig.bytesPerPixel()), corner.data(),
                      uint32_t(corner.size()));
    EXPECT_EQ(corner, depth.transparent);

    cursor::HideCursor();
    EXPECT_EQ(lib.cursorVisible, 0);
    EXPECT_EQ(rig.frame(), before);
}

INSTANTIATE_TEST_SUITE_P(Depths, ArrowAtEveryDepth, testing::ValuesIn(DEPTHS),
                         [](const auto& info) { return std::to_string(info.param.bits) + "bits"; });

class EdgeAtEveryDepth : public testing::TestWithParam<Depth> {};

// With 1920 bytes per line at 24 bits, pixel (85, 34) starts at 34 * 1920 + 85 * 3 = 65535, so its
// first byte is the last of one 64 KB block and the other two open the next.
TEST_P(EdgeAtEveryDepth, ClippedAtTheScreenEdgeAndWholeAcrossA64KBlock) {
    const Depth depth = GetParam();
    // (630, 470): only the top-left 10 x 10 is on the screen.  (80, 30): row 34 crosses the first
    // 64 KB block (at 24 bits pixel 85 of that row straddles it).
    for (const auto& [x, y] : {std::pair{630, 470}, std::pair{80, 30}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        Rig rig(depth.bits);
        // Paints at least the visible part of the cell and stays on the screen: (630, 470) gives
        // 600 to 639 by 440 to 479, while (80, 30) gives 80 to 95 by 30 to 45.
        rig.paintBackground(std::min(x, 600), std::min(y, 440), std::min(x + 15, 639), std::min(y + 15, 479));
        rig.mouse().moveTo(x, y);
        const Bytes before = rig.frame();

        cursor::ShowCursor();
        ExpectArrowAt(rig, depth, before, rig.frame(), x, y); // also: nothing wraps or lands below row 479
        cursor::HideCursor();
        EXPECT_EQ(rig.frame(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, EdgeAtEveryDepth, testing::ValuesIn(DEPTHS),
                         [](const auto& info) { return std::to_string(info.param.bits) + "bits"; });

TEST(ShowAndHide, TwiceInARowActOnce) {
    Rig rig;
    rig.paintBackground(90, 40, 130, 80);
    rig.mouse().moveTo(100, 50);
    const Bytes before = rig.frame();
    cursor::ShowCursor();
    cursor::ShowCursor(); // must not save the drawn cursor as background
    const Bytes shown = rig.frame();
    ExpectArrowAt(rig, DEPTHS[0], before, shown, 100, 50);
    cursor::HideCursor();
    EXPECT_EQ(rig.frame(), before);

    // The box covers exactly the 16 x 16 cell the cursor had, so a second restore of the saved
    // background would show up as changed pixels.
    gfx::FillBox(100, 50, 115, 65, 9); // drawn while hidden: a second hide must not erase it
    const Bytes painted = rig.frame();
    cursor::HideCursor();
    EXPECT_EQ(rig.frame(), painted);
}

TEST(MoveCursor, FollowsTheRecordedPositionOnlyWhenCalled) {
    Rig rig;
    rig.paintBackground(90, 40, 330, 230);
    // The painted area takes in both cursor positions, so old and new cell each have a background
    // worth checking.
    rig.mouse().moveTo(100, 50);
    const Bytes before = rig.frame();
    cursor::ShowCursor();
    const Bytes shown = rig.frame();

    rig.mouse().moveTo(300, 200); // the handler records; nothing is drawn
    EXPECT_EQ(cursor::GetMouseEventX(), 300);
    EXPECT_EQ(cursor::GetMouseEventY(), 200);
    EXPECT_EQ(rig.frame(), shown);

    cursor::MoveCursor();
    EXPECT_EQ(lib.cursorX, 300);
    EXPECT_EQ(lib.cursorY, 200);
    // `before` has no cursor at all, so this also proves that the arrow at (100, 50) was replaced
    // by its background.
    ExpectArrowAt(rig, DEPTHS[0], before, rig.frame(), 300, 200);

    // Not moved: the background is neither put back nor saved again.
    gfx::FillBox(300, 200, 315, 215, 9);
    const Bytes painted = rig.frame();
    cursor::MoveCursor();
    EXPECT_EQ(rig.frame(), painted);
}

TEST(MoveCursor, DoesNothingWhileHidden) {
    Rig rig;
    rig.paintBackground(90, 40, 330, 230);
    const Bytes before = rig.frame();
    rig.mouse().moveTo(300, 200);
    cursor::MoveCursor();
    EXPECT_EQ(rig.frame(), before);
    EXPECT_EQ(lib.cursorVisible, 0);
}

TEST(SetCursorPosition, MovesTheDriverAndAShownCursor) {
    Rig rig;
    rig.paintBackground(90, 40, 330, 230);
    const Bytes before = rig.frame();

    cursor::SetCursorPosition(50, 60); // hidden: only the driver moves
    EXPECT_EQ(rig.mouse().x(), 50);
    EXPECT_EQ(rig.mouse().y(), 60);
    EXPECT_EQ(lib.cursorVisible, 0);
    EXPECT_EQ(rig.frame(), before);

    cursor::ShowCursor();
    cursor::SetCursorPosition(300, 200);
    EXPECT_EQ(rig.mouse().x(), 300);
    EXPECT_EQ(lib.cursorVisible, 1);
    // Compared with the screen before any show, so an arrow left behind at (50, 60) would fail
    // here too.
    ExpectArrowAt(rig, DEPTHS[0], before, rig.frame(), 300, 200);
}

TEST(SetCursorImage, LoadsRawPixelsAndShowsTheCursorUntilTheNextModeSet) {
    for (int16_t bits : {int16_t(8), int16_t(24)}) {
        SCOPED_TRACE(bits);
        Rig rig(bits);
        rig.paintBackground(90, 40, 130, 80);
        rig.mouse().moveTo(100, 50);
        const Bytes before = rig.frame();
        const uint32_t bpp = rig.bytesPerPixel();

        // Every fifth pixel is the transparent value 255 (bytes FFh 00h 00h at 24 bits).
        Bytes pixels(256 * bpp);
        // At 8 bits i * 3 + 1 wraps to 255 only for i = 170, which is a multiple of 5 and
        // transparent anyway. So no pixel meant to be drawn turns transparent by accident.
        for (uint32_t i = 0; i < 256; ++i)
            for (uint32_t b = 0; b < bpp; ++b)
                pixels[i * bpp + b] = i % 5 == 0 ? (b == 0 ? 0xFF : 0x00) : uint8_t(i * 3 + b + 1);
        // Bytes rounded up to paragraphs of 16: 256 bytes take 16 paragraphs at 8 bits and 768
        // take 48 at 24 bits.
        const uint16_t segment = platform::AllocateParagraphs(uint16_t((256 * bpp + 15) / 16));
        platform::WriteFar(segment, 0, pixels.data(), uint32_t(pixels.size()));

        // The loaded pixels start at offset 0 with no size words before them, unlike the image
        // held in lib.cursorImage.
        cursor::SetCursorImage(0, segment); // hidden before: shown afterwards
        EXPECT_EQ(lib.cursorVisible, 1);
        // Pixel i belongs at column i % 16 and row i / 16 of the cell: pixel 37 lands at (105,
        // 52). A failed ASSERT leaves only this lambda, not the test.
        auto check = [&] {
            const Bytes after = rig.frame();
            for (int i = 0; i < 256; ++i) {
                const int x = 100 + i % 16, y = 50 + i / 16;
                const size_t at = rig.offsetOf(x, y);
                for (uint32_t b = 0; b < bpp; ++b) {
                    const uint8_t want = i % 5 == 0 ? before[at + b] : pixels[size_t(i) * bpp + b];
                    ASSERT_EQ(after[at + b], want) << "pixel " << i << " byte " << b;
                }
            }
        };
        check();
        cursor::HideCursor();
        cursor::ShowCursor(); // the loaded image stays
        check();
        cursor::HideCursor();
        EXPECT_EQ(rig.frame(), before);

        // The mode set clears the screen, so the background is painted and captured anew. The
        // mouse is not moved again: the arrow is expected at the position it already had.
        video::SetResolution(640, 480, bits); // a mode set brings the arrow back
        rig.paintBackground(90, 40, 130, 80);
        const Bytes fresh = rig.frame();
        cursor::ShowCursor();
        ExpectArrowAt(rig, bits == 8 ? DEPTHS[0] : DEPTHS[3], fresh, rig.frame(), 100, 50);
    }
}

TEST(SetCursorTransparent, IsARawValueUsedAtTheNextDraw) {
    Rig rig;
    rig.paintBackground(90, 40, 130, 80);
    rig.mouse().moveTo(100, 50);
    const Bytes before = rig.frame();
    // This show and hide let the arrow be built, together with its transparent value 255, before
    // the value is changed below.
    cursor::ShowCursor();
    cursor::HideCursor();

    cursor::SetCursorTransparent(15); // white is skipped now, and the arrow's 255s are drawn
    cursor::ShowCursor();
    const Bytes after = rig.frame();
    for (int row = 0; row < 16; ++row)
        for (int column = 0; column < 16; ++column) {
            const size_t at = rig.offsetOf(100 + column, 50 + row);
            const char kind = ARROW[size_t(row)][column];
            // With 15 transparent, white pixels keep the background, black ones are still 0, and
            // the pixels normally left out appear as their raw FFh.
            const uint8_t want = kind == 'W' ? before[at] : kind == 'B' ? 0 : 0xFF;
            EXPECT_EQ(after[at], want) << column << "," << row;
        }
    cursor::HideCursor();
    EXPECT_EQ(rig.frame(), before);

    video::SetResolution(640, 480, 8); // the rebuilt arrow brings back 255
    rig.paintBackground(90, 40, 130, 80);
    const Bytes fresh = rig.frame();
    cursor::ShowCursor();
    EXPECT_EQ(lib.cursorTransparent, 255u);
    ExpectArrowAt(rig, DEPTHS[0], fresh, rig.frame(), 100, 50);
}

TEST(ShowCursor, TakesThePositionFromTheDriverButNotTheButtons) {
    Rig rig;
    rig.mouse().moveTo(100, 50);
    rig.mouse().setButtons(1);
    // Overwritten after the driver calls, since those already recorded position and button through
    // the handler. The driver still holds button 1 while the record says 0, which shows whether
    // ShowCursor copies the buttons.
    lib.mouseEventX = 5; // a stale record
    lib.mouseEventY = 6;
    lib.mouseEventButtons = 0;
    const Bytes before = rig.frame();
    cursor::ShowCursor();
    EXPECT_EQ(lib.mouseEventX, 100);
    EXPECT_EQ(lib.mouseEventY, 50);
    EXPECT_EQ(lib.mouseEventButtons, 0);
    ExpectArrowAt(rig, DEPTHS[0], before, rig.frame(), 100, 50);
}

TEST(DisplayOrigin, CursorIsDrawnOnTheShownPageAndTheDrawingStateIsRestored) {
    Rig rig;
    // The origin is added to drawing coordinates, so y 40 to 80 is painted on rows 520 to 560.
    lib.originY = 480; // paint page 1 under where the cursor will go
    rig.paintBackground(90, 40, 130, 80);
    lib.originY = 0;
    lib.displayOriginY = 480; // page 1 shown, page 0 drawn on
    // Differs from the cursor's own 255, so a draw that left its transparent value behind would be
    // noticed.
    lib.transparentColour = 7;
    rig.mouse().moveTo(100, 50);
    auto memory = rig.machine->video().memory();
    // Each call copies rows 0 to 959 as they are at that moment, so a stray write to page 0 is
    // caught as well.
    auto twoPages = [&] { return Bytes(memory.begin(), memory.begin() + ptrdiff_t(rig.offsetOf(0, 960))); };
    const Bytes before = twoPages();

    cursor::ShowCursor();
    EXPECT_EQ(lib.originX, 0);
    EXPECT_EQ(lib.originY, 0);
    EXPECT_EQ(lib.transparentColour, 7);
    // The lower limit is 960 here; with the default of 480 the helper would clip away the whole
    // arrow at row 530.
    ExpectArrowAt(rig, DEPTHS[0], before, twoPages(), 100, 480 + 50, 960);

    cursor::HideCursor();
    EXPECT_EQ(lib.originY, 0);
    EXPECT_EQ(lib.transparentColour, 7);
    EXPECT_EQ(twoPages(), before);
}

TEST(EventHandler, RecordsWhatTheDriverPasses) {
    Rig rig;
    struct Step {
        int x, y;    // moveTo, or -1
        int buttons; // setButtons, or -1
        int16_t wantX, wantY, wantButtons;
    };
    // The steps build on one another: one that sets only buttons expects the position of the step
    // before it, and a move keeps the buttons.
    const Step steps[] = {
        {10, 20, -1, 10, 20, 0},     {-1, -1, 1, 10, 20, 1}, {-1, -1, 6, 10, 20, 6},
        {700, 900, -1, 640, 480, 6}, // clamped to the range SetVesaMode set: 0..width, 0..height
        {0, 0, 0, 0, 0, 0},
    };
    for (const Step& s : steps) {
        if (s.x >= 0) rig.mouse().moveTo(s.x, s.y);
        if (s.buttons >= 0) rig.mouse().setButtons(uint16_t(s.buttons));
        EXPECT_EQ(cursor::GetMouseEventX(), s.wantX);
        EXPECT_EQ(cursor::GetMouseEventY(), s.wantY);
        EXPECT_EQ(cursor::GetMouseEventButtons(), s.wantButtons);
    }

    // Calls the handler directly to pin down its registers: bx carries the buttons, cx the x and
    // dx the y position.
    platform::RegisterRecord registers;
    registers.bx = 4;
    registers.cx = 123;
    registers.dx = 45;
    cursor::MouseEventHandler(registers);
    EXPECT_EQ(lib.mouseEventX, 123);
    EXPECT_EQ(lib.mouseEventY, 45);
    EXPECT_EQ(lib.mouseEventButtons, 4);
}

// Uses a bare machine because Rig sets a mode, and it is the mode set that installs the handler.
// Until then driver events leave the record at zero.
TEST(EventHandler, IsNotCalledBeforeAModeSet) {
    TestMachine machine;
    desktop::ResetSystemState();
    machine->mouse().moveTo(30, 40);
    machine->mouse().setButtons(1);
    EXPECT_EQ(cursor::GetMouseEventX(), 0);
    EXPECT_EQ(cursor::GetMouseEventY(), 0);
    EXPECT_EQ(cursor::GetMouseEventButtons(), 0);
}

TEST(DriverWrappers, LimitsInEitherOrderAndSensitivity) {
    struct Case {
        int16_t x1, y1, x2, y2;
        int16_t minX, maxX, minY, maxY;
    };
    Rig rig;
    // Each axis is put in order by itself: (-5, 20) and (5, -20) keep their x values as they are
    // but swap y to -20 to 20.
    for (const Case c : {Case{639, 479, 0, 0, 0, 639, 0, 479}, Case{0, 0, 639, 479, 0, 639, 0, 479},
                         Case{-5, 20, 5, -20, -5, 5, -20, 20}, Case{8, 8, 8, 8, 8, 8, 8, 8}}) {
        cursor::SetMouseLimits(c.x1, c.y1, c.x2, c.y2);
        const auto range = rig.mouse().range();
        EXPECT_EQ(range.minX, c.minX);
        EXPECT_EQ(range.maxX, c.maxX);
        EXPECT_EQ(range.minY, c.minY);
        EXPECT_EQ(range.maxY, c.maxY);
    }
    cursor::SetMouseSensitivity(30, 70);
    const auto sensitivity = rig.mouse().sensitivity();
    EXPECT_EQ(sensitivity.horizontal, 30);
    EXPECT_EQ(sensitivity.vertical, 70);
    // The call passes only the two speeds, yet the driver must end up with a threshold of 64.
    EXPECT_EQ(sensitivity.threshold, 64);
}

} // namespace
