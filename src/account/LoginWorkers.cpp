/*
 * Two network tasks whose job() runs on a worker thread and reports through signals. Both hand the
 * stop flag goOn() to their requests, and an error that arrives after a stop is not reported.
 * AccountCheck asks one question per run, while QrLoginPoller loops until a final state, an error
 * or a stop.
 */
#include "account/LoginWorkers.h"

#include "base/log.h"

#include <QDeadlineTimer>

namespace account {

namespace {

constexpr int kPollIntervalMs = 2000;
constexpr int kPauseStepMs = 100;

} // namespace

AccountCheck::AccountCheck(QObject *parent)
    : base::WorkerTask(QStringLiteral("accountCheck"), parent)
{
}

AccountCheck::~AccountCheck()
{
    // The wait belongs in this destructor: once it has ended, the object is no longer an
    // AccountCheck whose job() could run.
    stopAndWait();
}

void AccountCheck::job()
{
    const service::Login login = service::currentLogin();
    if (login.isEmpty())
        return;
    // Taken before the request, so the receiver can tell which login the answer is about even if
    // another has replaced it meanwhile.
    const QByteArray sessdata = login.cookie("SESSDATA");
    try {
        const std::optional<service::Account> account = service::loggedInAccount(&goOn());
        if (!goingOn())
            return;
        if (account)
            emit accountKnown(sessdata, account->mid, account->name);
        else
            emit loginRejected(sessdata);
    } catch (const std::exception &error) {
        if (goingOn())
            base::logger().info(
                QStringLiteral("登录状态查询失败: %1").arg(QString::fromUtf8(error.what())));
    }
}

QrLoginPoller::QrLoginPoller(QObject *parent) : base::WorkerTask(QStringLiteral("qrLogin"), parent)
{
    // The signals cross from the worker thread to the receiver's, and queued delivery needs these
    // types registered.
    qRegisterMetaType<service::Login>();
    qRegisterMetaType<service::QrState>();
}

QrLoginPoller::~QrLoginPoller()
{
    stopAndWait();
}

bool QrLoginPoller::pause()
{
    // Sleeps in steps of 100 ms, so a stop is noticed after about one step instead of the full 2
    // s.
    QDeadlineTimer deadline(kPollIntervalMs);
    while (goingOn() && !deadline.hasExpired())
        msleep(kPauseStepMs);
    return goingOn();
}

void QrLoginPoller::job()
{
    try {
        const service::QrCode code = service::newQrCode(&goOn());
        emit codeReady(code.url);
        // The pause comes first, so the first poll follows the new code by about 2 s.
        while (pause()) {
            const service::QrPoll poll = service::pollQrCode(code.key, &goOn());
            switch (poll.state) {
            case service::QrState::Confirmed:
                emit confirmed(poll.login);
                return;
            case service::QrState::Unknown:
                emit failed(poll.message);
                return;
            case service::QrState::Expired:
                emit stateChanged(poll.state);
                return;
            case service::QrState::Waiting:
            case service::QrState::Scanned:
                emit stateChanged(poll.state);
                // Leaves only the switch; the while loop goes on to the next pause.
                break;
            }
        }
    } catch (const std::exception &error) {
        // A stop can itself make the running request throw, which is no failure to show.
        if (!goingOn())
            return;
        const QString why = QString::fromUtf8(error.what());
        base::logger().info(QStringLiteral("二维码登录失败: %1").arg(why));
        emit failed(why);
    }
}

} // namespace account
