// The browser host (web build only): the emulated machine shown on the page's canvas, fed by the
// page's mouse and keyboard.  Every program of apps/ and examples/ is linked in under its own
// name; the page says which one to run and on which machine profile.
//
// The program keeps the one thread of the page.  At its polls the host paces the page's input by
// what the program has taken in (host/settling.h), as the window host does, presents a settled
// screen, or a busy program's screen as it stands at a poll, and gives the thread back to the
// browser until the next animation frame (the call suspends, through Asyncify or the engine's
// stack switching, and resumes there).
// A settled program with nothing new to show yields once a round of its polling, so an idle
// desktop costs the page next to nothing.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/painting.h"
#include "host/delivery.h"
#include "host/host_keys.h"
#include "host/input_script.h"
#include "host/program.h"
#include "host/run_file.h"
#include "host/run_session.h"
#include "host/screenshot.h"
#include "host/settling.h"
#include "host/started_desktop.h"
#include "host/window_geometry.h"
#include "machine/dos.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/same_bytes.h"
#include "machine/timer.h"
#include "machine/video_adapter.h"
#include "platform/attach.h"
#include "platform/platform.h"

// Each program's main, renamed by the build (see web/CMakeLists.txt).
#define WEB_PROGRAM(name) int web_main_##name(int, char**);
#include "web_programs.inc"
#include "web_test_programs.inc"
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
// The browser test's own programs: run by name, in no menu.
constexpr ProgramEntry TEST_PROGRAMS[] = {
#define WEB_PROGRAM(name) {#name, web_main_##name},
#include "web_test_programs.inc"
#undef WEB_PROGRAM
};

// The keys and buttons the page keeps for itself (web/page.js acts on them), the browser's
// counterparts of the window's: full screen, release of the captured mouse, screenshot, quit.
constexpr host::HostKey PAGE_HOST_KEYS[] = {
    {"Alt+Enter", "full screen on and off (or the Full screen button): the screen alone, at the largest "
                  "whole scale that fits"},
    {"ESC", "while the mouse is captured: release it (the browser keeps this key); a click on the screen "
            "captures it again"},
    {"F12", "save a screenshot (or the Screenshot button): a PNG, byte for byte what the headless runner "
            "writes"},
    {"Stop", "(a button) end the program as closing the window does: it gets ESC (one that never polls ends "
             "at its next request); Restart runs it again"},
    {"Step back", "(a button, with Step forward and the timeline under the screen) the screen after the step "
                  "before; input given there drops the steps after it"},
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
// A program that does not settle runs this long at most before the page gets the thread back.
constexpr double SLICE_MS = 12;
// A program that has not polled for a slice gets the thread taken from it at a request, as a busy
// one at its polls (so the page stays alive and its Stop can end it); the clock is read every
// REQUEST_CHECK requests.
constexpr double NO_POLL_MS = SLICE_MS;
constexpr double NO_POLL_PRESENT_MS = 100;
constexpr int REQUEST_CHECK = 64;

// An input script handed over by the page (web_run_script), taken by the session at its next poll.
std::optional<std::vector<host::ScriptStep>> g_script;
// A script given before the program started: the run is paced by a virtual clock, as headless.
bool g_scriptAtStart = false;
bool g_started = false; // the program's main has been called
// A run handed over by the page before the program started (web_load_run): replayed first, each
// screen checked, then the program goes on live from where it ended.
std::optional<host::Run> g_resume;
// The run of the session (what web_run_text gives): live while the program runs, then the one it
// ended with.
host::LiveRun* g_live = nullptr;
uint64_t g_livePolls = 0;
std::string g_endedRun, g_runError;
// While a run is replayed the page gets the thread back this seldom (and sees the screen then).
constexpr double REPLAY_SLICE_MS = 100;
constexpr size_t CHECKPOINT_STEPS = 50;

} // namespace

// The page's side (web/page.js).
EM_JS(int, web_next_event, (int* event), {
    const e = Module.dosdeskTakeEvent();
    if (!e) return 0;
    for (let i = 0; i < 3; i++) HEAP32[(event >> 2) + i] = e[i] | 0;
    return 1;
});
EM_JS(int, web_stop_requested, (), { return Module.dosdeskStopRequested() ? 1 : 0; });
// Rows top to top + rows - 1 of a width x height screen, as RGBA.
EM_JS(void, web_present, (const uint8_t* rgba, int width, int height, int top, int rows, int graphics), {
    Module.dosdeskPresent(new Uint8ClampedArray(HEAPU8.buffer, rgba, width * rows * 4), width, height, top,
                          !!graphics);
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
// The program has taken in every input and its screen stands still (presented).
EM_JS(void, web_settled, (double polls), { Module.dosdeskSettled(polls); });
// A line the program printed on its text page (a failure's message among them).
EM_JS(void, web_printed, (const char* text), { Module.dosdeskPrinted(UTF8ToString(text)); });
// The program waits for a key and nothing else can change until one comes.
EM_JS(void, web_waiting_for_key, (), { Module.dosdeskWaitingForKey(); });
// A screenshot step of the input script (name: its path, or empty), and the script's end.
EM_JS(void, web_script_picture,
      (const char* name, int indexed, int width, int height, const uint8_t* pixels, const uint8_t* palette), {
          const bytes = width * height * (indexed ? 1 : 3);
          Module.dosdeskScriptPicture(UTF8ToString(name), {
              width : width,
              height : height,
              indexed : !!indexed,
              pixels : HEAPU8.slice(pixels, pixels + bytes),
              palette : HEAPU8.slice(palette, palette + 768)
          });
      });
EM_JS(void, web_script_ended, (), { Module.dosdeskScriptEnded(); });
// The calls that give the page the thread, each until the promise it returns settles.  Asyncify
// suspends the program there in dosdesk.js; in the stack-switching build (dosdesk-jspi.js) the
// page wraps them in WebAssembly.Suspending (web/embed.js), which suspends the WebAssembly stack.
// Module.dosdeskWait hands the page a failure of its side (the run ends with it) in both builds.
#ifdef DOSDESK_STACK_SWITCHING
#define WEB_WAIT_JS(ret, name, params, ...) EM_JS(ret, name, params, __VA_ARGS__)
#else
#define WEB_WAIT_JS(ret, name, params, ...) EM_ASYNC_JS(ret, name, params, __VA_ARGS__)
#endif
// polls: the program's polls so far, for the page's count of polls an animation frame.
WEB_WAIT_JS(void, web_wait_frame, (double polls),
            { return Module.dosdeskWait(Module.dosdeskNextFrame(polls)); });
// While a run is replayed: the thread for the page now and then (a task, not a frame, so that a
// replay runs at full speed), with how far it has come.
WEB_WAIT_JS(void, web_replay_progress, (double applied, double steps),
            { return Module.dosdeskWait(Module.dosdeskReplayProgress(applied, steps)); });
// Every CHECKPOINT_STEPS steps of the run (at the first poll after them): the page may keep the
// program's whole state here (web/checkpoints.js), to come back to it for a step of the timeline.
WEB_WAIT_JS(void, web_checkpoint, (double steps, double polls),
            { return Module.dosdeskWait(Module.dosdeskCheckpoint(steps, polls)); });
// The replay of the run reached its end with every screen as the run has it; the program is live.
EM_JS(void, web_replay_ended, (double steps, double polls), { Module.dosdeskReplayEnded(steps, polls); });

namespace host {

namespace {

constexpr KeyCode ESC_KEY{0x1B, 0x01};

// Rows first to last of the picture on the canvas.
void Show(const Screenshot& shot, bool graphics, int first, int last) {
    const size_t begin = size_t(first) * size_t(shot.width), end = size_t(last + 1) * size_t(shot.width);
    std::vector<uint8_t> rgba((end - begin) * 4);
    uint8_t* out = rgba.data();
    for (size_t i = begin; i < end; ++i, out += 4) {
        const uint8_t* c = shot.indexed ? &shot.palette[size_t(shot.pixels[i]) * 3] : &shot.pixels[i * 3];
        out[0] = c[0], out[1] = c[1], out[2] = c[2], out[3] = 255;
    }
    web_present(rgba.data(), shot.width, shot.height, first, last - first + 1, graphics);
}

void Show(const Screenshot& shot, bool graphics) {
    Show(shot, graphics, 0, shot.height - 1);
}

void Picture(const Screenshot& shot, bool download) {
    web_picture(download, shot.indexed, shot.width, shot.height, shot.pixels.data(), shot.palette.data());
}

class WebSession {
  public:
    WebSession(machine::Machine& machine, LiveRun& live, size_t replaySteps)
        : machine_(machine), live_(live), replaySteps_(replaySteps), settle_(machine),
          printedBefore_(machine.dos().printedLines().size()), printedShown_(printedBefore_) {}

    uint64_t polls() const { return settle_.polls(); }

    // The state is a checkpoint's, restored by the page: `run` (whose first steps are those this
    // state has had) is replayed from here, every screen checked, then the page's input goes on.
    void continueWith(Run run) {
        replaySteps_ = run.steps.size();
        live_.continueWith(std::move(run), buttons_);
        replaying_ = true;
        shown_.reset(); // the canvas shows another state's screen
        dirty_ = true;
        next_.reset();
        settledShown_ = false;
    }
    bool stopped() const { return stopAt_ >= 0; }

    // Paced as the window host is (host/settling.h): one piece of the page's input where a round of
    // the settled program's polling begins, or STEP_CAP_POLLS polls after the last when it does not
    // settle.  A settled screen is presented and the thread given back until the next animation
    // frame; a busy program gets its screen (as it stands at a poll) presented and the thread
    // taken from it once a slice.  Every present is followed by a frame, so there is at most one
    // present an animation frame.  An input script, while one runs, takes the page's place and is
    // paced as the headless runner paces it.
    void poll(machine::Poll poll) {
        settle_.poll(poll);
        dirty_ |= settle_.takeScreenChange();
        reportPrinted();
        if (stopping()) {
            afterStop(poll);
            return;
        }
        g_livePolls = settle_.polls();
        if (live_.steps() % CHECKPOINT_STEPS == 0 && live_.steps() != checkpointed_) {
            checkpointed_ = live_.steps();
            web_checkpoint(double(checkpointed_), double(settle_.polls()));
            sliceStart_ = emscripten_get_now();
        }
        if (replaying_ && replay(poll)) return;
        if (g_script) startScript();
        if (poll == machine::Poll::WaitKey) {
            waitForKey();
            return;
        }
        if (settle_.quiet() && !settle_.settled()) return; // the round start is a few polls away
        if (!settle_.settled()) {
            if (emscripten_get_now() - sliceStart_ >= SLICE_MS) {
                if (dirty_) present();
                yield();
            }
            if (!script_.empty()) {
                scriptStep();
            } else if (settle_.capPassed(appliedAt_)) {
                applyNext();
            }
            return;
        }
        if (dirty_) {
            present();
            yield();
        } else if (!pending()) {
            if (!settledShown_) {
                settledShown_ = true;
                web_settled(double(settle_.polls()));
            }
            yield(); // idle: one round of polls an animation frame
        }
        if (stopping()) return;
        if (!script_.empty())
            scriptStep();
        else
            applyNext();
    }

    // At every request of the program (platform::WatchRequests): one that has stopped polling
    // shows its screen and gives the page the thread now and then, and ends at its first
    // request after the page asked it to stop.
    void request() {
        if (--requestCountdown_ > 0) return;
        requestCountdown_ = REQUEST_CHECK;
        const double now = emscripten_get_now();
        if (settle_.polls() != pollsAtCheck_) {
            pollsAtCheck_ = settle_.polls();
            lastPollSeen_ = now;
            return;
        }
        if (now - sliceStart_ < NO_POLL_MS) return;
        if (now - lastPollSeen_ < NO_POLL_MS) return;
        if (stopping()) throw platform::ProgramEnded{0};
        // Half a picture of a program that polls again soon is never shown; one that does not
        // poll shows what it draws.
        if (now - lastPollSeen_ >= NO_POLL_PRESENT_MS) present();
        yield();
        if (stopping()) throw platform::ProgramEnded{0};
    }

    // The screen the program leaves, by the rule of both native hosts.
    Screenshot endScreen() {
        reportPrinted();
        const bool printed = machine_.dos().printedLines().size() > printedBefore_;
        return CaptureEndScreen(machine_, printed, lastGraphics_);
    }

  private:
    // A resumed run's steps at their polls (each screen checked; a difference throws
    // ReplayDiverged); true while the replay has the input.
    bool replay(machine::Poll poll) {
        std::optional<bool> input = live_.replay(settle_.polls(), poll);
        if (!live_.replaying()) {
            replaying_ = false;
            buttons_ = live_.buttons();
            appliedAt_ = settle_.polls();
            dirty_ = true;
            web_replay_ended(double(replaySteps_), double(settle_.polls()));
            return input.has_value() && poll != machine::Poll::WaitKey;
        }
        if (input && *input) settle_.delivered();
        appliedAt_ = settle_.polls();
        // Its own clock: the checkpoints' hand-overs come more often than this and restart the
        // slice's, which kept a long replay from ever showing the page how far it had come.
        if (emscripten_get_now() - progressStart_ >= REPLAY_SLICE_MS) {
            present();
            web_replay_progress(double(live_.steps()), double(replaySteps_));
            sliceStart_ = progressStart_ = emscripten_get_now();
        }
        return true;
    }

    // A step of the page's input (or its script) joins the run, just before it is delivered.
    void record(const ScriptStep& step) { live_.step(step, settle_.polls()); }
    void record(StepKind kind, int x = 0, int y = 0, uint16_t button = 0, KeyCode key = {}) {
        ScriptStep s;
        s.kind = kind;
        s.x = x, s.y = y;
        s.button = button;
        s.key = key;
        record(s);
    }

    // The buttons held now: a press or release step for each that changed, delivered one by one as
    // a replay delivers them.
    void setButtons(uint16_t mask) {
        for (uint16_t bit : {BUTTON_LEFT, BUTTON_RIGHT, BUTTON_MIDDLE}) {
            if ((mask & bit) == (buttons_ & bit)) continue;
            const bool press = (mask & bit) != 0;
            record(press ? StepKind::Press : StepKind::Release, 0, 0, bit);
            buttons_ = press ? uint16_t(buttons_ | bit) : uint16_t(buttons_ & ~bit);
            DeliverButtons(machine_, buttons_);
        }
    }

    // The program waits for a key: only the page (or the script) can change until one comes.
    void waitForKey() {
        if (dirty_) present();
        bool input = false;
        bool told = false;
        while (machine_.keyboard().empty()) {
            if (!script_.empty()) {
                // What the program could have seen in between is applied now, up to the next key.
                input |= scriptApplyNext();
                continue;
            }
            if (pending()) {
                input |= applyOne();
                continue;
            }
            if (!told) {
                told = true;
                web_waiting_for_key();
                if (!settledShown_) {
                    settledShown_ = true;
                    web_settled(double(settle_.polls()));
                }
            }
            yield();
            if (g_script) startScript();
            if (stopping()) {
                afterStop(machine::Poll::WaitKey);
                return;
            }
        }
        if (input) settle_.delivered();
        appliedAt_ = settle_.polls();
        waitPolls_ = 0;
        sliceStart_ = emscripten_get_now();
    }

    // New lines on the program's text page, to the page as they come.
    void reportPrinted() {
        const std::vector<std::string>& lines = machine_.dos().printedLines();
        for (; printedShown_ < lines.size(); ++printedShown_) web_printed(lines[printedShown_].c_str());
    }

    // The page's next event, taken into next_ (kept there until applied).
    bool pending() {
        if (!next_) {
            int e[3];
            if (web_next_event(e)) next_ = std::array<int, 3>{e[0], e[1], e[2]};
        }
        return next_.has_value();
    }

    void applyNext() {
        if (pending() && applyOne()) {
            settle_.delivered();
            settledShown_ = false;
        }
    }

    // Applies the page's next event; true when it was input for the program.
    bool applyOne() {
        std::array<int, 3> e = *next_;
        next_.reset();
        appliedAt_ = settle_.polls();
        switch (e[0]) {
        case EVENT_MOVE:
            if (lastMove_ == std::pair{e[1], e[2]}) return false;
            lastMove_ = {e[1], e[2]};
            record(StepKind::Move, e[1], e[2]);
            DeliverPointer(machine_, e[1], e[2]);
            return true;
        case EVENT_MICKEYS:
            record(StepKind::Mickeys, e[1], e[2]);
            DeliverMickeys(machine_, e[1], e[2]);
            return true;
        case EVENT_BUTTONS: {
            keepGraphics();
            setButtons(uint16_t(e[1] & (BUTTON_LEFT | BUTTON_RIGHT | BUTTON_MIDDLE)));
            return true;
        }
        case EVENT_KEY:
            if (e[1] >= 0 && size_t(e[1]) < std::size(KEY_NAMES))
                if (auto key = KeyByName(KEY_NAMES[e[1]])) {
                    keepGraphics();
                    record(StepKind::Key, 0, 0, 0, *key);
                    DeliverKey(machine_, *key);
                    return true;
                }
            return false;
        case EVENT_CHARACTER:
            if (auto key = KeyForCharacter(char(e[1]))) {
                keepGraphics();
                record(StepKind::Key, 0, 0, 0, *key);
                DeliverKey(machine_, *key);
                return true;
            }
            return false;
        case EVENT_SCREENSHOT: Picture(CaptureScreen(machine_), true); return false;
        default: return false;
        }
    }

    // ---- an input script ----
    void startScript() {
        script_ = std::move(*g_script);
        g_script.reset();
        nextStep_ = 0;
        waitPolls_ = 0;
        appliedAt_ = settle_.polls();
        settledShown_ = false;
        if (script_.empty()) web_script_ended();
    }

    // As the headless runner: the next steps once their waits have passed and the program has
    // settled at a round start (or the cap has passed), up to the next piece of input.
    void scriptStep() {
        while (!script_.empty() && scriptDue()) {
            const bool input = scriptApplyNext();
            appliedAt_ = settle_.polls();
            if (input) {
                settle_.delivered();
                settledShown_ = false;
                break;
            }
        }
    }

    bool scriptDue() {
        while (nextStep_ < script_.size() && script_[nextStep_].kind == StepKind::Wait)
            waitPolls_ += uint64_t(std::max(0, script_[nextStep_++].polls));
        const uint64_t since = settle_.polls() - appliedAt_;
        if (since < waitPolls_) return false;
        return settle_.settled() || (!settle_.quiet() && settle_.capPassed(appliedAt_, waitPolls_));
    }

    // The next step; true when it was input for the program.  Past the last step (or at an end
    // step) the page's input takes over again.
    bool scriptApplyNext() {
        waitPolls_ = 0;
        if (nextStep_ >= script_.size()) {
            endScript();
            return false;
        }
        const ScriptStep& step = script_[nextStep_++];
        switch (step.kind) {
        case StepKind::Move:
            record(step);
            DeliverPointer(machine_, step.x, step.y);
            return true;
        case StepKind::Mickeys:
            record(step);
            DeliverMickeys(machine_, step.x, step.y);
            return true;
        case StepKind::Press:
            keepGraphics();
            record(step);
            buttons_ |= step.button;
            DeliverButtons(machine_, buttons_);
            return true;
        case StepKind::Release:
            keepGraphics();
            record(step);
            buttons_ &= uint16_t(~step.button);
            DeliverButtons(machine_, buttons_);
            return true;
        case StepKind::Key:
            keepGraphics();
            record(step);
            DeliverKey(machine_, step.key);
            return true;
        case StepKind::Wait: return false;
        case StepKind::Screenshot: {
            Screenshot shot = CaptureScreen(machine_);
            web_script_picture(step.path.c_str(), shot.indexed, shot.width, shot.height, shot.pixels.data(),
                               shot.palette.data());
            return false;
        }
        case StepKind::End: endScript(); return false;
        }
        return false;
    }

    void endScript() {
        script_.clear();
        nextStep_ = 0;
        web_script_ended();
    }

    // Before input that may end the program: its graphics screen as it is, for a program that
    // then goes back to text mode (the native hosts picture such an end by it).
    void keepGraphics() {
        if (machine_.video().layout().kind != machine::ScreenKind::Text)
            lastGraphics_ = CaptureScreen(machine_);
    }

    // Gives the thread to the browser until the next animation frame.
    void yield() {
        web_wait_frame(double(settle_.polls()));
        sliceStart_ = emscripten_get_now();
    }

    // Shows the screen if it changed since the last present: only the band of rows that changed
    // when the picture keeps its size and colours (a drag changes a band of the screen).
    void present() {
        dirty_ = false;
        settledShown_ = false;
        Screenshot shot = CaptureScreen(machine_);
        if (shot.width <= 0 || shot.height <= 0) return;
        int first = 0, last = shot.height - 1;
        if (shown_ && shown_->width == shot.width && shown_->height == shot.height &&
            shown_->indexed == shot.indexed && shown_->palette == shot.palette) {
            const size_t row = size_t(shot.width) * (shot.indexed ? 1 : 3);
            first = shot.height, last = -1;
            for (int y = 0; y < shot.height; ++y)
                if (!machine::SameBytes(&shot.pixels[size_t(y) * row], &shown_->pixels[size_t(y) * row],
                                        row)) {
                    first = std::min(first, y);
                    last = y;
                }
            if (last < 0) return;
        }
        Show(shot, machine_.video().layout().kind != machine::ScreenKind::Text, first, last);
        shown_ = std::move(shot);
    }

    bool stopping() {
        if (stopAt_ < 0 && web_stop_requested()) {
            stopAt_ = emscripten_get_now();
            keepGraphics();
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
        if (emscripten_get_now() - sliceStart_ >= SLICE_MS) yield();
    }

    machine::Machine& machine_;
    LiveRun& live_;
    size_t replaySteps_;
    bool replaying_ = replaySteps_ > 0 || live_.replaying();
    size_t checkpointed_ = size_t(-1); // the steps of the last checkpoint offered
    SettleWatch settle_;
    std::optional<Screenshot> shown_;
    std::optional<Screenshot> lastGraphics_;
    std::optional<std::array<int, 3>> next_;
    std::optional<std::pair<int, int>> lastMove_;
    std::vector<ScriptStep> script_;
    size_t nextStep_ = 0;
    uint64_t waitPolls_ = 0; // the script's waits before its next step
    uint64_t appliedAt_ = 0; // poll of the last event applied
    size_t printedBefore_;   // lines on the text page before the program started
    size_t printedShown_;    // of them, those the page has been given
    uint16_t buttons_ = 0;
    int requestCountdown_ = REQUEST_CHECK;
    uint64_t pollsAtCheck_ = 0;
    double lastPollSeen_ = emscripten_get_now();
    double sliceStart_ = emscripten_get_now();
    double progressStart_ = sliceStart_; // the last replay progress told to the page
    double stopAt_ = -1;
    bool dirty_ = true;         // the screen may have changed since the last present
    bool settledShown_ = false; // the page has been told the program settled, and nothing came since
};

WebSession* g_session = nullptr;

void WatchRequest(uint8_t, const platform::RegisterRecord&) {
    if (g_session) g_session->request();
}

// The session sees the program's requests while it lives.
struct RequestWatch {
    explicit RequestWatch(WebSession& session) {
        g_session = &session;
        platform::WatchRequests(&WatchRequest);
    }
    ~RequestWatch() {
        platform::WatchRequests(nullptr);
        g_session = nullptr;
    }
    RequestWatch(const RequestWatch&) = delete;
    RequestWatch& operator=(const RequestWatch&) = delete;
};

// The figure of the benchmark page: the three-window redraw, the median of its batches (the page
// shares the processor with everything else).  bench_redraw gives the native figure.  The engine
// first runs a module's code as its baseline compiler makes it, about half as fast, and swaps in
// its optimising compiler's code function by function as they turn hot (compiled on other
// threads, usually within a few hundred milliseconds); the warm-up lasts until then, so that the
// figure is of the code a desktop runs on after its first moments, as the native one is.
void RunRedrawBenchmark() {
    constexpr int RUNS = 100, BATCHES = 15;
    constexpr double WARM_UP_MS = 1500;
    StartedDesktop started;
    const double warmUp = emscripten_get_now();
    for (int i = 0; i < RUNS; ++i) desktop::RedrawDesktop();
    const double first = (emscripten_get_now() - warmUp) * 1000.0 / RUNS; // mostly the baseline's code
    while (emscripten_get_now() - warmUp < WARM_UP_MS) desktop::RedrawDesktop();
    std::vector<double> batches;
    for (int b = 0; b < BATCHES; ++b) {
        double start = emscripten_get_now();
        for (int i = 0; i < RUNS; ++i) desktop::RedrawDesktop();
        batches.push_back((emscripten_get_now() - start) * 1000.0 / RUNS);
    }
    std::sort(batches.begin(), batches.end());
    char text[160];
    std::snprintf(text, sizeof text,
                  "redraw %.1f us (median of %d x %d runs after %.1f s of warm-up; the first %d: %.1f us)",
                  batches[BATCHES / 2], BATCHES, RUNS, WARM_UP_MS / 1000, RUNS, first);
    web_report(text);
}

} // namespace

// In the web build this is what every program's main calls.
int RunProgram(int argc, char** argv, std::string_view name, void (*program)(), void (*reset)(),
               std::string_view description) {
    g_started = true;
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
    g_endedRun.clear();
    g_runError.clear();
    try {
        std::filesystem::create_directories("/drive"); // the DOS drive, in the page's memory
        std::optional<Run> resume = std::move(g_resume);
        g_resume.reset();
        if (resume && (resume->program != name || resume->profile != profileName))
            throw std::invalid_argument("the run is one of " + resume->program + " on " + resume->profile +
                                        ", not of " + std::string(name) + " on " + profileName);
        // A replayed run works on a copy of its files as they were at its start.
        std::unique_ptr<ScratchDrive> scratch;
        if (resume) scratch = std::make_unique<ScratchDrive>(*resume, "/drive");
        machine::Machine pc(*profile, scratch ? scratch->path() : std::filesystem::path("/drive"));
        struct DetachAtEnd {
            ~DetachAtEnd() { platform::Detach(); }
        } detach;
        pc.timer().setVirtual(g_scriptAtStart);
        platform::Attach(pc);
        LiveRun live(pc, std::string(name), resume ? &*resume : nullptr, scratch.get());
        struct LiveAtEnd {
            explicit LiveAtEnd(LiveRun& live) { g_live = &live; }
            ~LiveAtEnd() { g_live = nullptr; }
        } liveAtEnd(live);
        WebSession session(pc, live, resume ? resume->steps.size() : 0);
        {
            PollHandlerScope scope(pc, [&session](machine::Poll poll) { session.poll(poll); });
            RequestWatch watch(session);
            if (reset) reset();
            try {
                program();
            } catch (const platform::ProgramEnded& ended) {
                status = ended.exitCode;
            }
        }
        if (!session.stopped()) live.programEnded(session.polls());
        try {
            g_endedRun = FormatRun(live.finalRun(session.polls()));
        } catch (const std::exception& e) {
            g_runError = e.what();
        }
        for (const std::string& line : live.finish()) web_printed(line.c_str());
        // What it leaves stays on the page (and is what a screenshot saves), as natively.
        Screenshot end = session.endScreen();
        Show(end, false);
        Picture(end, false);
    } catch (const ReplayDiverged& e) {
        status = EXIT_USAGE;
        message = e.what();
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

// Keys TAB action lines of the page's host keys.
EMSCRIPTEN_KEEPALIVE const char* web_host_keys() {
    static std::string list;
    if (list.empty())
        for (const host::HostKey& k : PAGE_HOST_KEYS) list += std::string(k.keys) + "\t" + k.action + "\n";
    return list.c_str();
}

// The size of the canvas on the page for a screen of width x height, as width << 16 | height: the
// picture (4:3 for 200- and 400-line screens) at the window's opening scale reduced to what fits
// the area, or with `full`, as large as fits the area (the full screen).
EMSCRIPTEN_KEEPALIVE int web_canvas_size(int width, int height, int areaWidth, int areaHeight, int full) {
    host::Extent picture = host::PictureExtent({width, height}, host::PixelAspect::Monitor);
    host::Extent area{std::max(1, areaWidth), std::max(1, areaHeight)};
    host::Extent size;
    if (full) {
        host::Placement p = host::PlacePicture(picture, area);
        size = {p.width, p.height};
    } else {
        std::string note;
        size = host::OpeningSize(picture, 0, area, note);
    }
    return std::clamp(size.width, 1, 32767) << 16 | std::clamp(size.height, 1, 32767);
}

// The screen pixel under canvas pixel (x, y) of a canvas shown at shownWidth x shownHeight, as
// x << 16 | y: the window's mapping.
EMSCRIPTEN_KEEPALIVE int web_pixel_under(int shownWidth, int shownHeight, int width, int height, int x,
                                         int y) {
    host::ScreenPoint p = host::ScreenPixelUnder({0, 0, shownWidth, shownHeight}, {width, height}, x, y);
    return p.x << 16 | p.y;
}

// Whether a program of that name can be run (the menu's, or one of the browser test's).
EMSCRIPTEN_KEEPALIVE int web_has_program(const char* name) {
    for (const ProgramEntry& p : PROGRAMS)
        if (std::string_view(name) == p.name) return 1;
    for (const ProgramEntry& p : TEST_PROGRAMS)
        if (std::string_view(name) == p.name) return 1;
    return 0;
}

// Hands an input script to the running program (or to the one about to start, whose run is then
// paced by a virtual clock as a headless run is).  "" when taken, else "line N: REASON".
EMSCRIPTEN_KEEPALIVE const char* web_run_script(const char* text) {
    static std::string error;
    error.clear();
    try {
        g_script = host::ParseScript(text);
        if (!g_started) g_scriptAtStart = true;
    } catch (const host::ScriptError& e) {
        error = e.what();
    }
    return error.c_str();
}

// Takes a run file for the program about to start: it is replayed first, each screen checked.  ""
// when taken, else "line N: REASON".
EMSCRIPTEN_KEEPALIVE const char* web_load_run(const char* text) {
    static std::string error;
    error.clear();
    try {
        g_resume = host::ParseRun(text);
    } catch (const host::RunFileError& e) {
        error = e.what();
    }
    return error.c_str();
}

// The run of the session so far (after the end: the run it ended with) as a run file, or "" when
// there is none (web_run_error says why).
EMSCRIPTEN_KEEPALIVE const char* web_run_text() {
    static std::string text;
    text.clear();
    g_runError.clear();
    if (!g_live) return g_endedRun.c_str();
    try {
        text = host::FormatRun(g_live->run(g_livePolls));
    } catch (const std::exception& e) {
        g_runError = e.what();
    }
    return text.c_str();
}

// The steps of the session's run so far.
EMSCRIPTEN_KEEPALIVE int web_run_steps() {
    return g_live ? int(g_live->steps()) : -1;
}

EMSCRIPTEN_KEEPALIVE const char* web_run_error() {
    return g_runError.c_str();
}

// The page restored a checkpoint's state: `text`, a run whose first steps are the checkpoint's, is
// replayed from there.  "" when taken, else why not.
EMSCRIPTEN_KEEPALIVE const char* web_continue(const char* text) {
    static std::string error;
    error.clear();
    try {
        if (!host::g_session) throw std::runtime_error("no program runs");
        host::g_session->continueWith(host::ParseRun(text));
    } catch (const std::exception& e) {
        error = e.what();
    }
    return error.c_str();
}

// A run file cut after its first `count` steps (for a step of the timeline), or "line N: REASON"
// after a '!' when it is not one.
EMSCRIPTEN_KEEPALIVE const char* web_cut_run(const char* text, int count) {
    static std::string out;
    try {
        out = host::FormatRun(host::ParseRun(text).firstSteps(size_t(std::max(0, count))));
    } catch (const host::RunFileError& e) {
        out = std::string("!") + e.what();
    }
    return out.c_str();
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
    for (const ProgramEntry& p : TEST_PROGRAMS)
        if (name == p.name) return p.main(argc - 1, argv + 1);
    std::string message = "no program named \"" + std::string(name) + "\"";
    web_ended(host::EXIT_USAGE, message.c_str());
    return host::EXIT_USAGE;
}
