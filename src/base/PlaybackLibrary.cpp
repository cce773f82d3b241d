/*
 * Reads the extra libVLC arguments and logs which playback library the process runs with.
 */
#include "base/PlaybackLibrary.h"

#include "base/log.h"
#include "base/platform.h"

#include <vlc/vlc.h>

namespace base {

QStringList vlcExtraArguments()
{
    // An unset variable gives an empty list. Quotes do not group, so no argument can contain a
    // space.
    return QString::fromLocal8Bit(qgetenv(kVlcArgsEnv)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

void logPlaybackLibrary()
{
    const auto envRecord = [](const char *label, const char *name) {
        logger().info(QLatin1String(label) + QLatin1String(name) + QLatin1Char('=') +
                      QString::fromLocal8Bit(qgetenv(name)));
    };
    envRecord("libvlc env: ", kLibvlcEnv);
    envRecord("plugin env: ", kPluginEnv);
    // Found from the address of a libVLC function, not from the variables logged above.
    logger().info(QStringLiteral("libvlc path: ") +
                  platform::libraryFileOf(reinterpret_cast<const void *>(&libvlc_get_version)));
    logger().info(QStringLiteral("vlc version: ") + QString::fromUtf8(libvlc_get_version()));
    logger().info(QStringLiteral("vlc args: ") + vlcExtraArguments().join(QLatin1Char(' ')));
}

} // namespace base
