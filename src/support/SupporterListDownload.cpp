#include "support/SupporterListDownload.h"

#include "service/BlockingHttp.h"
#include "service/Endpoints.h"
#include "service/LiveApi.h"

namespace support {

SupporterListDownload::SupporterListDownload(QObject *parent)
    : base::WorkerTask(QStringLiteral("supporterListDownload"), parent)
{
    qRegisterMetaType<SupporterList>();
}

void SupporterListDownload::job()
{
    service::HttpRequest request;
    request.url = service::supporterPageUrl();
    request.headers = {{"User-Agent",
                        "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like "
                        "Gecko) Chrome/49.0.2623.221 Safari/537.36 SE 2.X MetaSr 1.0"}};
    request.timeoutMs = service::boundedTimeoutMs;
    request.goOn = &goOn();
    const service::HttpAnswer answer = service::fetch(request);
    // An error page is no list: it must not replace the table with the failure entry.
    if (answer.status != 200)
        throw base::Error(QStringLiteral("supporter page: HTTP %1").arg(answer.status));
    emit supporters(supportersToShow(QString::fromUtf8(answer.body)));
}

} // namespace support
