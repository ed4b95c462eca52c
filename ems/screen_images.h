/// \file
/// Screen images in expanded memory: rectangles of the screen stored into a handle and drawn back
/// onto the current drawing target whole, in part or frame by frame, and raw handle bytes saved to
/// and loaded from files.
///
/// Each store or show reserves its own 16 KB transfer buffer for the call.  Clipping is done by the
/// transfers of images/ems_screen.h: against the image and the drawing target's surface.  A store
/// or show on a handle outside the image table (0..127) prints "EMM:Critical Error" and ends the
/// program: the image could be neither recorded nor drawn.
#pragma once

#include <cstdint>
#include <string_view>

#include "ems/ems_services.h"

namespace ems {

/// Stores the (|x1-x2|+1) x (|y1-y2|+1) screen pixels whose top-left is (x1, y1) as the whole image.
void StoreRectInEms(int16_t x1, int16_t y1, int16_t x2, int16_t y2, EmsHandle handle);
/// Stores the top-left |width-1|+1 x |height-1|+1 pixels of the screen.
void StoreCornerInEms(int16_t width, int16_t height, EmsHandle handle);
/// Stores the screen rectangle at (imageX, imageY) of the image, which then ends at its corner.
void StoreRectInEmsAt(int16_t imageX, int16_t imageY, EmsHandle handle, int16_t x1, int16_t y1, int16_t x2,
                      int16_t y2);
/// Stores the screen rectangle at (x, y) of the handle's current size as frame `frame`.
void StoreFrameInEms(int16_t x, int16_t y, EmsHandle handle, int16_t frame);

/// Draws the whole recorded image with its top-left at (x, y).
void ShowEmsImage(int16_t x, int16_t y, EmsHandle handle);
/// Draws the image rectangle (imageX1, imageY1)-(imageX2, imageY2) with its top-left at (x, y).
void ShowEmsRect(int16_t x, int16_t y, EmsHandle handle, int16_t imageX1, int16_t imageY1, int16_t imageX2,
                 int16_t imageY2);
/// Draws frame `frame` of the handle's recorded size at (x, y).
void ShowEmsFrame(int16_t x, int16_t y, EmsHandle handle, int16_t frame);

/// Writes handle bytes emsOffset.. (byteCount of them) to the file from filePosition on, through
/// physical page 0, and cuts the file right after them.  The transfer stops at the first page the
/// driver will not map (a range past the handle's end).  A file that cannot be opened or created
/// ends the program with "Error:Cannot open file NAME"; a write that fails or stops short (a full
/// disk) ends it with "Error:Cannot write file NAME", and the file is left uncut: the bytes written
/// before the failure replace the file's, everything after them is the file's old contents.
/// \param fileName a name in the DOS drive (a name that leaves it cannot be opened).
/// \param handle the EMS handle whose bytes are saved.
/// \param filePosition, emsOffset where the range starts in the file and in the handle.
/// \param byteCount the bytes to save; 0 only cuts the file at filePosition, a negative count
///        moves nothing.
void SaveEmsToFile(std::string_view fileName, EmsHandle handle, int32_t filePosition, int32_t emsOffset,
                   int32_t byteCount);
/// Reads file bytes filePosition.. into handle bytes emsOffset..; a short file leaves the rest of
/// the range unchanged.  The file is opened for reading only: a missing file (or one that cannot
/// be read) ends the program with "Error:Cannot open file NAME" and is never created.
void LoadEmsFromFile(std::string_view fileName, EmsHandle handle, int32_t filePosition, int32_t emsOffset,
                     int32_t byteCount);

///@{
/// The same transfers without ending the program: false when the file cannot be opened or a
/// write stopped short, with platform::LastError() saying which and how many bytes went through.
bool TrySaveEmsToFile(std::string_view fileName, EmsHandle handle, int32_t filePosition, int32_t emsOffset,
                      int32_t byteCount);
bool TryLoadEmsFromFile(std::string_view fileName, EmsHandle handle, int32_t filePosition, int32_t emsOffset,
                        int32_t byteCount);
///@}

///@{
/// StoreRectInEms and ShowEmsImage for a handle that may be bad: false, with nothing stored or
/// drawn and platform::LastError() saying why, when the handle is outside the image table or not
/// allocated.
bool TryStoreRectInEms(int16_t x1, int16_t y1, int16_t x2, int16_t y2, EmsHandle handle);
bool TryShowEmsImage(int16_t x, int16_t y, EmsHandle handle);
///@}

} // namespace ems
