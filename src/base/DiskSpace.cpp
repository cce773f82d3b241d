/*
 * Works out how little free disk space is too little and measures what a folder has left:
 * diskThresholds() passes the environment variable's text to parseDiskThresholds(), which returns
 * either all three given limits or all three defaults, never a mixture.
 */
#include "base/DiskSpace.h"

#include "base/log.h"

#include <QFileInfo>
#include <QStorageInfo>
#include <QStringList>

namespace base {

namespace {

const char *const kVariable = "QUORVANE_DISK_THRESHOLDS";

} // namespace

DiskThresholds parseDiskThresholds(const QString &text)
{
    const DiskThresholds defaults;
    if (text.isNull())
        return defaults;
    const QStringList parts = text.split(QLatin1Char(','));
    qint64 values[3] = {};
    bool valid = parts.size() == 3;
    // A wrong count of parts skips the loop, so parts[i] stays in range; text that is no number or
    // overflows clears valid and ends it.
    for (int i = 0; valid && i < 3; ++i)
        values[i] = parts[i].trimmed().toLongLong(&valid);
    const DiskThresholds lowered{values[0], values[1], values[2]};
    // Equal limits pass, so "0,0,0" is accepted, but "100,200,0" is refused because 100 < 200. A
    // negative warning fails too, being below a non-negative stop.
    if (!valid || lowered.settingsBytes < 0 || lowered.stopBytes < 0 ||
        lowered.warnBytes < lowered.stopBytes || lowered.warnBytes > defaults.warnBytes ||
        lowered.stopBytes > defaults.stopBytes || lowered.settingsBytes > defaults.settingsBytes) {
        logger().warning(QStringLiteral("%1=%2 ignored: three byte counts <warn>,<stop>,<settings> "
                                        "expected, none above its default, the stop not above "
                                        "the warning")
                             .arg(QLatin1String(kVariable), text));
        return defaults;
    }
    return lowered;
}

DiskThresholds diskThresholds()
{
    return parseDiskThresholds(
        qEnvironmentVariableIsSet(kVariable) ? qEnvironmentVariable(kVariable) : QString());
}

qint64 freeBytes(const QString &folder)
{
    if (!QFileInfo(folder).isDir())
        return -1;
    const QStorageInfo storage(folder);
    // Test for -1 before comparing with a threshold, or an unreadable folder looks like a full
    // disk.
    return storage.isValid() && storage.isReady() ? storage.bytesAvailable() : -1;
}

} // namespace base
