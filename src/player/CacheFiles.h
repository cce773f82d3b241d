#pragma once

#include "base/FileNames.h"

#include <QDateTime>
#include <QString>

// Names of the cache files, their intermediate backup names and the backups.
namespace player {

// "<cacheFolder>/<id>.<suffix>": the suffix names the stream's container.
QString cacheFilePath(const QString &cacheFolder, int id,
                      const QString &suffix = QStringLiteral("flv"));

// "<cacheFolder>/<n>.<suffix>" with n drawn uniformly from 50 to 10000000; player ids stay
// below 50, so the name never meets a cache file.
QString intermediateBackupName(const QString &cacheFolder,
                               const QString &suffix = QStringLiteral("flv"));

using base::cleanName;

// "<saveCachePath>/<host>_<title>_<time>.<suffix>" with host and title cleaned, so that
// neither can lead out of the backup folder, and the time as "yyyy-MM-dd-HH-mm-ss".
QString backupFilePath(const QString &saveCachePath, const QString &host, const QString &title,
                       const QDateTime &time, const QString &suffix = QStringLiteral("flv"));

} // namespace player
