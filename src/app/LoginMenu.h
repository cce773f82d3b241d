#pragma once

#include <QObject>

class QAction;
class QMenu;
class QWidget;

namespace account {
class LoginSession;
class LoginWindow;
} // namespace account

namespace app {

// The login's entry of the options menu: "登录" opens the QR window, "退出登录 (<name>)"
// logs out; and the one notice that a login has expired. GUI thread only.
class LoginMenu : public QObject
{
    Q_OBJECT
public:
    // Restores the stored login; the window is a child of window.
    LoginMenu(QMenu *menu, const QString &appDir, QWidget *window);

    account::LoginSession &session() const { return *m_session; }
    account::LoginWindow &loginWindow() const { return *m_window; }
    QAction *action() const { return m_action; }

private:
    void showState();
    void trigger();
    void showExpired();

    QWidget *m_parentWindow;
    account::LoginSession *m_session;
    account::LoginWindow *m_window;
    QAction *m_action;
};

} // namespace app
