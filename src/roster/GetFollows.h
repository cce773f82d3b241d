#pragma once

#include "base/WorkerTask.h"
#include "roster/AddRoomRules.h"

#include <QMutex>

namespace roster {

// The live rooms of the accounts a user follows: the follow list page by page until an empty
// one (at most 50 pages of 50), then the status of their rooms. The user is the logged-in
// account when no user id is given. Reports the rows through roomInfoSummary when there are
// any; the service's refusal without a login through loginNeeded; any other failure is
// logged once and reports nothing.
class GetFollows : public base::WorkerTask
{
    Q_OBJECT
public:
    explicit GetFollows(QObject *parent = nullptr);
    ~GetFollows() override;

    // GUI thread. The user id (digits only, or empty for the logged-in account) of the next
    // fetch.
    void setUID(const QString &uid);

signals:
    void roomInfoSummary(const roster::LiverRows &rows);
    void loginNeeded();

protected:
    void job() override;

private:
    QMutex m_mutex; // guards m_uid
    QString m_uid;
};

} // namespace roster
