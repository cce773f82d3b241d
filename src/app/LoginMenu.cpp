/*
 * Keeps one menu entry in step with the login session. A click either logs out or opens the login
 * window, whose loggedIn signal hands the new login to the session. The session's changed signal
 * then sets the entry's text again.
 */
#include "app/LoginMenu.h"

#include "account/LoginSession.h"
#include "account/LoginStore.h"
#include "account/LoginWindow.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>

namespace app {

LoginMenu::LoginMenu(QMenu *menu, const QString &appDir, QWidget *window)
    : QObject(window), m_parentWindow(window),
      m_session(new account::LoginSession(new account::LoginStore(appDir, this), this)),
      m_window(new account::LoginWindow(window)), m_action(menu->addAction(QString()))
{
    connect(m_action, &QAction::triggered, this, &LoginMenu::trigger);
    connect(m_window, &account::LoginWindow::loggedIn, m_session, &account::LoginSession::adopt);
    connect(m_session, &account::LoginSession::changed, this, &LoginMenu::showState);
    connect(m_session, &account::LoginSession::expired, this, &LoginMenu::showExpired);
    // The entry was made with no text, so it is set once here, even if restoring brings no change.
    showState();
    m_session->restore();
}

void LoginMenu::showState()
{
    const service::Login &login = m_session->login();
    if (login.isEmpty())
        m_action->setText(QStringLiteral("登录"));
    else
        m_action->setText(QStringLiteral("退出登录 (%1)")
                              .arg(login.name.isEmpty() ? login.logText() : login.name));
}

void LoginMenu::trigger()
{
    // The session decides at the click, not the text that the entry shows.
    if (m_session->loggedIn())
        m_session->logOut();
    else
        m_window->showWithNewCode();
}

void LoginMenu::showExpired()
{
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("登录"),
                                QStringLiteral("登录已失效"), QMessageBox::Ok, m_parentWindow);
    box->setObjectName(QStringLiteral("loginExpired"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the box must be on the heap and delete itself when closed.
    box->open();
}

} // namespace app
