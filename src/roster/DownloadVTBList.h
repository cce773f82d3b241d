#pragma once

#include "base/WorkerTask.h"

#include <QStringList>

namespace roster {

// Downloads the project's virtual-streamer list page and reports its rows as list-file lines
// ("<name>,<room>,<affiliation>\n") through vtbList, or vtbListFailed when the page cannot be
// fetched or read or holds no row, so that the dialog never waits for a report that won't come.
class DownloadVTBList : public base::WorkerTask
{
    Q_OBJECT
public:
    explicit DownloadVTBList(QObject *parent = nullptr);
    ~DownloadVTBList() override;

signals:
    void vtbList(const QStringList &lines);
    void vtbListFailed();

protected:
    void job() override;
};

} // namespace roster
