/*
 * Fetches the list page once per run on the worker thread and turns it into list-file lines. A run
 * ends with one of the two signals, or with none when the task was stopped during the fetch.
 */
#include "roster/DownloadVTBList.h"

#include "base/Error.h"
#include "base/log.h"
#include "roster/AddRoomRules.h"
#include "service/BlockingHttp.h"
#include "service/Endpoints.h"
#include "service/LiveApi.h"

namespace roster {

DownloadVTBList::DownloadVTBList(QObject *parent)
    : base::WorkerTask(QStringLiteral("downloadVTBList"), parent)
{
}

DownloadVTBList::~DownloadVTBList()
{
    // Must happen in this destructor: the thread may still be inside job(), which uses this
    // object.
    stopAndWait();
}

void DownloadVTBList::job()
{
    QStringList lines;
    try {
        service::HttpRequest request;
        request.url = service::vtbListPageUrl();
        request.headers = {{"User-Agent",
                            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, "
                            "like Gecko) Chrome/87.0.4280.141 Safari/537.36"}};
        request.timeoutMs = service::boundedTimeoutMs;
        // Lets a stop cut a waiting request short.
        request.goOn = &goOn();
        const service::HttpAnswer answer = service::fetch(request);
        if (answer.status != 200)
            throw base::Error(QStringLiteral("list page: HTTP %1").arg(answer.status));
        lines = parseVtbPage(QString::fromUtf8(answer.body));
        // A page without rows counts as a failure, so receivers of vtbList never get an empty
        // list.
        if (lines.isEmpty())
            throw base::Error(QStringLiteral("list page holds no row"));
    } catch (const std::exception &) {
        // An error after a stop is a result of the stop, so it is neither logged nor reported.
        if (!goingOn())
            return;
        base::logger().exception(QStringLiteral("vtbs 列表获取失败"));
        emit vtbListFailed();
        return;
    }
    emit vtbList(lines);
}

} // namespace roster
