/*
 * Prepares the folder in order: temporary directory, cache folder, then log.
 */
#include "LoggedFolder.h"

#include <QDir>

bool LoggedFolder::open()
{
    return m_dir.isValid() && QDir(m_dir.path()).mkpath(QStringLiteral("cache")) &&
           m_log.open(m_dir.path());
}
