#pragma once

#include <QString>

namespace base {

// The free space below which the program holds back its writes: a visible warning, then the
// end of recordings, cache backups and old cache files, and below the last one no settings
// document is written.
struct DiskThresholds
{
    qint64 warnBytes = qint64(2) * 1024 * 1024 * 1024;
    qint64 stopBytes = qint64(500) * 1024 * 1024;
    qint64 settingsBytes = qint64(1024) * 1024;
};

// The thresholds of this run: the defaults, or lower ones from
// QUORVANE_DISK_THRESHOLDS="<warn>,<stop>,<settings>" (bytes; the tests' small file systems
// need them). A value that is not three such numbers, raises a default or puts the stop
// above the warning is ignored with a WARNING record.
DiskThresholds diskThresholds();
// The same rule for a given text (null: the variable is not set).
DiskThresholds parseDiskThresholds(const QString &text);

// The bytes this process may still write on the file system of the folder, or -1 when the
// folder does not exist or its file system cannot be read. It may wait for the disk: never
// call it on the GUI thread.
qint64 freeBytes(const QString &folder);

} // namespace base
