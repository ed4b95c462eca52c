#include "gfx/state.h"

#include "cursor/cursor.h"

namespace gfx {

LibraryState lib;

namespace {

constexpr uint16_t INFO_BLOCK_BYTES = 256;
constexpr uint16_t CURSOR_BLOCK_BYTES = 4 + 16 * 16 * 4;
constexpr uint16_t MOVE_DESCRIPTOR_BYTES = 18;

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

    // EMS 4.0 move-region descriptor: dword length; source type, handle, offset, segment/page;
    // destination type, handle, offset, segment/page.
    lib.moveDescriptor = Reserve(MOVE_DESCRIPTOR_BYTES);
    uint16_t s = lib.moveDescriptor.segment, o = lib.moveDescriptor.offset;
    platform::PokeDword(s, o + 0, 16384);
    platform::PokeByte(s, o + 4, 1);      // source: expanded memory
    platform::PokeWord(s, o + 9, 0xFFFF); // source page: none held
    platform::PokeByte(s, o + 11, 0);     // destination: conventional memory

    lib.mouseEventHandler = platform::RegisterNativeRoutine(cursor::MouseEventHandler);
}

} // namespace gfx
