/*
 * Passes each resize on to the base class, then emits the new height.
 */
#include "app/ControlWidget.h"

#include <QResizeEvent>

namespace app {

ControlWidget::ControlWidget(QWidget *parent) : QWidget(parent) {}

void ControlWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit heightValue(event->size().height());
}

} // namespace app
