#include "widgets/CommonWidget.h"

#include <QMouseEvent>
#include <QWheelEvent>

namespace widgets {

namespace {
constexpr int kWidth = 100;
constexpr int kMaxPointerValue = 100;
} // namespace

Slider::Slider(QWidget *parent) : QSlider(Qt::Horizontal, parent)
{
    setFixedWidth(kWidth);
}

void Slider::takePointer(QMouseEvent *event)
{
    const int position = qBound(0, event->pos().x(), kMaxPointerValue);
    setValue(position);
    emit value(position);
    event->accept();
}

void Slider::mousePressEvent(QMouseEvent *event)
{
    takePointer(event);
}

void Slider::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() == Qt::NoButton) {
        QSlider::mouseMoveEvent(event);
        return;
    }
    takePointer(event);
}

void Slider::wheelEvent(QWheelEvent *event)
{
    // Accepted, so that the wheel over the slider does not scroll its parent either.
    event->accept();
}

} // namespace widgets
