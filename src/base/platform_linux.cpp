#include "base/platform.h"

#include <QDir>
#include <QFileInfo>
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
    // Without a session bus, libdbus starts one on every connection attempt by forking
    // dbus-launch. libVLC's screen-saver inhibitor tries for every video output it makes,
    // and each fork of this process (hundreds of threads and megabytes) stalls all of its
    // threads, the GUI thread too: the window froze for up to a second while sixteen rooms
    // started. With no bus there is no screen saver to reach through one, so the attempts
    // are made to fail at once. A session that has a bus names it or has it at the standard
    // place, and is left alone.
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS") &&
        (runtimeDir.isEmpty() ||
         !QFileInfo::exists(QDir(runtimeDir).filePath(QStringLiteral("bus")))))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

} // namespace base::platform
