/*
 * Plays the desktop's notification service on a given bus. start() exports this object and then
 * claims the service name; from then on Qt delivers each Notify call to the slot, which stores the
 * arguments, decodes an image hint and emits received(). The id returned is the number of calls
 * stored so far, so the call answered with id 3 is calls().at(2).
 */
#include "NotificationStandIn.h"

#include <QDBusArgument>

namespace {

const QString kService = "org.freedesktop.Notifications";
const QString kPath = "/org/freedesktop/Notifications";

void readImage(const QDBusArgument &argument, NotificationStandIn::Call &call)
{
    // The signature is kept even when it is not the expected one, so that a test can see what was
    // sent.
    call.imageSignature = argument.currentSignature();
    if (call.imageSignature != "(iiibiiay)")
        return;
    int width = 0, height = 0, rowstride = 0, bits = 0, channels = 0;
    bool hasAlpha = false;
    QByteArray bytes;
    argument.beginStructure();
    argument >> width >> height >> rowstride >> hasAlpha >> bits >> channels >> bytes;
    argument.endStructure();
    call.imageSize = QSize(width, height);
    // The bytes must cover all rows before QImage reads them: a 10 x 4 picture needs a rowstride
    // of at least 40 and, at 40, 160 bytes. Otherwise imageSize is set but image stays null.
    if (width <= 0 || height <= 0 || !hasAlpha || bits != 8 || channels != 4 ||
        rowstride < width * 4 || bytes.size() < qint64(rowstride) * height)
        return;
    // This QImage constructor only wraps the bytes, which go away with this function; copy() gives
    // the picture its own pixels.
    call.image = QImage(reinterpret_cast<const uchar *>(bytes.constData()), width, height,
                        rowstride, QImage::Format_RGBA8888)
                     .copy();
}

} // namespace

NotificationStandIn::NotificationStandIn(QDBusConnection bus, QObject *parent)
    : QObject(parent), m_bus(std::move(bus))
{
}

NotificationStandIn::~NotificationStandIn()
{
    if (!m_started)
        return;
    m_bus.unregisterService(kService);
    m_bus.unregisterObject(kPath);
}

bool NotificationStandIn::start()
{
    if (!m_bus.isConnected()) {
        qWarning("NotificationStandIn: not connected: %s", qPrintable(m_bus.lastError().message()));
        return false;
    }
    if (!m_bus.registerObject(kPath, this, QDBusConnection::ExportScriptableSlots)) {
        qWarning("NotificationStandIn: cannot register %s", qPrintable(kPath));
        return false;
    }
    // The name comes last, so a caller that sees it finds the object already in place.
    if (!m_bus.registerService(kService)) {
        m_bus.unregisterObject(kPath);
        qWarning("NotificationStandIn: cannot own %s: %s", qPrintable(kService),
                 qPrintable(m_bus.lastError().message()));
        return false;
    }
    m_started = true;
    return true;
}

uint NotificationStandIn::Notify(const QString &appName, uint replacesId, const QString &appIcon,
                                 const QString &summary, const QString &body,
                                 const QStringList &actions, const QVariantMap &hints,
                                 int expireTimeout)
{
    Call call;
    call.appName = appName;
    call.replacesId = replacesId;
    call.appIcon = appIcon;
    call.summary = summary;
    call.body = body;
    call.actions = actions;
    call.expireTimeout = expireTimeout;
    const auto image = hints.constFind("image-data");
    if (image != hints.constEnd()) {
        call.hasImage = true;
        readImage(image->value<QDBusArgument>(), call);
    }
    m_calls << call;
    emit received();
    // After setDelayedReply(true) Qt does not send the return value as the answer.
    if (!m_answering)
        setDelayedReply(true);
    return uint(m_calls.size());
}
