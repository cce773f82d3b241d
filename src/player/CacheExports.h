#pragma once

#include "player/ExportCache.h"

#include <QDateTime>
#include <QObject>
#include <QString>

namespace player {

// The player's side of the cache exporter without its widgets: the backup of a finished
// cache file, the start of a user export and the texts of the reports. The player owns one
// and connects the fetcher's copyFile to copyCache; ExportTip shows what it reports.
class CacheExports : public QObject
{
    Q_OBJECT
public:
    CacheExports(int id, const QString &saveCachePath, QObject *parent = nullptr);

    // Moves a finished cache file (its intermediate backup name) into the backup folder,
    // named after the previous room when the player remembers one.
    void copyCache(const QString &copyFile, const QString &oldTitle, const QString &title,
                   const QString &oldUname, const QString &uname,
                   const QDateTime &now = QDateTime::currentDateTime());

    // A user export is possible only for a cache file that exists.
    static bool hasValidCache(const QString &cacheName);
    // Text of the "导出失败" box when there is no cache file.
    static QString missingCacheText(const QString &cacheName);
    // File name the save dialog proposes.
    static QString proposedName(const QString &uname, const QString &title);
    // Title of the tip window while an export to target runs.
    static QString tipTitle(const QString &target);
    // Title of the box that reports a finished job.
    static QString finishTitle(bool success);

    // Starts the user export: a copy of the cache file to target.
    void exportCache(const QString &cacheName, const QString &target);

    ExportCache *const exporter;

private:
    const QString m_saveCachePath;
};

} // namespace player
