/*
 * Shows a ring-shaped top-level window over a widget's screen area and hides it when a single-shot
 * timer runs out. The window mask cuts out the middle, so painting can simply fill the whole
 * rectangle.
 */
#include "app/SlotHighlight.h"

#include <QPainter>
#include <QRegion>

namespace app {

const QColor SlotHighlight::kColour = QColor(0xff, 0xd4, 0x00);

SlotHighlight::SlotHighlight(QWidget *parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(kShownMs);
    connect(&m_hideTimer, &QTimer::timeout, this, &QWidget::hide);
}

void SlotHighlight::frame(QWidget *target)
{
    const QRect area(target->mapToGlobal(QPoint(0, 0)), target->size());
    setGeometry(area);
    // Only the ring is part of the window: the player stays visible inside it.
    const QRect outer(QPoint(0, 0), area.size());
    // For a 320 by 180 target the hole is 308 by 168, starting at (6, 6).
    setMask(QRegion(outer) - QRegion(outer.adjusted(kWidth, kWidth, -kWidth, -kWidth)));
    show();
    raise();
    // Starting a running timer again restarts its full interval.
    m_hideTimer.start();
}

void SlotHighlight::paintEvent(QPaintEvent * /*event*/)
{
    QPainter(this).fillRect(rect(), kColour);
}

} // namespace app
