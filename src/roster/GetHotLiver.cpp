#include "roster/GetHotLiver.h"

#include "base/log.h"
#include "service/LiveApi.h"

namespace roster {

GetHotLiver::GetHotLiver(QObject *parent, int pauseMs)
    : base::WorkerTask(QStringLiteral("getHotLiver"), parent), m_pauseMs(pauseMs)
{
    qRegisterMetaType<LiverRows>();
    qRegisterMetaType<QList<LiverRows>>();
}

GetHotLiver::~GetHotLiver()
{
    stopAndWait();
}

void GetHotLiver::startFetch()
{
    if (isRunning())
        return;
    // Reset here, not in the job: a cancel that comes before the job has begun still counts.
    m_cancel = false;
    start();
}

void GetHotLiver::job()
{
    QList<LiverRows> lists;
    try {
        for (int area = 0; area < kHotAreaCount; ++area) {
            LiverRows rows;
            for (int page = 1; page <= kHotPages; ++page) {
                if (m_cancel)
                    return;
                rows << hotRowsOf(service::hotList(hotAreaId(area), page, &goOn()));
                msleep(m_pauseMs);
            }
            lists << rows;
        }
    } catch (const std::exception &) {
        // The program's own stop (at its end) is no failure.
        if (goingOn())
            base::logger().exception(QStringLiteral("房间信息获取失败"));
        return;
    }
    if (!m_cancel && goingOn())
        emit roomInfoSummary(lists);
}

} // namespace roster
