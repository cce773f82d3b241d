#include "roster/CommentFileWriter.h"

#include "roster/CommentFiles.h"

#include <QCoreApplication>
#include <QTimer>

namespace roster {

CommentFileWriter &CommentFileWriter::shared()
{
    // Never deleted, so no running thread object dies with the statics: the program's end
    // (main) finishes it once the window and its recordings are gone.
    static CommentFileWriter *const writer = new CommentFileWriter;
    return *writer;
}

CommentFileWriter::CommentFileWriter() : base::WorkerTask(QStringLiteral("CommentFileWriter"))
{
    m_receiver.moveToThread(this);
    // Calls queued before the thread's event loop runs wait for it there.
    start();
}

CommentFileWriter::~CommentFileWriter()
{
    finish();
}

void CommentFileWriter::post(std::function<void(CommentFiles &)> call)
{
    if (m_finished)
        return;
    QMetaObject::invokeMethod(
        &m_receiver, [this, call = std::move(call)] { call(*m_files); }, Qt::QueuedConnection);
}

void CommentFileWriter::setJournalPath(const QString &journalPath)
{
    post([journalPath](CommentFiles &files) { files.setJournalPath(journalPath); });
}

void CommentFileWriter::open(const QString &path)
{
    post([path](CommentFiles &files) { files.open(path); });
}

void CommentFileWriter::append(const QString &path, const QByteArray &bytes)
{
    post([path, bytes](CommentFiles &files) { files.append(path, bytes); });
}

void CommentFileWriter::close(const QString &path)
{
    post([path](CommentFiles &files) { files.close(path); });
}

void CommentFileWriter::finish()
{
    if (m_finished.exchange(true))
        return;
    quit();
    wait();
}

void CommentFileWriter::job()
{
    CommentFiles files;
    m_files = &files;
    QTimer flushTimer;
    flushTimer.setInterval(flushIntervalMs);
    connect(&flushTimer, &QTimer::timeout, &m_receiver, [&files] { files.flush(); });
    flushTimer.start();
    exec();
    // The calls queued before the end still count.
    QCoreApplication::sendPostedEvents(&m_receiver);
    files.closeAll();
    m_files = nullptr;
}

} // namespace roster
