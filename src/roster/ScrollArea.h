#pragma once

#include <QScrollArea>

class QMenu;

namespace roster {

// The scroll area of the card dock: counts how many 169-pixel card columns fit its width,
// scrolls 80 pixels per wheel event, and offers "添加直播间" and "清空" on a right click.
class ScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int columnWidth = 169;
    static constexpr int wheelStep = 80;

    explicit ScrollArea(QWidget *parent = nullptr);

    int multiple;

    QSize sizeHint() const override;
    // The right-click menu; the caller owns it.
    QMenu *contextMenu();

signals:
    void multipleTimes(int multiple);
    void addLiver();
    void clearAll();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

} // namespace roster
