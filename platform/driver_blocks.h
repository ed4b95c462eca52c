// Layouts of the blocks that the BIOS and the drivers exchange with a program by far address.
//
// One name per field, used by the side that fills a block and by the side that reads it.  Offsets
// are in bytes from the start of the block; every field is little-endian.  Nothing here depends on
// who answers the requests.
#pragma once

#include <cstdint>

namespace platform {

// --- VBE controller information (int 10h AX=4F00h), 256 bytes, 512 for VBE 2.0 callers --------
namespace vbe_info {
constexpr uint16_t SIGNATURE = 0x00;        // "VESA" once filled (4 bytes)
constexpr uint16_t VERSION = 0x04;          // word, BCD
constexpr uint16_t OEM_STRING = 0x06;       // far pointer
constexpr uint16_t CAPABILITIES = 0x0A;     // dword
constexpr uint16_t MODE_LIST = 0x0E;        // far pointer to FFFFh-terminated mode numbers
constexpr uint16_t TOTAL_MEMORY = 0x12;     // word, in 64 KB units
constexpr uint16_t OEM_SOFTWARE_REV = 0x14; // word, BCD (VBE 2.0)
constexpr uint16_t OEM_VENDOR_NAME = 0x16;  // far pointer (VBE 2.0)
constexpr uint16_t OEM_PRODUCT_NAME = 0x1A; // far pointer (VBE 2.0)
constexpr uint16_t OEM_PRODUCT_REV = 0x1E;  // far pointer (VBE 2.0)
} // namespace vbe_info

// --- VBE ModeInfoBlock (int 10h AX=4F01h), 256 bytes ---------------------------------------------
namespace mode_info {
constexpr uint16_t BYTES = 256;
constexpr uint16_t MODE_ATTRIBUTES = 0x00;       // word
constexpr uint16_t WIN_A_ATTRIBUTES = 0x02;      // byte
constexpr uint16_t WIN_B_ATTRIBUTES = 0x03;      // byte
constexpr uint16_t WIN_GRANULARITY = 0x04;       // word, KB
constexpr uint16_t WIN_SIZE = 0x06;              // word, KB
constexpr uint16_t WIN_A_SEGMENT = 0x08;         // word
constexpr uint16_t WIN_B_SEGMENT = 0x0A;         // word
constexpr uint16_t WIN_FUNCTION = 0x0C;          // far pointer
constexpr uint16_t BYTES_PER_SCAN_LINE = 0x10;   // word
constexpr uint16_t X_RESOLUTION = 0x12;          // word
constexpr uint16_t Y_RESOLUTION = 0x14;          // word
constexpr uint16_t X_CHAR_SIZE = 0x16;           // byte
constexpr uint16_t Y_CHAR_SIZE = 0x17;           // byte
constexpr uint16_t NUMBER_OF_PLANES = 0x18;      // byte
constexpr uint16_t BITS_PER_PIXEL = 0x19;        // byte
constexpr uint16_t NUMBER_OF_BANKS = 0x1A;       // byte
constexpr uint16_t MEMORY_MODEL = 0x1B;          // byte
constexpr uint16_t BANK_SIZE = 0x1C;             // byte, KB
constexpr uint16_t NUMBER_OF_IMAGE_PAGES = 0x1D; // byte: pages beyond the first
constexpr uint16_t RESERVED_PAGE = 0x1E;         // byte, 1 for VBE 1.2 and later
constexpr uint16_t RED_MASK_SIZE = 0x1F;         // byte; each size is followed by its position
constexpr uint16_t RED_FIELD_POSITION = 0x20;
constexpr uint16_t GREEN_MASK_SIZE = 0x21;
constexpr uint16_t GREEN_FIELD_POSITION = 0x22;
constexpr uint16_t BLUE_MASK_SIZE = 0x23;
constexpr uint16_t BLUE_FIELD_POSITION = 0x24;
constexpr uint16_t RESERVED_MASK_SIZE = 0x25;
constexpr uint16_t RESERVED_FIELD_POSITION = 0x26;
} // namespace mode_info

// --- EMS 4.0 move-region descriptor (int 67h AX=5700h at DS:SI), 18 bytes ------------------------
// A dword length, then the source and the destination side, each: memory type, handle, offset,
// and a segment (conventional memory) or a logical page (expanded memory).
namespace move_region {
constexpr uint16_t BYTES = 18;
constexpr uint16_t LENGTH = 0x00; // dword
constexpr uint16_t SOURCE = 0x04;
constexpr uint16_t DESTINATION = 0x0B;
// Fields of one side, from its start.
constexpr uint16_t TYPE = 0x00;            // byte: CONVENTIONAL or EXPANDED
constexpr uint16_t HANDLE = 0x01;          // word
constexpr uint16_t OFFSET = 0x03;          // word
constexpr uint16_t SEGMENT_OR_PAGE = 0x05; // word
constexpr uint8_t CONVENTIONAL = 0;
constexpr uint8_t EXPANDED = 1;
} // namespace move_region

} // namespace platform
