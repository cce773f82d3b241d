#pragma once

#include "base/WorkerTask.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

namespace roster {

class CommentFiles;

// The one thread that writes every comment file, so that neither the GUI thread nor a
// recorder waits on the disk for comments. Calls from any thread are queued to it in their
// order; it writes the buffers every flushIntervalMs and each file whole at its close.
class CommentFileWriter : public base::WorkerTask
{
    Q_OBJECT
public:
    static constexpr int flushIntervalMs = 5000;

    // The program's writer, running from the first call on.
    static CommentFileWriter &shared();

    CommentFileWriter();
    // Finishes when that has not been done.
    ~CommentFileWriter() override;

    // The journal of the files being written (empty: none); set before the first open.
    void setJournalPath(const QString &journalPath);
    void open(const QString &path);
    void append(const QString &path, const QByteArray &bytes);
    void close(const QString &path);
    // Closes every file whole and ends the thread once the calls made before it are done;
    // waits for that. Calls after it do nothing.
    void finish();

protected:
    void job() override;

private:
    void post(std::function<void(CommentFiles &)> call);

    QObject m_receiver;              // lives on the writer's thread: the calls are queued to it
    CommentFiles *m_files = nullptr; // the job's, while it runs; the writer's thread only
    std::atomic<bool> m_finished{false};
};

} // namespace roster
