#include "host/run_headless.h"

#include <memory>

#include "host/run_session.h"
#include "machine/dos.h"
#include "machine/keyboard.h"
#include "platform/attach.h"

namespace host {

RecordedRunResult RunRecorded(const Run* resume, std::string_view script,
                              const std::function<void()>& program, const std::function<void()>& reset,
                              const RecordedRunOptions& options) {
    CheckScript(script); // refused before anything runs
    std::string profileName = resume ? resume->profile : options.profile;
    auto profile = machine::FindProfile(profileName);
    if (!profile) throw std::invalid_argument("no machine profile named \"" + profileName + "\"");
    std::unique_ptr<ScratchDrive> scratch;
    if (resume) scratch = std::make_unique<ScratchDrive>(*resume, options.drive);
    machine::Machine pc(*profile, scratch ? scratch->path() : options.drive);
    struct DetachAtEnd {
        ~DetachAtEnd() { platform::Detach(); }
    } detach;
    if (scratch) pc.dos().onOpen = [&scratch](std::string_view name) { scratch->opening(name); };
    RunRecorder recorder(pc, resume ? resume->program : options.program, profileName);
    recorder.keepScreens = options.keepScreens;
    std::unique_ptr<RunPlayer> player;
    if (resume) {
        player = std::make_unique<RunPlayer>(pc, *resume);
        player->onStep = [&recorder](const ScriptStep& s, uint64_t poll, uint64_t previous) {
            recorder.step(s, poll, previous);
        };
    }
    HeadlessOptions headless = options.headless;
    uint64_t lastPoll = 0;
    headless.beforeScript = [&](machine::Poll kind, uint64_t poll) -> std::optional<bool> {
        lastPoll = poll;
        if (!player || player->finished()) return std::nullopt;
        bool input = player->poll(poll, kind);
        if (player->finished()) {
            if (scratch) scratch->goLive();
            if (kind == machine::Poll::WaitKey && pc.keyboard().empty()) return std::nullopt;
        }
        return input;
    };
    headless.onStep = [&recorder](const ScriptStep& s, uint64_t poll) { recorder.step(s, poll); };
    // The run ends where the input did; what the files were left as is seen when the program has
    // ended (it may save on its way out).
    std::optional<Run> atInputEnd;
    headless.onInputEnd = [&](uint64_t poll) { atInputEnd = recorder.run(poll); };
    RecordedRunResult result;
    result.headless = RunHeadless(pc, script, program, reset, headless);
    if (player) player->programEnded(lastPoll);
    Run atProgramEnd = recorder.run(lastPoll);
    result.run = atInputEnd ? *atInputEnd : atProgramEnd;
    for (size_t i = 0; i < result.run.files.size() && i < atProgramEnd.files.size(); ++i)
        result.run.files[i].left = atProgramEnd.files[i].left;
    for (size_t i = result.run.files.size(); i < atProgramEnd.files.size(); ++i)
        result.run.files.push_back(atProgramEnd.files[i]);
    if (options.keepScreens) result.screens = recorder.screens;
    if (scratch) result.driveMessages = scratch->writeThrough();
    return result;
}

} // namespace host
