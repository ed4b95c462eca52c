// EMS image transfers, rotated images and textured triangles with random handles, slots, frames,
// geometry (negative and huge extents included), angles and scales.  Whatever the arguments, the
// host must not crash or touch memory it does not own, the ROMs keep their bytes, and video
// memory outside the current drawing page does not change.
#include <cmath>
#include <limits>

#include "desktop/system_state.h"
#include "ems/rotate.h"
#include "ems/screen_images.h"
#include "fuzz/fuzz_surface.h"
#include "gfx/queries.h"
#include "gfx/state.h"
#include "gfx/vesa.h"
#include "images/ems_screen.h"
#include "images/image_blocks.h"
#include "images/triangles.h"
#include "video/mode_select.h"

namespace {

// Half the values span all of int16_t; the rest lie near the surface. SetMode admits at most 400 x
// 300, so -64 to 700 crosses all four edges.
int16_t Coordinate(FuzzedDataProvider& data) {
    if (data.ConsumeBool()) return data.ConsumeIntegral<int16_t>();
    return data.ConsumeIntegralInRange<int16_t>(-64, 700);
}

// Image extents (maxX, maxY): huge and negative ones now and then, since every transfer walks
// the whole recorded image.
int16_t Extent(FuzzedDataProvider& data) {
    // One value in eight may be anything. The others stop at 400, the greatest width SetMode
    // admits; as extents are last indexes, -1 stands for an empty image and -2 for less than that.
    if (data.ConsumeIntegralInRange<int>(0, 7) == 0) return data.ConsumeIntegral<int16_t>();
    return data.ConsumeIntegralInRange<int16_t>(-2, 400);
}

// Holds what the steps share: one buffer segment, the EMS handles that stores and draws have in
// common, and the copy of video memory that Check compares with. The copy is static, so its
// storage is reused from input to input and Snapshot must refill it before the first Check.
struct Harness {
    fuzzing::FuzzMachine& pc;
    uint16_t buffer;
    std::vector<int16_t> handles;
    static inline std::vector<uint8_t> video;

    explicit Harness(fuzzing::FuzzMachine& machine, FuzzedDataProvider& data) : pc(machine) {
        // 4096 paragraphs are 65536 bytes, so every 16-bit offset from this segment stays inside
        // the block.
        buffer = platform::AllocateParagraphs(4096);
        int count = data.ConsumeIntegralInRange<int>(1, 4);
        // At most 4 handles of 40 pages, 160 in all, which is the emsTotalPages that Run sets. A
        // refused request (AH not zero) adds no handle, so the list may be shorter than count, or
        // empty.
        for (int i = 0; i < count; ++i) {
            platform::RegisterRecord r;
            r.ax = 0x4300;
            r.bx = data.ConsumeIntegralInRange<uint16_t>(1, 40);
            platform::CallInterrupt(0x67, r, r);
            if ((r.ax >> 8) == 0) handles.push_back(int16_t(r.dx));
        }
    }

    int16_t Handle(FuzzedDataProvider& data) {
        static constexpr int16_t ODD[] = {0, -1, 127, 128, 254, 255, 32767, -32768};
        // Three picks in four take a handle that was really allocated, so that stores and draws
        // meet on the same pages. The empty test comes first because size() - 1 would wrap round
        // on an empty list.
        if (!handles.empty() && data.ConsumeIntegralInRange<int>(0, 3) != 0)
            return handles[data.ConsumeIntegralInRange<size_t>(0, handles.size() - 1)];
        return data.ConsumeBool() ? data.PickValueInArray(ODD) : data.ConsumeIntegral<int16_t>();
    }
    int16_t Slot(FuzzedDataProvider& data) {
        return data.ConsumeBool() ? data.ConsumeIntegralInRange<int16_t>(0, 3)
                                  : data.ConsumeIntegral<int16_t>();
    }
    // ConsumeFloatingPoint yields finite values only, so NaN and the infinities can come from
    // nowhere but the table. The middle case keeps to small scales of either sign, zero crossing
    // included.
    float Scale(FuzzedDataProvider& data) {
        static constexpr float ODD[] = {std::numeric_limits<float>::quiet_NaN(),
                                        std::numeric_limits<float>::infinity(),
                                        -std::numeric_limits<float>::infinity(),
                                        1e30f,
                                        -1e30f,
                                        1e-30f,
                                        0.0f,
                                        0.01f,
                                        0.0101f,
                                        -0.5f,
                                        1.0f,
                                        2.5f,
                                        300.0f,
                                        40000.0f};
        switch (data.ConsumeIntegralInRange<int>(0, 2)) {
        case 0: return data.PickValueInArray(ODD);
        case 1: return data.ConsumeFloatingPointInRange<float>(-4.0f, 4.0f);
        default: return data.ConsumeFloatingPoint<float>();
        }
    }
    int16_t Angle(FuzzedDataProvider& data) {
        return data.ConsumeBool() ? data.ConsumeIntegralInRange<int16_t>(-720, 720)
                                  : data.ConsumeIntegral<int16_t>();
    }

    // A live view of the adapter's memory, not a copy: it shows later writes, which is why
    // Snapshot has to copy it.
    std::span<const uint8_t> Video() { return pc->video().memory(); }
    void Snapshot() {
        auto v = Video();
        video.assign(v.begin(), v.end());
    }
    // Reads the library's state after the step, so a step that selects another page or target is
    // judged by the new one. If the target is not segment A000h, page keeps its zero rows and no
    // byte of video memory may differ.
    void Check() {
        const gfx::LibraryState& l = gfx::lib;
        fuzzing::Allowed page;
        // With 320 x 200 at 8 bits, 320 bytes a line and originY 200, the page starts at byte
        // 64000 and has 200 rows of 320 bytes, ending before 128000. Where a line is longer than
        // its visible pixels, the bytes between rows are still compared.
        if (l.targetSegment == 0xA000)
            page = {size_t(l.originY) * l.screenBytesPerLine, size_t(l.screenWidth) * l.bytesPerPixel,
                    l.screenBytesPerLine, l.screenHeight};
        // Also copies the page's new bytes into video, so the next step is compared with the state
        // this one left.
        fuzzing::CheckAndTake(video, Video(), page, "video memory outside the drawing page changed");
    }

    // Small modes only: the paths are the same at every size, and whole-screen stores and draws
    // of large ones would make each input slow.
    void SetMode(FuzzedDataProvider& data) {
        std::vector<machine::ModeSpec> modes;
        for (const auto& m : pc->video().modes())
            if (m.bitsPerPixel >= 8 && m.width <= 400 && m.height <= 300) modes.push_back(m);
        // Needs at least one mode to have passed the filter: with an empty list, size() - 1 would
        // wrap round.
        machine::ModeSpec mode = modes[data.ConsumeIntegralInRange<size_t>(0, modes.size() - 1)];
        int bits = mode.bitsPerPixel;
        gfx::SetPixelFormat(bits == 8    ? gfx::PIXEL_FORMAT_8
                            : bits == 15 ? gfx::PIXEL_FORMAT_15
                            : bits == 16 ? gfx::PIXEL_FORMAT_16
                            : bits == 24 ? gfx::PIXEL_FORMAT_24
                                         : gfx::PIXEL_FORMAT_32);
        gfx::SetVesaMode(mode.number);
        // A mode set changes video memory outside the page too. Without a new copy, the Check that
        // follows case 17 would report those bytes.
        Snapshot();
    }

    void Step(FuzzedDataProvider& data) {
        // The range must match the case labels: a new case is never reached until the upper bound
        // grows with it.
        switch (data.ConsumeIntegralInRange<int>(0, 17)) {
        case 0:
            // Only this call takes random extents; the put below passes zeros in their place. Both
            // work with the same buffer at offset 0, so a put can follow a get with whatever the
            // get left there.
            images::EmsImageGet(buffer, 0, data.ConsumeIntegral<int32_t>(), Coordinate(data),
                                Coordinate(data), Handle(data), Coordinate(data), Coordinate(data),
                                Coordinate(data), Coordinate(data), Extent(data), Extent(data));
            break;
        case 1:
            images::EmsImagePut(buffer, 0, data.ConsumeIntegral<int32_t>(), Coordinate(data),
                                Coordinate(data), Handle(data), Coordinate(data), Coordinate(data),
                                Coordinate(data), Coordinate(data), 0, 0);
            break;
        case 2:
            ems::StoreRectInEms(Coordinate(data), Coordinate(data), Coordinate(data), Coordinate(data),
                                Handle(data));
            break;
        case 3: ems::ShowEmsImage(Coordinate(data), Coordinate(data), Handle(data)); break;
        case 4:
            ems::ShowEmsRect(Coordinate(data), Coordinate(data), Handle(data), Coordinate(data),
                             Coordinate(data), Coordinate(data), Coordinate(data));
            break;
        case 5:
            ems::ShowEmsFrame(Coordinate(data), Coordinate(data), Handle(data),
                              data.ConsumeIntegral<int16_t>());
            break;
        case 6:
            ems::StoreFrameInEms(Coordinate(data), Coordinate(data), Handle(data),
                                 data.ConsumeIntegral<int16_t>());
            break;
        case 7:
            ems::ShowEmsImageRotated(Coordinate(data), Coordinate(data), Angle(data), Scale(data),
                                     Handle(data));
            break;
        case 8:
            ems::ShowEmsImageRotatedInPlace(Coordinate(data), Coordinate(data), Angle(data), Scale(data),
                                            Handle(data));
            break;
        case 9:
            images::EmsTrianglePut(Coordinate(data), Coordinate(data), Coordinate(data), Coordinate(data),
                                   Coordinate(data), Coordinate(data), Coordinate(data), Coordinate(data),
                                   Coordinate(data), Coordinate(data), Coordinate(data), Coordinate(data),
                                   Handle(data));
            break;
        case 10:
            images::EmsTriangleSpan(Coordinate(data), Coordinate(data), Coordinate(data), Coordinate(data),
                                    Coordinate(data), Coordinate(data), Coordinate(data), Handle(data));
            break;
        // Registering makes the EMS screen the drawing target, so the steps after it may change no
        // video memory until the screen is the target again, as after case 14 or a mode set.
        case 11: images::RegisterEmsScreen(Handle(data), Extent(data), Extent(data), Slot(data)); break;
        case 12: images::SelectEmsScreen(Slot(data)); break;
        case 13: images::CopyEmsImage(Slot(data), Slot(data)); break;
        case 14: gfx::SelectScreenPage(data.ConsumeIntegral<uint16_t>()); break;
        case 15: images::SetTransparentColour(data.ConsumeIntegral<int32_t>()); break;
        case 16:
            gfx::SetClipRect(Coordinate(data), Coordinate(data), Coordinate(data), Coordinate(data));
            break;
        case 17: SetMode(data); break;
        }
    }
};

void Run(FuzzedDataProvider& data) {
    machine::Profile profile;
    profile.videoMemoryBytes = 2u << 20;
    profile.emsTotalPages = 160;
    // The order counts: this constructor attaches the machine that the platform calls below work
    // on, Harness allocates from it, and SetMode takes the first snapshot. The ROM copy is made
    // before any step can write.
    fuzzing::FuzzMachine pc(profile);
    fuzzing::RomImage roms(pc->bus());
    desktop::ResetSystemState();
    Harness h(pc, data);
    h.SetMode(data);
    try {
        // When the input is used up the provider returns the low end of each range, so going on
        // would only repeat case 0 with the same arguments.
        for (int step = 0; step < 48 && data.remaining_bytes() > 0; ++step) {
            h.Step(data);
            h.Check();
        }
    } catch (const platform::ProgramEnded&) {
        // A fatal EMS failure ends the program with its message; that is a clean end.
    }
    // Placed after the catch so that the ROMs are compared on both ways out, whether the steps ran
    // through or the program ended early.
    roms.check(pc->bus());
}

} // namespace

// A broken invariant aborts inside Fail and never shows in the return value. Run's locals are gone
// before the return, so the machine is detached and its drive emptied before the next input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    Run(data);
    return 0;
}
