#include "app/StartupFolders.h"

#include "base/Error.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace app {
namespace {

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
    QDirIterator entries(cacheDir, QDir::AllEntries | QDir::Hidden | QDir::System
                                       | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QFileInfo info(path);
        if (!info.isDir() || info.isSymLink())
            throw base::Error(QStringLiteral("Not a directory: '%1'").arg(path));
        if (!QDir(path).removeRecursively())
            throw base::Error(QStringLiteral("cannot delete '%1'").arg(path));
    }
}

} // namespace

StartupFolders prepareStartupFolders(const QString &appDir, qint64 runSeconds)
{
    const QDir root(appDir);
    makeFolder(root, QStringLiteral("cache"), false);
    makeFolder(root, QStringLiteral("logs"), false);

    StartupFolders folders;
    try {
        deleteEarlierRuns(root.filePath(QStringLiteral("cache")));
    } catch (const base::Error &) {
        folders.cleanupFailure = base::currentExceptionReport();
    }

    const QString run = QString::number(runSeconds);
    makeFolder(QDir(root.filePath(QStringLiteral("cache"))), run, true);
    folders.cacheFolder = root.filePath(QStringLiteral("cache/") + run);
    return folders;
}

} // namespace app
