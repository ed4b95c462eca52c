// The run-file reader: a parse either succeeds or throws RunFileError (nothing else) at a line
// within the text, and a run it gives formats to a text that parses back to the same run.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/run_file.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "invariant broken: %s [%.*s]\n", what, int(detail.size()), detail.data());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(bytes), size);
    host::Run run;
    try {
        run = host::ParseRun(text);
    } catch (const host::RunFileError& e) {
        int64_t lines = int64_t(std::count(text.begin(), text.end(), '\n')) + 1;
        if (e.line() < 1 || e.line() > lines) Fail("error line outside the text", e.what());
        return 0;
    }
    std::string again = host::FormatRun(run);
    try {
        if (!(host::ParseRun(again) == run)) Fail("a formatted run parses to another run", again);
    } catch (const host::RunFileError& e) {
        Fail("a formatted run does not parse", e.what());
    }
    return 0;
}
