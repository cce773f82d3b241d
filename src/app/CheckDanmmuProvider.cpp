/*
 * Resolves m_host on the worker thread and logs the first IPv4 address, or an error when there is
 * none. The log is its only result.
 */
#include "app/CheckDanmmuProvider.h"

#include "app/log.h"

#include <QHostInfo>

namespace app {

CheckDanmmuProvider::CheckDanmmuProvider(QString host, QObject *parent)
    : WorkerTask(QStringLiteral("DanmuDNS"), parent), m_host(std::move(host))
{
}

void CheckDanmmuProvider::job()
{
    // Blocks until the resolver answers, so it has to stay off the GUI thread.
    const QHostInfo answer = QHostInfo::fromName(m_host);
    QString failure = answer.error() == QHostInfo::NoError ? QString() : answer.errorString();
    if (failure.isEmpty()) {
        for (const QHostAddress &address : answer.addresses()) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                logger().info(QStringLiteral("弹幕IP: ") + address.toString());
                return;
            }
        }
        // Reached when the lookup succeeded but gave no IPv4 address, for example only IPv6 ones.
        failure = QStringLiteral("no A record for %1").arg(m_host);
    }
    logger().error(QStringLiteral("解析弹幕域名失败"));
    logger().error(failure);
}

} // namespace app
