#pragma once

#include <QLabel>

namespace player {

// The text over a cell that shows no moving picture: why, and the room's name. A native
// window of its own, as the bars are, to lie over the picture's; the clicks it takes go on to
// the picture, so the menu and the drag start there as anywhere else on the video.
class CellNotice : public QLabel
{
    Q_OBJECT
public:
    CellNotice(QWidget *clicksTarget, QWidget *parent);

    // Shows the text centred in area, or hides the notice for an empty text or an area too
    // small to read it in.
    void showText(const QString &text, const QRect &area);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void pass(QMouseEvent *event);

    QWidget *const m_clicksTarget;
};

} // namespace player
