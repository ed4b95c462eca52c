// The graphics library: sequences of primitives, image and row operations, page and target
// selections, clip rectangles, fonts and transparent colours, at every pixel format, on the
// screen and on EmsScreens, with coordinates over the whole 16-bit range.  After each operation
// no byte of video memory or EMS outside the current surface may have changed.
#include "desktop/system_state.h"
#include "fuzz/fuzz_surface.h"
#include "gfx/circles.h"
#include "gfx/conversions.h"
#include "gfx/lines.h"
#include "gfx/queries.h"
#include "gfx/state.h"
#include "gfx/text.h"
#include "gfx/vesa.h"
#include "images/ems_screen.h"
#include "images/image_blocks.h"
#include "video/mode_select.h"

namespace {

// 640 x 480 bytes are 307200, which takes 19 pages of 16384 (311296); the twentieth leaves room
// behind such a surface where a stray write shows.
constexpr uint16_t SCREEN_PAGES = 20; // per EmsScreen handle: 640 x 480 x 8 and a page more
// The constructor's canary loop names handles[0] and handles[1] itself, so raising this count
// means extending that list and the machine's EMS pages as well.
constexpr int SCREENS = 2;            // slots 0 and 1

int16_t Coordinate(FuzzedDataProvider& data) {
    // Mostly near the surface, sometimes anywhere in the 16-bit range.
    if (data.ConsumeBool()) return data.ConsumeIntegral<int16_t>();
    // The range passes every edge of the largest mode SetMode admits, 800 x 600.
    return data.ConsumeIntegralInRange<int16_t>(-80, 900);
}

int32_t Colour(FuzzedDataProvider& data) {
    // Half the colours are -1 or fit in 8 bits; the rest use all 32 bits, more than the shallower
    // formats can hold.
    return data.ConsumeBool() ? data.ConsumeIntegralInRange<int32_t>(-1, 255)
                              : data.ConsumeIntegral<int32_t>();
}

// Keeps its own record of the drawing target beside the library's: emsTarget and emsSurfaceBytes
// decide which bytes Check lets change. A step that moves the target must update them too, or
// Check reports lawful drawing or lets stray writes pass.
struct Harness {
    fuzzing::FuzzMachine& pc;
    uint16_t scratch, descriptor, block, text;
    uint16_t handles[SCREENS];
    uint16_t spare; // a handle that no operation here may touch
    // Copies kept from input to input: fresh megabytes per input cost more than the run.
    static inline std::vector<uint8_t> video;
    // One copy for each screen handle and, at index SCREENS, one for the spare.
    static inline std::vector<uint8_t> ems[SCREENS + 1];
    int emsTarget = -1; // registered slot that is the target, -1: the screen
    // Zero marks a slot that has to be registered before it can be selected.
    uint32_t emsSurfaceBytes[SCREENS] = {};

    explicit Harness(fuzzing::FuzzMachine& machine) : pc(machine) {
        // 1024 paragraphs are 16384 bytes, exactly the one EMS page that HandleBytes moves at a
        // time.
        scratch = platform::AllocateParagraphs(1024);
        // 32 bytes; the move descriptor that HandleBytes builds takes 18.
        descriptor = platform::AllocateParagraphs(2);
        block = platform::AllocateParagraphs(4096); // a whole segment: blocks wrap inside it
        text = platform::AllocateParagraphs(4);
        for (uint16_t& h : handles) h = Allocate(SCREEN_PAGES);
        spare = Allocate(2);
        std::vector<uint8_t> canary(16384);
        // Neighbouring bytes always differ, and as 13 is odd, 256 bytes in a row take 256
        // different values: 7, 20, 33 and so on. A run of one colour written over them therefore
        // shows.
        for (size_t i = 0; i < canary.size(); ++i) canary[i] = uint8_t(i * 13 + 7);
        // Every page of every handle starts with the canary, through the frame's last page.
        for (uint16_t h : {handles[0], handles[1], spare})
            for (uint16_t page = 0; page < (h == spare ? 2 : SCREEN_PAGES); ++page) {
                platform::RegisterRecord r;
                // Function 44h with AL = 3 maps logical page BX of handle DX at the fourth page of
                // the frame, 3 x 16384 = C000h bytes in, which is where the canary is then
                // written.
                r.ax = 0x4403;
                r.bx = page;
                r.dx = h;
                platform::CallInterrupt(0x67, r, r);
                platform::WriteFar(0xE000, 0xC000, canary.data(), 16384);
            }
        // The loop mapped pages through the driver directly, without the images code knowing, so
        // what that code remembers of the frame must not be relied on. The snapshot comes last, to
        // hold the canaries.
        images::InvalidateEmsMapping();
        Snapshot();
    }

    static uint16_t Allocate(uint16_t pages) {
        platform::RegisterRecord r;
        r.ax = 0x4300;
        r.bx = pages;
        platform::CallInterrupt(0x67, r, r);
        // The handles need 2 x 20 + 2 = 42 pages of the 64 Run provides, so a refusal here is a
        // failure and not a case to carry on from.
        if (r.ax >> 8) fuzzing::Fail("cannot allocate EMS");
        return r.dx;
    }

    static inline std::vector<uint8_t> now;
    // Returns the shared buffer now, which the next call overwrites: use or copy the bytes before
    // asking for another handle. Each call also overwrites the scratch page and the descriptor.
    const std::vector<uint8_t>& Ems(int i) {
        fuzzing::HandleBytes(i < SCREENS ? handles[i] : spare, i < SCREENS ? SCREEN_PAGES : 2, scratch,
                             descriptor, now);
        return now;
    }
    std::span<const uint8_t> Video() { return pc->video().memory(); }

    void Snapshot() {
        auto v = Video();
        video.assign(v.begin(), v.end());
        for (int i = 0; i <= SCREENS; ++i) {
            const auto& bytes = Ems(i);
            ems[i].assign(bytes.begin(), bytes.end());
        }
    }

    // The screen page the library draws on, as its rules give it.
    fuzzing::Allowed ScreenSurface() {
        // Rows are only as wide as the visible pixels, so any bytes between the end of a row and
        // the next line stay guarded.
        const gfx::LibraryState& l = gfx::lib;
        fuzzing::Allowed a;
        a.stride = l.screenBytesPerLine;
        a.rows = l.screenHeight;
        a.rowBytes = size_t(l.screenWidth) * l.bytesPerPixel;
        // originY, not drawPage: a mode set draws on page 0 again but leaves drawPage as it was.
        a.rowStart = size_t(l.originY) * l.screenBytesPerLine;
        // CheckAndTake cuts ranges off at the end of memory, so a page lying beyond it would pass
        // there unnoticed; it has to be caught here. The rows test keeps rows - 1 from wrapping.
        // For 640 x 480 at 8 bits, 640 bytes a line and originY 480, the end is 307200 + 479 x 640
        // + 640 = 614400.
        if (a.rows && a.rowStart + (a.rows - 1) * a.stride + a.rowBytes > Video().size()) {
            std::fprintf(stderr,
                         "mode %ux%u, %u bytes a line, %u bpp, page %u of %u, %zu bytes of video memory\n",
                         l.screenWidth, l.screenHeight, l.screenBytesPerLine, l.bitsPerPixel, l.drawPage,
                         l.imagePages, Video().size());
            fuzzing::Fail("the drawing page lies beyond video memory");
        }
        return a;
    }

    void Check() {
        fuzzing::Allowed none;
        // While an EmsScreen is the target, no byte of video memory may change.
        fuzzing::CheckAndTake(video, Video(), emsTarget < 0 ? ScreenSurface() : none,
                              "video memory outside the drawing page changed");
        for (int i = 0; i < SCREENS; ++i) {
            fuzzing::Allowed surface;
            // The surface is one unbroken run from the start of the handle, given as a single row.
            // The handle's bytes behind it stay guarded, and a slot that is not the target is
            // guarded whole.
            if (emsTarget == i) surface = {0, emsSurfaceBytes[i], emsSurfaceBytes[i], 1};
            fuzzing::CheckAndTake(ems[i], Ems(i), surface, "EMS outside the EmsScreen changed");
        }
        fuzzing::CheckAndTake(ems[SCREENS], Ems(SCREENS), none, "a handle that is no target changed");
    }

    // Registers handle i as a width x height EmsScreen that fits its pages, in slot i.
    void Register(FuzzedDataProvider& data, int i) {
        // 327680 bytes. The division below needs a mode to be set already, since bytesPerPixel
        // must not be zero; Run sets one before the first step.
        uint32_t bytes = SCREEN_PAGES * 16384u;
        int16_t width = data.ConsumeIntegralInRange<int16_t>(1, 800);
        uint32_t rowBytes = uint32_t(width) * gfx::lib.bytesPerPixel;
        // At width 800 and 4 bytes a pixel a row is 3200 bytes, so at most 102 rows fit. At width
        // 100 and 1 byte, 3276 would fit and the cap of 600 applies. The quotient is never below
        // 102, so the range is never empty.
        int16_t height =
            data.ConsumeIntegralInRange<int16_t>(1, int16_t(std::min<uint32_t>(bytes / rowBytes, 600)));
        images::RegisterEmsScreen(int16_t(handles[i]), int16_t(width - 1), int16_t(height - 1), int16_t(i));
        emsSurfaceBytes[i] = rowBytes * uint32_t(height);
        // Registering also makes the slot the drawing target, so the record follows at once.
        emsTarget = i;
    }

    void SetMode(FuzzedDataProvider& data) {
        std::vector<machine::ModeSpec> modes;
        // At 32 bits, 800 x 600 pixels are 1920000 bytes, which fits the 2 MiB that Run gives the
        // adapter.
        for (const auto& m : pc->video().modes())
            if (m.bitsPerPixel >= 8 && m.width <= 800 && m.height <= 600) modes.push_back(m);
        machine::ModeSpec mode = modes[data.ConsumeIntegralInRange<size_t>(0, modes.size() - 1)];
        // One mode set in eight goes to mode 13h, which has 256 colours; the pixel format is then
        // forced to 8 bits whatever the listed mode has.
        bool standard = data.ConsumeIntegralInRange<int>(0, 7) == 0;
        int bits = standard ? 8 : mode.bitsPerPixel;
        gfx::SetPixelFormat(bits == 8    ? gfx::PIXEL_FORMAT_8
                            : bits == 15 ? gfx::PIXEL_FORMAT_15
                            : bits == 16 ? gfx::PIXEL_FORMAT_16
                            : bits == 24 ? gfx::PIXEL_FORMAT_24
                                         : gfx::PIXEL_FORMAT_32);
        gfx::SetVesaMode(standard ? 0x13 : mode.number);
        emsTarget = -1;
        // The sizes were worked out with the old bytes per pixel. Setting them to zero makes case
        // 18 register a slot afresh. The EMS copies are kept, so the next Check also proves that
        // the mode set left EMS alone.
        for (uint32_t& bytes : emsSurfaceBytes) bytes = 0;
        auto v = Video();
        video.assign(v.begin(), v.end()); // a mode set clears video memory
    }

    void Step(FuzzedDataProvider& data) {
        int op = data.ConsumeIntegralInRange<int>(0, 22);
        switch (op) {
        case 0: gfx::SetPixel(Coordinate(data), Coordinate(data), Colour(data)); break;
        case 1:
            gfx::DrawLine(Coordinate(data), Coordinate(data), Coordinate(data), Coordinate(data),
                          Colour(data), data.ConsumeIntegral<uint16_t>());
            break;
        case 2:
            gfx::FillBox(Coordinate(data), Coordinate(data), Coordinate(data), Coordinate(data),
                         Colour(data));
            break;
        case 3:
            gfx::DrawBox(Coordinate(data), Coordinate(data), Coordinate(data), Coordinate(data),
                         Colour(data));
            break;
        case 4: gfx::FillSpan(Coordinate(data), Coordinate(data), Coordinate(data), Colour(data)); break;
        case 5: gfx::DrawCircle(Coordinate(data), Coordinate(data), Coordinate(data), Colour(data)); break;
        case 6: gfx::FillCircle(Coordinate(data), Coordinate(data), Coordinate(data), Colour(data)); break;
        case 7: {
            std::string s = data.ConsumeRandomLengthString(24);
            // At most 24 characters and the terminator, 25 of the block's 64 bytes. The string may
            // hold zero bytes of its own, which end the text early.
            platform::WriteFar(text, 0, s.c_str(), uint32_t(s.size() + 1));
            gfx::DrawText(Coordinate(data), Coordinate(data), {0, text}, Colour(data), Colour(data));
            break;
        }
        case 8: gfx::SelectFont(data.ConsumeIntegralInRange<int16_t>(-1, 3)); break;
        case 9:
            gfx::SetClipRect(Coordinate(data), Coordinate(data), Coordinate(data), Coordinate(data));
            break;
        case 10: gfx::ClearClipArea(Colour(data)); break;
        case 11: images::SetTransparentColour(Colour(data)); break;
        case 12:
            // Gets read the screen only; on an EmsScreen they read its pixels just the same.
            images::ImageGet(Coordinate(data), Coordinate(data), Coordinate(data), Coordinate(data),
                             data.ConsumeIntegral<uint16_t>(), block);
            break;
        case 13: {
            uint16_t offset = data.ConsumeIntegral<uint16_t>();
            // Otherwise the put reads as its header whatever earlier gets, rows and conversions
            // left at that offset.
            if (data.ConsumeBool()) { // a header of the fuzzer's own
                platform::PokeWord(block, offset, data.ConsumeIntegral<uint16_t>());
                // The cast wraps the second word to the start of the segment: for offset FFFFh it
                // goes to 0001h.
                platform::PokeWord(block, uint16_t(offset + 2), data.ConsumeIntegral<uint16_t>());
            }
            images::ImagePut(Coordinate(data), Coordinate(data), offset, block);
            break;
        }
        case 14:
            images::PutPixelRow(Coordinate(data), Coordinate(data), Coordinate(data),
                                data.ConsumeIntegral<uint16_t>(), block);
            break;
        case 15:
            images::GetPixelRow(Coordinate(data), Coordinate(data), Coordinate(data),
                                data.ConsumeIntegral<uint16_t>(), block);
            break;
        case 16:
            gfx::SelectScreenPage(data.ConsumeIntegral<uint16_t>());
            // Selecting a page makes the screen the target again, whatever number was asked for.
            emsTarget = -1;
            break;
        case 17: gfx::ShowPage(data.ConsumeIntegral<int16_t>()); break;
        case 18: {
            int slot = data.ConsumeIntegralInRange<int>(0, SCREENS - 1);
            if (emsSurfaceBytes[slot] == 0) { // none yet, or registered at another depth
                Register(data, slot);
            } else {
                images::SelectEmsScreen(int16_t(slot));
                emsTarget = slot;
            }
            break;
        }
        // Unlike case 18 this also replaces a live registration. If the new surface is smaller,
        // the old one's remaining bytes become guarded.
        case 19: Register(data, data.ConsumeIntegralInRange<int>(0, SCREENS - 1)); break;
        case 20: {
            // The count may be negative, and source and destination lie in one segment at
            // unrelated offsets, so they may overlap or wrap.
            int16_t count = data.ConsumeIntegral<int16_t>();
            uint16_t from = data.ConsumeIntegral<uint16_t>(), to = data.ConsumeIntegral<uint16_t>();
            switch (data.ConsumeIntegralInRange<int>(0, 2)) {
            case 0: gfx::ConvertRgbRow(block, to, block, from, count); break;
            case 1: gfx::ConvertIndexedRow(block, 0, block, to, block, from, count); break;
            default: gfx::ConvertNibbleRow(block, 0, block, to, block, from, count); break;
            }
            break;
        }
        // The result is dropped: the point is that reading at any coordinate neither crashes nor
        // changes memory.
        case 21: gfx::GetPixel(Coordinate(data), Coordinate(data)); break;
        case 22: SetMode(data); break;
        }
    }
};

// Nothing here catches ProgramEnded, so an operation that ends the program counts as a failure.
void Run(FuzzedDataProvider& data) {
    machine::Profile profile;
    profile.videoMemoryBytes = 2u << 20;
    profile.emsTotalPages = 64;
    fuzzing::FuzzMachine pc(profile);
    desktop::ResetSystemState();
    Harness h(pc);
    h.SetMode(data);
    for (int step = 0; step < 64 && data.remaining_bytes() > 0; ++step) {
        h.Step(data);
        // Checking after each step makes the last operation run the guilty one. It reads all 42
        // EMS pages, 688128 bytes, each time, which is why the steps are kept few.
        h.Check();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    Run(data);
    return 0;
}
