#pragma once

#include <QString>
#include <QStringList>

namespace app {

struct ApplicationFolder
{
    QString path;         // the folder the program reads and writes in
    bool perUser = false; // true when the executable's folder could not be written
    QStringList copied;   // the shipped utils/ files copied into it on this start
};

// True when a file can be made in the folder: an actual attempt, so that a read-only
// mount or the rights of the user (root included) decide, not the permission bits.
bool canWriteIn(const QString &folder);

// The application folder. A portable copy whose executable folder can be written keeps
// everything beside the executable. An installed copy in a folder its users cannot write
// uses perUserFolder instead: it is made when missing, and every file of the executable's
// utils/ that it does not hold yet is copied into its utils/; files already there (the
// settings, a style sheet the user changed) are never overwritten. Throws base::Error
// when the per-user folder cannot be made or a shipped file cannot be copied.
ApplicationFolder chooseApplicationFolder(const QString &executableFolder,
                                          const QString &perUserFolder);

struct StartupFolders
{
    QString cacheFolder;    // cache/<run> under the application folder
    QString cleanupFailure; // the report of a failed clean-up of earlier runs, if any
};

// Makes cache and logs when missing, deletes every entry of cache (the first entry that
// cannot be deleted ends the clean-up; a plain file is such an entry) and makes the
// per-run folder cache/<runSeconds>. Throws base::Error when a folder cannot be made; a
// failed clean-up is not fatal and is returned for the log, which does not exist yet.
StartupFolders prepareStartupFolders(const QString &appDir, qint64 runSeconds);

} // namespace app
