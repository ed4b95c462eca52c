#include "desktop/system_state.h"

#include "desktop/windows.h"
#include "ems/ems_services.h"
#include "gfx/state.h"
#include "images/ems_screen.h"
#include "video/mode_select.h"

namespace desktop {

void ResetSystemState() {
    gfx::ResetLibraryState(); // first: it reserves the library's far buffers
    video::ResetVideoState();
    ems::ResetEmsServices();
    images::ResetEmsTables();
    ResetDesktopState();
}

} // namespace desktop
