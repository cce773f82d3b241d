#pragma once

#include <QString>

namespace app {

struct StartupFolders
{
    QString cacheFolder;     // cache/<run> under the application folder
    QString cleanupFailure;  // the report of a failed clean-up of earlier runs, if any
};

// Makes cache and logs when missing, deletes every entry of cache (the first entry that
// cannot be deleted ends the clean-up; a plain file is such an entry) and makes the
// per-run folder cache/<runSeconds>. Throws base::Error when a folder cannot be made; a
// failed clean-up is not fatal and is returned for the log, which does not exist yet.
StartupFolders prepareStartupFolders(const QString &appDir, qint64 runSeconds);

} // namespace app
