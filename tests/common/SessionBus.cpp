/*
 * Gives a test its own message bus by running dbus-daemon as a child process. start() writes a
 * configuration into the temporary folder, launches the daemon with it and reads the bus address
 * from its output. connect() and variables() build on that address, so they are of use only after
 * start() has succeeded. The destructor drops the connections before it ends the daemon.
 */
#include "SessionBus.h"

#include <QFile>

namespace {

// No <servicedir>: nothing on the machine is started for a name the tests leave unowned.
const char *const kConfig = "<busconfig>\n"
                            "  <type>session</type>\n"
                            "  <listen>unix:dir=%1</listen>\n"
                            "  <auth>EXTERNAL</auth>\n"
                            "  <policy context=\"default\">\n"
                            "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                            "    <allow eavesdrop=\"true\"/>\n"
                            "    <allow own=\"*\"/>\n"
                            "  </policy>\n"
                            "</busconfig>\n";
} // namespace

SessionBus::~SessionBus()
{
    for (const QString &name : qAsConst(m_connections))
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(5000)) {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
}

bool SessionBus::start()
{
    if (!m_dir.isValid()) {
        qWarning("SessionBus: no temporary folder");
        return false;
    }
    const QString configPath = m_dir.filePath("session.conf");
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly) ||
        config.write(QString::fromLatin1(kConfig).arg(m_dir.path()).toUtf8()) < 0) {
        qWarning("SessionBus: cannot write %s", qPrintable(configPath));
        return false;
    }
    // Closing flushes the buffered text to the file before the daemon reads it.
    config.close();
    // Only the error output is passed on to the test's own; standard output stays readable here
    // for the address.
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_daemon.start("dbus-daemon", {"--config-file=" + configPath, "--nofork", "--print-address"});
    if (!m_daemon.waitForStarted(10000)) {
        qWarning("SessionBus: cannot start dbus-daemon");
        return false;
    }
    // The address may arrive in pieces, so this waits for a whole line. The loop also ends when
    // the daemon exits or stays silent for ten seconds.
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(10000)) {
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (m_address.isEmpty()) {
        qWarning("SessionBus: dbus-daemon printed no address");
        return false;
    }
    return true;
}

QStringList SessionBus::variables() const
{
    return {"DBUS_SESSION_BUS_ADDRESS=" + m_address};
}

QDBusConnection SessionBus::connect(const QString &name)
{
    // Connection names are global to the process; the address keeps them apart between buses.
    const QString unique = name + '@' + m_address;
    // Remembered so that the destructor can disconnect it by name.
    m_connections << unique;
    return QDBusConnection::connectToBus(m_address, unique);
}
