// ResetSystemState after a started desktop: every state owner is back at its load value.
#include <gtest/gtest.h>

#include "desktop/pointer.h"
#include "desktop/system_state.h"
#include "desktop/windows.h"
#include "gfx/state.h"
#include "images/ems_screen.h"
#include "images/image_blocks.h"
#include "tests/support/test_machine.h"
#include "video/mode_select.h"

namespace {

using gfx::lib;

// Clears the globals first, since they outlive a single test and an earlier one in the same
// process may have left them changed. Buffers sized for a 16 by 20 pointer image are reserved
// before the desktop starts.
void StartDesktopAtLoad() {
    desktop::ResetSystemState();
    desktop::ReservePointerBuffers(images::ImageSize(16, 20));
    desktop::StartDesktop();
}

TEST(ResetSystemState, PutsEveryOwnerBackToItsLoadValue) {
    TestMachine machine;
    StartDesktopAtLoad();
    ASSERT_EQ(lib.bitsPerPixel, 8); // the start really changed the state
    // A second sign that the start took effect: ASSERT ends the test here, so the zero checks
    // below cannot pass on an entry that was never filled.
    ASSERT_NE(images::EmsImageTable[desktop::screenHandle].maxX, 0);
    // Kept in a local because the reset sets screenHandle to 0; reading it afterwards would check
    // entry 0 instead of the one the start filled.
    const int16_t handle = desktop::screenHandle;

    desktop::ResetSystemState();

    // A newly constructed LibraryState supplies the expected values, so the checks follow its
    // initialisers.
    const gfx::LibraryState load;
    EXPECT_EQ(lib.bitsPerPixel, load.bitsPerPixel);
    EXPECT_EQ(lib.bytesPerPixel, load.bytesPerPixel);
    EXPECT_EQ(lib.surfaceWidth, load.surfaceWidth);
    EXPECT_EQ(lib.clipRight, load.clipRight);
    EXPECT_EQ(lib.clipBottom, load.clipBottom);
    EXPECT_EQ(lib.targetSegment, load.targetSegment);
    EXPECT_EQ(lib.mappedEmsBlock, load.mappedEmsBlock);
    EXPECT_EQ(lib.pageFrameSegment, load.pageFrameSegment);
    EXPECT_EQ(lib.charHeight, load.charHeight);
    EXPECT_EQ(lib.transparentColour, load.transparentColour);
    EXPECT_EQ(video::currentPixelFormat, 0);
    for (int slot = 0; slot < images::EMS_SLOTS; ++slot) EXPECT_EQ(images::EmsSlotTable[slot], 0) << slot;
    EXPECT_EQ(images::EmsImageTable[handle].maxX, 0);
    EXPECT_EQ(images::EmsImageTable[handle].maxY, 0);
    EXPECT_EQ(desktop::activeWindow, 0);
    EXPECT_EQ(desktop::screenHandle, 0);
    // Runs from 1 up to and including MAX_WINDOWS, so entry 0 of both tables is not checked.
    for (int w = 1; w <= desktop::MAX_WINDOWS; ++w) {
        EXPECT_EQ(desktop::WindowTable[w].isOpen, 0) << w;
        EXPECT_EQ(desktop::WindowStack[w], 0) << w;
    }
    EXPECT_EQ(desktop::currentShape, 0);
    EXPECT_EQ(desktop::pointerSaved, 0);
}

} // namespace
