#include "ems/ems_services.h"

#include "ems/screen_images.h"
#include "images/ems_screen.h"
#include <string>

#include "platform/driver_blocks.h"
#include "platform/errors.h"
#include "platform/platform.h"

namespace ems {

namespace {

// One input and one output record for every request of the module: registers a request does
// not set keep the values of the previous one.
platform::RegisterRecord input;
platform::RegisterRecord output;

constexpr uint8_t EMS_INTERRUPT = 0x67;
constexpr uint8_t DOS_INTERRUPT = 0x21;
constexpr uint8_t STATUS_TOO_MANY_PAGES = 0x87;
constexpr int HANDLE_LIST_ENTRIES = 256;
constexpr uint16_t HANDLE_LIST_PARAGRAPHS = HANDLE_LIST_ENTRIES * 4 / 16;
constexpr uint16_t DESCRIPTOR_PARAGRAPHS = (platform::move_region::BYTES + 15) / 16;

uint8_t Status() {
    return uint8_t(output.ax >> 8);
}

void RequestEms() {
    platform::CallInterrupt(EMS_INTERRUPT, input, output);
}

[[noreturn]] void CriticalError(const std::string& detail) {
    platform::SetFatalDetail("EMM:Critical Error in " + detail);
    platform::PrintLine("EMM:Critical Error");
    platform::EndProgram(platform::FATAL_EXIT_CODE);
}

// "ReleaseEms(handle 5): EMS status 83h (no such handle)" for the status of the last request.
std::string Refusal(const std::string& call) {
    // Without a driver the interrupt answers nothing and AH keeps the function number.
    if (Status() == uint8_t(input.ax >> 8) && output.ax == input.ax)
        return call + ": no EMS driver answered (AH still " + platform::HexStatus(Status()) + ")";
    return call + ": EMS status " + EmsStatusText(Status());
}

std::string HandleCall(const char* call, EmsHandle handle) {
    return std::string(call) + "(handle " + std::to_string(handle) + ")";
}

// A request whose failure the program cannot survive.
void RequestEmsOrFail(const char* call) {
    RequestEms();
    if (Status() != 0) {
        CriticalError(Refusal(call));
    }
}

// Fills a move descriptor (type, handle, offset, segment-or-page on each side) and moves.
void MoveRegion(int32_t length, uint8_t sourceType, uint16_t sourceHandle, uint16_t sourceOffset,
                uint16_t sourcePage, uint8_t destinationType, uint16_t destinationHandle,
                uint16_t destinationOffset, uint16_t destinationPage) {
    namespace field = platform::move_region;
    uint16_t descriptor = platform::AllocateParagraphs(DESCRIPTOR_PARAGRAPHS);
    platform::PokeDword(descriptor, field::LENGTH, uint32_t(length));
    platform::PokeByte(descriptor, field::SOURCE + field::TYPE, sourceType);
    platform::PokeWord(descriptor, field::SOURCE + field::HANDLE, sourceHandle);
    platform::PokeWord(descriptor, field::SOURCE + field::OFFSET, sourceOffset);
    platform::PokeWord(descriptor, field::SOURCE + field::SEGMENT_OR_PAGE, sourcePage);
    platform::PokeByte(descriptor, field::DESTINATION + field::TYPE, destinationType);
    platform::PokeWord(descriptor, field::DESTINATION + field::HANDLE, destinationHandle);
    platform::PokeWord(descriptor, field::DESTINATION + field::OFFSET, destinationOffset);
    platform::PokeWord(descriptor, field::DESTINATION + field::SEGMENT_OR_PAGE, destinationPage);
    input.ax = 0x5700;
    input.ds = descriptor;
    input.si = 0;
    RequestEms(); // status not examined
    platform::FreeParagraphs(descriptor);
}

} // namespace

void ResetEmsServices() {
    input = {};
    output = {};
}

int16_t EmsAvailable() {
    input.ax = 0x3567;
    platform::CallInterrupt(DOS_INTERRUPT, input, output);
    uint16_t driverSegment = output.es;
    static constexpr char DEVICE_NAME[] = "EMMXXXX0";
    for (uint16_t i = 0; i < 8; ++i) {
        if (platform::PeekByte(driverSegment, uint16_t(10 + i)) != uint8_t(DEVICE_NAME[i])) {
            return 0;
        }
    }
    input.ax = 0x4300;
    input.bx = 1;
    RequestEms();
    if (Status() != 0) {
        return 0;
    }
    input.ax = 0x4500;
    input.dx = output.dx;
    RequestEms(); // the trial handle's release is not checked
    return -1;
}

float EmsVersion() {
    input.ax = 0x4600;
    RequestEmsOrFail("EmsVersion");
    return VersionFromBcd(uint8_t(output.ax));
}

float VersionFromBcd(uint8_t version) {
    int major = version >> 4;
    int minor = version & 0x0F;
    // The digits are read back as the decimal text "major.minor"; a hex letter ends the number.
    if (major > 9) {
        return 0.0f;
    }
    if (minor > 9) {
        return float(major);
    }
    return float(major * 10 + minor) / 10.0f;
}

uint16_t EmsPageFrame() {
    input.ax = 0x4100;
    RequestEmsOrFail("EmsPageFrame");
    return output.bx;
}

int16_t EmsTotalPages() {
    input.ax = 0x4200;
    RequestEmsOrFail("EmsTotalPages");
    return int16_t(output.dx);
}

int16_t EmsFreePages() {
    input.ax = 0x4200;
    RequestEmsOrFail("EmsFreePages");
    return int16_t(output.bx);
}

int16_t EmsMappablePageCount() {
    input.ax = 0x5801;
    RequestEmsOrFail("EmsMappablePageCount");
    return int16_t(output.cx);
}

void EmsMappableAddresses(uint16_t bufferOffset, uint16_t bufferSegment) {
    input.ax = 0x5800;
    input.es = bufferSegment;
    input.di = bufferOffset;
    RequestEmsOrFail("EmsMappableAddresses");
}

namespace {

std::string AllocationCall(int32_t bytes) {
    return "AllocateEms(" + std::to_string(bytes) + " bytes, " + std::to_string(uint16_t(input.bx)) +
           " pages)";
}

// The granted handle counts as holding an image from now on.  A handle beyond the image table
// has no entry to record it in, so the store that would record it is left out.
EmsHandle Granted() {
    EmsHandle handle = EmsHandle(output.dx);
    if (handle >= 0 && handle < images::EMS_IMAGE_HANDLES) {
        StoreRectInEms(0, 0, 1, 1, handle);
    }
    return handle;
}

} // namespace

EmsHandle AllocateEms(int32_t bytes) {
    // One page more than the whole pages: 16384 bytes take 2.
    input.ax = 0x4300;
    input.bx = uint16_t(bytes / EMS_PAGE_BYTES + 1);
    RequestEms();
    if (Status() == STATUS_TOO_MANY_PAGES) {
        platform::SetFatalDetail("Error:Out of expanded memory in " + Refusal(AllocationCall(bytes)));
        platform::PrintLine("Error:Out of expanded memory");
        platform::EndProgram(platform::FATAL_EXIT_CODE);
    }
    if (Status() != 0) {
        platform::SetLastError(Refusal(AllocationCall(bytes)));
        return 0;
    }
    return Granted();
}

EmsHandle TryAllocateEms(int32_t bytes) {
    input.ax = 0x4300;
    input.bx = uint16_t(bytes / EMS_PAGE_BYTES + 1);
    RequestEms();
    if (Status() != 0) {
        platform::SetLastError(Refusal(AllocationCall(bytes)));
        return 0;
    }
    return Granted();
}

void ReleaseEms(EmsHandle handle) {
    input.ax = 0x4500;
    input.dx = uint16_t(handle);
    RequestEms();
    if (Status() != 0) {
        CriticalError(Refusal(HandleCall("ReleaseEms", handle)));
    }
}

bool TryReleaseEms(EmsHandle handle) {
    input.ax = 0x4500;
    input.dx = uint16_t(handle);
    RequestEms();
    if (Status() != 0) {
        platform::SetLastError(Refusal(HandleCall("ReleaseEms", handle)));
        return false;
    }
    return true;
}

void ReleaseAllEmsImages() {
    uint16_t list = platform::AllocateParagraphs(HANDLE_LIST_PARAGRAPHS);
    platform::FillFar(list, 0, 0, HANDLE_LIST_ENTRIES * 4);
    input.ax = 0x4D00;
    input.es = list;
    input.di = 0;
    RequestEms(); // status not examined; the count is used as it comes
    // The list has room for 256 entries, whatever count the driver claims.
    int count = output.bx < HANDLE_LIST_ENTRIES ? output.bx : HANDLE_LIST_ENTRIES;
    for (int i = 0; i < count; ++i) {
        uint16_t handle = platform::PeekWord(list, uint16_t(i * 4));
        if (handle == 0 || handle >= images::EMS_IMAGE_HANDLES) {
            continue;
        }
        if (images::EmsImageMaxX(int16_t(handle)) != 0 || images::EmsImageMaxY(int16_t(handle)) != 0) {
            ReleaseEms(EmsHandle(handle));
        }
    }
    platform::FreeParagraphs(list);
}

void MapEmsPage(EmsHandle handle, int16_t physicalPage, int16_t logicalPage) {
    // A refused mapping is left alone: the file transfers may ask for the page just past a range.
    input.ax = uint16_t(0x4400 + physicalPage);
    input.bx = uint16_t(logicalPage);
    input.dx = uint16_t(handle);
    RequestEms();
}

uint8_t LastEmsStatus() {
    return Status();
}

std::string EmsStatusText(uint8_t status) {
    const char* meaning = nullptr;
    switch (status) {
    case 0x00: meaning = "success"; break;
    case 0x80: meaning = "internal error of the driver"; break;
    case 0x81: meaning = "hardware malfunction"; break;
    case 0x83: meaning = "no such handle"; break;
    case 0x84: meaning = "unknown function"; break;
    case 0x85: meaning = "no free handle"; break;
    case 0x86: meaning = "error saving or restoring the mapping"; break;
    case 0x87: meaning = "more pages than the driver has in all"; break;
    case 0x88: meaning = "more pages than are free"; break;
    case 0x89: meaning = "zero pages asked"; break;
    case 0x8A: meaning = "logical page outside the handle"; break;
    case 0x8B: meaning = "physical page outside the frame"; break;
    case 0x8F: meaning = "unknown subfunction"; break;
    default: break;
    }
    return platform::HexStatus(status) + (meaning ? std::string(" (") + meaning + ")" : "");
}

void CopyEmsRegion(EmsHandle sourceHandle, EmsHandle destinationHandle, int32_t length) {
    MoveRegion(length, 1, uint16_t(sourceHandle), 0, 0, 1, uint16_t(destinationHandle), 0, 0);
}

void CopyEmsToMemory(EmsHandle handle, uint16_t segment, uint16_t offset, int32_t length) {
    MoveRegion(length, 1, uint16_t(handle), 0, 0, 0, 0, offset, segment);
}

} // namespace ems
