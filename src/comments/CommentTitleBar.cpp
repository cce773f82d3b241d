/*
 * Measures a drag from its press point and leaves the moving to the signal's receiver.
 */
#include "comments/CommentTitleBar.h"

#include <QMouseEvent>

namespace comments {

CommentTitleBar::CommentTitleBar(const QString &text, QWidget *parent) : QLabel(text, parent) {}

void CommentTitleBar::mousePressEvent(QMouseEvent *event)
{
    m_pressPos = event->pos();
}

void CommentTitleBar::mouseMoveEvent(QMouseEvent *event)
{
    // Both points are relative to the bar: a press at (10, 5) and a move to (14, 8) emit (4, 3).
    if (event->buttons() != Qt::NoButton)
        emit moveSignal(event->pos() - m_pressPos);
}

} // namespace comments
