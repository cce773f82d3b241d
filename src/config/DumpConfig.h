#pragma once

#include "base/DiskSpace.h"
#include "base/WorkerTask.h"

#include <QByteArray>
#include <QString>

#include <atomic>

namespace config {

class Document;

// The writer of the configuration document. save() is the save request: the text is made on
// the GUI thread and written on the writer's thread to the main file and to the next backup
// (1, 2, 3, 1, ... from 1 in every run). One write runs at a time; saves asked for during a
// write are served by exactly one more write, with the document of the moment it begins.
// The document is read by reference, so a document replaced in place by an import is the
// one written. save(), isIdle() and finishWrites() are for the GUI thread.
// A write that finds less than the minimum free space on the settings' file system is
// skipped, the old files stay and the backup it would have written comes next; the first of
// a run of skipped writes is logged.
class DumpConfig : public base::WorkerTask
{
    Q_OBJECT
public:
    DumpConfig(const Document &config, const QString &appDir, QObject *parent = nullptr);
    // Waits for a running write; a save still waiting is not served here (the document may
    // be gone), so the owner calls finishWrites() at close.
    ~DumpConfig() override;

    // The free space below which a write is skipped (by default the settings threshold of
    // base::DiskThresholds).
    void setMinimumFreeBytes(qint64 bytes) { m_minimumFree = bytes; }
    // True when no write runs and none waits.
    bool isIdle() const { return !m_busy; }
    // Blocks until no write runs and none waits, serving a waiting save. The close rule: the
    // process ends only after this has returned (or idle() was seen).
    void finishWrites();

public slots:
    void save();

signals:
    // The last write has finished and none waits.
    void idle();
    void writeDone(quint64 writeId, QPrivateSignal);

protected:
    void job() override;
    // One write, on the writer's thread: the main file, then the backup. Failures are logged.
    virtual void writeFiles(const QByteArray &text, int backup);

private:
    void beginWrite();
    void onWriteDone(quint64 writeId);
    void endWrite();

    const Document &m_config;
    const QString m_appDir;
    int m_nextBackup = 1;
    bool m_busy = false;
    bool m_pending = false;
    quint64 m_writeId = 0;
    // Handed to the writer's thread by start() and untouched until the write has ended.
    QByteArray m_text;
    int m_backup = 1;
    std::atomic<qint64> m_minimumFree{base::DiskThresholds().settingsBytes};
    // Whether the last write was skipped: set by the write, read once it has ended.
    std::atomic<bool> m_skipped{false};
    // The skipped writes since the last one that went through have been logged.
    std::atomic<bool> m_skippingLogged{false};
};

} // namespace config
