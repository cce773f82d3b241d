#pragma once

#include <QStringList>

namespace base {

// The environment variables that can name libVLC's file and its plug-in folder; they are
// only read and logged.
inline constexpr char kLibvlcEnv[] = "VLC_LIB_PATH";
inline constexpr char kPluginEnv[] = "VLC_PLUGIN_PATH";
// Extra libVLC arguments for every player instance, split at spaces (tests choose the
// video output with it).
inline constexpr char kVlcArgsEnv[] = "QUORVANE_VLC_ARGS";

QStringList vlcExtraArguments();

// Writes the records about the playback library: its environment, the file it was loaded
// from, its version and the extra arguments.
void logPlaybackLibrary();

} // namespace base
