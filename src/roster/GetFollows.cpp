/*
 * Works in two stages on the worker thread: it gathers the followed account ids page by page, then
 * asks for the status of all of them in one call. The user id is copied under the mutex at the
 * start, so setUID during a run affects the next one only.
 */
#include "roster/GetFollows.h"

#include "base/log.h"
#include "service/LiveApi.h"
#include "service/Login.h"

#include <QSet>

namespace roster {

GetFollows::GetFollows(QObject *parent) : base::WorkerTask(QStringLiteral("getFollows"), parent)
{
    // Needed for the rows to travel through a queued signal to another thread.
    qRegisterMetaType<LiverRows>();
}

GetFollows::~GetFollows()
{
    stopAndWait();
}

void GetFollows::setUID(const QString &uid)
{
    QMutexLocker lock(&m_mutex);
    m_uid = uid;
}

void GetFollows::job()
{
    QString uid;
    {
        QMutexLocker lock(&m_mutex);
        uid = m_uid;
    }
    const service::Login login = service::currentLogin();
    const bool loggedIn = !login.isEmpty();
    // A given user id wins; the logged-in account only fills an empty one.
    if (uid.isEmpty() && loggedIn)
        uid = QString::number(login.mid);
    if (uid.isEmpty()) {
        emit loginNeeded();
        return;
    }
    try {
        QList<qint64> uids;
        QSet<qint64> seen;
        for (int page = 1; page <= kFollowPages; ++page) {
            const base::Json answer =
                service::followList(uid, page, QStringLiteral("desc"), &goOn());
            // Tested only without a login, as logging in could not help someone who already is.
            if (!loggedIn && asksForLogin(answer)) {
                emit loginNeeded();
                return;
            }
            const QList<qint64> mids = followMidsOf(answer);
            if (mids.isEmpty())
                break;
            for (qint64 mid : mids) {
                // An account that turns up on two pages is kept once, at its first place.
                if (!seen.contains(mid)) {
                    seen.insert(mid);
                    uids << mid;
                }
            }
        }
        if (uids.isEmpty()) {
            base::logger().error(QStringLiteral("未获取到有效房号列表或房号列表为空"));
            return;
        }
        base::Json ids = base::Json::array();
        for (qint64 mid : qAsConst(uids))
            ids.push_back(mid);
        const LiverRows rows = followRowsOf(uids, service::statusByUids(ids, &goOn()));
        // No rows, no signal: the receiver hears nothing in that case.
        if (!rows.isEmpty())
            emit roomInfoSummary(rows);
    } catch (const std::exception &) {
        // An ordinary network failure is one record, not an uncaught error.
        if (goingOn())
            base::logger().exception(QStringLiteral("关注列表获取失败"));
    }
}

} // namespace roster
