#pragma once

#include "service/Login.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace account {

class QrLoginPoller;

// The small window of a login by QR code: the code, what became of it, and a new code once
// it has expired or failed. The polling runs while the window is shown.
class LoginWindow : public QWidget
{
    Q_OBJECT
public:
    explicit LoginWindow(QWidget *parent = nullptr);

    // Shows the window with a fresh code.
    void showWithNewCode();

    QLabel *codeLabel() const { return m_code; }
    QLabel *statusLabel() const { return m_status; }
    QPushButton *renewButton() const { return m_renew; }

signals:
    void loggedIn(const service::Login &login);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void newCode();
    void showCode(const QString &address);
    void showState(service::QrState state);
    void showFailure(const QString &reason);

    QLabel *m_code;
    QLabel *m_status;
    QPushButton *m_renew;
    QrLoginPoller *m_poller;
    bool m_newCodeWanted = false; // a new code once the stopped poller has ended
};

} // namespace account
