/*
 * Collects one disk reading per run in the background. read() stores the folders and starts the
 * run; job() maps each folder to its file system's root, notes the free bytes per root, adds the
 * sizes of the players' cache files and emits the whole as one value.
 */
#include "app/DiskWatch.h"

#include "base/Defaults.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>

namespace app {

DiskWatch::DiskWatch(const QString &cacheFolder, QObject *parent)
    : base::RepeatedTask(QStringLiteral("DiskWatch"), parent), m_cacheFolder(cacheFolder)
{
    // A queued connection can carry a DiskReading only once its type is registered.
    qRegisterMetaType<DiskReading>();
}

DiskWatch::~DiskWatch()
{
    // The run uses this object's members, so it must end before they are destroyed.
    wait();
}

void DiskWatch::read(const QStringList &folders)
{
    // A run may be reading m_folders, so the list must not change now; this request is dropped.
    if (isRunning())
        return;
    m_folders = folders;
    start();
}

void DiskWatch::job()
{
    DiskReading reading;
    QElapsedTimer clock;
    clock.start();
    reading.atMs = clock.msecsSinceReference();
    QStringList folders{m_cacheFolder};
    folders += m_folders;
    for (const QString &folder : qAsConst(folders)) {
        if (reading.rootOf.contains(folder) || !QFileInfo(folder).isDir())
            continue;
        const QStorageInfo storage(folder);
        if (!storage.isValid() || !storage.isReady())
            continue;
        // Folders on one mounted file system share its free space: it counts once.
        reading.rootOf.insert(folder, storage.rootPath());
        reading.freeOf.insert(storage.rootPath(), storage.bytesAvailable());
    }
    // Empty when the cache folder could not be read, and then no player is chosen for a reload.
    reading.cacheRoot = reading.rootOf.value(m_cacheFolder);

    // "<id>.<suffix>" with a player's id; the intermediate backups have larger numbers.
    static const QRegularExpression cacheName(QStringLiteral("^(\\d{1,2})\\.[a-z0-9]+$"));
    const QFileInfoList files = QDir(m_cacheFolder).entryInfoList(QDir::Files);
    for (const QFileInfo &file : files) {
        const QRegularExpressionMatch match = cacheName.match(file.fileName());
        const int player = match.hasMatch() ? match.captured(1).toInt() : -1;
        // "7.flv" counts for player 7, while "123.flv" fails the two-digit pattern and keeps -1.
        if (player >= 0 && player < 2 * base::kSlotCount)
            reading.cacheFiles.append({player, file.size()});
    }
    emit readingDone(reading);
}

} // namespace app
