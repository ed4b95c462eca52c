#include "host/window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "host/delivery.h"
#include "host/headless.h"
#include "host/input_script.h"
#include "host/screenshot.h"
#include "machine/dos.h"
#include "machine/keyboard.h"
#include "machine/timer.h"
#include "machine/video_adapter.h"
#include "platform/attach.h"
#include "platform/platform.h"

namespace host {

namespace {

constexpr KeyCode ESC_KEY{0x1B, 0x01};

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

ScriptStep Step(StepKind kind) {
    ScriptStep s;
    s.kind = kind;
    return s;
}

uint16_t ButtonBit(uint8_t sdlButton) {
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return BUTTON_LEFT;
    case SDL_BUTTON_RIGHT: return BUTTON_RIGHT;
    case SDL_BUTTON_MIDDLE: return BUTTON_MIDDLE;
    default: return 0;
    }
}

// Writes the session as an input script.
// Writes the session as an input script.  A write that fails (a full disk) stops the recording;
// what reached the file stays, and error() says so at the end.
class Recorder {
  public:
    explicit Recorder(const std::filesystem::path& path) : path_(path), out_(path), lines_(POLLS_PER_STEP) {
        if (!out_) throw std::runtime_error("cannot write the recording " + path.string());
        out_ << "# input script recorded by the window host\n";
        out_.flush();
    }
    void step(const ScriptStep& s, uint64_t poll) {
        if (!out_) return;
        out_ << lines_.record(s, poll);
        out_.flush();
    }
    std::string error() {
        if (out_) out_.close();
        return out_ ? "" : "cannot write the recording " + path_.string() + ": it is incomplete";
    }

  private:
    std::filesystem::path path_;
    std::ofstream out_;
    ScriptRecorder lines_;
};

class WindowSession {
  public:
    WindowSession(machine::Machine& machine, const WindowOptions& options)
        : machine_(machine), options_(options) {
        if (!options.recordPath.empty()) recorder_.emplace(options.recordPath);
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
        int scale = scaleFor(size);
        window_.reset(SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       size.width * scale, size.height * scale, SDL_WINDOW_SHOWN));
        if (!window_) return SDL_GetError();
        renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
        if (!renderer_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
        if (!renderer_) return SDL_GetError();
        SDL_DisplayMode mode;
        int display = SDL_GetWindowDisplayIndex(window_.get());
        if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
            refreshMs_ = std::max<uint32_t>(1, uint32_t(1000 / mode.refresh_rate));
        if (options_.relativeMouse) SDL_SetRelativeMouseMode(SDL_TRUE);
        SDL_StartTextInput();
        present(true);
        return {};
    }

    void poll(machine::Poll poll) {
        ++polls_;
        bool input = pump();
        if (closed_) {
            afterClose(poll);
            return;
        }
        if (poll == machine::Poll::WaitKey) {
            present(false);
            while (!closed_ && machine_.keyboard().empty()) {
                SDL_Event event;
                if (SDL_WaitEventTimeout(&event, int(refreshMs_)) != 0) {
                    handle(event);
                    pump();
                }
                if (exposed_) present(false); // the program is blocked: only the window can change
            }
            if (closed_) afterClose(poll);
            return;
        }
        if (input) quiet_ = false; // the program will answer it: no sleeping until the screen settles
        uint32_t now = SDL_GetTicks();
        if (int32_t(now - nextPresent_) >= 0) {
            bool changed = present(false);
            nextPresent_ = now + refreshMs_;
            quiet_ = !changed && !input;
        }
        // Spinning on empty polls with nothing new on the screen: sleep until the next refresh or
        // the next event, whichever comes first.
        if (!input && quiet_) {
            int32_t left = int32_t(nextPresent_ - SDL_GetTicks());
            if (left > 0) SDL_WaitEventTimeout(nullptr, left);
        }
    }

    // After the program ended by itself.
    std::string recordError() { return recorder_ ? recorder_->error() : ""; }

    void finish() {
        if (closed_) return;
        saveFinalScreenshot();
    }

    // The text page with the program's last lines, shown even if the program left a graphics mode.
    void showMessageUntilKey() {
        if (closed_) return;
        show(CaptureTextScreen(machine_));
        SDL_Event event;
        while (SDL_WaitEvent(&event)) {
            if (event.type == SDL_QUIT || event.type == SDL_KEYDOWN) return;
            if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) return;
            if (event.type == SDL_WINDOWEVENT) show(CaptureTextScreen(machine_));
        }
    }

    bool closed() const { return closed_; }
    bool forcedEnd() const { return forcedEnd_; }

  private:
    int scaleFor(ScreenSize size) const {
        if (options_.scale > 0) return options_.scale;
        return size.height <= 400 ? 2 : 1;
    }

    // Handles the waiting events; true when one of them was input for the program.  Stops after a
    // button change, so that a quick click (press and release queued together) reaches the
    // program as a press in one poll and a release in a later one, as on the real machine.
    bool pump() {
        bool input = false;
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            input |= handle(event);
            if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) break;
        }
        flushMove();
        return input;
    }

    bool handle(const SDL_Event& event) {
        switch (event.type) {
        case SDL_QUIT: close(); return false;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) close();
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                event.window.event == SDL_WINDOWEVENT_RESIZED ||
                event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                exposed_ = true;
            return false;
        default: break;
        }
        if (closed_) return false;
        switch (event.type) {
        case SDL_MOUSEMOTION:
            if (options_.relativeMouse) {
                flushMove();
                ScriptStep s = Step(StepKind::Mickeys);
                s.x = event.motion.xrel, s.y = event.motion.yrel;
                DeliverMickeys(machine_, s.x, s.y);
                record(s);
            } else {
                pendingMove_ = screenPixel(event.motion.x, event.motion.y);
            }
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            uint16_t bit = ButtonBit(event.button.button);
            if (!bit) return false;
            if (!options_.relativeMouse) pendingMove_ = screenPixel(event.button.x, event.button.y);
            flushMove();
            bool down = event.type == SDL_MOUSEBUTTONDOWN;
            buttons_ = down ? uint16_t(buttons_ | bit) : uint16_t(buttons_ & ~bit);
            DeliverButtons(machine_, buttons_);
            ScriptStep s = Step(down ? StepKind::Press : StepKind::Release);
            s.button = bit;
            record(s);
            return true;
        }
        case SDL_KEYDOWN: {
            if (event.key.keysym.sym == SDLK_F12) {
                if (!event.key.repeat) saveScreenshot();
                return false;
            }
            if (event.key.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) return false;
            if (auto key = NamedKeyFor(event.key.keysym.sym)) {
                typeKey(*key);
                return true;
            }
            return false;
        }
        case SDL_TEXTINPUT: {
            bool any = false;
            for (const char* c = event.text.text; *c; ++c)
                if (auto key = KeyForCharacter(*c)) {
                    typeKey(*key);
                    any = true;
                }
            return any;
        }
        default: return false;
        }
    }

    void typeKey(KeyCode key) {
        flushMove();
        DeliverKey(machine_, key);
        ScriptStep s = Step(StepKind::Key);
        s.key = key;
        record(s);
    }

    void flushMove() {
        if (!pendingMove_) return;
        auto [x, y] = *pendingMove_;
        pendingMove_.reset();
        if (lastMove_ && *lastMove_ == std::pair{x, y}) return;
        lastMove_ = std::pair{x, y};
        DeliverPointer(machine_, x, y);
        ScriptStep s = Step(StepKind::Move);
        s.x = x, s.y = y;
        record(s);
    }

    // Window coordinates to a pixel of the emulated screen, whatever size the window has now.
    std::pair<int, int> screenPixel(int wx, int wy) const {
        ScreenSize size = ShownScreenSize(machine_.video().layout());
        int w = 1, h = 1;
        SDL_GetWindowSize(window_.get(), &w, &h);
        int x = int(int64_t(std::clamp(wx, 0, w - 1)) * size.width / std::max(1, w));
        int y = int(int64_t(std::clamp(wy, 0, h - 1)) * size.height / std::max(1, h));
        return {x, y};
    }

    void record(const ScriptStep& s) {
        if (recorder_) recorder_->step(s, polls_);
    }

    void close() {
        if (closed_) return;
        closed_ = true;
        closedAt_ = SDL_GetTicks();
        saveFinalScreenshot();
        SDL_HideWindow(window_.get());
        machine_.keyboard().clear();
        DeliverKey(machine_, ESC_KEY);
    }

    void afterClose(machine::Poll poll) {
        if (poll != machine::Poll::Mouse && machine_.keyboard().empty()) DeliverKey(machine_, ESC_KEY);
        if (SDL_GetTicks() - closedAt_ > uint32_t(CLOSE_GRACE_MS)) {
            forcedEnd_ = true;
            throw platform::ProgramEnded{0};
        }
    }

    void saveFinalScreenshot() {
        if (finalSaved_ || options_.screenshotPath.empty()) return;
        finalSaved_ = true;
        WritePng(CaptureScreen(machine_), options_.screenshotPath);
    }

    void saveScreenshot() {
        std::filesystem::path path;
        for (int n = 1;; ++n) {
            path = options_.screenshotPrefix + "-" + std::to_string(n) + ".png";
            std::error_code error;
            if (!std::filesystem::exists(path, error)) break;
        }
        try {
            WritePng(CaptureScreen(machine_), path);
            std::fprintf(stderr, "screenshot saved as %s\n", path.c_str());
            ScriptStep s = Step(StepKind::Screenshot);
            s.path = path.string();
            record(s);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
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

    // Shows the screen if it changed (or `force`); true when it changed.
    bool present(bool force) {
        fingerprint(scratch_);
        bool changed = scratch_ != shown_;
        if (!changed && !force && !exposed_) return false;
        std::swap(scratch_, shown_);
        exposed_ = false;
        layout_ = machine_.video().layout();
        show(CaptureScreen(machine_));
        return changed;
    }

    void show(const Screenshot& picture) {
        Screenshot shot = picture.toRgb();
        ScreenSize size{shot.width, shot.height};
        if (!texture_ || textureSize_.width != size.width || textureSize_.height != size.height) {
            texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_RGB24,
                                             SDL_TEXTUREACCESS_STREAMING, size.width, size.height));
            textureSize_ = size;
            int scale = scaleFor(size);
            SDL_SetWindowSize(window_.get(), size.width * scale, size.height * scale);
        }
        if (texture_) {
            SDL_UpdateTexture(texture_.get(), nullptr, shot.pixels.data(), shot.width * 3);
            SDL_RenderClear(renderer_.get());
            SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, nullptr);
        }
        SDL_RenderPresent(renderer_.get());
    }

    machine::Machine& machine_;
    const WindowOptions& options_;
    std::optional<Recorder> recorder_;
    std::unique_ptr<SDL_Window, SdlWindowDeleter> window_;
    std::unique_ptr<SDL_Renderer, SdlRendererDeleter> renderer_;
    std::unique_ptr<SDL_Texture, SdlTextureDeleter> texture_;
    ScreenSize textureSize_;
    machine::ScreenLayout layout_;
    std::vector<uint8_t> shown_, scratch_;
    uint32_t refreshMs_ = 16;
    uint32_t nextPresent_ = 0;
    bool quiet_ = false;
    bool exposed_ = false;
    uint64_t polls_ = 0;
    uint16_t buttons_ = 0;
    std::optional<std::pair<int, int>> pendingMove_, lastMove_;
    bool closed_ = false;
    uint32_t closedAt_ = 0;
    bool forcedEnd_ = false;
    bool finalSaved_ = false;
};

} // namespace

WindowResult RunWindow(machine::Machine& machine, const std::function<void()>& program,
                       const std::function<void()>& reset, const WindowOptions& options) {
    WindowResult result;
    // Without a display SDL falls back to drivers that show nothing: take them only when asked for.
    const char* requested = std::getenv("SDL_VIDEODRIVER");
    if (!requested && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        result.error = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return result;
    }
    SdlVideo video;
    if (!video.ok()) {
        result.error = SDL_GetError();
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
    machine.timer().setVirtual(false);
    platform::Attach(machine);
    size_t printedBefore = machine.dos().printedLines().size();
    {
        PollHandlerScope scope(machine, [&session](machine::Poll poll) { session.poll(poll); });
        if (reset) reset();
        try {
            program();
        } catch (const platform::ProgramEnded& ended) {
            result.exitCode = ended.exitCode;
        }
    }
    result.forcedEnd = session.forcedEnd();
    session.finish();
    result.recordError = session.recordError();
    if (machine.dos().printedLines().size() > printedBefore) session.showMessageUntilKey();
    return result;
}

} // namespace host
