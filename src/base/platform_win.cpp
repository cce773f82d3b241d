/*
 * Answers the platform questions with Win32 calls or fixed command lines; nothing is stored here,
 * but prepareLibrarySearch() changes the DLL search of the whole process.
 */
#include "base/platform.h"

#include <QStringList>
#include <vlc/vlc.h>

#include <windows.h>

namespace base::platform {

void prepareLibrarySearch()
{
    // Null restores the default search order, dropping a directory set by an earlier
    // SetDllDirectory call.
    SetDllDirectoryW(nullptr);
}

bool startedFromConsole()
{
    return GetConsoleWindow() != nullptr;
}

SystemReportCommands systemReportCommands()
{
    return {QStringLiteral("C:\\Windows\\System32\\systeminfo.exe"),
            QStringLiteral("C:\\Windows\\System32\\wbem\\WMIC.exe PATH win32_VideoController GET "
                           "AdapterCompatibility, Caption, DeviceID, DriverDate, DriverVersion, "
                           "VideoModeDescription /FORMAT:list"),
            true};
}

QStringList shellCommand(const QString &command)
{
    return {QStringLiteral("cmd.exe"), QStringLiteral("/c"), command};
}

QString libraryFileOf(const void *symbol)
{
    HMODULE module = nullptr;
    // The first flag makes the second argument an address inside the module instead of a name; the
    // other leaves the reference count alone, so no FreeLibrary is due.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(symbol), &module))
        return {};
    wchar_t path[MAX_PATH];
    const DWORD size = GetModuleFileNameW(module, path, MAX_PATH);
    // A failed lookup has size 0 and so gives an empty string.
    return QString::fromWCharArray(path, int(size));
}

void initWindowSystem() {}

void bindVideoWindow(libvlc_media_player_t *player, quintptr window)
{
    libvlc_media_player_set_hwnd(player, reinterpret_cast<void *>(window));
}

// libVLC sets the priority of each thread it starts itself.
void yieldToInteractiveThreads() {}

} // namespace base::platform
