#pragma once

#include "service/Login.h"

#include <QObject>
#include <QTimer>

namespace account {

class AccountCheck;
class LoginStore;

// The program's login from start to exit: restores the stored one, takes a new one from the
// QR window, asks the service now and then whether it still logs in, and forgets it on a
// logout or when the service rejects it. Every change is at once the one login that
// all requests carry (service::currentLogin). GUI thread only.
class LoginSession : public QObject
{
    Q_OBJECT
public:
    explicit LoginSession(LoginStore *store, QObject *parent = nullptr);
    // The process's login lives as long as its session.
    ~LoginSession() override;

    // Reads the stored login; it is used at once and checked with the service.
    void restore();
    void adopt(const service::Login &login);
    void logOut();

    bool loggedIn() const { return !m_login.isEmpty(); }
    const service::Login &login() const { return m_login; }

signals:
    void changed();
    // The service rejected the login; it is gone.
    void expired();

private:
    void use(const service::Login &login);
    void forget();
    void check();
    void accountKnown(const QByteArray &sessdata, qint64 mid, const QString &name);
    void loginRejected(const QByteArray &sessdata);
    bool isCurrent(const QByteArray &sessdata) const;

    LoginStore *m_store;
    AccountCheck *m_check;
    QTimer m_recheck;
    service::Login m_login;
    bool m_checkAgain = false;
};

} // namespace account
