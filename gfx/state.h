/// \file
/// The library state: the one data area shared by the graphics library, the image and EMS
/// transfer routines and the mouse-cursor service.
///
/// Fields are grouped by the part of the library that owns them; each owner changes only its own
/// group and reads the others.  Buffers that the BIOS or a driver must reach by far address live
/// in the far heap and are given here by their far address.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace gfx {

struct LibraryState {
    /// --- video state, VESA services and drawing target ---
    platform::FarAddress vesaInfo; // 256 bytes; "ASEV" at load
    platform::FarAddress modeInfo; // 256 bytes
    uint16_t bytesPerLine = 0;
    uint16_t surfaceWidth = 0;
    uint16_t surfaceHeight = 0;
    uint8_t bitsPerPixel = 0;
    uint8_t imagePages = 0;
    uint8_t pixelShift = 0;
    uint16_t bytesPerPixel = 1;
    int16_t clipLeft = 0, clipTop = 0;     // first column and row that may be drawn
    int16_t clipRight = 0, clipBottom = 0; // first column and row that may not (exclusive)
    uint16_t originX = 0, originY = 0;
    uint16_t drawPage = 0;
    uint16_t displayPage = 0;
    uint16_t displayOriginX = 0, displayOriginY = 0;
    uint16_t screenWidth = 0, screenHeight = 0, screenBytesPerLine = 0;
    uint16_t granularityShift = 0;
    uint16_t windowPosition = 0;
    uint16_t targetSegment = 0xA000;
    uint16_t targetEmsHandle = 0xFFFF;
    int16_t mappedEmsBlock = -1;
    uint16_t mappedEmsHandle = 0;

    /// --- text and fonts ---
    platform::FarAddress fontPointer; // 0:0 at load
    uint16_t charWidth = 0;
    uint16_t charHeight = 0;

    /// --- image blocks ---
    int32_t transparentColour = -1;

    /// --- EMS virtual screen and transfers ---
    uint16_t pageFrameSegment = 0;
    int16_t mappedEmsPage = -1;
    platform::FarAddress moveDescriptor; // 18 bytes: length 16384, source expanded, destination conventional

    /// --- mouse-cursor service ---
    uint16_t mouseEventX = 0, mouseEventY = 0;
    uint16_t mouseEventButtons = 0;
    uint16_t cursorVisible = 0;
    uint16_t cursorX = 0, cursorY = 0;
    uint32_t cursorTransparent = 255;
    uint8_t modeChanged = 1;
    platform::FarAddress cursorImage;       // 16 x 16 ImageBlock, room for 4 bytes per pixel
    platform::FarAddress cursorBackground;  // as above
    platform::FarAddress cursorSpare;       // as above
    platform::FarAddress mouseEventHandler; // far address of cursor::MouseEventHandler
};

extern LibraryState lib;

/// Sets the whole library state to its load values and reserves its far buffers on the attached
/// machine.  The host calls it before the program starts; test fixtures before each test.
void ResetLibraryState();

} // namespace gfx
