#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// A stand-in of the desktop's notification service: owns org.freedesktop.Notifications on a
// bus connection (a SessionBus's, say) and records every Notify call, answering ids 1, 2, 3...
// or, told so, never answering at all.
class NotificationStandIn : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call
    {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        int expireTimeout = 0;
        bool hasImage = false;  // an "image-data" hint came
        QString imageSignature; // its D-Bus signature
        QSize imageSize;        // its width and height
        QImage image;           // its pixels, when it is 8-bit RGBA as the hint's signature says
    };

    explicit NotificationStandIn(QDBusConnection bus, QObject *parent = nullptr);
    // Gives the name up again.
    ~NotificationStandIn() override;

    // Registers the service object and takes the name; false (with a warning) when either fails.
    bool start();
    // false: calls are recorded, but their callers wait for an answer that never comes.
    void setAnswering(bool answering) { m_answering = answering; }

    const QList<Call> &calls() const { return m_calls; }

public slots:
    Q_SCRIPTABLE uint Notify(const QString &appName, uint replacesId, const QString &appIcon,
                             const QString &summary, const QString &body,
                             const QStringList &actions, const QVariantMap &hints,
                             int expireTimeout);

signals:
    // A Notify call has been recorded.
    void received();

private:
    QDBusConnection m_bus;
    bool m_answering = true;
    bool m_started = false;
    QList<Call> m_calls;
};
