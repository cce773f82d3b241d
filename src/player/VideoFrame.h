#pragma once

#include <QFrame>

class QMouseEvent;

namespace player {

// The video area: the native window libVLC draws into. It accepts drops so that a drag
// over the picture reaches the player.
class VideoFrame : public QFrame
{
    Q_OBJECT
public:
    explicit VideoFrame(QWidget *parent = nullptr);

signals:
    void rightClicked(QMouseEvent *event);
    void leftClicked();
    void doubleClicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};

} // namespace player
