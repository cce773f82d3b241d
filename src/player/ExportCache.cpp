#include "player/ExportCache.h"

#include "base/Error.h"
#include "base/log.h"

#include <QFile>
#include <QSaveFile>

#include <filesystem>

namespace player {

ExportCache::ExportCache(int id, QObject *parent)
    : base::WorkerTask(QStringLiteral("ExportCache%1").arg(id), parent)
{
    // Queued: the thread has fully ended before the next job starts on it.
    connect(this, &QThread::finished, this, &ExportCache::jobEnded, Qt::QueuedConnection);
}

ExportCache::~ExportCache()
{
    requestStop();
    wait();
    while (!m_waiting.isEmpty()) {
        const Job job = m_waiting.dequeue();
        if (!job.cut) {
            base::logger().warning(
                QStringLiteral("export of %1 to %2 dropped at exit").arg(job.ori, job.dst));
            continue;
        }
        try {
            moveFile(job);
        } catch (const std::exception &error) {
            base::logger().error(QString::fromUtf8(error.what()));
        }
    }
}

void ExportCache::setArgs(const QString &ori, const QString &dst)
{
    m_ori = ori;
    m_dst = dst;
}

void ExportCache::start()
{
    m_waiting.enqueue(Job{m_ori, m_dst, cut});
    cut = false;
    if (!m_busy)
        startNext();
}

void ExportCache::startNext()
{
    m_busy = true;
    m_current = m_waiting.dequeue();
    QThread::start();
}

void ExportCache::jobEnded()
{
    m_busy = false;
    if (!m_waiting.isEmpty())
        startNext();
}

void ExportCache::job()
{
    try {
        if (m_current.cut) {
            moveFile(m_current);
        } else {
            copyFile(m_current);
            emit finish(true, m_current.dst);
        }
    } catch (const std::exception &error) {
        if (!goingOn()) {
            base::logger().warning(QString::fromUtf8(error.what()));
            return;
        }
        base::logger().exception(QStringLiteral("导出缓存失败"));
        emit finish(false, m_current.dst);
    }
}

void ExportCache::copyFile(const Job &job)
{
    QFile source(job.ori);
    if (!source.open(QIODevice::ReadOnly))
        throw base::Error(QStringLiteral("cannot open %1: %2").arg(job.ori, source.errorString()));
    // The download goes on writing: copy the size the file has now. QSaveFile replaces an
    // existing target only once the copy is whole.
    qint64 left = source.size();
    QSaveFile target(job.dst);
    if (!target.open(QIODevice::WriteOnly))
        throw base::Error(QStringLiteral("cannot write %1: %2").arg(job.dst, target.errorString()));
    char buffer[64 * 1024];
    while (left > 0) {
        if (!goingOn())
            throw base::Error(
                QStringLiteral("copy of %1 to %2 stopped at exit").arg(job.ori, job.dst));
        const qint64 size = source.read(buffer, qMin<qint64>(left, sizeof buffer));
        if (size <= 0)
            throw base::Error(
                QStringLiteral("cannot read %1: %2")
                    .arg(job.ori, size < 0 ? source.errorString() : QStringLiteral("file shrank")));
        if (target.write(buffer, size) != size)
            throw base::Error(
                QStringLiteral("cannot write %1: %2").arg(job.dst, target.errorString()));
        left -= size;
    }
    // commit() replaces the target even when the last buffered piece failed to reach the
    // disk: only a flush tells.
    if (!target.flush() || !target.commit())
        throw base::Error(QStringLiteral("cannot write %1: %2").arg(job.dst, target.errorString()));
}

void ExportCache::moveFile(const Job &job)
{
    QFile source(job.ori);
    if (!source.exists())
        throw base::Error(QStringLiteral("cannot move %1: no such file").arg(job.ori));
    // An existing file of the target's name is replaced only by a whole new one: the file
    // first moves beside the target under a name of its own (QFile::rename copies and
    // deletes the source when the target is on another volume), then takes the target's
    // name in one step.
    const QString beside = job.dst + QStringLiteral(".moving");
    QFile::remove(beside);
    if (!source.rename(beside))
        throw base::Error(
            QStringLiteral("cannot move %1 to %2: %3").arg(job.ori, beside, source.errorString()));
    std::error_code error;
    std::filesystem::rename(std::filesystem::u8path(beside.toStdString()),
                            std::filesystem::u8path(job.dst.toStdString()), error);
    if (error)
        throw base::Error(QStringLiteral("cannot replace %1 with %2: %3")
                              .arg(job.dst, beside, QString::fromStdString(error.message())));
}

} // namespace player
