#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A private D-Bus session bus for one test: its own dbus-daemon, listening on a socket in a
// temporary folder, with no activatable services (a name is on it only while a test owns it).
// The test process reaches it through connect(); a program the test starts reaches it through
// variables() as its session bus.
class SessionBus
{
public:
    SessionBus() = default;
    // Closes the connections made by connect() and ends the daemon.
    ~SessionBus();
    SessionBus(const SessionBus &) = delete;
    SessionBus &operator=(const SessionBus &) = delete;

    // Starts dbus-daemon and reads its address; false (with a warning) when it does not come up.
    bool start();
    QString address() const { return m_address; }
    // "DBUS_SESSION_BUS_ADDRESS=...": the entry that gives a started program this bus.
    QStringList variables() const;
    // A connection of this process of its own to the bus, under a name unique to this bus.
    QDBusConnection connect(const QString &name);

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};
