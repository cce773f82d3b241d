/*
 * Gives the macOS answers to what differs between systems; the window system needs no preparation
 * here, and video goes to a view object.
 */
#include "app/platform.h"

#include <QStringList>

#include <vlc/vlc.h>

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
    // Each string holds a program and its argument, so it has to go through shellCommand, where
    // the shell splits it.
    return {QStringLiteral("/usr/sbin/system_profiler SPHardwareDataType"),
            QStringLiteral("/usr/sbin/system_profiler SPDisplaysDataType"), false};
}

QStringList shellCommand(const QString &command)
{
    return {QStringLiteral("/bin/sh"), QStringLiteral("-c"), command};
}

QString libraryFileOf(const void *symbol)
{
    Dl_info info{};
    // dladdr reports failure with 0, and an unknown symbol gives an empty string.
    if (dladdr(symbol, &info) == 0 || !info.dli_fname)
        return {};
    return QString::fromLocal8Bit(info.dli_fname);
}

void initWindowSystem() {}

void bindVideoWindow(libvlc_media_player_t *player, quintptr window)
{
    // The number is turned back into a pointer, so it must be the address of a living view.
    libvlc_media_player_set_nsobject(player, reinterpret_cast<void *>(window));
}

} // namespace app::platform
