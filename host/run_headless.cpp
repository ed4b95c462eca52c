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
    CheckScript(script, options.headless.maxWaitPolls); // refused before anything runs
    std::string profileName = resume ? resume->profile : options.profile;
    auto profile = machine::FindProfile(profileName);
    if (!profile) throw std::invalid_argument("no machine profile named \"" + profileName + "\"");
    std::unique_ptr<ScratchDrive> scratch;
    if (resume) scratch = std::make_unique<ScratchDrive>(*resume, options.drive);
    machine::Machine pc(*profile, scratch ? scratch->path() : options.drive);
    struct DetachAtEnd {
        ~DetachAtEnd() { platform::Detach(); }
    } detach;
    LiveRun live(pc, resume ? resume->program : options.program, resume, scratch.get());
    if (options.keepScreens) live.keepScreens();
    HeadlessOptions headless = options.headless;
    uint64_t lastPoll = 0;
    headless.beforeScript = [&](machine::Poll kind, uint64_t poll) {
        lastPoll = poll;
        return live.replay(poll, kind);
    };
    headless.buttonsAfter = [&live] { return live.buttons(); };
    headless.onStep = [&](const ScriptStep& s, uint64_t poll) {
        lastPoll = poll; // a program that ends on this step makes no poll after it
        live.step(s, poll);
    };
    // The run ends where the input did; what the files were left as is seen when the program has
    // ended (it may save on its way out).
    headless.onInputEnd = [&live](uint64_t poll) { live.markInputEnd(poll); };
    RecordedRunResult result;
    result.headless = RunHeadless(pc, script, program, reset, headless);
    live.programEnded(lastPoll);
    result.run = live.finalRun(lastPoll);
    if (options.keepScreens) result.screens = live.screens();
    result.driveMessages = live.finish();
    return result;
}

} // namespace host
