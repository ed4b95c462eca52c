#include "host/headless.h"

#include <cstdio>

#include <optional>
#include <utility>

#include "host/delivery.h"
#include "host/stopping.h"
#include "machine/dos.h"
#include "machine/keyboard.h"
#include "machine/timer.h"
#include "machine/video_adapter.h"
#include "platform/attach.h"
#include "platform/platform.h"

namespace host {

namespace {

constexpr KeyCode ESC_KEY{0x1B, 0x01};

// Replays the steps of a script at the program's polls.
class ScriptPlayer {
  public:
    ScriptPlayer(machine::Machine& machine, std::vector<ScriptStep> steps, const HeadlessOptions& options,
                 HeadlessResult& result)
        : machine_(machine), steps_(std::move(steps)), options_(options), result_(result), settle_(machine) {}

    void poll(machine::Poll poll) {
        settle_.poll(poll);
        if (options_.beforeScript && !inputEnded_ && !scriptStarted_) {
            if (std::optional<bool> input = options_.beforeScript(poll, settle_.polls())) {
                if (*input) settle_.delivered();
                appliedAt_ = settle_.polls();
                return;
            }
            scriptStarted_ = true;
            if (options_.buttonsAfter) buttons_ = options_.buttonsAfter();
        }
        if (inputEnded_) {
            afterEnd(poll);
            return;
        }
        if (poll == machine::Poll::WaitKey) {
            // The program is blocked until a key comes: what it could have seen in between is
            // applied now, up to the next key (or the end of the input).
            bool input = false;
            while (!inputEnded_ && machine_.keyboard().empty()) {
                if (stopper_) stopper_->takeSignal(); // a signal during a long run of steps
                if (inputEnded_) break;
                keepGraphicsBefore(next_);
                input |= applyNext();
            }
            if (input) settle_.delivered();
            appliedAt_ = settle_.polls();
            waitPolls_ = 0;
            return;
        }
        while (!inputEnded_ && due()) {
            keepGraphicsBefore(next_);
            bool input = applyNext();
            appliedAt_ = settle_.polls();
            if (input) {
                settle_.delivered();
                break; // the next step waits until the program has taken this one in
            }
        }
    }

    bool inputEnded() const { return inputEnded_; }
    const std::optional<Screenshot>& lastGraphics() const { return lastGraphics_; }
    bool forcedEnd() const { return forcedEnd_; }
    int unappliedSteps() const { return int(steps_.size() - next_); }
    uint16_t buttons() const { return buttons_; }

    // The end of the input: picture of the screen, then ESC as a closed window gives it.
    void endInput() {
        if (inputEnded_) return;
        inputEnded_ = true;
        if (options_.onInputEnd) options_.onInputEnd(settle_.polls());
        result_.endScreen = CaptureScreen(machine_);
        if (!options_.finalScreenshotPath.empty()) save(result_.endScreen, options_.finalScreenshotPath);
        DeliverKey(machine_, ESC_KEY);
    }

  private:
    // Whether the next step comes at this poll: its waits have passed, and the program has
    // settled at the start of a round, or the cap has passed.
    bool due() {
        while (next_ < steps_.size() && steps_[next_].kind == StepKind::Wait)
            waitPolls_ += steps_[next_++].polls;
        uint64_t since = settle_.polls() - appliedAt_;
        if (since < waitPolls_) return false;
        // The cap waits for a round start too once the program is quiet.
        return settle_.settled() || (!settle_.quiet() && settle_.capPassed(appliedAt_, waitPolls_));
    }

    // Applies the next step; true when it was input for the program.
    bool applyNext() {
        waitPolls_ = 0;
        if (next_ >= steps_.size()) {
            endInput();
            return true;
        }
        const ScriptStep& step = steps_[next_++];
        if (options_.onStep && step.kind != StepKind::Wait && step.kind != StepKind::Screenshot &&
            step.kind != StepKind::End)
            options_.onStep(step, settle_.polls());
        switch (step.kind) {
        case StepKind::Move: DeliverPointer(machine_, step.x, step.y); return true;
        case StepKind::Mickeys: DeliverMickeys(machine_, step.x, step.y); return true;
        case StepKind::Press:
            buttons_ |= step.button;
            DeliverButtons(machine_, buttons_);
            return true;
        case StepKind::Release:
            buttons_ &= uint16_t(~step.button);
            DeliverButtons(machine_, buttons_);
            return true;
        case StepKind::Key: DeliverKey(machine_, step.key); return true;
        case StepKind::Wait: return false; // inside a key wait: no polls to count
        case StepKind::Screenshot:
            result_.screenshots.push_back(CaptureScreen(machine_));
            if (!step.path.empty()) {
                save(result_.screenshots.back(), step.path);
            } else if (!options_.numberedScreenshotStem.empty()) {
                std::filesystem::path path = options_.numberedScreenshotStem;
                path += "-";
                path += std::to_string(++numbered_) + ".png";
                save(result_.screenshots.back(), path);
                std::printf("screenshot saved as %s\n", result_.screenshotPaths.back().c_str());
                std::fflush(stdout);
            }
            return false;
        case StepKind::End: endInput(); return true;
        }
        return false;
    }

    // Before a step that may end the program (a key or a button; the end of the input is pictured
    // anyway): its graphics screen as it is, for a program that then goes back to text mode,
    // which the window pictures by the last graphics screen it showed.
    void keepGraphicsBefore(size_t index) {
        if (index >= steps_.size() || machine_.video().layout().kind == machine::ScreenKind::Text) return;
        switch (steps_[index].kind) {
        case StepKind::Key:
        case StepKind::Press:
        case StepKind::Release: lastGraphics_ = CaptureScreen(machine_); return;
        default: return;
        }
    }

    void afterEnd(machine::Poll poll) {
        if (poll != machine::Poll::Mouse && machine_.keyboard().empty()) DeliverKey(machine_, ESC_KEY);
        if (stopper_) stopper_->check();
        if (++pollsSinceEnd_ > END_GRACE_POLLS) {
            forcedEnd_ = true;
            throw platform::ProgramEnded{stopper_ && stopper_->stopRequested() ? EXIT_STOPPED
                                                                               : EXIT_INPUT_IGNORED};
        }
    }

  public:
    void setStopper(ProgramStopper* stopper) { stopper_ = stopper; }

  private:
    ProgramStopper* stopper_ = nullptr;

    void save(const Screenshot& shot, const std::filesystem::path& path) {
        std::filesystem::path target = path.is_absolute() ? path : options_.outputDirectory / path;
        WritePng(shot, target);
        result_.screenshotPaths.push_back(target);
    }

    machine::Machine& machine_;
    std::vector<ScriptStep> steps_;
    const HeadlessOptions& options_;
    HeadlessResult& result_;
    SettleWatch settle_;
    size_t next_ = 0;
    uint64_t appliedAt_ = 0; // poll of the last step applied
    uint64_t waitPolls_ = 0; // the waits between it and the next step
    uint16_t buttons_ = 0;
    int numbered_ = 0; // screenshot steps without a path so far
    bool inputEnded_ = false;
    bool scriptStarted_ = false; // the input before the script's has ended
    bool forcedEnd_ = false;
    int pollsSinceEnd_ = 0;
    std::optional<Screenshot> lastGraphics_;
};

} // namespace

std::string InputIgnoredMessage(uint16_t buttonsHeld) {
    std::string message = "the program did not end after its input ended";
    if (buttonsHeld) {
        std::string names;
        for (auto [button, name] :
             {std::pair{BUTTON_LEFT, "left"}, {BUTTON_RIGHT, "right"}, {BUTTON_MIDDLE, "middle"}})
            if (buttonsHeld & button) names += std::string(names.empty() ? "" : " and ") + name;
        message += " (the input left the " + names +
                   (names.find(" and ") != std::string::npos ? " buttons" : " button") +
                   " pressed: a program that waits for a release does not see the ESC that ends the input)";
    }
    return message + "; it was stopped";
}

void CheckScript(std::string_view scriptText, uint64_t maxWaitPolls) {
    (void)ParseScript(scriptText, maxWaitPolls);
}

HeadlessResult RunHeadless(machine::Machine& machine, std::string_view scriptText,
                           const std::function<void()>& program, const std::function<void()>& reset,
                           const HeadlessOptions& options) {
    std::vector<ScriptStep> steps =
        ParseScript(scriptText, options.maxWaitPolls); // refused before anything runs
    HeadlessResult result;
    ScriptPlayer player(machine, std::move(steps), options, result);
    machine.timer().setVirtual(true);
    machine.dos().setEcho(options.echo);
    platform::Attach(machine);
    const size_t printedBefore = machine.dos().printedLines().size();
    {
        // A signal ends the input as its end does: picture, then ESC.
        ProgramStopper stopper(options.programName, options.ownsProcess,
                               {{}, [&player](const char*) { player.endInput(); }});
        player.setStopper(&stopper);
        PollHandlerScope scope(machine, [&player, &stopper](machine::Poll poll) {
            ProgramStopper::InHost in(&stopper);
            player.poll(poll);
        });
        if (reset) reset();
        try {
            program();
        } catch (const platform::ProgramEnded& ended) {
            result.exitCode = ended.exitCode;
        }
        player.setStopper(nullptr);
        result.stoppedBy = stopper.stoppedBy();
    }
    result.forcedEnd = player.forcedEnd() || !result.stoppedBy.empty();
    result.unappliedSteps = player.unappliedSteps();
    result.buttonsHeld = player.buttons();
    // A program that ended before its input did is pictured as the window pictures it: by the text
    // page with its message, by its last graphics screen if it went back to text mode without one
    // (after ESC), or as it left the screen.
    if (!player.inputEnded()) {
        result.endScreen = CaptureEndScreen(machine, machine.dos().printedLines().size() > printedBefore,
                                            player.lastGraphics());
        if (!options.finalScreenshotPath.empty()) {
            const std::filesystem::path& path = options.finalScreenshotPath;
            std::filesystem::path target = path.is_absolute() ? path : options.outputDirectory / path;
            WritePng(result.endScreen, target);
            result.screenshotPaths.push_back(target);
        }
    }
    result.printedLines = machine.dos().printedLines();
    result.statistics = machine.statistics();
    return result;
}

HeadlessResult RunHeadless(std::string_view scriptText, const std::function<void()>& program,
                           const std::function<void()>& reset, std::string_view profile,
                           const HeadlessOptions& options, const std::filesystem::path& drive) {
    std::vector<ScriptStep> steps = ParseScript(scriptText, options.maxWaitPolls);
    (void)steps;
    auto chosen = machine::FindProfile(profile);
    if (!chosen) throw std::invalid_argument("no machine profile named \"" + std::string(profile) + "\"");
    machine::Machine* previous = nullptr;
    try {
        previous = &platform::AttachedMachine();
    } catch (const std::logic_error&) {
    }
    machine::Machine machine(*chosen, drive);
    struct Reattach {
        machine::Machine* previous;
        ~Reattach() {
            if (previous)
                platform::Attach(*previous);
            else
                platform::Detach();
        }
    } reattach{previous};
    return RunHeadless(machine, scriptText, program, reset, options);
}

} // namespace host
