/*
 * Sends a go-live notice as a Notify call over D-Bus and reports how it went. notify() builds the
 * call, starts it without waiting and leaves a watcher behind. The answer becomes delivered() with
 * the service's id, or goes through noAnswer() to unanswered() with the original notice. A bus
 * that is not connected takes the same failure path, so the caller handles one signal for both
 * cases. The warning is logged for the first failure only, while the signal is emitted for each.
 */
#include "app/DesktopNotifier.h"

#include "base/log.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace app {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
constexpr int kLargestImageSide = 128;

// Notification servers read a subset of HTML in the body, so text from the service must not
// be taken as markup.
QString escapeMarkup(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    // Walks the source text and not the result, so the ampersands that the entities bring in are
    // not escaped a second time.
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            escaped += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            escaped += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            escaped += QStringLiteral("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

// The "image-data" hint: (iiibiiay) width, height, rowstride, has alpha, bits per sample,
// channels and the RGBA bytes.
QVariant imageHint(const QImage &avatar)
{
    QImage image = avatar;
    // Only larger pictures are scaled, and the aspect ratio stays: 256 by 128 becomes 128 by 64.
    if (image.width() > kLargestImageSide || image.height() > kLargestImageSide)
        image = image.scaled(kLargestImageSide, kLargestImageSide, Qt::KeepAspectRatio,
                             Qt::SmoothTransformation);
    // Each pixel now takes 4 bytes, so a 128 by 64 picture has rows of 512 bytes and 32768 bytes
    // in all. The true, 8 and 4 in the structure below describe this format and must change with
    // it.
    image = image.convertToFormat(QImage::Format_RGBA8888);
    const QByteArray bytes(reinterpret_cast<const char *>(image.constBits()),
                           static_cast<int>(image.sizeInBytes()));
    QDBusArgument argument;
    argument.beginStructure();
    argument << image.width() << image.height() << image.bytesPerLine() << true << 8 << 4 << bytes;
    argument.endStructure();
    return QVariant::fromValue(argument);
}

} // namespace

DesktopNotifier::DesktopNotifier(QObject *parent)
    : DesktopNotifier(QDBusConnection::sessionBus(), parent)
{
}

DesktopNotifier::DesktopNotifier(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), m_bus(bus)
{
}

void DesktopNotifier::notify(const GoLiveNotice &notice)
{
    if (!m_bus.isConnected()) {
        // Told from the event loop like every answer, never from inside notify().
        const QString reason = m_bus.lastError().isValid() ? m_bus.lastError().message()
                                                           : QStringLiteral("no session bus");
        // The lambda holds copies of the notice and the reason, as the caller's objects may be
        // gone when it runs.
        QMetaObject::invokeMethod(
            this, [this, notice, reason] { noAnswer(notice, reason); }, Qt::QueuedConnection);
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    QVariantMap hints;
    if (!notice.avatar.isNull())
        hints.insert(QStringLiteral("image-data"), imageHint(notice.avatar));
    const QString summary = notice.name + QStringLiteral(" 开播啦");
    QString body = escapeMarkup(notice.title);
    if (notice.noFreeCell)
        body += QStringLiteral("\n没有空闲的窗口，未能播放");
    // Order and types are those of the Notify method: 0U replaces no earlier notice, and -1 leaves
    // the display time to the service.
    call << QStringLiteral("Quorvane") << 0U << QString() << summary << body << QStringList()
         << hints << -1;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, m_timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, notice](QDBusPendingCallWatcher *watcher) {
                // The watcher is still emitting here, so it is deleted later and not at once.
                watcher->deleteLater();
                const QDBusPendingReply<uint> reply = *watcher;
                if (reply.isError()) {
                    noAnswer(notice,
                             reply.error().name() + QStringLiteral(": ") + reply.error().message());
                    return;
                }
                emit delivered(reply.value());
            });
}

void DesktopNotifier::noAnswer(const GoLiveNotice &notice, const QString &reason)
{
    if (!m_warned) {
        m_warned = true;
        base::logger().warning(
            QStringLiteral("No desktop notification service answers (%1); go-live notices use "
                           "the notice window")
                .arg(reason));
    }
    emit unanswered(notice);
}

} // namespace app
