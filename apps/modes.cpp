// Mode lister: prints one line for every usable VESA mode the video BIOS describes.
#include <string>

#include "desktop/system_state.h"
#include "host/program.h"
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

int main(int argc, char** argv) {
    return host::RunProgram(argc, argv, "modes", ListModes, desktop::ResetSystemState,
                            "Lists every usable VESA mode the video BIOS describes, one line each (\"640x480 "
                            "8 Bits (101h)\"); reads no keys.");
}
