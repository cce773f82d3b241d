#include "roster/DownloadImage.h"

#include "base/log.h"
#include "service/LiveApi.h"

#include <QBuffer>

namespace roster {

DownloadImage::DownloadImage(int width, int height, bool keyFrame, QObject *parent)
    : QObject(parent), width(width), height(height), keyFrame(keyFrame)
{
}

DownloadImage::~DownloadImage()
{
    if (m_download)
        m_download->cancel();
}

void DownloadImage::setUrl(const QString &url)
{
    m_url = url;
}

void DownloadImage::start()
{
    if (m_download && !m_download->hasEnded())
        return;
    static QThreadPool *const threads = base::newSharedThreads(2, QStringLiteral("DownloadImage"));
    const QString url = width == 60 ? service::faceAddress(m_url) : m_url;
    // The owner waits for the end of a running download before it goes.
    m_download = base::SharedJob::start(*threads,
                                        [this, url](std::atomic<bool> &goOn) { fetch(url, goOn); });
}

void DownloadImage::fetch(const QString &url, std::atomic<bool> &goOn)
{
    QByteArray body;
    try {
        body = service::picture(url, &goOn);
    } catch (const service::Stopped &) {
        return;
    } catch (const std::exception &error) {
        base::logger().error(QString::fromUtf8(error.what()));
        return;
    }
    // Bytes that are no picture give an empty image, which shows nothing.
    const QImage origin = QImage::fromData(body);
    const QImage scaled =
        origin.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    if (keyFrame) {
        // PNG keeps every pixel at any compression; compressed, a frame takes a small part of
        // its raw size, and the card keeps it in its tooltip as Base64 text for as long as
        // the room is live.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        origin.save(&buffer, "PNG");
    }
    if (!goOn)
        return;
    // Delivered on the owner's thread; a delivery still queued when the owner goes is
    // dropped with it.
    QMetaObject::invokeMethod(
        this,
        [this, scaled, png] {
            emit img(scaled);
            if (keyFrame)
                emit img_origin(png);
        },
        Qt::QueuedConnection);
}

} // namespace roster
