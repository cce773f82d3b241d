#pragma once

#include <QLabel>
#include <QPoint>

namespace comments {

// The title bar of the live-comment window; a drag reports its displacement.
class CommentTitleBar : public QLabel
{
    Q_OBJECT
public:
    explicit CommentTitleBar(const QString &text, QWidget *parent = nullptr);

signals:
    // Pointer position minus the press position, once per move with a button held.
    void moveSignal(QPoint displacement);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QPoint m_pressPos;
};

} // namespace comments
