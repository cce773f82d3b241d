/*
 * Builds the paths of cache files and their backups as plain strings; nothing here touches the
 * disk.
 */
#include "player/CacheFiles.h"

#include <QRandomGenerator>

namespace player {

QString cacheFilePath(const QString &cacheFolder, int id, const QString &suffix)
{
    return QStringLiteral("%1/%2.%3").arg(cacheFolder, QString::number(id), suffix);
}

QString intermediateBackupName(const QString &cacheFolder, const QString &suffix)
{
    // The upper bound of bounded() is exclusive, hence 10000001 for a largest number of 10000000.
    const quint32 number = QRandomGenerator::global()->bounded(50u, 10000001u);
    return QStringLiteral("%1/%2.%3").arg(cacheFolder, QString::number(number), suffix);
}

QString backupFilePath(const QString &saveCachePath, const QString &host, const QString &title,
                       const QDateTime &time, const QString &suffix)
{
    // A single arg() call keeps a "%" sequence in a title from being replaced. The time uses
    // hyphens because a colon is not allowed in Windows file names.
    return QStringLiteral("%1/%2_%3_%4.%5")
        .arg(saveCachePath, cleanName(host), cleanName(title),
             time.toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss")), suffix);
}

} // namespace player
