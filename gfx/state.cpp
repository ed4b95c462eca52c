#include "gfx/state.h"

#include "cursor/cursor.h"
#include "platform/driver_blocks.h"

namespace gfx {

LibraryState lib;

namespace {

constexpr uint16_t INFO_BLOCK_BYTES = platform::mode_info::BYTES;
constexpr uint16_t CURSOR_BLOCK_BYTES = 4 + 16 * 16 * 4;

platform::FarAddress Reserve(uint16_t bytes) {
    uint16_t segment = platform::AllocateParagraphs(uint16_t((bytes + 15) / 16));
    platform::FillFar(segment, 0, 0, bytes);
    return {0, segment};
}

platform::FarAddress ReserveCursorBlock() {
    platform::FarAddress block = Reserve(CURSOR_BLOCK_BYTES);
    platform::PokeWord(block.segment, block.offset, 15);     // maxX
    platform::PokeWord(block.segment, block.offset + 2, 15); // maxY
    return block;
}

} // namespace

void ResetLibraryState() {
    lib = LibraryState{};

    lib.vesaInfo = Reserve(INFO_BLOCK_BYTES);
    // "ASEV" read as a little-endian dword is 56455341h: a BIOS that leaves the buffer alone
    // is then taken as absent.
    platform::WriteFar(lib.vesaInfo.segment, lib.vesaInfo.offset, "ASEV", 4);
    lib.modeInfo = Reserve(INFO_BLOCK_BYTES);

    lib.cursorImage = ReserveCursorBlock();
    lib.cursorBackground = ReserveCursorBlock();
    lib.cursorSpare = ReserveCursorBlock();

    // The move descriptor of EmsImagePut: a page at a time from expanded to conventional memory.
    namespace field = platform::move_region;
    lib.moveDescriptor = Reserve(field::BYTES);
    uint16_t s = lib.moveDescriptor.segment, o = lib.moveDescriptor.offset;
    platform::PokeDword(s, uint16_t(o + field::LENGTH), 16384);
    platform::PokeByte(s, uint16_t(o + field::SOURCE + field::TYPE), field::EXPANDED);
    platform::PokeWord(s, uint16_t(o + field::SOURCE + field::SEGMENT_OR_PAGE), 0xFFFF); // no page held
    platform::PokeByte(s, uint16_t(o + field::DESTINATION + field::TYPE), field::CONVENTIONAL);

    lib.mouseEventHandler = platform::RegisterNativeRoutine(cursor::MouseEventHandler);
}

} // namespace gfx
