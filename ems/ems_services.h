/// \file
/// EMS driver services: presence, version, page frame, page counts, allocation by byte count,
/// release, page mapping and region moves, each one request of interrupt 67h.
///
/// Fatal statuses print "EMM:Critical Error" and end the program (FATAL_EXIT_CODE) without touching
/// the display.
#pragma once

#include <cstdint>
#include <string>

namespace ems {

/// The driver's handle number of an allocation; 0 means "no handle".
using EmsHandle = int16_t;

constexpr int32_t EMS_PAGE_BYTES = 16384; ///< Bytes of one EMS page.

/// Sets the module's request records to their load values (LastEmsStatus() 0);
/// desktop::ResetSystemState calls it.
void ResetEmsServices();

/// Whether an EMS driver is there: its device name (interrupt 67h's segment, byte 10) is
/// "EMMXXXX0" and one page can be allocated (and is released again).
/// \returns -1 when it is, 0 otherwise (no driver, or no page free).  Never ends the program: ask
///          it before the calls below, which end the program without a driver.
int16_t EmsAvailable();
/// The driver version as a number read from its BCD digits (40h -> 4.0, 4Ah -> 4, A0h -> 0).
/// \returns VersionFromBcd of the driver's version byte (4.0 for EMS 4.0).
/// \note A refusal (no driver) prints "EMM:Critical Error" and ends the program with
///       platform::FATAL_EXIT_CODE, platform::LastError() naming the call and status.  There is no
///       Try form: ask EmsAvailable first.
float EmsVersion();
/// The number that a BCD version byte reads as: "high.low" in hex digits, read as a decimal
/// number that ends at the first letter.
/// \param version the byte: high nibble the major digit, low nibble the minor one.
/// \returns major.minor (32h -> 3.2); the major digit alone when the low nibble is a letter; 0 when
///          the high one is.
float VersionFromBcd(uint8_t version);
/// Segment of the page frame.
/// \returns the segment (E000h on the emulated PC) where the four physical pages appear.
/// \note A refusal ends the program as EmsVersion's does ("EMM:Critical Error").
uint16_t EmsPageFrame();
/// Total pages of the driver.
/// \returns the number of 16 KB pages the driver manages, allocated or not.
/// \note A refusal ends the program as EmsVersion's does ("EMM:Critical Error").
int16_t EmsTotalPages();
/// Pages not yet allocated.
/// \returns the number of free 16 KB pages; AllocateEms(bytes) needs bytes / 16384 + 1 of them.
/// \note A refusal ends the program as EmsVersion's does ("EMM:Critical Error").
int16_t EmsFreePages();
/// Number of mappable physical pages.
/// \returns the count of (segment, physical page) pairs EmsMappableAddresses writes.
/// \note A refusal ends the program as EmsVersion's does ("EMM:Critical Error").
int16_t EmsMappablePageCount();
/// Fills the buffer with the driver's (segment, physical page) pairs.
/// \param bufferOffset, bufferSegment far address of room for EmsMappablePageCount() pairs of two
///        16-bit words each.
/// \note A refusal ends the program as EmsVersion's does ("EMM:Critical Error").
void EmsMappableAddresses(uint16_t bufferOffset, uint16_t bufferSegment);

/// Reserves bytes / 16384 + 1 pages and stores the screen's top-left 2 x 2 pixels in them, so the
/// handle counts as holding an image.  Status 87h ends the program with "Error:Out of expanded
/// memory"; any other refusal returns 0.
/// \param bytes the size wanted: bytes / 16384 + 1 pages are reserved (16384 bytes take 2); the
///        screen must be the drawing target (the 2 x 2 store reads it).
/// \returns the handle (1 to 254; from 128 on it cannot hold images), or 0 (no free handle, too
///          few free pages, no driver) with platform::LastError() naming the request and status,
///          e.g. "AllocateEms(100000 bytes, 7 pages): EMS status 88h (more pages than are free)".
/// \note Status 87h (more pages than the driver has in all) prints "Error:Out of expanded memory"
///       and ends the program with platform::FATAL_EXIT_CODE; TryAllocateEms never ends it.
/// \see ems_screen.cpp, rotation.cpp, screen_file.cpp
EmsHandle AllocateEms(int32_t bytes);
/// AllocateEms that never ends the program: 0 on any refusal (status 87h included), with
/// platform::LastError() naming the request and the driver's status.
/// \param bytes the size wanted; bytes / 16384 + 1 pages are reserved.
/// \returns the handle (a handle of 1 to 127 holds a 2 x 2 image as AllocateEms's does), or 0
///          with LastError() saying why.
EmsHandle TryAllocateEms(int32_t bytes);
/// Frees a handle and its pages.  Its entry in the image table is kept (images::EmsImageMaxX still
/// reads the old size) until AllocateEms grants the number again.
/// \param handle a handle from AllocateEms.
/// \note A refusal (handle 0, one not allocated or released twice) prints "EMM:Critical Error" and
///       ends the program with platform::FATAL_EXIT_CODE, LastError() naming the handle and status;
///       TryReleaseEms recovers.
/// \see ems_screen.cpp, rotation.cpp, screen_file.cpp
void ReleaseEms(EmsHandle handle);
/// ReleaseEms that never ends the program: false when the driver refuses (a handle not allocated,
/// released twice), with platform::LastError() naming the handle and the status.
/// \param handle the handle to free.
/// \returns true when the driver freed the handle, false when it refused.
bool TryReleaseEms(EmsHandle handle);
/// Frees every active handle 1..127 whose recorded image is larger than 1 x 1 (every handle
/// AllocateEms granted in that range, whose 2 x 2 store counts).  Handles of 128 and above stay.
/// \note A release the driver refuses ends the program as ReleaseEms does.
void ReleaseAllEmsImages();
/// Maps a logical page of a handle into a physical page; a refusal is ignored (the frame then
/// shows whatever the driver left there).
/// \param handle the handle whose page is mapped.
/// \param physicalPage 0 to 3: the 16 KB window of the page frame, at EmsPageFrame() + 400h * n.
/// \param logicalPage 0 for the handle's first page; -1 (FFFFh) unmaps the window (EMS 4.0).
/// \note LastEmsStatus() tells whether the driver mapped the page.
void MapEmsPage(EmsHandle handle, int16_t physicalPage, int16_t logicalPage);
/// Status (AH) of the module's last driver request, 0 for success.
/// \returns the status byte, e.g. 83h for an unknown handle (EmsStatusText gives its meaning).
uint8_t LastEmsStatus();
/// A driver status as text: "83h (no such handle)".
/// \param status the status byte.
/// \returns two hex digits and "h", followed by the meaning in brackets for the statuses of
///          EMS 4.0's functions used here (00h, 80h, 81h, 83h to 8Bh, 8Fh); "9Ah" alone otherwise.
std::string EmsStatusText(uint8_t status);
/// Copies the first `length` bytes of one handle to the start of another (function 5700h).
/// \param sourceHandle, destinationHandle allocated handles.
/// \param length bytes to copy: at most 1 MB and within both handles' pages, else the driver
///        refuses.
/// \note The driver's status is not examined: a refused move copies nothing, silently;
///       LastEmsStatus() tells.
void CopyEmsRegion(EmsHandle sourceHandle, EmsHandle destinationHandle, int32_t length);
/// Copies the first `length` bytes of a handle to conventional memory at segment:offset.
/// \param handle the source handle.
/// \param segment, offset far address of the destination.
/// \param length bytes to copy.
/// \note As CopyEmsRegion: a refused move copies nothing, LastEmsStatus() tells.
void CopyEmsToMemory(EmsHandle handle, uint16_t segment, uint16_t offset, int32_t length);

} // namespace ems
