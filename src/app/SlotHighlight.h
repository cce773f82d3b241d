#pragma once

#include <QTimer>
#include <QWidget>

namespace app {

// A coloured frame drawn around a widget for a while, so that the user finds a player on a
// full screen. The picture of a player is a native window that would cover a child widget,
// so the frame is a top-level window of its own, shaped to a ring, that takes no input. GUI
// thread only.
class SlotHighlight : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kShownMs = 2000;
    static constexpr int kWidth = 6;
    static const QColor kColour;

    explicit SlotHighlight(QWidget *parent = nullptr);

    // Frames the widget where it is on the screen now, for kShownMs; another call moves the
    // frame and starts the time again.
    void frame(QWidget *target);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer m_hideTimer;
};

} // namespace app
