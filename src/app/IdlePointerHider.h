#pragma once

#include <QObject>
#include <QPoint>
#include <QTimer>

class QWidget;

namespace app {

// Hides the pointer that rests over a window: once it has not moved for a while the window
// shows a blank cursor, and resting() asks for the players' bars to go, on every tick while
// the pointer rests. A move brings the arrow back at the next tick. GUI thread only.
class IdlePointerHider : public QObject
{
    Q_OBJECT
public:
    explicit IdlePointerHider(QWidget *window);

    void start();
    void stop();

signals:
    void resting();

private:
    void check();

    QWidget *m_window;
    QTimer m_timer;
    QPoint m_lastPosition;
    int m_ticksLeft;
};

} // namespace app
