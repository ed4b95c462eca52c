/// \file
/// Screen images in expanded memory: rectangles of the screen stored into a handle and drawn back
/// onto the current drawing target whole, in part or frame by frame, and raw handle bytes saved to
/// and loaded from files.
///
/// Each store or show reserves its own 16 KB transfer buffer for the call.  Clipping is done by the
/// transfers of images/ems_screen.h: against the image, and for shows the clip rectangle, for
/// stores the screen's surface.  A store
/// or show on a handle outside the image table (0..127) prints "EMM:Critical Error" and ends the
/// program: the image could be neither recorded nor drawn.
#pragma once

#include <cstdint>
#include <string_view>

#include "ems/ems_services.h"

namespace ems {

/// Stores the (|x1-x2|+1) x (|y1-y2|+1) screen pixels whose top-left is (x1, y1) as the whole image.
/// \param x1, y1 the top-left screen pixel of the rectangle (not the smaller of the corners).
/// \param x2, y2 the other corner: only the distances |x1-x2| and |y1-y2| count.
/// \param handle 0..127, allocated with at least width * height * bytes per pixel bytes.
/// \note The screen must be the drawing target; off-surface pixels are not read (the image keeps
///       its old bytes there).  A handle outside 0..127 prints "EMM:Critical Error" and ends the
///       program; TryStoreRectInEms recovers.
/// \see rotation.cpp, screen_file.cpp
void StoreRectInEms(int16_t x1, int16_t y1, int16_t x2, int16_t y2, EmsHandle handle);
/// Stores the top-left |width-1|+1 x |height-1|+1 pixels of the screen.
/// \param width, height the size in pixels (0 counts as 2, as |0-1|+1).
/// \param handle 0..127; errors as StoreRectInEms.
void StoreCornerInEms(int16_t width, int16_t height, EmsHandle handle);
/// Stores the screen rectangle at (imageX, imageY) of the image, which then ends at its corner.
/// \param imageX, imageY where the rectangle goes inside the image; the image's recorded size
///        becomes (imageX + |x1-x2| + 1) x (imageY + |y1-y2| + 1).
/// \param handle 0..127; errors as StoreRectInEms.
/// \param x1, y1, x2, y2 the screen rectangle as StoreRectInEms takes it.
void StoreRectInEmsAt(int16_t imageX, int16_t imageY, EmsHandle handle, int16_t x1, int16_t y1, int16_t x2,
                      int16_t y2);
/// Stores the screen rectangle at (x, y) of the handle's current size as frame `frame`.
/// \param x, y top-left of the screen rectangle.
/// \param handle 0..127 whose recorded size is the frame size; errors as StoreRectInEms.
/// \param frame 0 for the first frame: frame n starts n * width * height pixels into the handle.
void StoreFrameInEms(int16_t x, int16_t y, EmsHandle handle, int16_t frame);

/// Draws the whole recorded image with its top-left at (x, y).
/// \param x, y where the image's top-left pixel goes on the drawing target.
/// \param handle 0..127 holding an image.
/// \note Clips each row against the clip rectangle (through images::PutPixelRow) and skips
///       pixels of the transparent colour (images::SetTransparentColour).  A handle outside
///       0..127 prints "EMM:Critical Error" and ends the program; TryShowEmsImage recovers.
/// \warning Before any row is drawn, the image rectangle in the image's own coordinates (0..maxX,
///          0..maxY) is compared with the clip rectangle, not the place it is drawn at: when it
///          ends left of or above the clip rectangle, or starts right of or below it, nothing at
///          all is drawn.  With a clip rectangle of (10, 10)-(640, 480) a 10 x 10 image shown at
///          (100, 100) draws nothing, although (100, 100) lies inside it; with (9, 9)-(640, 480)
///          it is drawn whole.
/// \see ems_screen.cpp, screen_file.cpp
void ShowEmsImage(int16_t x, int16_t y, EmsHandle handle);
/// Draws the image rectangle (imageX1, imageY1)-(imageX2, imageY2) with its top-left at (x, y).
/// \param x, y where the rectangle's top-left pixel goes.
/// \param handle 0..127 holding an image; errors as ShowEmsImage.
/// \param imageX1, imageY1, imageX2, imageY2 inclusive corners inside the image, in either order;
///        clamped to the recorded image.
/// \warning As for ShowEmsImage, the image rectangle (imageX1, imageY1)-(imageX2, imageY2) itself
///          is compared with the clip rectangle first: nothing is drawn when they do not meet.
void ShowEmsRect(int16_t x, int16_t y, EmsHandle handle, int16_t imageX1, int16_t imageY1, int16_t imageX2,
                 int16_t imageY2);
/// Draws frame `frame` of the handle's recorded size at (x, y).
/// \param x, y where the frame's top-left pixel goes.
/// \param handle 0..127; errors as ShowEmsImage.
/// \param frame 0 for the first frame (StoreFrameInEms).
/// \warning As for ShowEmsImage: nothing is drawn when (0, 0)-(maxX, maxY) and the clip rectangle
///          do not meet.
void ShowEmsFrame(int16_t x, int16_t y, EmsHandle handle, int16_t frame);

/// Writes byteCount handle bytes from emsOffset on to the file from filePosition on, through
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
/// \note Without an EMS driver the page-frame query ends the program with "EMM:Critical Error"
///       (as does TrySaveEmsToFile).  The fatal messages leave platform::LastError() saying what
///       DOS answered; TrySaveEmsToFile returns false instead.
/// \see screen_file.cpp
void SaveEmsToFile(std::string_view fileName, EmsHandle handle, int32_t filePosition, int32_t emsOffset,
                   int32_t byteCount);
/// Reads byteCount file bytes from filePosition on into the handle from emsOffset on; a short
/// file leaves the rest of the range unchanged.  The file is opened for reading only: a missing
/// file (or one that cannot be read) ends the program with "Error:Cannot open file NAME" and is
/// never created.
/// \param fileName a name in the DOS drive.
/// \param handle the EMS handle the bytes go into.
/// \param filePosition, emsOffset where the range starts in the file and in the handle.
/// \param byteCount the bytes to load; the transfer stops at the first page the driver will not
///        map (past the handle's end).
/// \note Without an EMS driver it ends the program with "EMM:Critical Error".  TryLoadEmsFromFile
///       returns false instead of ending it on a file that cannot be opened.
/// \see screen_file.cpp
void LoadEmsFromFile(std::string_view fileName, EmsHandle handle, int32_t filePosition, int32_t emsOffset,
                     int32_t byteCount);

///@{
/// The same transfers without ending the program: false when the file cannot be opened or a
/// write stopped short, with platform::LastError() saying which and how many bytes went through,
/// e.g. "SaveEmsToFile(\"A.SCR\", handle 3, 2000 bytes): 1024 of 2000 bytes written: ...".
/// \param fileName, handle, filePosition, emsOffset, byteCount as SaveEmsToFile and
///        LoadEmsFromFile take them.
/// \returns true when the whole transfer went through; false on an error above.
/// \note Without an EMS driver they still end the program with "EMM:Critical Error" (ask
///       EmsAvailable first).
bool TrySaveEmsToFile(std::string_view fileName, EmsHandle handle, int32_t filePosition, int32_t emsOffset,
                      int32_t byteCount);
bool TryLoadEmsFromFile(std::string_view fileName, EmsHandle handle, int32_t filePosition, int32_t emsOffset,
                        int32_t byteCount);
///@}

/// StoreRectInEms for a handle that may be bad: false, with nothing stored and
/// platform::LastError() saying why, when the handle is outside the image table ("the image table
/// holds handles 0 to 127") or not allocated (the driver's status for it, e.g. 83h).
/// \param x1, y1, x2, y2 as StoreRectInEms takes them.
/// \param handle the handle to check and store into.
/// \returns true when the handle was usable and the rectangle was stored.
bool TryStoreRectInEms(int16_t x1, int16_t y1, int16_t x2, int16_t y2, EmsHandle handle);
/// ShowEmsImage for a handle that may be bad: false, with nothing drawn and LastError() saying
/// why, as TryStoreRectInEms.
/// \param x, y as ShowEmsImage takes them.
/// \param handle the handle to check and draw.
/// \returns true when the handle was usable and the image was drawn.
bool TryShowEmsImage(int16_t x, int16_t y, EmsHandle handle);

} // namespace ems
