#pragma once

#include "base/DiskSpace.h"

#include <QHash>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QVector>

#include <optional>

namespace app {

enum class DiskLevel { Ok, Low, Critical };

// The size of the cache file of the player with that id.
struct CacheFileSize
{
    int player = -1;
    qint64 bytes = 0;
};

// One reading of the disk guard's worker: the file systems of the folders it was given, each
// counted once however many of the folders it holds, and the sizes of the cache files.
struct DiskReading
{
    qint64 atMs = 0;                // a monotonic clock
    QString cacheRoot;              // the cache folder's file system
    QHash<QString, QString> rootOf; // folder -> the root of its file system
    QHash<QString, qint64> freeOf;  // root -> the bytes still free there
    QVector<CacheFileSize> cacheFiles;
};

// What the guard does after a reading.
struct DiskVerdict
{
    DiskLevel level = DiskLevel::Ok; // the worst of the file systems
    bool changed = false;            // the level differs from the one of the reading before
    qint64 freeBytes = -1;           // on the file system with the least free space
    // How long that file system lasts at the rate it filled since the reading before;
    // nothing while it does not fill.
    std::optional<qint64> secondsLeft;
    QSet<QString> criticalRoots; // file systems below the stop threshold and not back yet
    int reloadPlayer = -1;       // the player whose cache file goes in this pass, or -1
};

// The disk guard's decisions, without files or widgets. A file system is low below the
// warning threshold and critical below the stop threshold; it stays so until it is above
// the warning threshold again, so that the space a reload frees does not end the alarm while
// the files grow back. While the cache folder's file system is below the stop threshold, each
// reading names the player with the largest cache file for a reload, passing over files too
// small to be worth the gap in playback and players reloaded a short while ago.
class DiskRules
{
public:
    static constexpr qint64 kRecentReloadMs = 60000;

    explicit DiskRules(const base::DiskThresholds &thresholds) : m_thresholds(thresholds) {}

    DiskVerdict judge(const DiskReading &reading);
    // A cache file smaller than this frees too little to reload its player for it.
    qint64 smallestReloadBytes() const { return m_thresholds.stopBytes / 16; }

private:
    int choosePlayerToReload(const DiskReading &reading);

    const base::DiskThresholds m_thresholds;
    QHash<QString, DiskLevel> m_levels; // by root
    DiskLevel m_level = DiskLevel::Ok;
    std::optional<DiskReading> m_previous;
    QHash<int, qint64> m_reloadedAt; // player -> atMs of its reload
};

// The free space as the warning shows it: "1.8 GB", "420 MB", "96 KB" (units of 1024).
QString spaceText(qint64 bytes);
// The text of the main window's warning while the level is low or critical.
QString diskWarningText(DiskLevel level, qint64 freeBytes, std::optional<qint64> secondsLeft);

} // namespace app

Q_DECLARE_METATYPE(app::DiskReading)
