/*
 * Picks a folder the program can write in and prepares the cache and log folders below it. When
 * the executable's folder is not writable, the per-user folder is taken and receives the files it
 * lacks from "utils". Preparation empties the cache of earlier runs before it makes this run's own
 * folder. Failures are thrown as base::Error, except that a failed clean-up is only recorded in
 * the result.
 */
#include "app/StartupFolders.h"

#include "base/Error.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace app {
namespace {

// An existing folder is accepted unless mustBeNew is set; an existing file of that name is an
// error either way.
void makeFolder(const QDir &parent, const QString &name, bool mustBeNew)
{
    if (parent.exists(name)) {
        if (mustBeNew || !QFileInfo(parent.filePath(name)).isDir())
            throw base::Error(QStringLiteral("%1 already exists").arg(parent.filePath(name)));
        return;
    }
    if (!parent.mkdir(name))
        throw base::Error(QStringLiteral("cannot make the folder %1").arg(parent.filePath(name)));
}

void deleteEarlierRuns(const QString &cacheDir)
{
    // The folder's own order, not sorted.
    QDirIterator entries(cacheDir,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QFileInfo info(path);
        // isDir follows links, so a link to a folder needs its own test; otherwise the deletion
        // could reach outside the cache. The first bad entry ends the clean-up and leaves the rest
        // in place.
        if (!info.isDir() || info.isSymLink())
            throw base::Error(QStringLiteral("Not a directory: '%1'").arg(path));
        if (!QDir(path).removeRecursively())
            throw base::Error(QStringLiteral("cannot delete '%1'").arg(path));
    }
}

void copyMissingFiles(const QString &fromFolder, const QString &toFolder, QStringList *copied)
{
    if (!QDir().mkpath(toFolder))
        throw base::Error(QStringLiteral("cannot make the folder %1").arg(toFolder));
    const QDir from(fromFolder);
    const QDir to(toFolder);
    // Files only: subfolders are not copied. A missing source folder gives an empty list, so
    // nothing is copied.
    const QStringList names = from.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &name : names) {
        // exists() is false for a link whose target is gone, so the second test makes such a link
        // count as present too.
        if (QFileInfo::exists(to.filePath(name)) || QFileInfo(to.filePath(name)).isSymLink())
            continue;
        QFile source(from.filePath(name));
        if (!source.copy(to.filePath(name)))
            throw base::Error(QStringLiteral("cannot copy %1 to %2: %3")
                                  .arg(source.fileName(), toFolder, source.errorString()));
        // A copy of a read-only installed file would stay read-only for its owner too.
        QFile::setPermissions(to.filePath(name), QFile::permissions(to.filePath(name)) |
                                                     QFile::ReadOwner | QFile::WriteOwner);
        copied->append(name);
    }
}

} // namespace

bool canWriteIn(const QString &folder)
{
    if (!QFileInfo(folder).isDir())
        return false;
    // Really creating a file tests the access directly, rather than reading permission bits; the
    // probe is removed when it goes out of scope.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".write-probe-XXXXXX")));
    return probe.open();
}

ApplicationFolder chooseApplicationFolder(const QString &executableFolder,
                                          const QString &perUserFolder)
{
    ApplicationFolder chosen;
    if (canWriteIn(executableFolder)) {
        chosen.path = executableFolder;
        return chosen;
    }
    if (perUserFolder.isEmpty())
        throw base::Error(
            QStringLiteral("%1 cannot be written and there is no per-user folder to use instead")
                .arg(executableFolder));
    chosen.path = perUserFolder;
    chosen.perUser = true;
    copyMissingFiles(QDir(executableFolder).filePath(QStringLiteral("utils")),
                     QDir(perUserFolder).filePath(QStringLiteral("utils")), &chosen.copied);
    return chosen;
}

StartupFolders prepareStartupFolders(const QString &appDir, qint64 runSeconds)
{
    const QDir root(appDir);
    makeFolder(root, QStringLiteral("cache"), false);
    makeFolder(root, QStringLiteral("logs"), false);

    StartupFolders folders;
    try {
        deleteEarlierRuns(root.filePath(QStringLiteral("cache")));
    } catch (const base::Error &) {
        // Leftovers of earlier runs do not stop the start; the report is kept for the caller.
        folders.cleanupFailure = base::currentExceptionReport();
    }

    const QString run = QString::number(runSeconds);
    // Must come after the clean-up, which would delete it. For runSeconds 1000 this is cache/1000,
    // and it throws if that name is still there.
    makeFolder(QDir(root.filePath(QStringLiteral("cache"))), run, true);
    folders.cacheFolder = root.filePath(QStringLiteral("cache/") + run);
    return folders;
}

} // namespace app
