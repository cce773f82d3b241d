/*
 * Resolves m_host with an asynchronous lookup inside a local event loop, which lets the worker
 * limit its wait. The loop ends with the answer or with the timer, whichever comes first. The
 * outcome is then logged: the first IPv4 address, or the reason why there is none.
 */
#include "app/CommentServerLookup.h"

#include "base/log.h"

#include <QEventLoop>
#include <QHostInfo>
#include <QTimer>

namespace app {
namespace {

// The system resolver may retry for half a minute; the program must be able to end sooner.
constexpr int kLookupTimeoutMs = 5000;

} // namespace

CommentServerLookup::CommentServerLookup(QString host, QObject *parent)
    : base::WorkerTask(QStringLiteral("DanmuDNS"), parent), m_host(std::move(host))
{
}

void CommentServerLookup::job()
{
    QEventLoop loop;
    QHostInfo answer;
    bool answered = false;
    // The callback writes to locals of job(); with the loop as its context it runs in this thread
    // and cannot be called after the loop is destroyed.
    const int lookupId = QHostInfo::lookupHost(m_host, &loop, [&](const QHostInfo &info) {
        answer = info;
        answered = true;
        loop.quit();
    });
    QTimer::singleShot(kLookupTimeoutMs, &loop, &QEventLoop::quit);
    // A quit() made before exec() has no effect, so entering the loop with the answer already
    // there would wait out the whole timeout.
    if (!answered)
        loop.exec();

    QString failure;
    if (!answered) {
        QHostInfo::abortHostLookup(lookupId);
        failure = QStringLiteral("no answer for %1 within %2 ms").arg(m_host).arg(kLookupTimeoutMs);
    } else if (answer.error() != QHostInfo::NoError) {
        failure = answer.errorString();
    } else {
        for (const QHostAddress &address : answer.addresses()) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                base::logger().info(QStringLiteral("弹幕IP: ") + address.toString());
                return;
            }
        }
        failure = QStringLiteral("no A record for %1").arg(m_host);
    }
    base::logger().error(QStringLiteral("解析弹幕域名失败"));
    base::logger().error(failure);
}

} // namespace app
