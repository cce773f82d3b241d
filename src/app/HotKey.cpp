/*
 * Lists the main window's keys as fixed labels in a window of its own, so a change in
 * MainWindow::keyPressEvent() has to be repeated here.
 */
#include "app/HotKey.h"

#include <QGridLayout>
#include <QLabel>

namespace app {

HotKey::HotKey(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("快捷键"));
    resize(350, 150);
    auto *layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("F、f —— 全屏"), this), 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("H、h —— 隐藏控制条"), this), 1, 0);
    layout->addWidget(
        new QLabel(QStringLiteral("M、m、S、s —— 除当前鼠标悬停窗口外全部静音"), this), 2, 0);
}

} // namespace app
