#pragma once

#include "app/GoLiveNotice.h"

#include <QDBusConnection>
#include <QObject>

namespace app {

// Shows go-live notices through the desktop's notification service (org.freedesktop.Notifications
// on the session bus). The call is asynchronous: the GUI thread never waits for the service.
// GUI thread only.
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    // Notices go to the session bus.
    explicit DesktopNotifier(QObject *parent = nullptr);
    // Notices go to the given bus connection.
    explicit DesktopNotifier(const QDBusConnection &bus, QObject *parent = nullptr);

    // How long the service may take to answer before the notice counts as unanswered.
    void setTimeout(int ms) { m_timeoutMs = ms; }
    int timeout() const { return m_timeoutMs; }

    void notify(const GoLiveNotice &notice);

signals:
    // The service shows the notice under this id.
    void delivered(uint id);
    // No bus, no service, an error or no answer in time: the caller shows the notice itself.
    // Emitted once per notice.
    void unanswered(const app::GoLiveNotice &notice);

private:
    void noAnswer(const GoLiveNotice &notice, const QString &reason);

    QDBusConnection m_bus;
    int m_timeoutMs = 10000;
    bool m_warned = false;
};

} // namespace app
