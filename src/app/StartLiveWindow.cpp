/*
 * Builds a small always-on-top notice with one label, and ties a timer to hiding it.
 */
#include "app/StartLiveWindow.h"

#include <QFont>
#include <QGridLayout>
#include <QLabel>

namespace app {

StartLiveWindow::StartLiveWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("开播提醒"));
    resize(240, 70);
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    tipLabel = new QLabel(this);
    // Room names come from the service.
    tipLabel->setTextFormat(Qt::PlainText);
    tipLabel->setStyleSheet(QStringLiteral("color:#293038;background-color:#eeeeee"));
    tipLabel->setFont(QFont(QStringLiteral("微软雅黑"), 15, QFont::Bold));
    layout->addWidget(tipLabel);
    // Only the interval is set here; the ten seconds run from the moment start() is called.
    hideTimer.setInterval(10000);
    connect(&hideTimer, &QTimer::timeout, this, &QWidget::hide);
}

void StartLiveWindow::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    // A press on the label arrives here too, since a plain-text QLabel leaves it to its parent.
    hideTimer.stop();
}

} // namespace app
