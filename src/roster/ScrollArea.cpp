#include "roster/ScrollArea.h"

#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace roster {

ScrollArea::ScrollArea(QWidget *parent) : QScrollArea(parent), multiple(width() / columnWidth)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QSize ScrollArea::sizeHint() const
{
    return QSize(100, 90);
}

QMenu *ScrollArea::contextMenu()
{
    auto *menu = new QMenu(this);
    connect(menu->addAction(QStringLiteral("添加直播间")), &QAction::triggered, this,
            &ScrollArea::addLiver);
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("清空")), &QAction::triggered, this,
            &ScrollArea::clearAll);
    return menu;
}

void ScrollArea::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    const int n = width() / columnWidth;
    if (n >= 1 && n != multiple) {
        multiple = n;
        emit multipleTimes(n);
    }
}

void ScrollArea::wheelEvent(QWheelEvent *event)
{
    const int angle = event->angleDelta().y();
    QScrollBar *bar = verticalScrollBar();
    if (angle < 0)
        bar->setValue(bar->value() + wheelStep);
    else if (angle > 0)
        bar->setValue(bar->value() - wheelStep);
    event->accept();
}

void ScrollArea::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        QMenu *menu = contextMenu();
        menu->exec(event->globalPos());
        menu->deleteLater();
        return;
    }
    QScrollArea::mouseReleaseEvent(event);
}

} // namespace roster
