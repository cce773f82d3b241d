#include "player/VideoFrame.h"

#include <QCoreApplication>
#include <QMouseEvent>

namespace player {

VideoFrame::VideoFrame(QWidget *parent) : QFrame(parent)
{
    setAcceptDrops(true);
    // libVLC draws into this widget's own native window. Nothing else needs one but the bars,
    // which must lie over it; by default Qt would make every sibling and every ancestor of a
    // native widget native too: each player, the window's centre and its docks. Qt asks the X
    // server for a native window's frame margins on each move (a walk up the window tree), and
    // all of them move as the window first shows, a long run of round trips in one pass.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_NativeWindow);
}

void VideoFrame::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton)
        emit rightClicked(event);
    else if (event->button() == Qt::LeftButton)
        emit leftClicked();
}

void VideoFrame::mouseDoubleClickEvent(QMouseEvent *)
{
    emit doubleClicked();
}

} // namespace player
