#include "host/headless.h"

#include <utility>

#include "host/delivery.h"
#include "machine/dos.h"
#include "machine/keyboard.h"
#include "machine/timer.h"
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
        : machine_(machine), steps_(std::move(steps)), options_(options), result_(result),
          pollsUntilNext_(std::max(1, options.pollsPerStep)) {}

    void poll(machine::Poll poll) {
        if (inputEnded_) {
            afterEnd(poll);
            return;
        }
        if (poll == machine::Poll::WaitKey) {
            // The program is blocked until a key comes: what it could have seen in between is
            // applied now, up to the next key (or the end of the input).
            while (!inputEnded_ && machine_.keyboard().empty()) applyNext(true);
            pollsUntilNext_ = pace();
            return;
        }
        if (--pollsUntilNext_ > 0) return;
        pollsUntilNext_ = 0;
        while (pollsUntilNext_ == 0 && !inputEnded_) applyNext(false);
    }

    bool inputEnded() const { return inputEnded_; }
    bool forcedEnd() const { return forcedEnd_; }
    int unappliedSteps() const { return int(steps_.size() - next_); }

    // The end of the input: picture of the screen, then ESC as a closed window gives it.
    void endInput() {
        if (inputEnded_) return;
        inputEnded_ = true;
        result_.endScreen = CaptureScreen(machine_);
        if (!options_.finalScreenshotPath.empty()) save(result_.endScreen, options_.finalScreenshotPath);
        DeliverKey(machine_, ESC_KEY);
    }

  private:
    int pace() const { return std::max(1, options_.pollsPerStep); }

    void applyNext(bool inKeyWait) {
        if (next_ >= steps_.size()) {
            endInput();
            return;
        }
        const ScriptStep& step = steps_[next_++];
        pollsUntilNext_ = pace();
        switch (step.kind) {
        case StepKind::Move: DeliverPointer(machine_, step.x, step.y); break;
        case StepKind::Mickeys: DeliverMickeys(machine_, step.x, step.y); break;
        case StepKind::Press:
            buttons_ |= step.button;
            DeliverButtons(machine_, buttons_);
            break;
        case StepKind::Release:
            buttons_ &= uint16_t(~step.button);
            DeliverButtons(machine_, buttons_);
            break;
        case StepKind::Key: DeliverKey(machine_, step.key); break;
        case StepKind::Wait:
            if (!inKeyWait) pollsUntilNext_ = step.polls;
            break;
        case StepKind::Screenshot: {
            result_.screenshots.push_back(CaptureScreen(machine_));
            if (!step.path.empty()) save(result_.screenshots.back(), step.path);
            break;
        }
        case StepKind::End: endInput(); break;
        }
    }

    void afterEnd(machine::Poll poll) {
        if (poll != machine::Poll::Mouse && machine_.keyboard().empty()) DeliverKey(machine_, ESC_KEY);
        if (++pollsSinceEnd_ > END_GRACE_POLLS) {
            forcedEnd_ = true;
            throw platform::ProgramEnded{0};
        }
    }

    void save(const Screenshot& shot, const std::filesystem::path& path) {
        std::filesystem::path target = path.is_absolute() ? path : options_.outputDirectory / path;
        WritePng(shot, target);
        result_.screenshotPaths.push_back(target);
    }

    machine::Machine& machine_;
    std::vector<ScriptStep> steps_;
    const HeadlessOptions& options_;
    HeadlessResult& result_;
    size_t next_ = 0;
    int pollsUntilNext_;
    uint16_t buttons_ = 0;
    bool inputEnded_ = false;
    bool forcedEnd_ = false;
    int pollsSinceEnd_ = 0;
};

} // namespace

void CheckScript(std::string_view scriptText) {
    (void)ParseScript(scriptText);
}

HeadlessResult RunHeadless(machine::Machine& machine, std::string_view scriptText,
                           const std::function<void()>& program, const std::function<void()>& reset,
                           const HeadlessOptions& options) {
    std::vector<ScriptStep> steps = ParseScript(scriptText); // refused before anything runs
    HeadlessResult result;
    ScriptPlayer player(machine, std::move(steps), options, result);
    machine.timer().setVirtual(true);
    machine.dos().setEcho(options.echo);
    platform::Attach(machine);
    const size_t printedBefore = machine.dos().printedLines().size();
    {
        PollHandlerScope scope(machine, [&player](machine::Poll poll) { player.poll(poll); });
        if (reset) reset();
        try {
            program();
        } catch (const platform::ProgramEnded& ended) {
            result.exitCode = ended.exitCode;
        }
    }
    result.forcedEnd = player.forcedEnd();
    result.unappliedSteps = player.unappliedSteps();
    // A program that ended before its input did is pictured as it left the screen, or by the text
    // page with its message, as the window shows it.
    if (!player.inputEnded()) {
        result.endScreen = CaptureEndScreen(machine, machine.dos().printedLines().size() > printedBefore);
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
    std::vector<ScriptStep> steps = ParseScript(scriptText);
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
