// The inspector for the browser page (web build only): the panel beside the canvas asks for the
// machine's state once an animation frame while it is open, and pauses, steps and sets breaks.
//
// Nothing runs while the panel is closed: the inspector exists only between web_inspector_open
// and web_inspector_close.  A pause waits inside the request about to be made, giving the thread
// back to the browser between checks (Asyncify), so a paused page uses no CPU to speak of.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/inspector.h"
#include "host/screenshot.h"
#include "machine/dos.h"
#include "machine/ems_driver.h"
#include "machine/machine.h"
#include "machine/mouse_driver.h"
#include "machine/video_adapter.h"
#include "platform/attach.h"

namespace {

std::optional<host::Inspector> inspector;
std::optional<host::Resume> resumeWanted; // set by the page while the program is paused
bool closeWanted = false;
std::string state, error;
std::vector<uint8_t> image;

void Quote(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
            out += escaped;
            continue;
        }
        out += c;
    }
    out += '"';
}

void Number(std::string& out, const char* name, long long value) {
    out += '"';
    out += name;
    out += "\":";
    out += std::to_string(value);
    out += ',';
}

// Whether the page asked the program to stop (its Stop button), which it does at a poll: a paused
// program goes on to it.
bool StopRequested() {
    return EM_ASM_INT({ return Module.dosdeskStopRequested && Module.dosdeskStopRequested() ? 1 : 0; }) != 0;
}

host::Resume WaitWhilePaused(host::Inspector&) {
    resumeWanted.reset();
    while (!resumeWanted && !closeWanted && !StopRequested()) emscripten_sleep(50);
    const host::Resume resume = resumeWanted.value_or(host::Resume::Continue);
    resumeWanted.reset();
    return resume;
}

// The handle that holds a picture of the screen's size in the current mode (the desktop's virtual
// screen): 0 when there is none.
uint16_t ScreenHandle(machine::Machine& pc) {
    const machine::ScreenLayout layout = pc.video().layout();
    if (layout.kind != machine::ScreenKind::Indexed8) return 0;
    const uint32_t bytes = uint32_t(layout.bytesPerLine) * uint32_t(layout.height);
    const uint32_t pages = (bytes + machine::EmsDriver::PAGE_BYTES - 1) / machine::EmsDriver::PAGE_BYTES;
    for (uint16_t handle = 1; handle < machine::EmsDriver::HANDLE_COUNT; ++handle)
        if (pc.ems().handlePages(handle) == int(pages)) return handle;
    return 0;
}

} // namespace

extern "C" {

// Starts the inspector on the running program's machine: 1, or 0 when no program runs.
EMSCRIPTEN_KEEPALIVE int web_inspector_open() {
    if (inspector) return 1;
    try {
        machine::Machine& pc = platform::AttachedMachine();
        inspector.emplace(pc, host::InspectorOptions{});
        inspector->onPause = WaitWhilePaused;
        closeWanted = false;
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

// Stops it: 1 when it is gone, 0 while the program is still paused (it is told to go on; call
// again at the next frame).
EMSCRIPTEN_KEEPALIVE int web_inspector_close() {
    if (!inspector) return 1;
    if (inspector->paused()) {
        closeWanted = true;
        return 0;
    }
    inspector.reset();
    closeWanted = false;
    return 1;
}

EMSCRIPTEN_KEEPALIVE void web_inspector_pause() {
    if (inspector) inspector->requestPause();
}

// While paused: 0 continue, 1 step one request, 2 one poll, 3 one frame.
EMSCRIPTEN_KEEPALIVE void web_inspector_resume(int how) {
    if (!inspector || !inspector->paused()) return;
    const host::Resume kinds[] = {host::Resume::Continue, host::Resume::StepRequest, host::Resume::StepPoll,
                                  host::Resume::StepFrame};
    resumeWanted = kinds[how >= 0 && how < 4 ? how : 0];
}

// Breaks, as --break takes them, separated by blanks ("" clears them): 1, or 0 with the reason in
// web_inspector_error().
EMSCRIPTEN_KEEPALIVE int web_inspector_breaks(const char* text) {
    error = "no program is running";
    if (!inspector) return 0;
    try {
        platform::AttachedMachine(); // a write break reads the machine's memory
    } catch (const std::exception&) {
        return 0;
    }
    std::vector<host::BreakCondition> breaks;
    std::string all = text ? text : "";
    for (size_t start = 0; start < all.size();) {
        const size_t end = all.find_first_of(" \t\n", start);
        const std::string word =
            all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? all.size() : end + 1;
        if (word.empty()) continue;
        error.clear();
        std::optional<host::BreakCondition> condition = host::ParseBreak(word, error);
        if (!condition) return 0;
        breaks.push_back(*condition);
    }
    inspector->setBreaks(std::move(breaks));
    return 1;
}

EMSCRIPTEN_KEEPALIVE const char* web_inspector_error() {
    return error.c_str();
}

// The state as JSON, and the end of a frame for the counts of the last one.
EMSCRIPTEN_KEEPALIVE const char* web_inspector_state() {
    if (!inspector) return "null";
    machine::Machine* attached = nullptr;
    try {
        attached = &platform::AttachedMachine();
    } catch (const std::exception&) {
        return "null"; // the program has ended
    }
    machine::Machine& pc = *attached;
    if (!inspector->paused()) inspector->noteFrame();
    const machine::ScreenLayout layout = pc.video().layout();
    const machine::ModeSpec* mode = pc.video().findMode(layout.mode);
    state = "{";
    Number(state, "mode", layout.mode);
    Number(state, "width", uint64_t(layout.width));
    Number(state, "height", uint64_t(layout.height));
    Number(state, "bits", mode ? mode->bitsPerPixel : (layout.kind == machine::ScreenKind::Text ? 0 : 8));
    Number(state, "bytesPerLine", uint64_t(layout.bytesPerLine));
    Number(state, "windowA", pc.video().windowPosition(0));
    Number(state, "windowB", pc.video().windowPosition(1));
    Number(state, "displayStart", layout.displayStart);
    state += "\"palette\":[";
    const machine::Palette& palette = pc.video().palette();
    for (size_t i = 0; i < palette.size(); ++i) {
        char rgb[16];
        std::snprintf(rgb, sizeof rgb, "%s\"%02x%02x%02x\"", i ? "," : "", host::DacToEight(palette[i][0]),
                      host::DacToEight(palette[i][1]), host::DacToEight(palette[i][2]));
        state += rgb;
    }
    state += "],\"ems\":";
    const machine::EmsDriver& ems = pc.ems();
    if (!ems.present()) {
        state += "null,";
    } else {
        state += "{";
        Number(state, "total", ems.totalPages());
        Number(state, "free", ems.freePages());
        Number(state, "screenHandle", ScreenHandle(pc));
        state += "\"handles\":[";
        bool first = true;
        for (uint16_t handle = 1; handle < machine::EmsDriver::HANDLE_COUNT; ++handle) {
            const int pages = ems.handlePages(handle);
            if (pages < 0) continue;
            state += first ? "{" : ",{";
            first = false;
            Number(state, "handle", handle);
            Number(state, "pages", uint64_t(pages));
            state += "\"name\":";
            Quote(state, ems.handleNameText(handle));
            state += "}";
        }
        state += "],\"frame\":[";
        for (uint16_t physical = 0; physical < machine::EmsDriver::PHYSICAL_PAGES; ++physical) {
            const machine::EmsDriver::Mapping m = ems.framePage(physical);
            state += physical ? "," : "";
            state += m.mapped ? "[" + std::to_string(m.handle) + "," + std::to_string(m.logicalPage) + "]"
                              : "null";
        }
        state += "]},";
    }
    const machine::MouseDriver& mouse = pc.mouse();
    state += "\"mouse\":";
    if (!mouse.present()) {
        state += "null,";
    } else {
        const machine::MouseDriver::Range r = mouse.range();
        state += "{";
        Number(state, "x", mouse.x());
        Number(state, "y", mouse.y());
        Number(state, "buttons", mouse.buttons());
        state += "\"range\":[" + std::to_string(r.minX) + "," + std::to_string(r.maxX) + "," +
                 std::to_string(r.minY) + "," + std::to_string(r.maxY) + "],";
        Number(state, "handlerSegment", mouse.handlerSegment());
        Number(state, "handlerOffset", mouse.handlerOffset());
        Number(state, "mask", mouse.eventMask());
        state.back() = '}';
        state += ',';
    }
    state += "\"files\":[";
    bool first = true;
    for (const auto& f : pc.dos().openFiles()) {
        state += first ? "[" : ",[";
        first = false;
        state += std::to_string(f.handle) + ",";
        Quote(state, f.name);
        state += "]";
    }
    state += "],";
    Number(state, "requests", (long long)inspector->requests());
    Number(state, "polls", (long long)inspector->polls());
    Number(state, "frames", (long long)inspector->frames());
    Number(state, "startPoll", (long long)inspector->startPoll());
    state += "\"lastFrame\":[";
    first = true;
    for (const auto& [function, count] : inspector->lastFrameCounts()) {
        state += first ? "[" : ",[";
        first = false;
        Quote(state, host::FunctionLabel(function));
        state += ",";
        Quote(state, host::FunctionName(function));
        state += "," + std::to_string(count) + "]";
    }
    state += "],\"paused\":";
    state += inspector->paused() ? "true" : "false";
    state += ",\"stopReason\":";
    Quote(state, inspector->paused() ? inspector->stopReason() : "");
    state += ",\"stoppedAt\":";
    Quote(state, inspector->paused() ? inspector->stoppedAt() : "");
    state += "}";
    return state.c_str();
}

// The screen-sized handle's picture as RGBA through the palette (width x height of the current
// mode), or nullptr when there is none.
EMSCRIPTEN_KEEPALIVE const uint8_t* web_inspector_handle_image(int handle) {
    if (!inspector) return nullptr;
    machine::Machine* attached = nullptr;
    try {
        attached = &platform::AttachedMachine();
    } catch (const std::exception&) {
        return nullptr;
    }
    machine::Machine& pc = *attached;
    if (handle <= 0 || ScreenHandle(pc) != handle) return nullptr;
    const machine::ScreenLayout layout = pc.video().layout();
    const std::span<const uint8_t> bytes = pc.ems().handleBytes(uint16_t(handle));
    const machine::Palette& palette = pc.video().palette();
    image.resize(size_t(layout.width) * size_t(layout.height) * 4);
    for (int y = 0; y < layout.height; ++y)
        for (int x = 0; x < layout.width; ++x) {
            const size_t at = size_t(y) * size_t(layout.bytesPerLine) + size_t(x);
            const auto& rgb = palette[at < bytes.size() ? bytes[at] : 0];
            uint8_t* p = &image[(size_t(y) * size_t(layout.width) + size_t(x)) * 4];
            p[0] = host::DacToEight(rgb[0]), p[1] = host::DacToEight(rgb[1]), p[2] = host::DacToEight(rgb[2]);
            p[3] = 255;
        }
    return image.data();
}

} // extern "C"
