#pragma once

// The readers under test write log records for every odd input; a fuzz run makes millions of
// them. The log is set up once, in a temporary folder whose day's log file is /dev/null (Qt
// warns once that it cannot seek to the end of that file to append).

#include "base/log.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

inline void quietLog()
{
    static QTemporaryDir folder;
    if (!folder.isValid() || !QDir(folder.path()).mkpath(QStringLiteral("logs")) ||
        !QFile::link(QStringLiteral("/dev/null"),
                     folder.filePath(QStringLiteral("logs/log-%1.txt")
                                         .arg(QDate::currentDate().toString(Qt::ISODate)))) ||
        !base::init_log(folder.path())) {
        std::fprintf(stderr, "cannot set up the log\n");
        std::abort();
    }
}
