#include "base/platform.h"

#include <vlc/vlc.h>

namespace base::platform {

SystemReportCommands systemReportCommands()
{
    return {QStringLiteral("/usr/sbin/system_profiler SPHardwareDataType"),
            QStringLiteral("/usr/sbin/system_profiler SPDisplaysDataType"), false};
}

void bindVideoWindow(libvlc_media_player_t *player, quintptr window)
{
    libvlc_media_player_set_nsobject(player, reinterpret_cast<void *>(window));
}

void initWindowSystem() {}

// libVLC's threads do not take their creator's priority here.
void yieldToInteractiveThreads() {}

} // namespace base::platform
