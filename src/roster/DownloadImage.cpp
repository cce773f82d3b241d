#include "roster/DownloadImage.h"

#include "base/log.h"
#include "base/platform.h"
#include "service/LiveApi.h"

#include <QBuffer>

namespace roster {

DownloadImage::DownloadImage(int width, int height, bool keyFrame, QObject *parent)
    : base::WorkerTask(QStringLiteral("DownloadImage"), parent), width(width), height(height),
      keyFrame(keyFrame)
{
}

DownloadImage::~DownloadImage()
{
    stopAndWait();
}

void DownloadImage::setUrl(const QString &url)
{
    m_url = url;
}

void DownloadImage::start()
{
    if (isRunning())
        return;
    m_jobUrl = width == 60 ? service::faceAddress(m_url) : m_url;
    QThread::start();
}

void DownloadImage::job()
{
    base::platform::yieldToInteractiveThreads();
    QByteArray body;
    try {
        body = service::picture(m_jobUrl, &goOn());
    } catch (const service::Stopped &) {
        return;
    } catch (const std::exception &error) {
        base::logger().error(QString::fromUtf8(error.what()));
        return;
    }
    // Bytes that are no picture give an empty image, which shows nothing.
    const QImage origin = QImage::fromData(body);
    emit img(origin.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    if (keyFrame) {
        // PNG keeps every pixel at any compression; compressed, a 1280x720 frame takes about
        // 110 KB instead of 2.7 MB, and the card keeps it in its tooltip as Base64 text for
        // as long as the room is live.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        origin.save(&buffer, "PNG");
        emit img_origin(png);
    }
}

} // namespace roster
