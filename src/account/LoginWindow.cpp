/*
 * Shows the progress of one QrLoginPoller: its signals become the picture, the status text and the
 * visibility of the renew button. Both showWithNewCode() and that button go through newCode(),
 * which starts the poller or, if it is still running, asks it to stop and leaves the restart to
 * the finished handler. A confirmed login is passed on through loggedIn() and closes the window.
 */
#include "account/LoginWindow.h"

#include "account/LoginWorkers.h"
#include "account/QrCodeImage.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace account {

namespace {

// The smallest QR code has 21 modules, 29 with the quiet zone, so it is 145 pixels wide. A code of
// 37 modules gives 225 and still fits the label's minimum of 240; larger ones make the label grow.
constexpr int kModulePixels = 5;

} // namespace

LoginWindow::LoginWindow(QWidget *parent)
    : QWidget(parent, Qt::Window), m_code(new QLabel(this)), m_status(new QLabel(this)),
      m_renew(new QPushButton(QStringLiteral("刷新二维码"), this)),
      m_poller(new QrLoginPoller(this))
{
    setWindowTitle(QStringLiteral("登录"));
    auto *layout = new QVBoxLayout(this);
    m_code->setAlignment(Qt::AlignCenter);
    m_code->setMinimumSize(240, 240);
    m_status->setAlignment(Qt::AlignCenter);
    // The text can contain a failure reason from outside the program, which must not be
    // interpreted as rich text.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    layout->addWidget(m_code);
    layout->addWidget(m_status);
    layout->addWidget(m_renew);
    connect(m_renew, &QPushButton::clicked, this, &LoginWindow::newCode);
    connect(m_poller, &QrLoginPoller::codeReady, this, &LoginWindow::showCode);
    connect(m_poller, &QrLoginPoller::stateChanged, this, &LoginWindow::showState);
    connect(m_poller, &QrLoginPoller::failed, this, &LoginWindow::showFailure);
    connect(m_poller, &QrLoginPoller::confirmed, this, [this](const service::Login &login) {
        emit loggedIn(login);
        close();
    });
    // The visibility test keeps a window that is no longer shown from starting another round of
    // polling.
    connect(m_poller, &QThread::finished, this, [this] {
        if (std::exchange(m_newCodeWanted, false) && isVisible())
            newCode();
    });
}

void LoginWindow::showWithNewCode()
{
    show();
    raise();
    activateWindow();
    newCode();
}

void LoginWindow::closeEvent(QCloseEvent *event)
{
    m_poller->requestStop();
    // Otherwise the finished handler could still find a wish for a new code made before the window
    // was closed.
    m_newCodeWanted = false;
    QWidget::closeEvent(event);
}

void LoginWindow::newCode()
{
    m_code->clear();
    m_status->setText(QStringLiteral("正在获取二维码…"));
    m_renew->hide();
    // QThread::start() does nothing on a running thread, so the restart has to wait for
    // finished().
    if (m_poller->isRunning()) {
        m_poller->requestStop();
        m_newCodeWanted = true;
        return;
    }
    m_poller->start();
}

void LoginWindow::showCode(const QString &address)
{
    const QImage image = qrCodeImage(address.toUtf8(), kModulePixels);
    if (image.isNull()) {
        showFailure(QStringLiteral("二维码无法生成"));
        return;
    }
    m_code->setPixmap(QPixmap::fromImage(image));
    m_status->setText(QStringLiteral("请使用哔哩哔哩手机客户端扫码登录"));
}

void LoginWindow::showState(service::QrState state)
{
    switch (state) {
    case service::QrState::Scanned:
        m_status->setText(QStringLiteral("已扫码，请在手机上确认"));
        break;
    case service::QrState::Expired:
        m_status->setText(QStringLiteral("二维码已失效"));
        m_renew->show();
        break;
    // Waiting keeps the scan prompt set by showCode(). The poller reports the other two through
    // confirmed() and failed(), not through stateChanged().
    case service::QrState::Waiting:
    case service::QrState::Confirmed:
    case service::QrState::Unknown:
        break;
    }
}

void LoginWindow::showFailure(const QString &reason)
{
    m_status->setText(QStringLiteral("登录失败: %1").arg(reason));
    // newCode() hid the button, so each failure has to bring it back for the user to try again.
    m_renew->show();
}

} // namespace account
