// Drives the whole desktop (RunDesktop) with a stream of input events and checks its invariants
// at every event: used by the soak test and by the desktop fuzz target.
//
// Events are applied at the program's mouse polls, one every EVENT_POLLS polls (an event loop
// iteration polls three times: x, y and the buttons), so held drags and button tracking, which
// run loops of their own until the release, see the stream as they would see a user.  Before an
// event is applied the invariants are checked:
// - for every window in the stack, its stackPosition points back at it, and each open window is
//   in the stack once; activeWindow is at position 1;
// - every open window that is not maximised keeps the minimum size;
// - the visible screen equals the virtual screen in EMS except under the pointer's cell and, while
//   the button is held or the program may not have read its release yet, the top window's
//   title-bar buttons (their pressed looks), and while the active window is an icon, its buttons
//   (a press there tracks the buttons of the window it would be, and a cancelled press leaves their
//   up look on the screen until the next redraw);
// - the EMS pages in use are those of start-up (no handle leaks), and after the end all are free.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/move_resize.h"
#include "desktop/pointer.h"
#include "desktop/system_state.h"
#include "desktop/windows.h"
#include "gfx/state.h"
#include "host/input_script.h"
#include "images/ems_screen.h"
#include "machine/dos.h"
#include "machine/ems_driver.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/mouse_driver.h"
#include "machine/video_adapter.h"
#include "platform/attach.h"
#include "platform/platform.h"
#include "video/mode_select.h"

namespace soak {

constexpr int EVENT_POLLS = 3;
constexpr int SCREEN_WIDTH = 640, SCREEN_HEIGHT = 480;

struct Event {
    enum Kind { Move, Press, Release, Tab } kind = Move;
    int x = 0, y = 0; // Move: pixel
};

struct Figures {
    uint64_t events = 0, checks = 0, polls = 0;
    long rssStartKB = 0, hwmStartKB = 0, rssEndKB = 0, hwmEndKB = 0;
};

// VmRSS and VmHWM of this process in KiB.
inline void Memory(long& rss, long& hwm) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) rss = std::stol(line.substr(6));
        if (line.rfind("VmHWM:", 0) == 0) hwm = std::stol(line.substr(6));
    }
}

struct Broken {
    std::string what;
};

class DesktopRun {
  public:
    // `screens`: compare the visible and the virtual screen (off where faults may tell them apart).
    explicit DesktopRun(machine::Machine& machine, bool screens = true) : pc_(machine), screens_(screens) {}

    // Runs the desktop until the stream ends (then the button is released and ESC typed) or an
    // invariant breaks.  Returns the first broken invariant, or an empty string.
    std::string run(const std::function<std::optional<Event>()>& next, Figures& figures,
                    uint64_t memoryAfter = 0) {
        figures_ = &figures;
        next_ = next;
        memoryAfter_ = memoryAfter;
        platform::Attach(pc_);
        // A scratch page and a move descriptor beside the program's far heap, for reading EMS.
        auto block = pc_.dos().allocate(1024 + 2);
        if (!block) return "no conventional memory for the checks";
        scratch_ = *block;
        descriptor_ = uint16_t(*block + 1024);
        desktop::ResetSystemState();
        std::string failure;
        pc_.onPoll = [this](machine::Poll poll) { onPoll(poll); };
        try {
            desktop::RunDesktop();
        } catch (const platform::ProgramEnded& ended) {
            if (ended.exitCode != 0)
                failure = "the desktop ended with exit code " + std::to_string(ended.exitCode);
        } catch (const Broken& broken) {
            failure = broken.what;
        }
        pc_.onPoll = nullptr;
        if (failure.empty() && !ending_) failure = "the desktop ended before its input did";
        if (failure.empty() && pc_.ems().freePages() != pc_.ems().totalPages() - pc_.profile().emsPagesInUse)
            failure = "EMS pages are still held after the end";
        Memory(figures.rssEndKB, figures.hwmEndKB);
        return failure;
    }

  private:
    void onPoll(machine::Poll poll) {
        if (poll == machine::Poll::WaitKey) {
            pc_.keyboard().push(0x1B, 0x01);
            return;
        }
        // ESC again whenever the program finds the keyboard empty: a buffer full of TABs typed
        // during a drag may have dropped the first one.
        if (poll == machine::Poll::Keyboard && ending_ && pc_.keyboard().empty())
            pc_.keyboard().push(0x1B, 0x01);
        if (poll != machine::Poll::Mouse) return;
        ++figures_->polls;
        if (pc_.mouse().buttons() & 1) lastHeldPoll_ = figures_->polls;
        if (ending_) {
            if (++endPolls_ > 100000) throw Broken{"the desktop did not end after ESC"};
            return;
        }
        if (++polls_ < EVENT_POLLS) return;
        polls_ = 0;
        if (!started_) {
            // The first poll comes from the event loop: start-up is done.
            started_ = true;
            emsFreeAtStart_ = pc_.ems().freePages();
        }
        check();
        if (figures_->events == memoryAfter_) Memory(figures_->rssStartKB, figures_->hwmStartKB);
        std::optional<Event> event = next_();
        if (!event) {
            ending_ = true;
            pc_.mouse().setButtons(0);
            pc_.keyboard().push(0x1B, 0x01);
            return;
        }
        ++figures_->events;
        apply(*event);
    }

    void apply(const Event& e) {
        machine::MouseDriver& mouse = pc_.mouse();
        switch (e.kind) {
        case Event::Move: {
            auto range = mouse.range();
            mouse.moveTo(host::PixelToDriverUnits(e.x, range.minX, range.maxX, SCREEN_WIDTH),
                         host::PixelToDriverUnits(e.y, range.minY, range.maxY, SCREEN_HEIGHT));
            break;
        }
        case Event::Press: mouse.setButtons(mouse.buttons() | 1); break;
        case Event::Release: mouse.setButtons(mouse.buttons() & ~1); break;
        case Event::Tab: pc_.keyboard().push(0x09, 0x0F); break;
        }
    }

    [[noreturn]] void fail(const std::string& what) {
        using namespace desktop;
        std::ostringstream out;
        out << "after " << figures_->events << " events: " << what << " (pointer at " << pointerX << ", "
            << pointerY << " shape " << currentShape << ", button " << (pc_.mouse().buttons() & 1)
            << "; stack";
        for (int16_t p = 1; p <= MAX_WINDOWS && WindowStack[p] != 0; ++p) {
            const WindowRecord& r = WindowTable[WindowStack[p]];
            out << " " << WindowStack[p] << ":" << r.left << ".." << r.right << "x" << r.top << ".."
                << r.bottom << (r.sizeState == WINDOW_MAXIMISED ? "max" : "") << (r.isMinimised ? "min" : "");
        }
        out << ")";
        throw Broken{out.str()};
    }

    void check() {
        using namespace desktop;
        ++figures_->checks;
        // The stack and the table agree.
        std::vector<int> seen(MAX_WINDOWS + 1, 0);
        for (int16_t p = 1; p <= MAX_WINDOWS; ++p) {
            int16_t w = WindowStack[p];
            if (w == 0) continue;
            if (w < 0 || w > MAX_WINDOWS)
                fail("stack position " + std::to_string(p) + " holds " + std::to_string(w));
            if (WindowTable[w].stackPosition != p)
                fail("window " + std::to_string(w) + " at stack position " + std::to_string(p) +
                     " says it is at " + std::to_string(WindowTable[w].stackPosition));
            if (++seen[size_t(w)] > 1) fail("window " + std::to_string(w) + " is in the stack twice");
        }
        for (int16_t w = 1; w <= MAX_WINDOWS; ++w) {
            const WindowRecord& r = WindowTable[w];
            if (r.isOpen == 0) continue;
            if (seen[size_t(w)] != 1) fail("open window " + std::to_string(w) + " is not in the stack");
            if (r.sizeState != WINDOW_MAXIMISED &&
                (r.right - r.left < MIN_WINDOW_WIDTH || r.bottom - r.top < MIN_WINDOW_HEIGHT))
                fail("window " + std::to_string(w) + " is smaller than the minimum: " +
                     std::to_string(r.left) + ".." + std::to_string(r.right) + " x " + std::to_string(r.top) +
                     ".." + std::to_string(r.bottom));
        }
        if (WindowStack[1] != activeWindow)
            fail("activeWindow " + std::to_string(activeWindow) + " is not at position 1 (" +
                 std::to_string(WindowStack[1]) + " is)");
        if (pc_.ems().freePages() != emsFreeAtStart_)
            fail("EMS pages in use changed: " + std::to_string(emsFreeAtStart_) + " free at start, " +
                 std::to_string(pc_.ems().freePages()) + " now");
        if (screens_) compareScreens();
    }

    // The visible 640 x 480 screen against the virtual one, outside the masks.
    void compareScreens() {
        using namespace desktop;
        virtual_.resize(size_t(SCREEN_WIDTH) * SCREEN_HEIGHT);
        readVirtualScreen(uint16_t(screenHandle));
        auto visible = pc_.video().memory();
        const int px = pointerX - hotSpotX, py = pointerY - hotSpotY;
        // A pressed look stays until the tracking loop reads the release, up to one loop (five
        // polls: x, y, the pointer's x and y, the button) after it.
        const bool held = figures_->polls - lastHeldPoll_ <= 6;
        const WindowRecord* top =
            activeWindow >= 1 && activeWindow <= MAX_WINDOWS ? &WindowTable[activeWindow] : nullptr;
        // A press on the active window's buttons while it is an icon draws their looks where the
        // window would be, and a cancelled one leaves the up look there until the next redraw.
        const bool iconic = top && top->isMinimised != 0;
        for (int y = 0; y < SCREEN_HEIGHT; ++y) {
            const size_t row = size_t(y) * SCREEN_WIDTH;
            if (std::memcmp(visible.data() + row, virtual_.data() + row, SCREEN_WIDTH) == 0) continue;
            for (int x = 0; x < SCREEN_WIDTH; ++x) {
                if (visible[row + size_t(x)] == virtual_[row + size_t(x)]) continue;
                if (x >= px && x < px + POINTER_WIDTH && y >= py && y < py + POINTER_HEIGHT) continue;
                if ((held || iconic) && top && x >= top->right - 36 && x <= top->right && y >= top->top &&
                    y <= top->top + 17)
                    continue;
                fail("screen pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                     std::to_string(visible[row + size_t(x)]) + " but the virtual screen has " +
                     std::to_string(virtual_[row + size_t(x)]));
            }
        }
    }

    // The handle's first 307,200 bytes, moved page by page into conventional memory (5700h), so
    // the page frame keeps the mappings the program made.
    void readVirtualScreen(uint16_t handle) {
        for (uint32_t at = 0; at < virtual_.size(); at += 16384) {
            uint32_t count = std::min<uint32_t>(16384, uint32_t(virtual_.size()) - at);
            machine::Bus& bus = pc_.bus();
            bus.write32(descriptor_, 0, count);
            bus.write8(descriptor_, 4, 1);
            bus.write16(descriptor_, 5, handle);
            bus.write16(descriptor_, 7, 0);
            bus.write16(descriptor_, 9, uint16_t(at / 16384));
            bus.write8(descriptor_, 11, 0);
            bus.write16(descriptor_, 12, 0);
            bus.write16(descriptor_, 14, 0);
            bus.write16(descriptor_, 16, scratch_);
            machine::Registers r;
            r.ax = 0x5700;
            r.ds = descriptor_;
            r.si = 0;
            // The move straight to the driver, past the fault profile's share of refusals.
            for (int attempt = 0; attempt < 64; ++attempt) {
                machine::Registers request = r;
                pc_.interrupt(0x67, request);
                if ((request.ax >> 8) == 0) break;
                if (attempt == 63) fail("the virtual screen cannot be read");
            }
            bus.read(scratch_, 0, std::span<uint8_t>(virtual_.data() + at, count));
        }
    }

    machine::Machine& pc_;
    bool screens_;
    Figures* figures_ = nullptr;
    std::function<std::optional<Event>()> next_;
    uint64_t memoryAfter_ = 0;
    uint16_t scratch_ = 0, descriptor_ = 0;
    int polls_ = 0, endPolls_ = 0;
    uint64_t lastHeldPoll_ = 0;
    bool started_ = false, ending_ = false;
    uint16_t emsFreeAtStart_ = 0;
    std::vector<uint8_t> virtual_;
};

// Events aimed mostly at the places where something happens: title bars, edges, corners, the
// buttons and the icon row, read from the window table as it is when the event is made.
class EventStream {
  public:
    EventStream(uint32_t seed, uint64_t count) : random_(seed), left_(count) {}

    std::optional<Event> next() {
        if (left_ == 0) return std::nullopt;
        if (pending_.empty()) make();
        Event e = pending_.front();
        pending_.pop_front();
        --left_;
        return e;
    }

  private:
    int uniform(int a, int b) { return std::uniform_int_distribution<int>(a, b)(random_); }

    // A point on or near something of a random open window, or anywhere.
    std::pair<int, int> target() {
        std::vector<int16_t> open;
        for (int16_t w = 1; w <= desktop::MAX_WINDOWS; ++w)
            if (desktop::WindowTable[w].isOpen != 0) open.push_back(w);
        if (open.empty() || uniform(0, 9) == 0) return {uniform(-20, 660), uniform(-20, 500)};
        const desktop::WindowRecord& r = desktop::WindowTable[open[size_t(uniform(0, int(open.size()) - 1))]];
        const int L = r.left, R = r.right, T = r.top, B = r.bottom;
        switch (uniform(0, 7)) {
        case 0: return {uniform(L + 19, std::max(L + 19, R - 38)), uniform(T, T + 17)}; // title bar
        case 1: return {uniform(L - 4, L + 2), uniform(T, B)};                          // left edge
        case 2: return {uniform(R - 2, R + 4), uniform(T, B)};                          // right edge
        case 3: return {uniform(L, R), uniform(B - 2, B + 4)};                          // bottom edge
        case 4: return {uniform(L - 4, L + 4), uniform(T - 4, T + 4)};                  // corner
        case 5: return {uniform(R - 17, R), uniform(T, T + 17)};                        // maximise/restore
        case 6: return {uniform(R - 36, R - 19), uniform(T, T + 17)};                   // minimise
        default: return {uniform(0, 639), uniform(400, 479)};                           // icons
        }
    }

    void make() {
        int choice = uniform(0, 99);
        auto [x, y] = target();
        if (choice < 35) {
            pending_.push_back({Event::Move, x, y});
        } else if (choice < 47) {
            pending_.push_back({Event::Press});
        } else if (choice < 60) {
            pending_.push_back({Event::Release});
        } else if (choice < 65) {
            pending_.push_back({Event::Tab});
        } else {
            // A held drag: onto the target, press, a few steps anywhere, release.
            pending_.push_back({Event::Move, x, y});
            pending_.push_back({Event::Press});
            int steps = uniform(1, 12);
            int tx = uniform(-40, 680), ty = uniform(-40, 520);
            for (int i = 1; i <= steps; ++i)
                pending_.push_back({Event::Move, x + (tx - x) * i / steps, y + (ty - y) * i / steps});
            pending_.push_back({Event::Release});
        }
    }

    std::mt19937 random_;
    uint64_t left_;
    std::deque<soak::Event> pending_;
};

} // namespace soak
