/*
 * Gives the Linux answers to what differs between systems: the report commands, the shell, the
 * file a symbol was loaded from and the window that video is drawn in.
 */
#include "app/platform.h"

#include <QStringList>

#include <vlc/vlc.h>

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <unistd.h>

namespace app::platform {

void prepareLibrarySearch() {}

bool startedFromConsole()
{
    return isatty(STDERR_FILENO) == 1;
}

SystemReportCommands systemReportCommands()
{
    return {QStringLiteral("/usr/bin/lscpu"), QStringLiteral("/usr/bin/lspci"), false};
}

QStringList shellCommand(const QString &command)
{
    return {QStringLiteral("/bin/sh"), QStringLiteral("-c"), command};
}

QString libraryFileOf(const void *symbol)
{
    Dl_info info{};
    if (dladdr(symbol, &info) == 0 || !info.dli_fname)
        return {};
    return QString::fromLocal8Bit(info.dli_fname);
}

void initWindowSystem()
{
    // Xlib needs this before any other Xlib call, so it must run before the application object
    // opens the display.
    XInitThreads();
}

void bindVideoWindow(libvlc_media_player_t *player, quintptr window)
{
    // X11 window ids fit in 32 bits, so the narrowing loses nothing.
    libvlc_media_player_set_xwindow(player, uint32_t(window));
}

} // namespace app::platform
