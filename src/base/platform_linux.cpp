#include "base/platform.h"

#include <vlc/vlc.h>

#include <X11/Xlib.h>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace base::platform {

SystemReportCommands systemReportCommands()
{
    return {QStringLiteral("/usr/bin/lscpu"), QStringLiteral("/usr/bin/lspci"), false};
}

void bindVideoWindow(libvlc_media_player_t *player, quintptr window)
{
    libvlc_media_player_set_xwindow(player, uint32_t(window));
}

void yieldToInteractiveThreads()
{
    // Linux keeps a nice value per thread, and new threads take their creator's.
    constexpr int kBackgroundNice = 10;
    const auto thread = id_t(syscall(SYS_gettid));
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, thread);
    if (errno == 0 && nice < kBackgroundNice)
        setpriority(PRIO_PROCESS, thread, kBackgroundNice);
}

void initWindowSystem()
{
    XInitThreads();
}

} // namespace base::platform
