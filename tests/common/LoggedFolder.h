#pragma once

#include "TestLog.h"

#include <QTemporaryDir>

// A temporary application folder with a cache folder and the program's daily log, read back
// record by record (the fetcher and cache tests write into it).
class LoggedFolder
{
public:
    // Makes the cache folder and opens the log; false when either fails.
    bool open();
    QString path() const { return m_dir.path(); }
    QString cacheFolder() const { return m_dir.filePath(QStringLiteral("cache")); }

    // "LEVEL message" of each record written since the last call; the lines of a stack
    // trace stay with their record.
    QStringList records() { return m_log.fullRecords(); }

private:
    QTemporaryDir m_dir;
    TestLog m_log;
};
