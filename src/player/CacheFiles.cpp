#include "player/CacheFiles.h"

#include <QRandomGenerator>

namespace player {

QString cacheFilePath(const QString &cacheFolder, int id)
{
    return QStringLiteral("%1/%2.flv").arg(cacheFolder, QString::number(id));
}

QString intermediateBackupName(const QString &cacheFolder)
{
    const quint32 number = QRandomGenerator::global()->bounded(50u, 10000001u);
    return QStringLiteral("%1/%2.flv").arg(cacheFolder, QString::number(number));
}

QString backupFilePath(const QString &saveCachePath, const QString &host, const QString &title,
                       const QDateTime &time)
{
    return QStringLiteral("%1/%2_%3_%4.flv")
        .arg(saveCachePath, cleanName(host), cleanName(title),
             time.toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss")));
}

} // namespace player
