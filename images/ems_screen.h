/// \file
/// The EMS virtual screen and the transfers between EMS images and the drawing target.
///
/// An EMS image is a rectangle of pixels stored row by row, without gaps, in the pages of one
/// handle; its geometry lives in EmsImageTable.  An EmsScreen is an image entered in EmsSlotTable
/// that can become the drawing target.  Handles outside 0..127 and slots outside 0..254 lie
/// outside the tables: they read as 0 and are never written.
#pragma once

#include <cstdint>

namespace images {

constexpr int EMS_SLOTS = 255;
constexpr int EMS_IMAGE_HANDLES = 128;

struct EmsImageExtent {
    int16_t maxX = 0;
    int16_t maxY = 0;
};

/// Slot -> handle of the EmsScreen registered there.  All 0 at load.
extern int16_t EmsSlotTable[EMS_SLOTS];
/// Handle -> geometry last recorded for it.  All 0 at load.
extern EmsImageExtent EmsImageTable[EMS_IMAGE_HANDLES];

/// Sets both tables to their load values (all zeros).
void ResetEmsTables();

/// Enters the handle as a (maxX+1) x (maxY+1) EmsScreen in the slot and makes it the target.
void RegisterEmsScreen(int16_t handle, int16_t maxX, int16_t maxY, int16_t slot);
/// Makes the EmsScreen of the slot the drawing target.
void SelectEmsScreen(int16_t slot);
/// Makes the handle a width x height drawing target in the page frame; a failed page-frame query
/// leaves the target unchanged.
void SetEmsTarget(int16_t handle, int16_t width, int16_t height);

///@{
/// Geometry recorded for a handle (0 when none, or outside the table).
int16_t EmsImageMaxX(int16_t handle);
int16_t EmsImageMaxY(int16_t handle);
///@}

/// Draws image rectangle (x1, y1)-(x2, y2) of the handle (corners in either order) with its
/// top-left at (x, y) on the target, moving each page through the 16 KB buffer at
/// bufferSegment:bufferOffset.  Clamped to the recorded image; rows and columns off the target and
/// pixels of transparentColour are dropped by PutPixelRow.  The last two arguments are ignored.
void EmsImagePut(uint16_t bufferSegment, uint16_t bufferOffset, int32_t pixelOffset, int16_t x, int16_t y,
                 int16_t handle, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t ignoredMaxX,
                 int16_t ignoredMaxY);
/// Records (maxX, maxY) for the handle, then reads the target pixels whose top-left is (x, y)
/// into image rectangle (x1, y1)-(x2, y2), mapping image pages into physical page 0.  The target
/// must be the screen.  Clamped to the image; off-surface pixels are left as they were.  The
/// buffer arguments are ignored.
void EmsImageGet(uint16_t bufferSegment, uint16_t bufferOffset, int32_t pixelOffset, int16_t x, int16_t y,
                 int16_t handle, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t maxX, int16_t maxY);

/// Forgets every recorded page-frame mapping, so the next EMS access maps afresh.
void InvalidateEmsMapping();
/// Copies the source slot's image pages over the destination slot's, as far as both reach.
void CopyEmsImage(int16_t destinationSlot, int16_t sourceSlot);

} // namespace images
