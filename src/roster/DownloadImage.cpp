#include "roster/DownloadImage.h"

#include "base/ReportException.h"
#include "base/log.h"
#include "base/platform.h"
#include "service/LiveApi.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace roster {

namespace {

QThreadPool &downloadThreads()
{
    // A child of the application: its destruction waits for the downloads in progress.
    static QThreadPool *threads = [] {
        auto *pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(2);
        pool->setExpiryTimeout(-1);
        return pool;
    }();
    return *threads;
}

} // namespace

// One download's state, shared by its owner and the thread that runs it.
class DownloadImage::Download
{
public:
    std::atomic<bool> goOn{true};

    // False when the owner dropped the download before it began; otherwise it is running.
    bool begin()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state == State::Dropped)
            return false;
        m_state = State::Running;
        return true;
    }
    void end()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_state = State::Ended;
        }
        m_ended.notify_all();
    }
    bool hasEnded()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_state == State::Ended || m_state == State::Dropped;
    }
    // Drops the download if it has not begun, else stops it and waits for its end.
    void cancel()
    {
        goOn = false;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_state == State::Waiting) {
            m_state = State::Dropped;
            return;
        }
        m_ended.wait(lock, [this] { return m_state != State::Running; });
    }

private:
    enum class State { Waiting, Running, Ended, Dropped };
    std::mutex m_mutex;
    std::condition_variable m_ended;
    State m_state = State::Waiting;
};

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
    const QString url = width == 60 ? service::faceAddress(m_url) : m_url;
    auto download = std::make_shared<Download>();
    m_download = download;
    downloadThreads().start([this, download, url] {
        if (!download->begin())
            return; // dropped with its owner, which may be gone
        // The owner waits for the end of a running download before it goes.
        fetch(*download, url);
        download->end();
    });
}

void DownloadImage::fetch(Download &download, const QString &url)
{
    base::platform::yieldToInteractiveThreads();
    QByteArray body;
    try {
        body = service::picture(url, &download.goOn);
    } catch (const service::Stopped &) {
        return;
    } catch (const std::exception &error) {
        base::logger().error(QString::fromUtf8(error.what()));
        return;
    } catch (...) {
        base::uncaughtExceptionHandler(std::current_exception(), base::currentExceptionTrace());
        return;
    }
    // Bytes that are no picture give an empty image, which shows nothing.
    const QImage origin = QImage::fromData(body);
    const QImage scaled =
        origin.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    if (keyFrame) {
        // PNG keeps every pixel at any compression; compressed, a 1280x720 frame takes about
        // 110 KB instead of 2.7 MB, and the card keeps it in its tooltip as Base64 text for
        // as long as the room is live.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        origin.save(&buffer, "PNG");
    }
    if (!download.goOn)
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
