// The input-script parser and the hosts' command line.  The first byte chooses which one gets the
// rest of the input.
//
// Script: a parse either succeeds or throws ScriptError (nothing else); CheckScript agrees with
// ParseScript; every step it gives formats to one line that parses back to the same step; a
// reported line number lies within the text.
// Command line: the input is cut at zero bytes into arguments; a parse either succeeds or sets an
// error, and a success gives values of the promised forms.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/headless.h"
#include "host/input_script.h"
#include "host/program.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "invariant broken: %s [%.*s]\n", what, int(detail.size()), detail.data());
    std::abort();
}

void Script(std::string_view text) {
    std::vector<host::ScriptStep> steps;
    bool parsed = false;
    try {
        steps = host::ParseScript(text);
        parsed = true;
    } catch (const host::ScriptError& e) {
        int lines = int(std::count(text.begin(), text.end(), '\n')) + 1;
        if (e.line() < 1 || e.line() > lines) Fail("error line outside the text", e.what());
        if (e.reason().empty()) Fail("error without a reason");
    }
    bool checked = true;
    try {
        host::CheckScript(text);
    } catch (const host::ScriptError&) {
        checked = false;
    }
    if (checked != parsed) Fail("CheckScript and ParseScript disagree");
    for (const host::ScriptStep& step : steps) {
        std::string line = host::FormatStep(step);
        std::vector<host::ScriptStep> again;
        try {
            again = host::ParseScript(line);
        } catch (const host::ScriptError& e) {
            Fail("a formatted step does not parse", line);
        }
        host::ScriptStep expected = step;
        expected.line = 1;
        if (again.size() != 1 || !(again[0] == expected))
            Fail("a formatted step parses to another step", line);
    }
}

void CommandLine(std::string_view text) {
    std::vector<std::string> words;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '\0') {
            words.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    std::vector<const char*> arguments;
    for (const std::string& word : words) arguments.push_back(word.c_str());
    std::string error;
    auto line = host::ParseCommandLine(arguments, error);
    if (!line) {
        if (error.empty()) Fail("a refused command line without a reason");
        return;
    }
    if (line->scale < 0 || line->scale > host::MAX_SCALE) Fail("scale out of range");
    if (!line->script.empty() && line->headless == line->window)
        Fail("a script neither headless nor in the window");
    if (host::UsageLine("x").empty() || host::HelpText("x").empty()) Fail("no usage text");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size == 0) return 0;
    std::string_view text(reinterpret_cast<const char*>(bytes) + 1, size - 1);
    if (bytes[0] & 1)
        CommandLine(text);
    else
        Script(text);
    return 0;
}
