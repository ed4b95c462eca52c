#include "ems/screen_images.h"

#include <string>

#include "images/ems_screen.h"
#include "platform/errors.h"
#include "platform/platform.h"

namespace ems {

namespace {

// 8,193 words: one 16 KB page and a spare word.
constexpr uint16_t TRANSFER_BUFFER_PARAGRAPHS = (8193 * 2 + 15) / 16;

// Each transfer reserves its own buffer for the length of one call.
struct TransferBuffer {
    uint16_t segment = platform::AllocateParagraphs(TRANSFER_BUFFER_PARAGRAPHS);
    ~TransferBuffer() { platform::FreeParagraphs(segment); }
};

int16_t Distance(int16_t a, int16_t b) {
    return int16_t(a > b ? a - b : b - a);
}

int32_t FrameOffset(EmsHandle handle, int16_t frame) {
    int32_t width = int32_t(images::EmsImageMaxX(handle)) + 1;
    int32_t height = int32_t(images::EmsImageMaxY(handle)) + 1;
    return int32_t(uint32_t(frame) * uint32_t(width) * uint32_t(height)); // signed 32-bit wrap
}

constexpr uint8_t DOS_READ = 0x3F;
constexpr uint8_t DOS_WRITE = 0x40;

// What DOS said about the first write that did not go through whole, and what of it did.
std::string writeProblem;
int32_t writePartial = 0;

// Whether a write went through whole; a read's carry and count are not examined.
bool FileRequest(uint8_t function, int16_t file, uint16_t segment, uint16_t offset, uint16_t count) {
    platform::RegisterRecord registers;
    registers.ax = uint16_t(function << 8);
    registers.bx = uint16_t(file);
    registers.cx = count;
    registers.ds = segment;
    registers.dx = offset;
    platform::CallInterrupt(0x21, registers, registers);
    if (function != DOS_WRITE) return true;
    writePartial = 0;
    if (registers.flags & platform::CARRY_FLAG) {
        writeProblem = "a write of " + std::to_string(count) + " bytes failed with DOS error " +
                       std::to_string(registers.ax);
        return false;
    }
    if (registers.ax != count) {
        writePartial = registers.ax;
        writeProblem = "a write of " + std::to_string(count) + " bytes moved " +
                       std::to_string(registers.ax) + " (the disk is full or the file too large)";
        return false;
    }
    return true;
}

enum class Outcome { Done, CannotOpen, ShortWrite };

// Whether the mapping just requested shows the page asked for: the driver accepted it, and the
// page number fitted the 16-bit request.
bool MappedAsAsked(int32_t page) {
    return LastEmsStatus() == 0 && page <= 0x7FFF;
}

// Whether the mapping just refused was refused because the page lies past the end of the
// handle: where a range that runs past the handle stops.
bool PastTheHandle(int32_t page) {
    constexpr uint8_t LOGICAL_PAGE_OUT_OF_RANGE = 0x8A;
    return page > 0x7FFF || LastEmsStatus() == LOGICAL_PAGE_OUT_OF_RANGE;
}

// Moves byteCount bytes between the file and handle bytes emsOffset.. through physical page 0.
// A load opens the file for reading only and never creates it.  `moved` counts the bytes that
// went through.
Outcome TransferFile(uint8_t function, std::string_view fileName, EmsHandle handle, int32_t filePosition,
                     int32_t emsOffset, int32_t byteCount, int32_t& moved) {
    uint16_t frame = EmsPageFrame();
    int16_t file =
        function == DOS_READ ? platform::OpenFileForReading(fileName) : platform::OpenFile(fileName);
    if (file < 0) {
        return Outcome::CannotOpen;
    }
    platform::SeekFile(file, uint32_t(filePosition));
    // A save cuts the file after what it wrote only when it asked for nothing (a count of 0) or
    // moved its range as far as the handle goes: a save that moved no byte (a bad handle, a
    // negative offset or count, refused maps) or stopped for any other reason leaves the rest of
    // the file as it was.
    const bool askedForNothing = byteCount == 0;
    if (byteCount < 0) {
        byteCount = 0;
    }

    // A page the driver refuses to map is never transferred through: the frame would still show
    // some other page, which a load would overwrite and a save would copy into the file.
    int32_t page = emsOffset / EMS_PAGE_BYTES;
    int32_t inPage = emsOffset & (EMS_PAGE_BYTES - 1);
    MapEmsPage(handle, 0, int16_t(page));
    bool mapped = emsOffset >= 0 && MappedAsAsked(page);
    bool pastHandle = emsOffset >= 0 && PastTheHandle(page);
    // A save whose write fails or stops short (a full or failing disk) stops there and does not
    // cut the file: whatever followed in the file stays, and no later block lands shifted.
    bool written = true;
    int32_t done = 0;
    moved = 0;
    bool finished = false, whole = false;
    if (inPage != 0) {
        int32_t first = EMS_PAGE_BYTES - inPage;
        int32_t part = first <= byteCount ? first : byteCount;
        if (mapped) {
            written = FileRequest(function, file, frame, uint16_t(inPage), uint16_t(part));
            if (written) moved += part;
        }
        done = part;
        finished = first > byteCount || !written;
        whole = first > byteCount && mapped;
    }
    while (!finished) {
        int32_t next = (emsOffset + done) / EMS_PAGE_BYTES;
        MapEmsPage(handle, 0, int16_t(next));
        if (mapped && !MappedAsAsked(next)) {
            mapped = false;
            pastHandle = PastTheHandle(next);
        }
        if (byteCount <= done) {
            whole = true;
            break;
        }
        int32_t remaining = byteCount - done;
        int32_t part = remaining <= EMS_PAGE_BYTES ? remaining : EMS_PAGE_BYTES;
        if (!mapped) {
            break;
        }
        written = FileRequest(function, file, frame, 0, uint16_t(part));
        if (written) moved += part;
        done += part;
        finished = remaining <= EMS_PAGE_BYTES || !written;
        whole = finished && written;
    }
    // A write of 0 bytes sets the file's length to the current position; for the load it reads nothing.
    if (function == DOS_READ || askedForNothing || (written && moved > 0 && (whole || pastHandle)))
        written = FileRequest(function, file, frame, 0, 0) && written;
    images::InvalidateEmsMapping();
    platform::CloseFile(file);
    return written ? Outcome::Done : Outcome::ShortWrite;
}

std::string FileCall(const char* call, std::string_view fileName, EmsHandle handle, int32_t byteCount) {
    return std::string(call) + "(\"" + std::string(fileName) + "\", handle " + std::to_string(handle) + ", " +
           std::to_string(byteCount) + " bytes)";
}

// Runs a transfer.  A failure ends the program when `fatal`, with the message on the screen
// and the detail for the host; otherwise it is left in LastError and false returned.
bool RunTransfer(bool fatal, const char* call, uint8_t function, std::string_view fileName, EmsHandle handle,
                 int32_t filePosition, int32_t emsOffset, int32_t byteCount) {
    int32_t moved = 0;
    Outcome outcome = TransferFile(function, fileName, handle, filePosition, emsOffset, byteCount, moved);
    if (outcome == Outcome::Done) return true;
    std::string message, detail = FileCall(call, fileName, handle, byteCount) + ": ";
    if (outcome == Outcome::CannotOpen) {
        message = "Error:Cannot open file " + std::string(fileName);
        detail += platform::LastError();
    } else {
        message = "Error:Cannot write file " + std::string(fileName);
        detail += std::to_string(moved + writePartial) + " of " + std::to_string(byteCount) +
                  " bytes written: " + writeProblem + "; the file was not cut after them";
    }
    if (!fatal) {
        platform::SetLastError(detail);
        return false;
    }
    platform::SetFatalDetail(message + " in " + detail);
    platform::PrintLine(message);
    platform::EndProgram(platform::FATAL_EXIT_CODE);
}

// Image operations on a handle the image table has no entry for end the program: the image
// would be neither recorded nor drawn.
bool InImageTable(EmsHandle handle) {
    return handle >= 0 && handle < images::EMS_IMAGE_HANDLES;
}

std::string BeyondTheTable(const char* call, EmsHandle handle) {
    return std::string(call) + "(handle " + std::to_string(handle) +
           "): the image table holds handles 0 to " + std::to_string(images::EMS_IMAGE_HANDLES - 1);
}

void RequireImageHandle(const char* call, EmsHandle handle) {
    if (InImageTable(handle)) return;
    platform::SetFatalDetail("EMM:Critical Error in " + BeyondTheTable(call, handle));
    platform::PrintLine("EMM:Critical Error");
    platform::EndProgram(platform::FATAL_EXIT_CODE);
}

// Whether the driver knows the handle (4Ch, its page count); LastError says why not.
bool Allocated(const char* call, EmsHandle handle) {
    platform::RegisterRecord registers;
    registers.ax = 0x4C00;
    registers.dx = uint16_t(handle);
    platform::CallInterrupt(0x67, registers, registers);
    uint8_t status = uint8_t(registers.ax >> 8);
    if (status == 0) return true;
    platform::SetLastError(std::string(call) + "(handle " + std::to_string(handle) + "): EMS status " +
                           EmsStatusText(status));
    return false;
}

bool UsableImageHandle(const char* call, EmsHandle handle) {
    if (!InImageTable(handle)) {
        platform::SetLastError(BeyondTheTable(call, handle));
        return false;
    }
    return Allocated(call, handle);
}

} // namespace

void StoreRectInEms(int16_t x1, int16_t y1, int16_t x2, int16_t y2, EmsHandle handle) {
    RequireImageHandle("StoreRectInEms", handle);
    int16_t maxX = Distance(x1, x2), maxY = Distance(y1, y2);
    TransferBuffer buffer;
    images::EmsImageGet(buffer.segment, 0, 0, x1, y1, handle, 0, 0, maxX, maxY, maxX, maxY);
}

void StoreCornerInEms(int16_t width, int16_t height, EmsHandle handle) {
    StoreRectInEms(0, 0, Distance(width, 1), Distance(height, 1), handle);
}

void StoreRectInEmsAt(int16_t imageX, int16_t imageY, EmsHandle handle, int16_t x1, int16_t y1, int16_t x2,
                      int16_t y2) {
    RequireImageHandle("StoreRectInEmsAt", handle);
    int16_t maxX = int16_t(Distance(x1, x2) + imageX);
    int16_t maxY = int16_t(Distance(y1, y2) + imageY);
    TransferBuffer buffer;
    images::EmsImageGet(buffer.segment, 0, 0, x1, y1, handle, imageX, imageY, maxX, maxY, maxX, maxY);
}

void StoreFrameInEms(int16_t x, int16_t y, EmsHandle handle, int16_t frame) {
    RequireImageHandle("StoreFrameInEms", handle);
    int16_t mx = images::EmsImageMaxX(handle), my = images::EmsImageMaxY(handle);
    int32_t pixelOffset = FrameOffset(handle, frame);
    TransferBuffer buffer;
    images::EmsImageGet(buffer.segment, 0, pixelOffset, x, y, handle, 0, 0, mx, my, mx, my);
}

void ShowEmsImage(int16_t x, int16_t y, EmsHandle handle) {
    RequireImageHandle("ShowEmsImage", handle);
    int16_t mx = images::EmsImageMaxX(handle), my = images::EmsImageMaxY(handle);
    TransferBuffer buffer;
    images::EmsImagePut(buffer.segment, 0, 0, x, y, handle, 0, 0, mx, my, mx, my);
}

void ShowEmsRect(int16_t x, int16_t y, EmsHandle handle, int16_t imageX1, int16_t imageY1, int16_t imageX2,
                 int16_t imageY2) {
    RequireImageHandle("ShowEmsRect", handle);
    TransferBuffer buffer;
    images::EmsImagePut(buffer.segment, 0, 0, x, y, handle, imageX1, imageY1, imageX2, imageY2, 0, 0);
}

void ShowEmsFrame(int16_t x, int16_t y, EmsHandle handle, int16_t frame) {
    RequireImageHandle("ShowEmsFrame", handle);
    int16_t mx = images::EmsImageMaxX(handle), my = images::EmsImageMaxY(handle);
    int32_t pixelOffset = FrameOffset(handle, frame);
    TransferBuffer buffer;
    images::EmsImagePut(buffer.segment, 0, pixelOffset, x, y, handle, 0, 0, mx, my, mx, my);
}

void SaveEmsToFile(std::string_view fileName, EmsHandle handle, int32_t filePosition, int32_t emsOffset,
                   int32_t byteCount) {
    RunTransfer(true, "SaveEmsToFile", DOS_WRITE, fileName, handle, filePosition, emsOffset, byteCount);
}

void LoadEmsFromFile(std::string_view fileName, EmsHandle handle, int32_t filePosition, int32_t emsOffset,
                     int32_t byteCount) {
    RunTransfer(true, "LoadEmsFromFile", DOS_READ, fileName, handle, filePosition, emsOffset, byteCount);
}

bool TrySaveEmsToFile(std::string_view fileName, EmsHandle handle, int32_t filePosition, int32_t emsOffset,
                      int32_t byteCount) {
    return RunTransfer(false, "SaveEmsToFile", DOS_WRITE, fileName, handle, filePosition, emsOffset,
                       byteCount);
}

bool TryLoadEmsFromFile(std::string_view fileName, EmsHandle handle, int32_t filePosition, int32_t emsOffset,
                        int32_t byteCount) {
    return RunTransfer(false, "LoadEmsFromFile", DOS_READ, fileName, handle, filePosition, emsOffset,
                       byteCount);
}

bool TryStoreRectInEms(int16_t x1, int16_t y1, int16_t x2, int16_t y2, EmsHandle handle) {
    if (!UsableImageHandle("StoreRectInEms", handle)) return false;
    StoreRectInEms(x1, y1, x2, y2, handle);
    return true;
}

bool TryShowEmsImage(int16_t x, int16_t y, EmsHandle handle) {
    if (!UsableImageHandle("ShowEmsImage", handle)) return false;
    ShowEmsImage(x, y, handle);
    return true;
}

} // namespace ems
