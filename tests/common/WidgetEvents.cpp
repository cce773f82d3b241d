/*
 * Hands a widget a drag's entry and its drop through sendEvent, so both are handled before
 * dropText returns, and renders icons to images.
 */
#include "WidgetEvents.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QIcon>
#include <QMimeData>
#include <QWidget>

void dropText(QWidget *target, const QString &text, QPoint at)
{
    if (at == QPoint(-1, -1))
        at = target->rect().center();
    // Can live on the stack: both events are finished with before it goes.
    QMimeData data;
    data.setText(text);
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent dropped(QPointF(at), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &dropped);
}

QImage iconImage(const QIcon &icon)
{
    return icon.pixmap(16, 16).toImage();
}
