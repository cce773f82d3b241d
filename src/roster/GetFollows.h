#pragma once

#include "base/WorkerTask.h"
#include "roster/AddRoomRules.h"

#include <QMutex>

namespace roster {

// The live rooms of the accounts a user follows: the first five pages of the follow list in
// each order (newest first, then oldest first; at most 500 accounts), then the status of
// their rooms. Reports the rows through roomInfoSummary when there are any; a failure is
// logged once and reports nothing.
class GetFollows : public base::WorkerTask
{
    Q_OBJECT
public:
    explicit GetFollows(QObject *parent = nullptr);
    ~GetFollows() override;

    // GUI thread. The user id (digits only) of the next fetch.
    void setUID(const QString &uid);

signals:
    void roomInfoSummary(const roster::LiverRows &rows);

protected:
    void job() override;

private:
    QMutex m_mutex; // guards m_uid
    QString m_uid;
};

} // namespace roster
