/*
 * Keeps the session's login in m_login and copies each change to service::setCurrentLogin, from
 * where AccountCheck reads it on its own thread. A stored or new login enters through use(), while
 * a logout and a rejection both leave through forget(). Answers of a check carry the SESSDATA they
 * were asked with, and isCurrent() drops those about another login. While a login is held,
 * m_recheck repeats the check.
 */
#include "account/LoginSession.h"

#include "account/LoginStore.h"
#include "account/LoginWorkers.h"
#include "base/log.h"

namespace account {

namespace {

// Login cookies last months; an hourly question finds an expired or revoked one in time.
constexpr int kRecheckMs = 60 * 60 * 1000;

} // namespace

LoginSession::LoginSession(LoginStore *store, QObject *parent)
    : QObject(parent), m_store(store), m_check(new AccountCheck(this))
{
    // A file-only store emits loaded() inside load() itself, so this must be connected before
    // restore() is called. The login is not saved again, as it has just come from the store.
    connect(m_store, &LoginStore::loaded, this, [this](const service::Login &login) {
        if (login.isEmpty() || loggedIn())
            return; // a login made while the store was read wins
        use(login);
        base::logger().info(QStringLiteral("已登录: %1").arg(m_login.logText()));
    });
    connect(m_check, &AccountCheck::accountKnown, this, &LoginSession::accountKnown);
    connect(m_check, &AccountCheck::loginRejected, this, &LoginSession::loginRejected);
    // The flag is cleared before the rerun, so several requests made during one check lead to a
    // single further check.
    connect(m_check, &QThread::finished, this, [this] {
        if (std::exchange(m_checkAgain, false))
            check();
    });
    m_recheck.setInterval(kRecheckMs);
    connect(&m_recheck, &QTimer::timeout, this, &LoginSession::check);
}

LoginSession::~LoginSession()
{
    // Only the process-wide copy goes; the stored login stays for the next start.
    service::dropCurrentLogin();
}

void LoginSession::restore()
{
    m_store->load();
}

void LoginSession::adopt(const service::Login &login)
{
    use(login);
    m_store->save(login);
    base::logger().info(QStringLiteral("登录成功: %1").arg(m_login.logText()));
}

void LoginSession::logOut()
{
    if (!loggedIn())
        return;
    base::logger().info(QStringLiteral("退出登录: %1").arg(m_login.logText()));
    forget();
}

void LoginSession::forget()
{
    // Emptied before changed() is emitted, so receivers see loggedIn() false, and an answer still
    // on its way fails isCurrent().
    m_login = {};
    service::dropCurrentLogin();
    m_store->remove();
    m_recheck.stop();
    emit changed();
}

void LoginSession::use(const service::Login &login)
{
    m_login = login;
    // Must come before check(), whose worker reads service::currentLogin() when it starts.
    service::setCurrentLogin(login);
    m_recheck.start();
    emit changed();
    check();
}

void LoginSession::check()
{
    if (m_check->isRunning())
        m_checkAgain = true; // the running one may have read the previous login
    else
        m_check->start();
}

bool LoginSession::isCurrent(const QByteArray &sessdata) const
{
    return loggedIn() && m_login.cookie("SESSDATA") == sessdata;
}

void LoginSession::accountKnown(const QByteArray &sessdata, qint64 mid, const QString &name)
{
    // An unchanged account ends here, so the repeated checks do not save and emit changed() each
    // time.
    if (!isCurrent(sessdata) || (m_login.mid == mid && m_login.name == name))
        return;
    m_login.mid = mid;
    m_login.name = name;
    service::setCurrentLogin(m_login);
    m_store->save(m_login);
    base::logger().info(QStringLiteral("登录账号: %1").arg(m_login.logText()));
    emit changed();
}

void LoginSession::loginRejected(const QByteArray &sessdata)
{
    if (!isCurrent(sessdata))
        return;
    base::logger().warning(QStringLiteral("登录已失效: %1").arg(m_login.logText()));
    forget();
    emit expired();
}

} // namespace account
