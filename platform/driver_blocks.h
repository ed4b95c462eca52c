// The blocks that the BIOS and the drivers exchange with a program, under the platform's names.
//
// The layouts themselves live below both the platform interface and the machine (pc/), so that
// the side that fills a block and the side that reads it name its fields alike.
#pragma once

#include "pc/driver_blocks.h"

namespace platform {
namespace vbe_info = pc::vbe_info;
namespace mode_info = pc::mode_info;
namespace move_region = pc::move_region;
} // namespace platform
