// A program that saves a file: in mode 13h, 's' writes SAVE.DAT holding a count of saves, 'l'
// paints row 0 with whether SAVE.DAT exists (colour 200 when not, 100 + its count when it does),
// any other key paints a dot, ESC ends.  Linked into the web build only, for the browser test of
// a run stepped back past the save.
#include "desktop/system_state.h"
#include "host/program.h"
#include "platform/platform.h"

namespace {

using platform::RegisterRecord;

constexpr uint16_t NAME = 0x100, BUFFER = 0x200;

RegisterRecord Call(uint8_t number, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    RegisterRecord r;
    r.ax = ax, r.bx = bx, r.cx = cx, r.dx = dx, r.ds = platform::DataSegment();
    platform::CallInterrupt(number, r, r);
    return r;
}

void PutName(const char* name) {
    uint16_t i = 0;
    for (; name[i]; ++i) platform::PokeByte(platform::DataSegment(), uint16_t(NAME + i), uint8_t(name[i]));
    platform::PokeByte(platform::DataSegment(), uint16_t(NAME + i), 0);
}

void Saver() {
    Call(0x10, 0x0013);
    uint8_t saves = 0;
    for (uint16_t dots = 0;; ++dots) {
        int16_t key = platform::ReadKey();
        if (key == 27) return;
        PutName("SAVE.DAT");
        if (key == 's') {
            RegisterRecord r = Call(0x21, 0x3C00, 0, 0, NAME);
            if (!(r.flags & 1)) {
                uint16_t handle = r.ax;
                platform::PokeByte(platform::DataSegment(), BUFFER, ++saves);
                Call(0x21, 0x4000, handle, 1, BUFFER);
                Call(0x21, 0x3E00, handle);
            }
        } else if (key == 'l') {
            RegisterRecord r = Call(0x21, 0x3D00, 0, 0, NAME);
            uint8_t colour = 200;
            if (!(r.flags & 1)) {
                uint16_t handle = r.ax;
                Call(0x21, 0x3F00, handle, 1, BUFFER);
                Call(0x21, 0x3E00, handle);
                colour = uint8_t(100 + platform::PeekByte(platform::DataSegment(), BUFFER));
            }
            platform::FillFar(0xA000, 0, colour, 320);
        } else {
            platform::PokeByte(0xA000, uint16_t(320 * (10 + dots % 180) + 10 + dots % 300), 15);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    return host::RunProgram(argc, argv, "saver", Saver, desktop::ResetSystemState);
}
