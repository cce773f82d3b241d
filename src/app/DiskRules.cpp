/*
 * Judges each reading against the thresholds and against what earlier readings left behind.
 * judge() rates every file system, estimates the time left on the tightest one and names a player
 * to reload; it keeps the levels, the reading and the reload times for the next call, so readings
 * must be passed in the order they were taken. The two text functions hold no state.
 */
#include "app/DiskRules.h"

#include <algorithm>

namespace app {

DiskVerdict DiskRules::judge(const DiskReading &reading)
{
    DiskVerdict verdict;
    QHash<QString, DiskLevel> levels;
    QString tightest;
    for (auto it = reading.freeOf.cbegin(); it != reading.freeOf.cend(); ++it) {
        const qint64 free = it.value();
        DiskLevel level = DiskLevel::Ok;
        // With a stop threshold of 1 GB and a warning threshold of 2 GB, a fall to 0.9 GB is
        // Critical, and a rise to 1.5 GB stays Critical because the maximum takes in the previous
        // level. At 2 GB it is Ok again. A file system that was Ok before is only Low at 1.5 GB.
        if (free < m_thresholds.stopBytes)
            level = DiskLevel::Critical;
        else if (free < m_thresholds.warnBytes)
            level = std::max(DiskLevel::Low, m_levels.value(it.key(), DiskLevel::Ok));
        levels.insert(it.key(), level);
        if (level == DiskLevel::Critical)
            verdict.criticalRoots.insert(it.key());
        verdict.level = std::max(verdict.level, level);
        if (tightest.isNull() || free < reading.freeOf.value(tightest))
            tightest = it.key();
    }
    if (!tightest.isNull()) {
        verdict.freeBytes = reading.freeOf.value(tightest);
        if (m_previous && m_previous->freeOf.contains(tightest)) {
            // From 1000 MB to 900 MB in 10 s, 100 MB were written, so the remaining 900 MB last 90
            // s.
            const qint64 written = m_previous->freeOf.value(tightest) - verdict.freeBytes;
            const qint64 elapsedMs = reading.atMs - m_previous->atMs;
            if (written > 0 && elapsedMs > 0)
                // In double: free bytes times a long pause between readings can pass 64 bits.
                verdict.secondsLeft =
                    qint64(double(verdict.freeBytes) / double(written) * double(elapsedMs) / 1000);
        }
    }
    // Compared before m_level is overwritten; the first reading is compared with Ok.
    verdict.changed = verdict.level != m_level;
    m_level = verdict.level;
    m_levels = levels;
    verdict.reloadPlayer = choosePlayerToReload(reading);
    m_previous = reading;
    return verdict;
}

int DiskRules::choosePlayerToReload(const DiskReading &reading)
{
    // Tests the free bytes themselves, not the held level: reloads end as soon as the stop
    // threshold is reached again, even while the verdict is still Critical.
    if (!reading.freeOf.contains(reading.cacheRoot) ||
        reading.freeOf.value(reading.cacheRoot) >= m_thresholds.stopBytes)
        return -1;
    const CacheFileSize *largest = nullptr;
    for (const CacheFileSize &file : reading.cacheFiles) {
        const auto reloaded = m_reloadedAt.constFind(file.player);
        if (file.bytes < smallestReloadBytes() ||
            (reloaded != m_reloadedAt.cend() && reading.atMs - *reloaded < kRecentReloadMs))
            continue;
        if (!largest || file.bytes > largest->bytes)
            largest = &file;
    }
    if (!largest)
        return -1;
    // Noted when the player is named, so the next passes choose another large file until
    // kRecentReloadMs has gone by.
    m_reloadedAt.insert(largest->player, reading.atMs);
    return largest->player;
}

QString spaceText(qint64 bytes)
{
    constexpr qint64 kib = 1024;
    constexpr qint64 mib = kib * 1024;
    constexpr qint64 gib = mib * 1024;
    if (bytes >= gib)
        return QStringLiteral("%1 GB").arg(double(bytes) / double(gib), 0, 'f', 1);
    if (bytes >= mib)
        return QStringLiteral("%1 MB").arg(bytes / mib);
    return QStringLiteral("%1 KB").arg(std::max<qint64>(bytes, 0) / kib);
}

QString diskWarningText(DiskLevel level, qint64 freeBytes, std::optional<qint64> secondsLeft)
{
    QString text = QStringLiteral("磁盘空间不足：剩余 %1").arg(spaceText(freeBytes));
    if (secondsLeft) {
        // Rounds to the nearest minute but shows at least 1: 90 s gives 2, 20 s gives 1. From 120
        // minutes on it rounds to hours, so 150 minutes give 3.
        const qint64 minutes = std::max<qint64>(1, (*secondsLeft + 30) / 60);
        text += minutes < 120 ? QStringLiteral("，约 %1 分钟后写满").arg(minutes)
                              : QStringLiteral("，约 %1 小时后写满").arg((minutes + 30) / 60);
    }
    if (level == DiskLevel::Critical)
        text += QStringLiteral("，录制与缓存备份已停止");
    return text;
}

} // namespace app
