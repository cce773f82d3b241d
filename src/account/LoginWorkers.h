#pragma once

#include "base/WorkerTask.h"
#include "service/Login.h"

namespace account {

// Asks the service whom the current login's cookies log in (nav). A failure to get an answer
// is logged and reports nothing: only the service's own "not logged in" drops a login.
class AccountCheck : public base::WorkerTask
{
    Q_OBJECT
public:
    explicit AccountCheck(QObject *parent = nullptr);
    ~AccountCheck() override;

signals:
    // sessdata names the login that was checked, so that a late answer about a login that is
    // not the current one changes nothing.
    void accountKnown(const QByteArray &sessdata, qint64 mid, const QString &name);
    void loginRejected(const QByteArray &sessdata);

protected:
    void job() override;
};

// One login by QR code: fetches a code, reports its address, then asks every 2 s what became
// of it until it is confirmed, expires, fails or the task is stopped.
class QrLoginPoller : public base::WorkerTask
{
    Q_OBJECT
public:
    explicit QrLoginPoller(QObject *parent = nullptr);
    ~QrLoginPoller() override;

signals:
    void codeReady(const QString &address);
    void stateChanged(service::QrState state);
    void confirmed(const service::Login &login);
    void failed(const QString &reason);

protected:
    void job() override;

private:
    // False when the task was stopped during the pause.
    bool pause();
};

} // namespace account
