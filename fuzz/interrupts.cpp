// Sequences of register records for int 10h, 16h, 21h, 33h and 67h, with memory poked at any far
// address (move descriptors, file names, buffers anywhere in the 1 MiB) and host input between
// them.  Whatever the registers say, the machine must not crash, touch memory outside its arrays,
// change its ROMs, or create a file outside the drive directory.
#include <cstring>

#include "fuzz/fuzz_machine.h"
#include "machine/keyboard.h"
#include "machine/mouse_driver.h"

namespace {

using platform::RegisterRecord;

// Function numbers the services answer, so most requests reach real code paths.
constexpr uint16_t INT10_AX[] = {0x4F00, 0x4F01, 0x4F02, 0x4F03, 0x4F04, 0x4F05, 0x4F06, 0x4F07, 0x4F08,
                                 0x4F09, 0x0013, 0x0012, 0x0003, 0x0083, 0x1130, 0x1010, 0x1012, 0x1015,
                                 0x1017, 0x0E41, 0x0F00, 0x0200, 0x0300, 0x0C0F, 0x0D00};
constexpr uint8_t INT21_AH[] = {0x02, 0x09, 0x25, 0x30, 0x35, 0x3C, 0x3D, 0x3E,
                                0x3F, 0x40, 0x42, 0x48, 0x49, 0x4A, 0x4C, 0x6C};
constexpr uint16_t INT33_AX[] = {0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007,
                                 0x0008, 0x000B, 0x000C, 0x000F, 0x001A, 0x001B, 0x0021};
constexpr uint8_t INT67_AH[] = {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x4B, 0x4C, 0x4D, 0x4E,
                                0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D};
constexpr uint16_t VESA_MODES[] = {0x100, 0x101, 0x103, 0x105, 0x107, 0x110,  0x111,  0x112, 0x113, 0x114,
                                   0x115, 0x116, 0x117, 0x118, 0x11B, 0x8101, 0x4101, 0x13,  0x3,   0x12};
// Names that stay in the drive, and names that try to leave it.
constexpr const char* FILE_NAMES[] = {
    "A.DAT",      "sub\\b.dat",     "../escape", "..\\escape", "/tmp/escape",
    "C:\\escape", "a/../../escape", "./.",       "",           "x/"};

uint8_t InterruptNumber(FuzzedDataProvider& data) {
    static constexpr uint8_t NUMBERS[] = {0x10, 0x16, 0x21, 0x33, 0x67};
    return data.ConsumeIntegralInRange<uint8_t>(0, 15) == 0 ? data.ConsumeIntegral<uint8_t>()
                                                            : data.PickValueInArray(NUMBERS);
}

RegisterRecord Registers(FuzzedDataProvider& data, uint8_t number) {
    RegisterRecord r;
    bool known = data.ConsumeBool();
    r.ax = data.ConsumeIntegral<uint16_t>();
    r.bx = data.ConsumeIntegral<uint16_t>();
    r.cx = data.ConsumeIntegral<uint16_t>();
    r.dx = data.ConsumeIntegral<uint16_t>();
    r.si = data.ConsumeIntegral<uint16_t>();
    r.di = data.ConsumeIntegral<uint16_t>();
    r.bp = data.ConsumeIntegral<uint16_t>();
    r.flags = data.ConsumeIntegral<uint16_t>();
    r.ds = data.ConsumeIntegral<uint16_t>();
    r.es = data.ConsumeIntegral<uint16_t>();
    if (!known) return r;
    switch (number) {
    case 0x10:
        r.ax = data.PickValueInArray(INT10_AX);
        if (r.ax == 0x4F01 || r.ax == 0x4F02) r.bx = r.cx = data.PickValueInArray(VESA_MODES);
        if (r.ax == 0x4F05) r.bx &= 0x0101, r.dx &= 0x03FF;
        break;
    case 0x21: r.ax = uint16_t(data.PickValueInArray(INT21_AH) << 8 | (r.ax & 0xFF)); break;
    case 0x33: r.ax = data.PickValueInArray(INT33_AX); break;
    case 0x67:
        r.ax = uint16_t(data.PickValueInArray(INT67_AH) << 8 | (r.ax & 0x03));
        // Functions that take a handle in DX: mostly one that may exist.
        if (uint8_t ah = uint8_t(r.ax >> 8);
            ah == 0x44 || ah == 0x45 || ah == 0x47 || ah == 0x48 || ah == 0x4C || (ah >= 0x50 && ah <= 0x53))
            r.dx &= 0x0F;
        if ((r.ax >> 8) == 0x43) r.bx &= 0x7F;
        break;
    default: r.ax &= 0x0300; break;
    }
    return r;
}

int eventsSeen = 0;
void RecordEvent(RegisterRecord& r) {
    eventsSeen += r.ax != 0; // a handler that only looks, as the cursor's does
}

void Run(FuzzedDataProvider& data) {
    fuzzing::FuzzMachine pc(fuzzing::PickProfile(data));
    fuzzing::RomImage roms(pc->bus());
    platform::FarAddress handler = platform::RegisterNativeRoutine(RecordEvent);
    for (int step = 0; step < 200 && data.remaining_bytes() > 0; ++step) {
        switch (data.ConsumeIntegralInRange<int>(0, 9)) {
        case 0:
        case 1:
        case 2: {
            uint8_t number = InterruptNumber(data);
            RegisterRecord r = Registers(data, number);
            try {
                platform::CallInterrupt(number, r, r);
            } catch (const platform::ProgramEnded&) {
                // 4Ch: the program would be gone; the machine must still answer.
            }
            break;
        }
        case 3: { // bytes anywhere in the 1 MiB (the ROMs must drop them)
            uint16_t segment = data.ConsumeIntegral<uint16_t>();
            uint16_t offset = data.ConsumeIntegral<uint16_t>();
            std::vector<uint8_t> bytes =
                data.ConsumeBytes<uint8_t>(data.ConsumeIntegralInRange<size_t>(0, 40));
            platform::WriteFar(segment, offset, bytes.data(), uint32_t(bytes.size()));
            break;
        }
        case 4: { // a zero-terminated file name at a far address
            uint16_t segment = data.ConsumeIntegral<uint16_t>();
            uint16_t offset = data.ConsumeIntegral<uint16_t>();
            std::string name = data.ConsumeBool() ? std::string(data.PickValueInArray(FILE_NAMES))
                                                  : data.ConsumeRandomLengthString(40);
            platform::WriteFar(segment, offset, name.c_str(), uint32_t(name.size() + 1));
            break;
        }
        case 5: pc->mouse().moveTo(data.ConsumeIntegral<int16_t>(), data.ConsumeIntegral<int16_t>()); break;
        case 6:
            pc->mouse().moveByMickeys(data.ConsumeIntegral<int16_t>(), data.ConsumeIntegral<int16_t>());
            break;
        case 7: pc->mouse().setButtons(data.ConsumeIntegral<uint16_t>()); break;
        case 8: {
            // The recording handler, for all events or some.
            RegisterRecord r;
            r.ax = 0x000C;
            r.cx = data.ConsumeIntegral<uint16_t>();
            r.dx = handler.offset;
            r.es = handler.segment;
            platform::CallInterrupt(0x33, r, r);
            pc->keyboard().push(data.ConsumeIntegral<uint8_t>(), data.ConsumeIntegral<uint8_t>());
            break;
        }
        case 9: {
            static constexpr uint16_t PORTS[] = {0x3DA, 0x42, 0x60, 0x3C9};
            platform::PortIn(data.PickValueInArray(PORTS));
            break;
        }
        }
    }
    roms.check(pc->bus());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    Run(data);
    return 0;
}
