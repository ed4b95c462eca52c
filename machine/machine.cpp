/*
 * Builds the emulated PC and routes the program's requests to its devices. The constructor creates
 * all devices in one heap-held Parts, then sets the EMS vector and BIOS data words through the
 * bus. From there a request goes through interrupt(), which times and counts it before handing the
 * registers to a device, or through a direct entry that does its own bookkeeping and calls the
 * device at once. Both kinds work on the same devices and the same statistics.
 */
#include "machine/machine.h"

#include <algorithm>
#include <vector>

#include "machine/bus.h"
#include "machine/dos.h"
#include "machine/ems_driver.h"
#include "machine/entries.h"
#include "machine/fonts.h"
#include "machine/keyboard.h"
#include "machine/mouse_driver.h"
#include "machine/native_routines.h"
#include "machine/timer.h"
#include "machine/video_adapter.h"

namespace machine {

namespace {

constexpr uint32_t CONVENTIONAL_LIMIT = 0xA0000;
constexpr uint32_t SYSTEM_ROM_FIRST_PAGE = 0xF0000 / Bus::PAGE_SIZE;
constexpr uint32_t SYSTEM_ROM_BYTES = 0x10000;
constexpr uint16_t IRET_OFFSET = 0xFF53; // every unused vector points at an IRET here

// The fonts are read once per process; a failure is reported again on the next boot.
const RomFonts& SharedFonts() {
    // A static whose initialiser throws stays uninitialised, so the next call tries the load
    // again.
    static const RomFonts fonts = LoadRomFonts();
    return fonts;
}

// Conventional memory and the system ROM, mapped as soon as they exist so that the devices
// built after them can set up the vector table and the BIOS data area.
struct LowMemory {
    std::vector<uint8_t> conventional;
    std::vector<uint8_t> systemRom;

    // The size is rounded up to whole bus pages and kept between 0x24000 and 0xA0000 bytes: with
    // 16 KiB pages, 600000 becomes 606208, which is 37 pages. The pages must be mapped before the
    // vector loop, because that loop writes through the bus.
    LowMemory(Bus& bus, uint32_t conventionalBytes)
        : conventional(std::clamp<uint32_t>((conventionalBytes + Bus::PAGE_SIZE - 1) & ~(Bus::PAGE_SIZE - 1),
                                            0x20000 + Bus::PAGE_SIZE, CONVENTIONAL_LIMIT),
                       0),
          systemRom(SYSTEM_ROM_BYTES, 0xCB) { // RETF everywhere: a far call to nothing returns
        // An interrupt also pushes the flags, which the surrounding RETF bytes would leave on the
        // stack; IRET pops them.
        systemRom[IRET_OFFSET] = 0xCF;
        for (uint32_t page = 0; page < conventional.size() / Bus::PAGE_SIZE; ++page)
            bus.mapRam(page, conventional.data() + page * Bus::PAGE_SIZE);
        for (uint32_t i = 0; i < SYSTEM_ROM_BYTES / Bus::PAGE_SIZE; ++i)
            bus.mapRom(SYSTEM_ROM_FIRST_PAGE + i, systemRom.data() + i * Bus::PAGE_SIZE);
        // Every vector at the IRET until a device takes it.
        for (uint16_t vector = 0; vector < 256; ++vector) {
            // A vector is four bytes, offset first and then segment: 21h lies at 0x84 and 0x86.
            bus.write16(0, uint16_t(vector * 4), IRET_OFFSET);
            bus.write16(0, uint16_t(vector * 4 + 2), NativeRoutines::SEGMENT);
        }
    }
};

} // namespace

// Member order is construction order and must stay so: devices take references to members above
// them, and low has to fill the vector table before a device claims a vector. They refer to the
// profile copy held here, so the caller's Profile may be a temporary.
struct Machine::Parts {
    Profile profile;
    Statistics statistics;
    Bus bus;
    LowMemory low;
    NativeRoutines natives;
    MouseDriver mouse;
    VideoAdapter video;
    EmsDriver ems;
    Dos dos;
    Keyboard keyboard;
    Timer timer;

    Parts(const Profile& p, std::filesystem::path drive)
        : profile(p), low(bus, p.conventionalBytes), mouse(profile, statistics, natives),
          video(profile, statistics, bus, mouse, SharedFonts()), ems(profile, statistics, bus),
          dos(profile, statistics, bus, video, std::move(drive)) {}
};

Machine::Machine(const Profile& profile, std::filesystem::path driveDirectory)
    : parts_(std::make_unique<Parts>(profile, std::move(driveDirectory))) {
    Parts& p = *parts_;
    // These pointers stay valid for the machine's life, since Parts never moves and Machine cannot
    // be copied.
    timer_ = &p.timer;
    statistics_ = &p.statistics;
    ems_ = &p.ems;
    Bus& bus = p.bus;
    if (p.profile.ems) {
        // Runs after Parts is built, so the vector at 0x19C replaces the default IRET one.
        p.ems.install(Dos::EMS_DEVICE_SEGMENT);
        bus.write16(0, 0x67 * 4, 0x0004);
        bus.write16(0, 0x67 * 4 + 2, Dos::EMS_DEVICE_SEGMENT);
    }
    // BIOS data: 80x25 colour, equipment word with a colour adapter.
    bus.write16(0x0040, 0x10, 0x0021);
    // Memory size in KiB after rounding, so 606208 bytes are reported as 592.
    bus.write16(0x0040, 0x13, uint16_t(p.low.conventional.size() >> 10));
}

// Defined here because unique_ptr needs the complete Parts to delete it.
Machine::~Machine() = default;

const Profile& Machine::profile() const {
    return parts_->profile;
}
Bus& Machine::bus() {
    return parts_->bus;
}
VideoAdapter& Machine::video() {
    return parts_->video;
}
MouseDriver& Machine::mouse() {
    return parts_->mouse;
}
EmsDriver& Machine::ems() {
    return parts_->ems;
}
Dos& Machine::dos() {
    return parts_->dos;
}
Keyboard& Machine::keyboard() {
    return parts_->keyboard;
}
Timer& Machine::timer() {
    return parts_->timer;
}
Statistics& Machine::statistics() {
    return parts_->statistics;
}
NativeRoutines& Machine::natives() {
    return parts_->natives;
}
uint16_t Machine::dataSegment() const {
    return Dos::DATA_SEGMENT;
}

void Machine::interrupt(uint8_t number, Registers& r) {
    Parts& p = *parts_;
    p.timer.request();
    // The mouse poll is matched on all of AX, the keyboard poll on AH alone, so AX=1100h with int
    // 16h is left out of otherRequests.
    const bool inputPoll = (number == 0x33 && r.ax == 0x0003) ||
                           (number == 0x16 && ((r.ax >> 8) == 0x01 || (r.ax >> 8) == 0x11));
    if (!inputPoll) ++p.statistics.otherRequests;
    switch (number) {
    case 0x10: // video BIOS and VBE
        p.video.interrupt(r);
        break;
    case 0x16: // keyboard BIOS
        p.keyboard.interrupt(r, p.statistics, onPoll);
        break;
    case 0x20: { // terminate: DOS function 00h
        // Works on a copy, so the caller's registers keep their values.
        Registers end = r;
        end.ax = 0x0000;
        p.dos.interrupt(end);
        break;
    }
    case 0x21: // DOS
        p.dos.interrupt(r);
        break;
    case 0x33: // mouse driver
        ++p.statistics.int33[r.ax & 0xFF];
        if (r.ax == 0x0003) {
            ++p.statistics.mousePolls;
            // The host is told before the driver answers, so input it delivers here shows in this
            // same reply.
            if (onPoll) onPoll(Poll::Mouse);
        }
        // Without a mouse the request is still counted and the host still told, but the registers
        // stay untouched.
        if (p.profile.mouse) p.mouse.interrupt(r);
        break;
    case 0x67: // EMS driver
        ++p.statistics.int67[r.ax >> 8];
        if (p.profile.ems) p.ems.interrupt(r);
        break;
    default: break;
    }
}

std::optional<int> Machine::request(uint8_t number, Registers& registers) {
    interrupt(number, registers);
    Dos& dos = parts_->dos;
    if (!dos.ended()) [[likely]]
        return std::nullopt;
    const int code = dos.exitCode();
    // Cleared once the code is read, otherwise the next request would report the same ending
    // again.
    dos.clearEnded();
    return code;
}

bool Machine::emsPresent() const {
    return parts_->ems.present();
}

// Unlike interrupt(), this does not check profile.ems; the caller must know that a driver is
// present.
uint8_t Machine::moveEmsRegion(uint16_t descriptorSegment, uint16_t descriptorOffset) {
    Parts& p = *parts_;
    p.timer.request();
    ++p.statistics.otherRequests;
    ++p.statistics.int67[0x57];
    return p.ems.moveRequest(0x00, descriptorSegment, descriptorOffset);
}

// As with int 10h in interrupt(), only the time and the total are recorded at this level.
uint16_t Machine::vbeWindowControl(uint16_t bx, uint16_t& dx) {
    Parts& p = *parts_;
    p.timer.request();
    ++p.statistics.otherRequests;
    return p.video.windowRequest(bx, dx);
}

// The host's callback runs before the buffer is read, so a key it pushes is returned by this very
// call. Neither the timer nor otherRequests is touched.
int16_t Machine::pollKey() {
    return parts_->keyboard.pollCharacter(parts_->statistics, onPoll);
}

int16_t Machine::waitKey() {
    return parts_->keyboard.waitCharacter(onPoll);
}

uint8_t* const* Machine::readPages() {
    return parts_->bus.readTable();
}

uint8_t* const* Machine::writePages() {
    return parts_->bus.writeTable();
}

void Machine::copy(uint16_t sourceSegment, uint16_t sourceOffset, uint16_t destinationSegment,
                   uint16_t destinationOffset, uint32_t count) {
    parts_->bus.copy(sourceSegment, sourceOffset, destinationSegment, destinationOffset, count);
}

void Machine::printLine(std::string_view text) {
    parts_->dos.printLine(text);
}

std::optional<uint16_t> Machine::allocateParagraphs(uint16_t paragraphs) {
    return parts_->dos.allocate(paragraphs);
}

void Machine::releaseParagraphs(uint16_t segment) {
    parts_->dos.release(segment);
}

Machine::RoutineAddress Machine::registerRoutine(const void* key, std::function<void(Registers&)> routine) {
    const NativeRoutines::Address address = parts_->natives.add(key, std::move(routine));
    return {address.segment, address.offset};
}

// Every read is counted, even of an unanswered port, which gives FFh. Only 3DAh also calls the
// timer's request(), and does so before the status is read.
uint8_t Machine::portIn(uint16_t port) {
    Parts& p = *parts_;
    ++p.statistics.otherRequests;
    switch (port) {
    case 0x3DA: p.timer.request(); return p.video.readInputStatus();
    case 0x42: return p.timer.readPort();
    default: return 0xFF;
    }
}

} // namespace machine
