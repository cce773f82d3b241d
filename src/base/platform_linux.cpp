#include "base/platform.h"

#include <vlc/vlc.h>

#include <X11/Xlib.h>

namespace base::platform {

SystemReportCommands systemReportCommands()
{
    return {QStringLiteral("/usr/bin/lscpu"), QStringLiteral("/usr/bin/lspci"), false};
}

void bindVideoWindow(libvlc_media_player_t *player, quintptr window)
{
    libvlc_media_player_set_xwindow(player, uint32_t(window));
}

void initWindowSystem()
{
    XInitThreads();
}

} // namespace base::platform
