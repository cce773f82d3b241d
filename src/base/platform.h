#pragma once

#include <QString>

struct libvlc_media_player_t;

// Everything that differs between operating systems. Each system has one source file
// (platform_linux.cpp, platform_mac.cpp, platform_win.cpp), Linux and macOS share
// platform_unix.cpp; only the current system's files are compiled.
namespace base::platform {

// Windows: reset the DLL search path before anything is loaded. Elsewhere nothing.
void prepareLibrarySearch();

// Linux and macOS: standard error is a terminal. Windows: the process has a console.
bool startedFromConsole();

struct SystemReportCommands
{
    QString system;
    QString gpu;
    bool squeezeGpuBlankLines = false; // Windows' GPU report has blank lines between entries
};
SystemReportCommands systemReportCommands();

// The command line that runs command through the system's command shell.
QStringList shellCommand(const QString &command);

// The file under which the shared library that holds symbol was loaded.
QString libraryFileOf(const void *symbol);

// Lets libVLC draw into the native window of a widget: set_xwindow, set_hwnd or
// set_nsobject by system.
void bindVideoWindow(libvlc_media_player_t *player, quintptr window);

// The calling thread, and on Linux every thread it starts from now on (libVLC's input,
// decoders and video outputs inherit it), gives way to the GUI thread when the processor is
// busy. Sixteen decoding players saturate a small machine; then the GUI thread, and the
// display server it waits on, still get the processor first.
void yieldToInteractiveThreads();

// Must run before the application object exists (X11: libVLC uses Xlib from its threads).
void initWindowSystem();

} // namespace base::platform
