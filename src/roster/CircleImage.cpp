/*
 * Paints a picture as a disc: set_image stores it and schedules the repaint in which paintEvent
 * fills the circle with it.
 */
#include "roster/CircleImage.h"

#include <QPainter>

namespace roster {

CircleImage::CircleImage(QWidget *parent) : QWidget(parent)
{
    setFixedSize(60, 60);
}

void CircleImage::set_image(const QPixmap &image)
{
    m_image = image;
    update();
}

void CircleImage::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A pixmap brush tiles and does not scale, so a picture smaller than the widget would repeat.
    painter.setBrush(QBrush(m_image));
    painter.drawRoundedRect(rect(), width() / 2.0, height() / 2.0);
}

} // namespace roster
