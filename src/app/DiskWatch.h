#pragma once

#include "app/DiskRules.h"
#include "base/RepeatedTask.h"

#include <QStringList>

namespace app {

// The disk guard's worker: reads the free space of the file systems of the folders it is
// given and the sizes of the players' cache files, off the GUI thread, and reports the
// reading queued. A folder that does not exist is left out.
class DiskWatch : public base::RepeatedTask
{
    Q_OBJECT
public:
    explicit DiskWatch(const QString &cacheFolder, QObject *parent = nullptr);
    ~DiskWatch() override;

    // Begins a reading of the cache folder and these folders, unless one goes on. GUI thread.
    void read(const QStringList &folders);

signals:
    void readingDone(const app::DiskReading &reading);

protected:
    void job() override;

private:
    const QString m_cacheFolder;
    // Written by read() before the run begins, read by the run only.
    QStringList m_folders;
};

} // namespace app
