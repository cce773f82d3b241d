#pragma once

// Shared by the fetcher and cache tests: a temporary application folder with a cache folder,
// whose daily log the tests read back.

#include "TestLog.h"
#include "base/log.h"

#include <QDir>
#include <QTemporaryDir>

class LoggedFolder
{
public:
    bool open()
    {
        return m_dir.isValid() && QDir(m_dir.path()).mkpath("cache") && m_log.open(m_dir.path());
    }
    QString path() const { return m_dir.path(); }
    QString cacheFolder() const { return m_dir.filePath("cache"); }

    // "LEVEL message" of each record written since the last call; the lines of a stack
    // trace stay with their record.
    QStringList records() { return m_log.fullRecords(); }

private:
    QTemporaryDir m_dir;
    TestLog m_log;
};
