// How many polls one pass of a program's loops makes, for the check that SETTLE_POLLS spans two
// passes of every loop of the programs in apps/.
#pragma once

#include <algorithm>
#include <functional>

#include "machine/keyboard.h"
#include "platform/platform.h"
#include "tests/support/test_machine.h"

namespace poll_rounds {

// Runs `program` (after `reset`) on a fresh machine whose loops each read the keyboard once a
// pass: SPACE every 40 keyboard polls, `pages` times, then ESC.  Returns the most polls from one
// keyboard poll to the next, the second one included: the length of the longest pass; 0 when the
// program did not take every key (it ended early or never read the keyboard).
inline int LongestKeyLoopPass(const std::function<void()>& program, const std::function<void()>& reset,
                              int pages) {
    testing_support::TestMachine pc;
    int longest = 0, sinceKey = 0, keyPolls = 0, typed = 0;
    long polls = 0;
    pc->onPoll = [&](machine::Poll kind) {
        if (++polls > 200000) throw platform::ProgramEnded{1}; // a loop that never reads keys
        ++sinceKey;
        if (kind == machine::Poll::Mouse) return;
        if (keyPolls++ > 0) longest = std::max(longest, sinceKey);
        sinceKey = 0;
        if (keyPolls % 40 == 0 && pc->keyboard().empty()) {
            pc->keyboard().push(typed < pages ? ' ' : 0x1B, typed < pages ? 0x39 : 0x01);
            ++typed;
        }
    };
    reset();
    try {
        program();
    } catch (const platform::ProgramEnded&) {
    }
    pc->onPoll = nullptr;
    return polls > 200000 || typed != pages + 1 ? 0 : longest;
}

} // namespace poll_rounds
