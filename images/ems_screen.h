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

constexpr int EMS_SLOTS = 255;         ///< Entries of EmsSlotTable (slots 0..254).
constexpr int EMS_IMAGE_HANDLES = 128; ///< Entries of EmsImageTable (handles 0..127).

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
/// \param handle an EMS handle with room for (maxX+1) * (maxY+1) pixels (ems::AllocateEms).
/// \param maxX, maxY width - 1 and height - 1.
/// \param slot 0..254; a slot outside is not entered, but the handle still becomes the target.
/// \note As SetEmsTarget: without a page frame (no EMS driver) the target stays as it was,
///       silently.
/// \see ems_screen.cpp
void RegisterEmsScreen(int16_t handle, int16_t maxX, int16_t maxY, int16_t slot);
/// Makes the EmsScreen of the slot the drawing target (SetEmsTarget with its recorded size).
/// \param slot a slot RegisterEmsScreen filled; an empty slot or one outside 0..254 targets
///        handle 0 at its recorded size.
/// \see ems_screen.cpp
void SelectEmsScreen(int16_t slot);
/// Makes the handle a width x height drawing target in the page frame; a failed page-frame query
/// leaves the target unchanged.
/// \param handle the EMS handle drawn into.
/// \param width, height its size in pixels; they become the surface and the right and bottom of
///        the clip rectangle (its left and top stay).
void SetEmsTarget(int16_t handle, int16_t width, int16_t height);

/// Width - 1 recorded for a handle's image.
/// \param handle any number.
/// \returns maxX, 0 when none is recorded or the handle lies outside 0..127.
int16_t EmsImageMaxX(int16_t handle);
/// Height - 1 recorded for a handle's image.
/// \param handle any number.
/// \returns maxY, 0 when none is recorded or the handle lies outside 0..127.
int16_t EmsImageMaxY(int16_t handle);

/// Draws image rectangle (x1, y1)-(x2, y2) of the handle (corners in either order) with its
/// top-left at (x, y) on the target, moving each page through the 16 KB buffer at
/// bufferSegment:bufferOffset.  Clamped to the recorded image; rows and columns off the target and
/// pixels of transparentColour are dropped by PutPixelRow.  The last two arguments are ignored.
/// \param bufferSegment, bufferOffset far address of a 16 KB transfer buffer.
/// \param pixelOffset pixels into the handle where the image starts (a frame's start).
/// \param x, y where the rectangle's top-left goes on the target.
/// \param handle the image's handle.
/// \param x1, y1, x2, y2 inclusive corners inside the image.
/// \param ignoredMaxX, ignoredMaxY unused.
/// \warning The image rectangle (x1, y1)-(x2, y2), in image coordinates, is compared with the clip
///          rectangle first, not the place it is drawn at: nothing is drawn when they do not meet
///          (ems::ShowEmsImage has an example).
/// \note Rows are clipped against the clip rectangle.  No errors are reported (the driver's answers to
///       the moves are not examined).
void EmsImagePut(uint16_t bufferSegment, uint16_t bufferOffset, int32_t pixelOffset, int16_t x, int16_t y,
                 int16_t handle, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t ignoredMaxX,
                 int16_t ignoredMaxY);
/// Records (maxX, maxY) for the handle, then reads the target pixels whose top-left is (x, y)
/// into image rectangle (x1, y1)-(x2, y2), mapping image pages into physical page 0.  The target
/// must be the screen.  Clamped to the image; off-surface pixels are left as they were.  The
/// buffer arguments are ignored.
/// \param bufferSegment, bufferOffset unused.
/// \param pixelOffset pixels into the handle where the image starts.
/// \param x, y the screen pixel that goes to (x1, y1) of the image.
/// \param handle the image's handle (geometry recorded only for 0..127).
/// \param x1, y1, x2, y2 inclusive corners inside the image.
/// \param maxX, maxY the image's width - 1 and height - 1, recorded for the handle.
/// \note Clips against the surface.  Without a page frame (no EMS driver) only the geometry is
///       recorded.
void EmsImageGet(uint16_t bufferSegment, uint16_t bufferOffset, int32_t pixelOffset, int16_t x, int16_t y,
                 int16_t handle, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t maxX, int16_t maxY);

/// Forgets every recorded page-frame mapping, so the next EMS access maps afresh.
void InvalidateEmsMapping();
/// Copies the source slot's image pages over the destination slot's, as far as both reach.
/// \param destinationSlot, sourceSlot slots 0..254 (outside: handle 0).
/// \note Whole 16 KB pages through physical pages 0 and 1; nothing without a page frame.
void CopyEmsImage(int16_t destinationSlot, int16_t sourceSlot);

} // namespace images
