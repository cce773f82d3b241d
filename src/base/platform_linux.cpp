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
    // Nothing in Qt draws with OpenGL here (libVLC makes its own OpenGL context in the
    // players' windows). With Qt's GLX support on, the first window loads the OpenGL driver and
    // every native window - two per player - picks its visual through GLX, about a fifth of
    // the time the window takes to build. Set the variable to use it anyway.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
}

} // namespace base::platform
