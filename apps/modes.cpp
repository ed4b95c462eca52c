// Mode lister: prints one line for every usable VESA mode the video BIOS describes.
#include <cstdio>

#include "gfx/state.h"
#include "machine/dos.h"
#include "machine/machine.h"
#include "platform/attach.h"
#include "platform/platform.h"
#include "video/mode_select.h"

namespace {

void ListModes() {
    for (int16_t index = 0;; ++index) {
        const std::string line = video::DescribeVesaMode(index);
        if (line.empty()) break;
        platform::PrintLine(line);
    }
}

} // namespace

int main() {
    machine::Machine pc;
    platform::Attach(pc);
    gfx::ResetLibraryState();
    video::ResetVideoState();
    int exitCode = 0;
    try {
        ListModes();
    } catch (const platform::ProgramEnded& ended) {
        exitCode = ended.exitCode;
    }
    platform::Detach();
    return exitCode;
}
