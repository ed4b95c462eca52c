// Layouts of the blocks that the BIOS and the drivers exchange with a program by far address.
//
// One name per field, used by the side that fills a block and by the side that reads it.  Offsets
// are in bytes from the start of the block; every field is little-endian.  Nothing here depends on
// who answers the requests: the machine (which fills and reads them) and the platform interface
// (whose callers do) both include this header, which includes nothing of either.
#pragma once

#include <cstdint>

namespace pc {

// --- VBE controller information (int 10h AX=4F00h), 256 bytes, 512 for VBE 2.0 callers --------
namespace vbe_info {
enum Field : uint16_t {
    SIGNATURE = 0x00,        // "VESA" once filled (4 bytes)
    VERSION = 0x04,          // word, BCD
    OEM_STRING = 0x06,       // far pointer
    CAPABILITIES = 0x0A,     // dword
    MODE_LIST = 0x0E,        // far pointer to FFFFh-terminated mode numbers
    TOTAL_MEMORY = 0x12,     // word, in 64 KB units
    OEM_SOFTWARE_REV = 0x14, // word, BCD (VBE 2.0)
    OEM_VENDOR_NAME = 0x16,  // far pointer (VBE 2.0)
    OEM_PRODUCT_NAME = 0x1A, // far pointer (VBE 2.0)
    OEM_PRODUCT_REV = 0x1E,  // far pointer (VBE 2.0)
};
} // namespace vbe_info

// --- VBE ModeInfoBlock (int 10h AX=4F01h), 256 bytes ---------------------------------------------
namespace mode_info {
constexpr uint16_t BYTES = 256;
enum Field : uint16_t {
    MODE_ATTRIBUTES = 0x00,       // word
    WIN_A_ATTRIBUTES = 0x02,      // byte
    WIN_B_ATTRIBUTES = 0x03,      // byte
    WIN_GRANULARITY = 0x04,       // word, KB
    WIN_SIZE = 0x06,              // word, KB
    WIN_A_SEGMENT = 0x08,         // word
    WIN_B_SEGMENT = 0x0A,         // word
    WIN_FUNCTION = 0x0C,          // far pointer
    BYTES_PER_SCAN_LINE = 0x10,   // word
    X_RESOLUTION = 0x12,          // word
    Y_RESOLUTION = 0x14,          // word
    X_CHAR_SIZE = 0x16,           // byte
    Y_CHAR_SIZE = 0x17,           // byte
    NUMBER_OF_PLANES = 0x18,      // byte
    BITS_PER_PIXEL = 0x19,        // byte
    NUMBER_OF_BANKS = 0x1A,       // byte
    MEMORY_MODEL = 0x1B,          // byte
    BANK_SIZE = 0x1C,             // byte, KB
    NUMBER_OF_IMAGE_PAGES = 0x1D, // byte: pages beyond the first
    RESERVED_PAGE = 0x1E,         // byte, 1 for VBE 1.2 and later
    RED_MASK_SIZE = 0x1F,         // byte; each size is followed by its position
    RED_FIELD_POSITION = 0x20,
    GREEN_MASK_SIZE = 0x21,
    GREEN_FIELD_POSITION = 0x22,
    BLUE_MASK_SIZE = 0x23,
    BLUE_FIELD_POSITION = 0x24,
    RESERVED_MASK_SIZE = 0x25,
    RESERVED_FIELD_POSITION = 0x26,
};
} // namespace mode_info

// --- EMS 4.0 move-region descriptor (int 67h AX=5700h at DS:SI), 18 bytes ------------------------
// A dword length, then the source and the destination side, each: memory type, handle, offset,
// and a segment (conventional memory) or a logical page (expanded memory).
namespace move_region {
constexpr uint16_t BYTES = 18;
enum Field : uint16_t {
    LENGTH = 0x00, // dword
    SOURCE = 0x04,
    DESTINATION = 0x0B,
    // Fields of one side, from its start.
    TYPE = 0x00,            // byte: CONVENTIONAL or EXPANDED
    HANDLE = 0x01,          // word
    OFFSET = 0x03,          // word
    SEGMENT_OR_PAGE = 0x05, // word
};
constexpr uint8_t CONVENTIONAL = 0;
constexpr uint8_t EXPANDED = 1;
} // namespace move_region

} // namespace pc
