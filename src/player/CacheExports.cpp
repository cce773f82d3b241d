/*
 * Chooses the source and target paths for cache backups and user exports and hands them to one
 * exporter, which this object owns as a Qt child. Both routes set the arguments before starting
 * it. The remaining functions are static and only test a path or build text.
 */
#include "player/CacheExports.h"

#include "player/CacheFiles.h"

#include <QFileInfo>

namespace player {

CacheExports::CacheExports(int id, const QString &saveCachePath, QObject *parent)
    : QObject(parent), exporter(new ExportCache(id, this)), m_saveCachePath(saveCachePath)
{
}

void CacheExports::copyCache(const QString &copyFile, const QString &oldTitle, const QString &title,
                             const QString &oldUname, const QString &uname, const QDateTime &now)
{
    // Name and title fall back separately: with an empty oldTitle but a set oldUname, the backup
    // carries the old name and the new title.
    const QString &host = oldUname.isEmpty() ? uname : oldUname;
    const QString &name = oldTitle.isEmpty() ? title : oldTitle;
    // The backup takes the suffix of the file itself, so 123.ts stays a .ts file.
    exporter->setArgs(
        copyFile, backupFilePath(m_saveCachePath, host, name, now, QFileInfo(copyFile).suffix()));
    exporter->cut = true;
    exporter->start();
}

bool CacheExports::hasValidCache(const QString &cacheName)
{
    return !cacheName.isEmpty() && QFileInfo::exists(cacheName);
}

QString CacheExports::missingCacheText(const QString &cacheName)
{
    return QStringLiteral("未检测到有效缓存\n%1").arg(cacheName);
}

QString CacheExports::proposedName(const QString &uname, const QString &title)
{
    // Both values go in with one arg() call, so a "%2" inside the name is not taken for a
    // placeholder.
    return QStringLiteral("%1_%2").arg(uname, title);
}

QString CacheExports::tipTitle(const QString &target)
{
    return QStringLiteral("导出缓存至%1").arg(target);
}

QString CacheExports::finishTitle(bool success)
{
    return success ? QStringLiteral("导出完成") : QStringLiteral("导出失败");
}

void CacheExports::exportCache(const QString &cacheName, const QString &target)
{
    exporter->setArgs(cacheName, target);
    exporter->start();
}

} // namespace player
