#include "support/PaymentPictureDownload.h"

#include "service/BlockingHttp.h"
#include "service/Endpoints.h"
#include "service/LiveApi.h"

#include <iostream>

namespace support {

PaymentPictureDownload::PaymentPictureDownload(QObject *parent)
    : base::WorkerTask(QStringLiteral("PaymentPictureDownload"), parent)
{
}

void PaymentPictureDownload::job()
{
    try {
        service::HttpRequest request;
        request.url = service::payPictureUrl();
        request.timeoutMs = service::boundedTimeoutMs;
        request.goOn = &goOn();
        const service::HttpAnswer answer = service::fetch(request);
        QImage decoded;
        // Whatever the status, the body decides: bytes that are no picture are the failure.
        if (!decoded.loadFromData(answer.body))
            throw base::Error(QStringLiteral("HTTP %1: %2 bytes that are no picture")
                                  .arg(answer.status)
                                  .arg(answer.body.size()));
        emit picture(decoded);
    } catch (const std::exception &error) {
        std::cout << "payment picture: " << error.what() << std::endl;
    }
}

} // namespace support
