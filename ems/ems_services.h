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

constexpr int32_t EMS_PAGE_BYTES = 16384;

/// Sets the module's request records to their load values.
void ResetEmsServices();

/// -1 when the driver's device name is "EMMXXXX0" and one page can be allocated (and released).
int16_t EmsAvailable();
/// The driver version as a number read from its BCD digits (40h -> 4.0, 4Ah -> 4, A0h -> 0).
float EmsVersion();
/// The number that a BCD version byte reads as: "high.low" in hex digits, read as a decimal
/// number that ends at the first letter.
float VersionFromBcd(uint8_t version);
/// Segment of the page frame.
uint16_t EmsPageFrame();
/// Total pages of the driver.
int16_t EmsTotalPages();
/// Pages not yet allocated.
int16_t EmsFreePages();
/// Number of mappable physical pages.
int16_t EmsMappablePageCount();
/// Fills the buffer with the driver's (segment, physical page) pairs.
void EmsMappableAddresses(uint16_t bufferOffset, uint16_t bufferSegment);

/// Reserves bytes / 16384 + 1 pages and stores the screen's top-left 2 x 2 pixels in them, so the
/// handle counts as holding an image.  Status 87h ends the program with "Error:Out of expanded
/// memory"; any other refusal returns 0.
/// \param bytes the size wanted; the screen must be the drawing target (the 2 x 2 store reads it).
/// \returns the handle (1 to 254; from 128 on it cannot hold images), or 0, with
///          platform::LastError() naming the status.  TryAllocateEms never ends the program.
EmsHandle AllocateEms(int32_t bytes);
/// AllocateEms that never ends the program: 0 on any refusal (status 87h included), with
/// platform::LastError() naming the request and the driver's status.
/// \param bytes the size wanted; bytes / 16384 + 1 pages are reserved.
/// \returns the handle, or 0.
EmsHandle TryAllocateEms(int32_t bytes);
/// Frees a handle; a refusal is fatal.
void ReleaseEms(EmsHandle handle);
/// ReleaseEms that never ends the program: false when the driver refuses (a handle not allocated,
/// released twice), with platform::LastError() naming the handle and the status.
/// \returns true when the driver freed the handle.
bool TryReleaseEms(EmsHandle handle);
/// Frees every active handle 1..127 whose recorded image is larger than 1 x 1.
void ReleaseAllEmsImages();
/// Maps a logical page of a handle into a physical page; a refusal is ignored (the frame then
/// shows whatever the driver left there).
void MapEmsPage(EmsHandle handle, int16_t physicalPage, int16_t logicalPage);
/// Status (AH) of the module's last driver request, 0 for success.
uint8_t LastEmsStatus();
/// A driver status as text: "83h (no such handle)".
std::string EmsStatusText(uint8_t status);
/// Copies the first `length` bytes of one handle to the start of another.
void CopyEmsRegion(EmsHandle sourceHandle, EmsHandle destinationHandle, int32_t length);
/// Copies the first `length` bytes of a handle to conventional memory at segment:offset.
void CopyEmsToMemory(EmsHandle handle, uint16_t segment, uint16_t offset, int32_t length);

} // namespace ems
