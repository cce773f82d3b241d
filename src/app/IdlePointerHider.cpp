#include "app/IdlePointerHider.h"

#include <QCursor>
#include <QWidget>

namespace app {

namespace {

constexpr int kTickMs = 100;
// Ticks without a move before the pointer goes; the first rest after start-up is longer, so
// the pointer stays while the window comes up.
constexpr int kRestTicks = 20;
constexpr int kFirstRestTicks = 90;

} // namespace

IdlePointerHider::IdlePointerHider(QWidget *window)
    : QObject(window), m_window(window), m_lastPosition(0, 0), m_ticksLeft(kFirstRestTicks)
{
    connect(&m_timer, &QTimer::timeout, this, &IdlePointerHider::check);
}

void IdlePointerHider::start()
{
    m_timer.start(kTickMs);
}

void IdlePointerHider::stop()
{
    m_timer.stop();
}

void IdlePointerHider::check()
{
    const QPoint position = QCursor::pos();
    if (position != m_lastPosition) {
        m_window->setCursor(Qt::ArrowCursor);
        m_lastPosition = position;
        m_ticksLeft = kRestTicks;
    }
    if (m_ticksLeft > 0) {
        --m_ticksLeft;
        return;
    }
    m_window->setCursor(Qt::BlankCursor);
    emit resting();
}

} // namespace app
