// The browser host (web build only): the emulated machine shown on the page's canvas, fed by the
// page's mouse and keyboard.  Every program of apps/ and examples/ is linked in under its own
// name; the page says which one to run and on which machine profile.
//
// The program keeps the one thread of the page.  At its polls the host takes the page's input,
// and now and then presents the screen and gives the thread back to the browser until the next
// animation frame (the call suspends through Asyncify and resumes there).  The screen is taken
// only at a poll, so a frame copied in one pass is never shown half-copied, and at most once per
// animation frame.  A program spinning on empty polls with nothing new to show yields at every
// poll, so an idle desktop costs the page next to nothing.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/started_desktop.h"
#include "desktop/painting.h"
#include "host/delivery.h"
#include "host/input_script.h"
#include "host/program.h"
#include "host/screenshot.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/timer.h"
#include "machine/video_adapter.h"
#include "platform/attach.h"
#include "platform/platform.h"

// Each program's main, renamed by the build (see web/CMakeLists.txt).
#define WEB_PROGRAM(name) int web_main_##name(int, char**);
#include "web_programs.inc"
#undef WEB_PROGRAM

namespace {

struct ProgramEntry {
    const char* name;
    int (*main)(int, char**);
};
constexpr ProgramEntry PROGRAMS[] = {
#define WEB_PROGRAM(name) {#name, web_main_##name},
#include "web_programs.inc"
#undef WEB_PROGRAM
};

// Keys the page passes by number, in this order.
constexpr const char* KEY_NAMES[] = {
    "ESC", "TAB", "ENTER", "BACKSPACE", "UP", "DOWN", "LEFT", "RIGHT", "HOME", "END", "PGUP", "PGDN", "INS",
    "DEL", "F1",  "F2",    "F3",        "F4", "F5",   "F6",   "F7",    "F8",   "F9",  "F10",  "F11"};

// What the page's queue holds (web/page.js pushes the same numbers).
enum EventKind : int {
    EVENT_MOVE = 1,
    EVENT_MICKEYS,
    EVENT_BUTTONS,
    EVENT_KEY,
    EVENT_CHARACTER,
    EVENT_SCREENSHOT
};

// A run ends at most this long after the page asked for it (ESC is typed first, as a closed
// window does).
constexpr double STOP_GRACE_MS = 2000;
// The program runs this long at most before the page gets the thread back.
constexpr double SLICE_MS = 12;
// Polls after new input by which the program has drawn its answer (the desktop's loop polls the
// mouse and the keyboard two or three times an iteration).
constexpr int ANSWER_POLLS = 8;

} // namespace

// The page's side (web/page.js).
EM_JS(int, web_next_event, (int* event), {
    const e = Module.dosdeskTakeEvent();
    if (!e) return 0;
    for (let i = 0; i < 3; i++) HEAP32[(event >> 2) + i] = e[i] | 0;
    return 1;
});
EM_JS(int, web_stop_requested, (), { return Module.dosdeskStopRequested() ? 1 : 0; });
EM_JS(void, web_present, (const uint8_t* rgba, int width, int height, int graphics), {
    Module.dosdeskPresent(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height, !!graphics);
});
// download: 1 saves the picture as a PNG now, 0 keeps it for a later save (the screen at the end).
EM_JS(void, web_picture,
      (int download, int indexed, int width, int height, const uint8_t* pixels, const uint8_t* palette), {
          const bytes = width * height * (indexed ? 1 : 3);
          Module.dosdeskPicture(!!download, {
              width : width,
              height : height,
              indexed : !!indexed,
              pixels : HEAPU8.slice(pixels, pixels + bytes),
              palette : HEAPU8.slice(palette, palette + 768)
          });
      });
EM_JS(void, web_ended, (int status, const char* message),
      { Module.dosdeskEnded(status, UTF8ToString(message)); });
EM_JS(void, web_report, (const char* text), { Module.dosdeskReport(UTF8ToString(text)); });
EM_JS(void, web_describe, (const char* text), { Module.dosdeskDescribe(UTF8ToString(text)); });
EM_ASYNC_JS(void, web_wait_frame, (), { await Module.dosdeskNextFrame(); });

namespace host {

namespace {

constexpr KeyCode ESC_KEY{0x1B, 0x01};

std::vector<uint8_t> ToRgba(const Screenshot& shot) {
    const size_t count = size_t(shot.width) * size_t(shot.height);
    std::vector<uint8_t> rgba(count * 4);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* c = shot.indexed ? &shot.palette[size_t(shot.pixels[i]) * 3] : &shot.pixels[i * 3];
        rgba[i * 4] = c[0], rgba[i * 4 + 1] = c[1], rgba[i * 4 + 2] = c[2], rgba[i * 4 + 3] = 255;
    }
    return rgba;
}

void Show(const Screenshot& shot, bool graphics) {
    std::vector<uint8_t> rgba = ToRgba(shot);
    web_present(rgba.data(), shot.width, shot.height, graphics);
}

void Picture(const Screenshot& shot, bool download) {
    web_picture(download, shot.indexed, shot.width, shot.height, shot.pixels.data(), shot.palette.data());
}

class WebSession {
  public:
    explicit WebSession(machine::Machine& machine) : machine_(machine) {}

    void poll(machine::Poll poll) {
        bool input = pump();
        if (stopping()) {
            afterStop(poll);
            return;
        }
        if (poll == machine::Poll::WaitKey) {
            // Shown only when it has to wait, so that every present is followed by a frame.
            if (machine_.keyboard().empty()) present();
            while (machine_.keyboard().empty()) {
                web_wait_frame();
                pump();
                if (stopping()) {
                    afterStop(poll);
                    return;
                }
            }
            sliceStart_ = emscripten_get_now();
            return;
        }
        if (input) {
            quiet_ = false; // the program will answer it: let it run until the screen settles
            pollsSinceInput_ = 0;
        } else if (pollsSinceInput_ <= ANSWER_POLLS) {
            ++pollsSinceInput_;
        }
        double now = emscripten_get_now();
        // Shown once the program has had a few polls to answer new input, at the end of a slice,
        // or at once while nothing changes.
        if (quiet_ || pollsSinceInput_ == ANSWER_POLLS || now - sliceStart_ >= SLICE_MS) {
            bool changed = present();
            quiet_ = !changed && !input;
            web_wait_frame();
            sliceStart_ = emscripten_get_now();
        }
    }

  private:
    // Takes the page's waiting input; true when some of it was for the program.  Stops after a
    // button change, so that a quick click reaches the program as a press in one poll and a
    // release in a later one, as on the real machine.
    bool pump() {
        bool input = false;
        int e[3];
        while (web_next_event(e)) {
            switch (e[0]) {
            case EVENT_MOVE:
                if (lastMove_ != std::pair{e[1], e[2]}) {
                    lastMove_ = {e[1], e[2]};
                    DeliverPointer(machine_, e[1], e[2]);
                    input = true;
                }
                break;
            case EVENT_MICKEYS:
                DeliverMickeys(machine_, e[1], e[2]);
                input = true;
                break;
            case EVENT_BUTTONS:
                DeliverButtons(machine_, uint16_t(e[1] & (BUTTON_LEFT | BUTTON_RIGHT | BUTTON_MIDDLE)));
                return true;
            case EVENT_KEY:
                if (e[1] >= 0 && size_t(e[1]) < std::size(KEY_NAMES))
                    if (auto key = KeyByName(KEY_NAMES[e[1]])) {
                        DeliverKey(machine_, *key);
                        input = true;
                    }
                break;
            case EVENT_CHARACTER:
                if (auto key = KeyForCharacter(char(e[1]))) {
                    DeliverKey(machine_, *key);
                    input = true;
                }
                break;
            case EVENT_SCREENSHOT: Picture(CaptureScreen(machine_), true); break;
            default: break;
            }
        }
        return input;
    }

    // Shows the screen if it changed since the last present; true when it did.
    bool present() {
        Screenshot shot = CaptureScreen(machine_);
        if (shown_ && *shown_ == shot) return false;
        Show(shot, machine_.video().layout().kind != machine::ScreenKind::Text);
        shown_ = std::move(shot);
        return true;
    }

    bool stopping() {
        if (stopAt_ < 0 && web_stop_requested()) {
            stopAt_ = emscripten_get_now();
            machine_.keyboard().clear();
            DeliverKey(machine_, ESC_KEY);
        }
        return stopAt_ >= 0;
    }

    // Asked to stop: ESC whenever the program reads the keyboard with nothing waiting, and an end
    // by force when it has not ended in time.
    void afterStop(machine::Poll poll) {
        if (poll != machine::Poll::Mouse && machine_.keyboard().empty()) DeliverKey(machine_, ESC_KEY);
        if (emscripten_get_now() - stopAt_ > STOP_GRACE_MS) throw platform::ProgramEnded{0};
        if (emscripten_get_now() - sliceStart_ >= SLICE_MS) {
            web_wait_frame();
            sliceStart_ = emscripten_get_now();
        }
    }

    machine::Machine& machine_;
    std::optional<Screenshot> shown_;
    std::optional<std::pair<int, int>> lastMove_;
    double sliceStart_ = emscripten_get_now();
    double stopAt_ = -1;
    bool quiet_ = false;
    int pollsSinceInput_ = ANSWER_POLLS + 1;
};

// The figure of the benchmark page: the three-window redraw, the median of its batches (the page
// shares the processor with everything else).  bench_redraw gives the native figure.
void RunRedrawBenchmark() {
    constexpr int RUNS = 100, BATCHES = 15;
    StartedDesktop started;
    for (int i = 0; i < 20; ++i) desktop::RedrawDesktop();
    std::vector<double> batches;
    for (int b = 0; b < BATCHES; ++b) {
        double start = emscripten_get_now();
        for (int i = 0; i < RUNS; ++i) desktop::RedrawDesktop();
        batches.push_back((emscripten_get_now() - start) * 1000.0 / RUNS);
    }
    std::sort(batches.begin(), batches.end());
    char text[120];
    std::snprintf(text, sizeof text, "redraw %.1f us (median of %d x %d runs)", batches[BATCHES / 2], BATCHES,
                  RUNS);
    web_report(text);
}

} // namespace

// In the web build this is what every program's main calls.
int RunProgram(int argc, char** argv, std::string_view name, void (*program)(), void (*reset)(),
               std::string_view description) {
    web_describe(std::string(description).c_str());
    std::string profileName = "svga";
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--profile" && i + 1 < argc) profileName = argv[++i];
    }
    std::optional<machine::Profile> profile = machine::FindProfile(profileName);
    if (!profile) {
        std::string message = "no machine profile named \"" + profileName + "\"";
        web_ended(EXIT_USAGE, message.c_str());
        return EXIT_USAGE;
    }
    int status = 0;
    std::string message;
    try {
        std::filesystem::create_directories("/drive"); // the DOS drive, in the page's memory
        machine::Machine pc(*profile, "/drive");
        struct DetachAtEnd {
            ~DetachAtEnd() { platform::Detach(); }
        } detach;
        pc.timer().setVirtual(false);
        platform::Attach(pc);
        WebSession session(pc);
        {
            PollHandlerScope scope(pc, [&session](machine::Poll poll) { session.poll(poll); });
            if (reset) reset();
            try {
                program();
            } catch (const platform::ProgramEnded& ended) {
                status = ended.exitCode;
            }
        }
        // The text screen, with whatever the program printed, stays on the page.
        Screenshot end = CaptureTextScreen(pc);
        Show(end, false);
        Picture(end, false);
    } catch (const std::exception& e) {
        status = 1;
        message = std::string(name) + ": " + e.what();
    } catch (...) {
        status = 1;
        message = std::string(name) + ": stopped by an unknown error";
    }
    web_ended(status, message.c_str());
    return status;
}

// The same for programs that give no description.
int RunProgram(int argc, char** argv, std::string_view name, void (*program)(), void (*reset)()) {
    return RunProgram(argc, argv, name, program, reset, std::string_view{});
}

} // namespace host

extern "C" {

// The programs and the keys the page may pass, for its menu and its key map.
EMSCRIPTEN_KEEPALIVE const char* web_program_names() {
    static std::string names;
    if (names.empty())
        for (const ProgramEntry& p : PROGRAMS) names += (names.empty() ? "" : ",") + std::string(p.name);
    return names.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* web_key_names() {
    static std::string names;
    if (names.empty())
        for (const char* k : KEY_NAMES) names += (names.empty() ? "" : ",") + std::string(k);
    return names.c_str();
}

// Name TAB description lines of the machine profiles.
EMSCRIPTEN_KEEPALIVE const char* web_profiles() {
    static std::string list;
    if (list.empty())
        for (const machine::Profile& p : machine::AllProfiles()) list += p.name + "\t" + p.description + "\n";
    return list.c_str();
}

} // extern "C"

// argv: PROGRAM [--profile NAME], or "bench" for the redraw figures.
int main(int argc, char** argv) {
    std::string_view name = argc > 1 ? argv[1] : "desktop";
    if (name == "bench") {
        try {
            host::RunRedrawBenchmark();
        } catch (const std::exception& e) {
            web_ended(1, e.what());
            return 1;
        }
        web_ended(0, "");
        return 0;
    }
    for (const ProgramEntry& p : PROGRAMS)
        if (name == p.name) return p.main(argc - 1, argv + 1);
    std::string message = "no program named \"" + std::string(name) + "\"";
    web_ended(host::EXIT_USAGE, message.c_str());
    return host::EXIT_USAGE;
}
