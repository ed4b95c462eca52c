#include "host/window.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "host/delivery.h"
#include "host/headless.h"
#include "host/host_keys.h"
#include "host/input_script.h"
#include "host/recording.h"
#include "host/run_session.h"
#include "host/run_timeline.h"
#include "host/screenshot.h"
#include "host/settling.h"
#include "host/stopping.h"
#include "machine/dos.h"
#include "machine/keyboard.h"
#include "machine/mouse_driver.h"
#include "machine/timer.h"
#include "machine/video_adapter.h"
#include "platform/attach.h"
#include "platform/platform.h"

namespace host {

namespace {

constexpr KeyCode ESC_KEY{0x1B, 0x01};
constexpr size_t MAX_QUEUED_STEPS = 4096;

struct SdlWindowDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct SdlRendererDeleter {
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};
struct SdlTextureDeleter {
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};

// SDL's video subsystem for the length of one session.
class SdlVideo {
  public:
    SdlVideo() { ok_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0; }
    ~SdlVideo() {
        if (ok_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    SdlVideo(const SdlVideo&) = delete;
    SdlVideo& operator=(const SdlVideo&) = delete;
    bool ok() const { return ok_; }

  private:
    bool ok_ = false;
};

std::optional<KeyCode> NamedKeyFor(SDL_Keycode key) {
    const char* name = nullptr;
    switch (key) {
    case SDLK_ESCAPE: name = "ESC"; break;
    case SDLK_TAB: name = "TAB"; break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: name = "ENTER"; break;
    case SDLK_BACKSPACE: name = "BACKSPACE"; break;
    case SDLK_UP: name = "UP"; break;
    case SDLK_DOWN: name = "DOWN"; break;
    case SDLK_LEFT: name = "LEFT"; break;
    case SDLK_RIGHT: name = "RIGHT"; break;
    case SDLK_HOME: name = "HOME"; break;
    case SDLK_END: name = "END"; break;
    case SDLK_PAGEUP: name = "PGUP"; break;
    case SDLK_PAGEDOWN: name = "PGDN"; break;
    case SDLK_INSERT: name = "INS"; break;
    case SDLK_DELETE: name = "DEL"; break;
    case SDLK_F1: name = "F1"; break;
    case SDLK_F2: name = "F2"; break;
    case SDLK_F3: name = "F3"; break;
    case SDLK_F4: name = "F4"; break;
    case SDLK_F5: name = "F5"; break;
    case SDLK_F6: name = "F6"; break;
    case SDLK_F7: name = "F7"; break;
    case SDLK_F8: name = "F8"; break;
    case SDLK_F9: name = "F9"; break;
    case SDLK_F10: name = "F10"; break;
    case SDLK_F11: name = "F11"; break;
    default: return std::nullopt;
    }
    return KeyByName(name);
}

bool SameLayout(const machine::ScreenLayout& a, const machine::ScreenLayout& b) {
    return a.kind == b.kind && a.mode == b.mode && a.width == b.width && a.height == b.height &&
           a.bytesPerLine == b.bytesPerLine && a.displayStart == b.displayStart;
}

// Pixels of 8 bits through a palette into 32-bit pixels.
void LookUpRow(const uint8_t* __restrict from, int count, const uint32_t* __restrict lut,
               uint32_t* __restrict to) {
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        uint32_t a = lut[from[x]], b = lut[from[x + 1]], c = lut[from[x + 2]], d = lut[from[x + 3]];
        to[x] = a, to[x + 1] = b, to[x + 2] = c, to[x + 3] = d;
    }
    for (; x < count; ++x) to[x] = lut[from[x]];
}

// "screenshot saved as PATH": on standard output for a script's numbered one, as headless
// says it; else on standard error.  F12's name is given in full, so it can be found.
void SayScreenshotSaved(const std::filesystem::path& path, bool numbered) {
    std::error_code ignored;
    std::filesystem::path shown = numbered ? path : std::filesystem::absolute(path, ignored);
    std::fprintf(numbered ? stdout : stderr, "screenshot saved as %s\n", shown.c_str());
    if (numbered) std::fflush(stdout);
}

ScriptStep Step(StepKind kind) {
    ScriptStep s;
    s.kind = kind;
    return s;
}

ScriptStep KeyStep(KeyCode key) {
    ScriptStep s = Step(StepKind::Key);
    s.key = key;
    return s;
}

std::string ScriptLine(const ScriptStep& step) {
    return FormatStep(step) + "\n";
}

uint16_t ButtonBit(uint8_t sdlButton) {
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return BUTTON_LEFT;
    case SDL_BUTTON_RIGHT: return BUTTON_RIGHT;
    case SDL_BUTTON_MIDDLE: return BUTTON_MIDDLE;
    default: return 0;
    }
}

class WindowSession {
  public:
    WindowSession(machine::Machine& machine, const WindowOptions& options)
        : machine_(machine), options_(options),
          run_(machine, options.screenshotPrefix, options.resume, options.scratch),
          recording_(options.recordPath, run_), settle_(machine) {
        if (options.inspector) useInspector(*options.inspector);
    }

    std::string open() {
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
        // A software renderer on the plain window framebuffer: scaling one small frame costs
        // nothing, and it keeps the GL stack (tens of MiB of driver code) out of the process.
        // The environment variables of the same names still override these.
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        layout_ = machine_.video().layout();
        ScreenSize size = ShownScreenSize(layout_);
        // Hidden until it has its size: the frame's borders are known only once it exists.
        window_.reset(SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       size.width, size.height, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE));
        if (!window_) return SDL_GetError();
        SDL_SetWindowMinimumSize(window_.get(), 160, 120);
        fitWindowTo(size);
        SDL_SetWindowPosition(window_.get(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        SDL_ShowWindow(window_.get());
        if (options_.fullscreen) {
            // Once the server has shown it at its windowed size, which it would otherwise apply
            // late, over the fullscreen one (X without a window manager).
            SDL_Event event;
            for (uint32_t start = SDL_GetTicks(); SDL_GetTicks() - start < 500;) {
                SDL_PumpEvents();
                if (SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT) > 0 &&
                    event.window.event == SDL_WINDOWEVENT_SHOWN)
                    break;
                SDL_Delay(5);
            }
            toggleFullscreen();
        }
        renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
        if (!renderer_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
        if (!renderer_) return SDL_GetError();
        SDL_RendererInfo info;
        keepsPicture_ =
            SDL_GetRendererInfo(renderer_.get(), &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
        SDL_DisplayMode mode;
        int display = SDL_GetWindowDisplayIndex(window_.get());
        if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
            refreshMs_ = std::max<uint32_t>(1, uint32_t(1000 / mode.refresh_rate));
        script_.assign(options_.script.begin(), options_.script.end());
        if (options_.relativeMouse) capture(true);
        updateTitle();
        SDL_StartTextInput();
        present(true);
        nextPresent_ = SDL_GetTicks() + refreshMs_;
        return {};
    }

    // Input is queued as script steps and applied as a script's are (host/settling.h): one step
    // where a round of the settled program's polling begins, or after STEP_CAP_POLLS polls when it
    // does not settle.  The host sleeps on a settled poll until the next event or refresh, and
    // reads the display server's events only there, or once a refresh while the program is busy.
    void poll(machine::Poll poll) {
        settle_.poll(poll);
        if (replayRun(poll)) return;
        dirty_ |= settle_.takeScreenChange();
        sayNote();
        if (closed_) {
            afterClose(poll);
            return;
        }
        if (poll == machine::Poll::WaitKey) {
            waitForKey();
            return;
        }
        if (settle_.quiet() && !settle_.settled()) return; // the round start is a few polls away
        uint32_t now = SDL_GetTicks();
        if (!settle_.settled()) {
            feedScript(now, false);
            if (int32_t(now - nextPresent_) >= 0) {
                if (dirty_ || exposed_) present(); // a poll's screen is whole
                nextPresent_ = now + refreshMs_;
                pump();
            }
            if (settle_.capPassed(appliedAt_)) applyQueued(false);
            return;
        }
        // Settled, where a round starts: show what is to be shown once its refresh has come, and
        // sleep until there is input for the program.  Moves go to it at most once a refresh
        // (the latest position), since a frame between two refreshes is never seen.
        for (;;) {
            now = SDL_GetTicks();
            if ((dirty_ || exposed_) && int32_t(now - nextPresent_) >= 0) {
                present();
                nextPresent_ = now + refreshMs_;
            }
            feedScript(now, false);
            bool onlyAMove = queue_.size() == 1 && (queue_.front().kind == StepKind::Move ||
                                                    queue_.front().kind == StepKind::Mickeys);
            if (!queue_.empty() && !(onlyAMove && int32_t(now - nextMoveAt_) < 0)) break;
            int32_t wait = int32_t(refreshMs_);
            if (dirty_ || exposed_) wait = std::min(wait, int32_t(nextPresent_ - now));
            if (onlyAMove) wait = std::min(wait, int32_t(nextMoveAt_ - now));
            if (scriptDue()) wait = std::min(wait, int32_t(nextScriptAt_ - now));
            SDL_Event event;
            if (SDL_WaitEventTimeout(&event, std::max(0, wait)) != 0) {
                handle(event);
                pump();
            } else if (queue_.empty() && !dirty_ && !exposed_ && !scriptDue()) {
                prepareRewind();
                return; // a refresh with nothing to do: the program runs a round (its clock moves on)
            }
            if (closed_) return;
        }
        if (queue_.front().kind == StepKind::Move || queue_.front().kind == StepKind::Mickeys)
            nextMoveAt_ = now + refreshMs_;
        applyQueued(true);
    }

    // After the program ended by itself.
    std::string recordError() { return recording_.finish(settle_.polls()); }
    std::vector<std::string> finishRun() { return run_.finish(); }
    // What the rewind's checkpoints replay.
    void setProgram(std::function<void()> program, std::function<void()> reset) {
        if (program)
            rewind_ =
                std::make_unique<RunRewind>(std::move(program), std::move(reset), options_.rewindInterval);
    }

    // `printed`: the program printed a message, so its text screen is the one to keep.
    void finish(bool printed) {
        if (closed_ || finalSaved_ || options_.screenshotPath.empty()) return;
        finalSaved_ = true;
        WritePng(CaptureEndScreen(machine_, printed, lastGraphics_), options_.screenshotPath);
    }

    // The text page with the program's last lines, shown even if the program left a graphics mode.
    void showMessageUntilKey() {
        if (closed_) return;
        ended_ = true;
        updateTitle();
        show(CaptureTextScreen(machine_));
        sayNote();
        SDL_Event event;
        while (SDL_WaitEvent(&event)) {
            if (event.type == SDL_QUIT || event.type == SDL_KEYDOWN) return;
            if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) return;
            if (event.type == SDL_WINDOWEVENT) show(CaptureTextScreen(machine_));
        }
    }

    bool closed() const { return closed_; }
    uint64_t presents() const { return presents_; }
    uint64_t motionEvents() const { return motionEvents_; }

  private:
    Extent pictureOf(ScreenSize size) const {
        return PictureExtent({size.width, size.height}, options_.aspect);
    }

    // Sizes the window for a screen of `size`: the asked or default scale, within the usable area
    // of its display less the window's frame.  When an asked scale had to shrink, a note says so
    // at a poll where that screen is still the one shown (sayNote): the window opens for the text
    // page, which most programs leave before their first poll.
    void fitWindowTo(ScreenSize size) {
        Extent picture = pictureOf(size);
        SDL_Rect usable{0, 0, 1 << 15, 1 << 15};
        int display = std::max(0, SDL_GetWindowDisplayIndex(window_.get()));
        SDL_GetDisplayUsableBounds(display, &usable);
        int top = 0, left = 0, bottom = 0, right = 0;
        SDL_GetWindowBordersSize(window_.get(), &top, &left, &bottom, &right);
        std::string note;
        Extent opened =
            OpeningSize(picture, options_.scale,
                        {std::max(1, usable.w - left - right), std::max(1, usable.h - top - bottom)}, note);
        noteSize_ = size;
        note_ = note.empty() ? note
                             : "the " + std::to_string(size.width) + " x " + std::to_string(size.height) +
                                   " screen: " + note;
        SDL_SetWindowSize(window_.get(), opened.width, opened.height);
        sizeSet_ = opened;
    }

    // The note of the last fitWindowTo, once its screen is the one shown and if it is not the one
    // said last.
    void sayNote() {
        if (note_.empty()) return;
        ScreenSize shown = ShownScreenSize(machine_.video().layout());
        if (shown.width != noteSize_.width || shown.height != noteSize_.height) return;
        if (note_ != said_) std::fprintf(stderr, "%s: %s\n", options_.title.c_str(), note_.c_str());
        said_ = std::move(note_);
        note_.clear();
    }

    // Where the picture of the current screen goes in the drawable area.
    Placement placement() const {
        int w = 1, h = 1;
        SDL_GetRendererOutputSize(renderer_.get(), &w, &h);
        return PlacePicture(pictureOf(ShownScreenSize(machine_.video().layout())), {w, h});
    }

    void toggleFullscreen() {
        fullscreen_ = !fullscreen_;
        if (fullscreen_) {
            SDL_GetWindowSize(window_.get(), &windowed_.width, &windowed_.height);
            wasMaximised_ = SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_MAXIMIZED;
        }
        SDL_SetWindowFullscreen(window_.get(), fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        // A window the window manager had maximised is maximised again, not given a size.
        if (!fullscreen_ && wasMaximised_) {
            SDL_MaximizeWindow(window_.get());
            exposed_ = true;
            return;
        }
        // Back at the size the user gave it, or the one for the screen shown now (it may have
        // changed mode meanwhile); not every display server restores it (X without a window manager).
        if (!fullscreen_ && userSized_ && windowed_.width > 0) {
            sizeSet_ = windowed_;
            SDL_SetWindowSize(window_.get(), windowed_.width, windowed_.height);
        } else if (!fullscreen_) {
            fitWindowTo(ShownScreenSize(machine_.video().layout()));
        }
        exposed_ = true;
    }

    // Relative mode: the host pointer is held by the window while captured.
    void capture(bool on) {
        captured_ = on;
        SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
        mickeyRest_ = {0, 0};
        updateTitle();
    }

    // The title: the program, what the session is doing (a replay, its end, the program's end)
    // and, in relative mode, the state of the mouse.
    void updateTitle() {
        std::string title = options_.title;
        if (ended_)
            title += " - the program ended: a key or the close button closes the window";
        else if (scripting())
            title += " - replaying " + options_.scriptPath.filename().string();
        else if (!options_.script.empty())
            title += " - replay finished";
        if (options_.relativeMouse && !ended_) {
            if (captured_)
                title += " - mouse captured: " + HostKeySummary();
            else
                title += " - mouse released: click into the window or press Ctrl+F10 to capture it";
        }
        if (title == title_) return;
        title_ = std::move(title);
        SDL_SetWindowTitle(window_.get(), title_.c_str());
    }

    // The host keys; true when `event` was one (it then never reaches the program).
    bool hostKey(const SDL_KeyboardEvent& key) {
        SDL_Keycode sym = key.keysym.sym;
        uint16_t mod = key.keysym.mod;
        bool ctrl = mod & KMOD_CTRL, alt = mod & KMOD_ALT;
        if (alt && (sym == SDLK_RETURN || sym == SDLK_KP_ENTER)) {
            if (!key.repeat) toggleFullscreen();
            return true;
        }
        if (ctrl && sym == SDLK_F10) {
            if (!key.repeat && options_.relativeMouse) capture(!captured_);
            return true;
        }
        if (ctrl && sym == SDLK_F11) {
            rewind();
            return true;
        }
        if (ctrl && sym == SDLK_F12) return true; // forward: only while rewound
        if (sym == SDLK_F12 && (mod & KMOD_SHIFT)) {
            if (!key.repeat) saveRun();
            return true;
        }
        if (sym == SDLK_F12) {
            if (!key.repeat) queue(Step(StepKind::Screenshot));
            if (!key.repeat) saveViewPicture();
            return true;
        }
        if (ctrl && sym == SDLK_q) {
            close("Ctrl+Q");
            return true;
        }
        if (ctrl && !key.repeat && (sym == SDLK_p || sym == SDLK_i)) {
            inspectorKey(sym);
            return true;
        }
        return false;
    }

    // --- the inspector's host keys (docs/inspector.md) ---------------------------------------

    void useInspector(Inspector& inspector) {
        inspector_ = &inspector;
        inspector.onPause = [this](Inspector& i) { return paused(i); };
    }

    // Ctrl+P pauses at the next request, Ctrl+I opens or closes the live view's window.  Without
    // an inspector from the command line, the first of them starts one.
    void inspectorKey(SDL_Keycode sym) {
        if (!inspector_) useInspector(ownInspector_.emplace(machine_, InspectorOptions{}));
        if (sym == SDLK_p) inspector_->requestPause();
        if (sym == SDLK_i) view_ ? closeView() : openView();
    }

    // A frame: the inspector counts it, and the live view follows it.
    void inspectorFrame() {
        if (!inspector_) return;
        inspector_->noteFrame();
        if (view_) showView(false);
    }

    void openView() {
        const Screenshot picture = DrawInspectorView(machine_, inspector_);
        const std::string title = options_.title + " - inspector";
        view_.reset(SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                     picture.width, picture.height, 0));
        if (view_) viewRenderer_.reset(SDL_CreateRenderer(view_.get(), -1, SDL_RENDERER_SOFTWARE));
        if (!view_ || !viewRenderer_) {
            std::fprintf(stderr, "%s: cannot open the inspector's window: %s\n", options_.title.c_str(),
                         SDL_GetError());
            closeView();
            return;
        }
        SDL_RaiseWindow(window_.get()); // the keys stay with the program's window
        showView(true);
    }

    void closeView() {
        viewTexture_.reset();
        viewRenderer_.reset();
        view_.reset();
        shownView_ = {};
    }

    // Draws the view again when its picture changed (or `force`).
    void showView(bool force) {
        Screenshot picture = DrawInspectorView(machine_, inspector_);
        if (!force && picture == shownView_) return;
        if (picture.width != shownView_.width || picture.height != shownView_.height || !viewTexture_) {
            SDL_SetWindowSize(view_.get(), picture.width, picture.height);
            viewTexture_.reset(SDL_CreateTexture(viewRenderer_.get(), SDL_PIXELFORMAT_RGB24,
                                                 SDL_TEXTUREACCESS_STREAMING, picture.width, picture.height));
        }
        shownView_ = std::move(picture);
        if (!viewTexture_) return;
        SDL_UpdateTexture(viewTexture_.get(), nullptr, shownView_.pixels.data(), shownView_.width * 3);
        SDL_RenderClear(viewRenderer_.get());
        SDL_RenderCopy(viewRenderer_.get(), viewTexture_.get(), nullptr, nullptr);
        SDL_RenderPresent(viewRenderer_.get());
    }

    // Events of the view's window (true when `event` was one): its close button closes it.
    bool viewEvent(const SDL_Event& event) {
        if (!view_) return false;
        const uint32_t id = SDL_GetWindowID(view_.get());
        uint32_t of = 0;
        switch (event.type) {
        case SDL_WINDOWEVENT: of = event.window.windowID; break;
        case SDL_MOUSEMOTION: of = event.motion.windowID; break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: of = event.button.windowID; break;
        default: return false;
        }
        if (of != id) return false;
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)
            closeView();
        else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED)
            showView(true);
        return true;
    }

    // F12 also saves the live view, when it is open, as PREFIX-inspector-N.png.
    void saveViewPicture() {
        if (!view_) return;
        std::filesystem::path path = FirstFreeNumbered(options_.screenshotPrefix + "-inspector", ".png");
        try {
            WritePng(shownView_, path);
            std::error_code ignored;
            std::fprintf(stderr, "the inspector's view saved as %s\n",
                         std::filesystem::absolute(path, ignored).c_str());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", options_.title.c_str(), e.what());
        }
    }

    // The program is paused before a request: the window shows its screen and sleeps on its events
    // until a key says how to go on.  Input for the program is dropped meanwhile.
    Resume paused(Inspector& inspector) {
        pausedNow_ = true;
        present(true);
        const std::string title =
            options_.title + " - " + inspector.stopReason() +
            ": Ctrl+P continue, Ctrl+S step a request, Ctrl+D a poll, Ctrl+F a frame, Ctrl+I view";
        SDL_SetWindowTitle(window_.get(), title.c_str());
        std::fprintf(stderr, "%s: %s, before %s\n", options_.title.c_str(), inspector.stopReason().c_str(),
                     inspector.stoppedAt().c_str());
        if (view_) showView(false);
        Resume resume = Resume::Continue;
        for (bool waiting = true; waiting && !closed_;) {
            SDL_Event event;
            if (!SDL_WaitEvent(&event)) break;
            if (event.type == SDL_KEYDOWN && !event.key.repeat && (event.key.keysym.mod & KMOD_CTRL)) {
                waiting = false;
                switch (event.key.keysym.sym) {
                case SDLK_p: resume = Resume::Continue; break;
                case SDLK_s: resume = Resume::StepRequest; break;
                case SDLK_d: resume = Resume::StepPoll; break;
                case SDLK_f: resume = Resume::StepFrame; break;
                default: waiting = true; break;
                }
                if (!waiting) continue;
            }
            if (viewEvent(event)) continue;
            if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_F12 && !event.key.repeat) {
                saveScreenshot({}); // at once: the program cannot take a screenshot step now
                saveViewPicture();
                continue;
            }
            if (event.type == SDL_KEYDOWN) hostKey(event.key); // the others still work: Ctrl+Q, Ctrl+I, ...
            if (event.type == SDL_QUIT || event.type == SDL_WINDOWEVENT) handle(event);
            if (exposed_) present(true);
        }
        SDL_SetWindowTitle(window_.get(), options_.title.c_str());
        pausedNow_ = false;
        return resume;
    }

    bool scripting() const { return !script_.empty(); }
    // The script's next step waits only for its refresh to come (not for polls).
    bool scriptDue() const { return scripting() && settle_.polls() - appliedAt_ >= scriptWait_; }

    // Hands the script's next step to the queue once the previous one has been applied, its waits
    // have passed and a refresh has come since the last.  `atOnce` (inside a key wait): no polls
    // pass there, so waits are skipped, as the headless runner does.
    void feedScript(uint32_t now, bool atOnce) {
        while (scripting() && queue_.empty()) {
            if (script_.front().kind == StepKind::Wait) {
                if (!atOnce) scriptWait_ += uint64_t(std::max(0, script_.front().polls));
                script_.pop_front();
                if (!scripting()) updateTitle();
                continue;
            }
            if (script_.front().kind == StepKind::End) {
                script_.clear();
                updateTitle();
                break;
            }
            if (int32_t(now - nextScriptAt_) < 0) return;
            if (!atOnce && settle_.polls() - appliedAt_ < scriptWait_) return;
            scriptWait_ = 0;
            nextScriptAt_ = now + refreshMs_;
            ScriptStep step = std::move(script_.front());
            script_.pop_front();
            if (!scripting()) updateTitle();
            if (step.kind == StepKind::Screenshot && step.path.empty()) step.path = numberedScriptShot();
            queue_.push_back(std::move(step));
            return;
        }
    }

    std::string numberedScriptShot() {
        std::filesystem::path path = options_.scriptPath;
        path.replace_extension();
        path += "-";
        path += std::to_string(++scriptShots_) + ".png";
        announce_ = true;
        return path.string();
    }

    // The program waits for a key: only the window can change until one comes.
    void waitForKey() {
        if (dirty_ || exposed_) present();
        pump();
        bool input = false;
        while (!closed_ && machine_.keyboard().empty()) {
            if (stopper_) stopper_->takeSignal();
            if (closed_) break;
            feedScript(SDL_GetTicks(), true);
            if (!queue_.empty()) {
                input |= applyOne(true);
                continue;
            }
            SDL_Event event;
            int wait = int(refreshMs_);
            if (scripting()) wait = std::clamp(int(int32_t(nextScriptAt_ - SDL_GetTicks())), 0, wait);
            if (SDL_WaitEventTimeout(&event, wait) != 0) {
                handle(event);
                pump();
            }
            if (exposed_) present();
        }
        if (input) settle_.delivered();
        if (closed_) afterClose(machine::Poll::WaitKey);
    }

    // The events waiting, after one read of the display server's.
    void pump() {
        SDL_PumpEvents();
        SDL_Event event;
        while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) handle(event);
    }

    // Applies the first queued step, if any.
    void applyQueued(bool settled) {
        if (queue_.empty()) return;
        if (applyOne(settled)) settle_.delivered();
    }

    // Applies the first queued step; true when it was input for the program.
    bool applyOne(bool settled) {
        ScriptStep s = std::move(queue_.front());
        queue_.pop_front();
        appliedAt_ = settle_.polls();
        lastStepAt_ = SDL_GetTicks();
        recording_.step(s, settle_.polls(), settled);
        switch (s.kind) {
        case StepKind::Move: DeliverPointer(machine_, s.x, s.y); return true;
        case StepKind::Mickeys: DeliverMickeys(machine_, s.x, s.y); return true;
        case StepKind::Press:
        case StepKind::Release:
            buttons_ =
                s.kind == StepKind::Press ? uint16_t(buttons_ | s.button) : uint16_t(buttons_ & ~s.button);
            DeliverButtons(machine_, buttons_);
            return true;
        case StepKind::Key: DeliverKey(machine_, s.key); return true;
        case StepKind::Screenshot: saveScreenshot(s.path); return false;
        default: return false;
        }
    }

    bool handle(const SDL_Event& event) {
        if (viewEvent(event)) return false;
        switch (event.type) {
        case SDL_QUIT: close("the close button"); return false;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) close("the close button");
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                event.window.event == SDL_WINDOWEVENT_RESIZED ||
                event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                exposed_ = true;
            // A size that the host did not set is the user's: a new screen mode keeps it.
            if (event.window.event == SDL_WINDOWEVENT_RESIZED && !fullscreen_ &&
                Extent{event.window.data1, event.window.data2} != sizeSet_)
                userSized_ = true;
            return false;
        default: break;
        }
        if (closed_) return false;
        if (event.type == SDL_KEYDOWN && hostKey(event.key)) return false;
        if (scripting()) return false; // the script plays: the host's own input waits for its end
        switch (event.type) {
        case SDL_MOUSEMOTION:
            ++motionEvents_;
            if (options_.relativeMouse) {
                if (captured_) queueMickeys(event.motion.xrel, event.motion.yrel);
            } else {
                queueMove(screenPixel(event.motion.x, event.motion.y));
            }
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            uint16_t bit = ButtonBit(event.button.button);
            if (!bit) return false;
            if (options_.relativeMouse && !captured_) {
                // A click into the window captures the mouse; the program does not see it.
                if (event.type == SDL_MOUSEBUTTONDOWN) capture(true), swallowed_ |= bit;
                return false;
            }
            if (event.type == SDL_MOUSEBUTTONUP && (swallowed_ & bit)) {
                swallowed_ &= uint16_t(~bit);
                return false;
            }
            // The program sees the position first, then the button there.
            if (!options_.relativeMouse) queueMove(screenPixel(event.button.x, event.button.y));
            ScriptStep s = Step(event.type == SDL_MOUSEBUTTONDOWN ? StepKind::Press : StepKind::Release);
            s.button = bit;
            queue(std::move(s));
            return true;
        }
        case SDL_KEYDOWN: {
            if (event.key.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) return false;
            if (auto key = NamedKeyFor(event.key.keysym.sym)) {
                queueKey(*key);
                return true;
            }
            return false;
        }
        case SDL_TEXTINPUT: {
            bool any = false;
            for (const char* c = event.text.text; *c; ++c)
                if (auto key = KeyForCharacter(*c)) {
                    queueKey(*key);
                    any = true;
                }
            return any;
        }
        default: return false;
        }
    }

    void queue(ScriptStep s) {
        // A program that takes nothing in for a long time loses the oldest input, not memory.
        if (queue_.size() >= MAX_QUEUED_STEPS) queue_.pop_front();
        queue_.push_back(std::move(s));
    }

    void queueKey(KeyCode key) { queue(KeyStep(key)); }

    // Moves that the program has not yet been given are merged: it gets the latest.
    void queueMove(std::pair<int, int> at) {
        if (!queue_.empty() && queue_.back().kind == StepKind::Move) {
            queue_.back().x = at.first, queue_.back().y = at.second;
            lastQueuedMove_ = at;
            return;
        }
        std::pair<int, int> last = lastQueuedMove_.value_or(std::pair{-1, -1});
        lastQueuedMove_ = at;
        if (last == at) return;
        ScriptStep s = Step(StepKind::Move);
        s.x = at.first, s.y = at.second;
        queue(std::move(s));
    }

    // Host pixels of relative motion to mickeys: --mouse-speed on both axes, or DefaultMickeys
    // for the current range and screen; the fractions are carried to the next motion.
    void queueMickeys(int hostDx, int hostDy) {
        ScreenSize size = ShownScreenSize(machine_.video().layout());
        machine::MouseDriver::Range range = machine_.mouse().range();
        double speedX = options_.mouseSpeed, speedY = options_.mouseSpeed;
        if (speedX <= 0) {
            speedX = DefaultMickeys(range.minX, range.maxX, size.width, false);
            speedY = DefaultMickeys(range.minY, range.maxY, size.height, true);
        }
        double x = mickeyRest_.first + hostDx * speedX, y = mickeyRest_.second + hostDy * speedY;
        int64_t dx = std::llround(x), dy = std::llround(y);
        mickeyRest_ = {x - double(dx), y - double(dy)};
        if (dx || dy) queueWholeMickeys(dx, dy);
    }

    // Motion not yet given joins the last queued motion as far as one script line can hold it;
    // the rest becomes further steps, so that what is applied (and recorded) always replays.
    void queueWholeMickeys(int64_t dx, int64_t dy) {
        if (!queue_.empty() && queue_.back().kind == StepKind::Mickeys) AddMickeys(queue_.back(), dx, dy);
        while (dx != 0 || dy != 0) {
            ScriptStep s = Step(StepKind::Mickeys);
            AddMickeys(s, dx, dy);
            queue(std::move(s));
        }
    }

    // Window coordinates to the pixel of the emulated screen shown there, through the picture's
    // place in the window (its letterbox borders count as its nearest pixels).
    std::pair<int, int> screenPixel(int wx, int wy) const {
        ScreenSize size = ShownScreenSize(machine_.video().layout());
        int w = 1, h = 1, outW = 1, outH = 1;
        SDL_GetWindowSize(window_.get(), &w, &h);
        SDL_GetRendererOutputSize(renderer_.get(), &outW, &outH);
        // Window points to drawable pixels (they differ on high-density displays).
        int ox = int(int64_t(wx) * outW / std::max(1, w)), oy = int(int64_t(wy) * outH / std::max(1, h));
        ScreenPoint p = ScreenPixelUnder(placement(), {size.width, size.height}, ox, oy);
        return {p.x, p.y};
    }

  public:
    // The user asked for the end (`cause`): ESC for the program, which is stopped if it keeps
    // running (host/stopping.h).
    void close(const char* cause) {
        if (stopper_) stopper_->requestStop(cause);
        if (closed_) return;
        closed_ = true;
        run_.markInputEnd(settle_.polls());
        saveFinalScreenshot();
        SDL_HideWindow(window_.get());
        machine_.keyboard().clear();
        DeliverKey(machine_, ESC_KEY);
    }

    void setStopper(ProgramStopper* stopper) { stopper_ = stopper; }
    // The stopper's look at the window while the program does not poll.
    void pumpBetweenPolls() {
        if (!closed_) pump();
    }

  private:
    void afterClose(machine::Poll poll) {
        if (poll != machine::Poll::Mouse && machine_.keyboard().empty()) DeliverKey(machine_, ESC_KEY);
        if (stopper_) stopper_->check();
    }

    void saveFinalScreenshot() {
        if (finalSaved_ || options_.screenshotPath.empty()) return;
        finalSaved_ = true;
        WritePng(CaptureScreen(machine_), options_.screenshotPath);
    }

    // Once the user has stepped back in this session, the next rewind's checkpoints are made in
    // the background (another process) when the input has paused for a second, so that Ctrl+F11
    // need not wait for them.
    void prepareRewind() {
        if (!rewind_ || run_.replaying() || closed_ || SDL_GetTicks() - lastStepAt_ < 1000) return;
        rewind_->prepare(
            run_.steps(), [this] { return run_.run(settle_.polls()); }, machine_.dos().driveDirectory());
    }

    // Ctrl+F11: the screens of the run's earlier steps, from checkpoints, while the live program
    // waits.  Ctrl+F12 goes forward again, back to live at the last step; input given at an
    // earlier step drops the steps after it and goes on from there (restartFrom).
    void rewind() {
        if (run_.replaying() || scripting() || closed_ || !rewind_) return;
        Run now;
        try {
            now = run_.run(settle_.polls());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: cannot rewind: %s\n", options_.title.c_str(), e.what());
            return;
        }
        if (now.steps.size() < 2) return;
        try {
            Screenshot shown = rewind_->start(std::move(now), machine_.dos().driveDirectory());
            auto showStep = [&] {
                show(shown);
                std::string title = options_.title + " - step " + std::to_string(rewind_->step()) + " of " +
                                    std::to_string(rewind_->total()) + " (Ctrl+F11 back, Ctrl+F12 forward)";
                SDL_SetWindowTitle(window_.get(), title.c_str());
            };
            showStep();
            SDL_Event event;
            for (;;) {
                // A signal ends the session here too (the program waits meanwhile).
                if (stopper_) stopper_->takeSignal();
                if (closed_) break;
                if (!SDL_WaitEventTimeout(&event, ATTENTION_MS)) continue;
                if (event.type == SDL_QUIT ||
                    (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
                    close("the close button");
                    break;
                }
                if (event.type == SDL_WINDOWEVENT) {
                    showStep();
                    continue;
                }
                std::string script;
                if (event.type == SDL_KEYDOWN) {
                    SDL_Keycode sym = event.key.keysym.sym;
                    bool ctrl = event.key.keysym.mod & KMOD_CTRL;
                    if (ctrl && sym == SDLK_F11) {
                        shown = rewind_->back();
                        showStep();
                        continue;
                    }
                    if (ctrl && sym == SDLK_q) {
                        close("Ctrl+Q");
                        break;
                    }
                    if (ctrl && sym == SDLK_F12) {
                        std::optional<Screenshot> next = rewind_->forward();
                        if (!next) break;
                        shown = std::move(*next);
                        showStep();
                        continue;
                    }
                    // The host's own keys act on the step shown, as they do live.
                    if (sym == SDLK_F12) {
                        if (event.key.repeat) continue;
                        if (event.key.keysym.mod & KMOD_SHIFT)
                            saveRun(); // the whole run: the steps after this one stay until input is given
                                       // here
                        else
                            saveRewoundScreenshot(shown);
                        continue;
                    }
                    if ((event.key.keysym.mod & KMOD_ALT) && (sym == SDLK_RETURN || sym == SDLK_KP_ENTER)) {
                        if (!event.key.repeat) toggleFullscreen();
                        showStep();
                        continue;
                    }
                    if (event.key.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) continue;
                    if (auto key = NamedKeyFor(sym)) script = ScriptLine(KeyStep(*key));
                } else if (event.type == SDL_TEXTINPUT) {
                    for (const char* c = event.text.text; *c; ++c)
                        if (auto key = KeyForCharacter(*c)) script += ScriptLine(KeyStep(*key));
                } else if (event.type == SDL_MOUSEBUTTONDOWN && !options_.relativeMouse) {
                    auto [x, y] = screenPixel(event.button.x, event.button.y);
                    ScriptStep move = Step(StepKind::Move), press = Step(StepKind::Press);
                    move.x = x, move.y = y;
                    press.button = ButtonBit(event.button.button);
                    if (press.button) script = ScriptLine(move) + ScriptLine(press);
                }
                if (script.empty() || !options_.restartFrom) continue;
                options_.restartFrom(rewind_->goOnHere(), script);
                break; // it could not restart: live as before
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: cannot rewind: %s\n", options_.title.c_str(), e.what());
        }
        // The title as it was.
        title_.clear();
        if (options_.relativeMouse)
            capture(captured_);
        else
            updateTitle();
        dirty_ = exposed_ = true;
        shown_.clear();
    }

    // A resumed run's steps, at full speed and unseen, before the host's input is taken; true
    // while it has this poll.  At its end the window shows where it went live.
    bool replayRun(machine::Poll poll) {
        if (!run_.replaying()) return false;
        std::optional<bool> input = run_.replay(settle_.polls(), poll);
        if (!input) {
            buttons_ = run_.buttons();
            return false;
        }
        if (*input) settle_.delivered();
        appliedAt_ = settle_.polls();
        if (!run_.replaying()) {
            buttons_ = run_.buttons();
            dirty_ = true;
        }
        return true;
    }

    // Shift+F12: the run so far goes to PREFIX-N.run (the first N free), beside the pictures.
    void saveRun() {
        std::filesystem::path path = FirstFreeNumbered(options_.screenshotPrefix, ".run");
        try {
            run_.save(path, settle_.polls());
            std::error_code ignored;
            std::fprintf(stderr, "run saved as %s\n", std::filesystem::absolute(path, ignored).c_str());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", options_.title.c_str(), e.what());
        }
    }

    // F12 while stepped back: the picture of the step shown.
    void saveRewoundScreenshot(const Screenshot& shown) {
        std::filesystem::path path = FirstFreeNumbered(options_.screenshotPrefix, ".png");
        try {
            WritePng(shown, path);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", options_.title.c_str(), e.what());
            return;
        }
        SayScreenshotSaved(path, false);
    }

    // F12: the picture goes to PREFIX-N.png (the first N free), or to `path` when a recording
    // is replayed into the window.
    void saveScreenshot(std::filesystem::path path) {
        const bool fromScript = !path.empty();
        if (path.empty()) path = FirstFreeNumbered(options_.screenshotPrefix, ".png");
        // A script's screenshot that cannot be written ends the run, as it does headless; the
        // user's own (F12) is said and the session goes on.
        if (fromScript) {
            WritePng(CaptureScreen(machine_), path);
        } else {
            try {
                WritePng(CaptureScreen(machine_), path);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s: %s\n", options_.title.c_str(), e.what());
                return;
            }
        }
        SayScreenshotSaved(path, announce_);
        announce_ = false;
    }

    // What the screen shows now, to tell whether anything changed since the last present.
    void fingerprint(std::vector<uint8_t>& out) const {
        const machine::VideoAdapter& video = machine_.video();
        machine::ScreenLayout l = video.layout();
        out.clear();
        auto add = [&out](const void* p, size_t n) {
            auto b = static_cast<const uint8_t*>(p);
            out.insert(out.end(), b, b + n);
        };
        int header[6] = {int(l.kind), l.mode, l.width, l.height, l.bytesPerLine, int(l.displayStart)};
        add(header, sizeof header);
        add(video.palette().data(), sizeof(machine::Palette));
        std::span<const uint8_t> memory =
            l.kind == machine::ScreenKind::Text ? video.textBuffer() : video.memory();
        size_t start = std::min<size_t>(l.displayStart, memory.size());
        size_t bytes = size_t(l.bytesPerLine) * size_t(l.height);
        if (l.kind == machine::ScreenKind::Planar4) {
            start = 0, bytes = memory.size(); // four planes, one after another
        }
        add(memory.data() + start, std::min(bytes, memory.size() - start));
    }

    // Shows the screen if what it shows changed (or `force`, or the window was exposed).
    void present(bool force = false) {
        if (!pausedNow_) inspectorFrame(); // a pause shows the frame it stopped in, which is not a new one
        dirty_ = false;
        bool whole = force || exposed_;
        exposed_ = false;
        if (!options_.screenshotPath.empty() && machine_.video().layout().kind != machine::ScreenKind::Text)
            lastGraphics_ = CaptureScreen(machine_);
        if (presentIndexed(whole)) return;
        shownRows_.clear();
        fingerprint(scratch_);
        if (scratch_ == shown_ && !whole) return;
        std::swap(scratch_, shown_);
        show(CaptureScreen(machine_));
    }

    // A 256-colour screen straight from video memory through the DAC.  Only the band of rows that
    // changed since the last present is converted and copied when the renderer keeps its picture
    // between presents (the software renderer does).  False when the screen is not a 256-colour
    // one, or its frame runs past the end of video memory (CaptureScreen shows that part black).
    bool presentIndexed(bool whole) {
        const machine::VideoAdapter& video = machine_.video();
        const machine::ScreenLayout l = video.layout();
        std::span<const uint8_t> memory = video.memory();
        if (l.kind != machine::ScreenKind::Indexed8 || l.width <= 0 || l.height <= 0 ||
            size_t(l.displayStart) + size_t(l.bytesPerLine) * size_t(l.height - 1) + size_t(l.width) >
                memory.size())
            return false;
        const size_t w = size_t(l.width);
        if (shownRows_.size() != w * size_t(l.height) || !SameLayout(l, layout_) ||
            video.palette() != shownPalette_)
            whole = true;
        shownRows_.resize(w * size_t(l.height));
        layout_ = l;
        shownPalette_ = video.palette();
        shown_.clear(); // the other path's record of the screen is stale now
        int first = l.height, last = -1;
        for (int y = 0; y < l.height; ++y) {
            const uint8_t* row = memory.data() + l.displayStart + size_t(y) * size_t(l.bytesPerLine);
            uint8_t* kept = shownRows_.data() + size_t(y) * w;
            if (whole || std::memcmp(row, kept, w) != 0) {
                std::memcpy(kept, row, w);
                first = std::min(first, y), last = y;
            }
        }
        if (last < 0) return true;
        if (!keepsPicture_) first = 0, last = l.height - 1;
        std::array<uint32_t, 256> lut;
        for (size_t i = 0; i < lut.size(); ++i) {
            const auto& c = shownPalette_[i];
            lut[i] = 0xFF000000u | uint32_t(DacToEight(c[0])) << 16 | uint32_t(DacToEight(c[1])) << 8 |
                     DacToEight(c[2]);
        }
        SDL_Rect band{0, first, l.width, last - first + 1};
        if (whole) clearWindow();
        if (uint32_t* pixels = lockTexture({l.width, l.height}, band)) {
            for (int y = first; y <= last; ++y)
                LookUpRow(shownRows_.data() + size_t(y) * w, l.width, lut.data(),
                          pixels + size_t(y - first) * size_t(texturePitch_));
            SDL_UnlockTexture(texture_.get());
            Placement at = placement();
            int top = at.y + first * at.height / l.height, bottom = at.y + (last + 1) * at.height / l.height;
            SDL_Rect target{at.x, top, at.width, bottom - top};
            SDL_RenderCopy(renderer_.get(), texture_.get(), &band, &target);
        }
        ++presents_;
        SDL_RenderPresent(renderer_.get());
        return true;
    }

    // The streaming texture of `size` (made anew, and the window sized, when the size changes),
    // locked at `rect`: its pixels, texturePitch_ of them a row; null if it cannot be had.
    uint32_t* lockTexture(ScreenSize size, const SDL_Rect& rect) {
        if (!texture_ || textureSize_.width != size.width || textureSize_.height != size.height) {
            texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
                                             SDL_TEXTUREACCESS_STREAMING, size.width, size.height));
            textureSize_ = size;
            if (!userSized_ && !fullscreen_) fitWindowTo(size);
        }
        void* pixels = nullptr;
        int pitch = 0;
        if (!texture_ || SDL_LockTexture(texture_.get(), &rect, &pixels, &pitch) != 0) return nullptr;
        texturePitch_ = pitch / 4;
        return static_cast<uint32_t*>(pixels);
    }

    // Any other picture (text, other depths): converted to the texture's 32-bit format.
    void show(const Screenshot& shot) {
        ++presents_;
        if (uint32_t* pixels =
                lockTexture({shot.width, shot.height}, SDL_Rect{0, 0, shot.width, shot.height})) {
            std::array<uint32_t, 256> lut{};
            if (shot.indexed)
                for (size_t i = 0; i < lut.size(); ++i)
                    lut[i] = 0xFF000000u | uint32_t(shot.palette[i * 3]) << 16 |
                             uint32_t(shot.palette[i * 3 + 1]) << 8 | shot.palette[i * 3 + 2];
            for (int y = 0; y < shot.height; ++y) {
                uint32_t* row = pixels + size_t(y) * size_t(texturePitch_);
                const uint8_t* from =
                    shot.pixels.data() + size_t(y) * size_t(shot.width) * (shot.indexed ? 1 : 3);
                if (shot.indexed)
                    LookUpRow(from, shot.width, lut.data(), row);
                else
                    for (int x = 0; x < shot.width; ++x, from += 3)
                        row[x] = 0xFF000000u | uint32_t(from[0]) << 16 | uint32_t(from[1]) << 8 | from[2];
            }
            SDL_UnlockTexture(texture_.get());
            Placement at = placement();
            SDL_Rect target{at.x, at.y, at.width, at.height};
            clearWindow();
            SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, &target);
        }
        SDL_RenderPresent(renderer_.get());
    }

    // Black where the picture is not (the letterbox borders).
    void clearWindow() {
        SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
        SDL_RenderClear(renderer_.get());
    }

    machine::Machine& machine_;
    const WindowOptions& options_;
    LiveRun run_;
    SessionRecording recording_;
    std::unique_ptr<RunRewind> rewind_; // with the program to replay
    uint32_t lastStepAt_ = 0;           // SDL ticks of the last step applied
    std::unique_ptr<SDL_Window, SdlWindowDeleter> window_;
    std::unique_ptr<SDL_Renderer, SdlRendererDeleter> renderer_;
    std::unique_ptr<SDL_Texture, SdlTextureDeleter> texture_;
    ScreenSize textureSize_;
    int texturePitch_ = 0; // pixels
    machine::ScreenLayout layout_;
    std::vector<uint8_t> shown_, scratch_;
    std::vector<uint8_t> shownRows_; // the 256-colour frame last presented
    machine::Palette shownPalette_{};
    bool keepsPicture_ = false; // the renderer keeps its picture between presents
    uint32_t refreshMs_ = 16;
    uint32_t nextPresent_ = 0;
    uint32_t nextMoveAt_ = 0;
    bool exposed_ = false;
    bool dirty_ = true; // the screen may have changed since the last present
    SettleWatch settle_;
    std::deque<ScriptStep> queue_;
    uint64_t appliedAt_ = 0; // poll of the last step applied
    uint16_t buttons_ = 0;
    std::optional<std::pair<int, int>> lastQueuedMove_;
    uint64_t presents_ = 0, motionEvents_ = 0;
    bool fullscreen_ = false;
    bool userSized_ = false; // the user resized the window: a new screen mode keeps its size
    Extent sizeSet_;         // the size the host last gave it
    Extent windowed_;        // its size before it went fullscreen
    bool captured_ = false;  // relative mode: the mouse is held by the window
    uint16_t swallowed_ = 0; // buttons whose press captured the mouse: their release is the host's too
    std::pair<double, double> mickeyRest_{0, 0};
    std::deque<ScriptStep> script_; // the rest of a replayed script
    uint64_t scriptWait_ = 0;       // polls its waits add before its next step
    uint32_t nextScriptAt_ = 0;
    int scriptShots_ = 0;
    bool announce_ = false; // the next screenshot is a numbered one of the script: say so on stdout
    std::optional<Screenshot> lastGraphics_; // the last graphics screen presented (for --screenshot)
    std::string note_, said_;                // a reduced scale: the note to say, the one said last
    ScreenSize noteSize_;                    // the screen note_ is about
    bool closed_ = false;
    ProgramStopper* stopper_ = nullptr;
    bool ended_ = false;        // the program ended; its message stays up
    bool wasMaximised_ = false; // maximised when it went fullscreen
    std::string title_;         // the title shown
    bool finalSaved_ = false;
    Inspector* inspector_ = nullptr;                     // the run's, or ownInspector_
    std::optional<Inspector> ownInspector_;              // started by a host key
    std::unique_ptr<SDL_Window, SdlWindowDeleter> view_; // the live view's window, while open
    std::unique_ptr<SDL_Renderer, SdlRendererDeleter> viewRenderer_;
    std::unique_ptr<SDL_Texture, SdlTextureDeleter> viewTexture_;
    Screenshot shownView_;
    bool pausedNow_ = false;
};

} // namespace

double DefaultMickeys(int minimum, int maximum, int pixels, bool vertical) {
    double unitsPerPixel = pixels > 1 ? double(maximum - minimum) / double(pixels - 1) : 1.0;
    double mickeysPerUnit = vertical ? 2.0 : 1.0; // 16 or 8 mickeys per 8 units
    return unitsPerPixel * mickeysPerUnit /
           double(machine::MouseDriver::SpeedCoefficient(machine::MouseDriver::DEFAULT_SENSITIVITY));
}

WindowResult RunWindow(machine::Machine& machine, const std::function<void()>& program,
                       const std::function<void()>& reset, const WindowOptions& options) {
    WindowResult result;
    // Without a display SDL falls back to drivers that show nothing: take them only when asked for.
    const char* requested = std::getenv("SDL_VIDEODRIVER");
    if (!requested && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        result.error = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return result;
    }
    // SIGINT and SIGTERM are the host's (host/stopping.h), not turned into SDL_QUIT.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A DISPLAY alone is an X display: SDL is not to try Wayland too (whose library complains of
    // XDG_RUNTIME_DIR first), and the failure names the display asked for.
    const char* x = std::getenv("DISPLAY");
    const bool onlyX = !requested && x && !std::getenv("WAYLAND_DISPLAY");
    if (onlyX) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    SdlVideo video;
    if (onlyX) SDL_SetHint(SDL_HINT_VIDEODRIVER, nullptr);
    if (!video.ok()) {
        result.error = onlyX ? "the X display \"" + std::string(x) + "\" (DISPLAY) cannot be reached (" +
                                   SDL_GetError() + ")"
                             : SDL_GetError();
        return result;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    std::string_view chosen = driver ? driver : "";
    if ((chosen == "offscreen" || chosen == "dummy") && !requested) {
        result.error = "no display found (SDL could only offer its " + std::string(chosen) + " driver)";
        return result;
    }
    WindowSession session(machine, options);
    if (std::string error = session.open(); !error.empty()) {
        result.error = error;
        return result;
    }
    result.opened = true;
    session.setProgram(program, reset);
    machine.timer().setVirtual(false);
    platform::Attach(machine);
    size_t printedBefore = machine.dos().printedLines().size();
    {
        ProgramStopper stopper(options.title, options.ownsProcess,
                               {[&session] { session.pumpBetweenPolls(); },
                                [&session](const char* cause) { session.close(cause); }});
        session.setStopper(&stopper);
        PollHandlerScope scope(machine, [&session, &stopper](machine::Poll poll) {
            ProgramStopper::InHost in(&stopper);
            session.poll(poll);
        });
        if (reset) reset();
        try {
            program();
        } catch (const platform::ProgramEnded& ended) {
            result.exitCode = ended.exitCode;
        }
        session.setStopper(nullptr);
        result.stoppedBy = stopper.stoppedBy();
    }
    result.forcedEnd = !result.stoppedBy.empty();
    // For measurements (docs/performance.md): what the session cost, on standard error.
    if (std::getenv("DOSDESK_WINDOW_STATS")) {
        const machine::Statistics& s = machine.statistics();
        std::fprintf(stderr,
                     "window: %llu presents, %llu mouse motion events; machine: %llu polls, %llu EMS moves\n",
                     (unsigned long long)session.presents(), (unsigned long long)session.motionEvents(),
                     (unsigned long long)(s.mousePolls + s.keyboardPolls), (unsigned long long)s.emsMoves);
    }
    bool printed = machine.dos().printedLines().size() > printedBefore;
    session.finish(printed);
    result.recordError = session.recordError();
    result.driveMessages = session.finishRun();
    if (printed) session.showMessageUntilKey();
    return result;
}

} // namespace host
