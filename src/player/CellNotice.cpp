/*
 * Sizes and shows a text label inside a given area, and resends its mouse events to another
 * widget. Each showText call decides afresh between hiding and placing; the mouse handlers share
 * pass, which uses the target unchecked, so it must outlive them.
 */
#include "player/CellNotice.h"

#include <QCoreApplication>
#include <QMouseEvent>

namespace player {

namespace {

constexpr int kMargin = 8;
constexpr int kSmallestWidth = 80;
constexpr int kSmallestHeight = 40;

} // namespace

CellNotice::CellNotice(QWidget *clicksTarget, QWidget *parent)
    : QLabel(parent), m_clicksTarget(clicksTarget)
{
    // Markup characters in a room's name appear literally.
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setObjectName(QStringLiteral("cellNotice"));
    setStyleSheet(QStringLiteral("#cellNotice{background-color:#293038;color:#C8CDD2;"
                                 "border:1px solid #3C4650;padding:8px}"));
    setFont(QFont(QStringLiteral("微软雅黑"), 11));
    // Keeps the ancestors from becoming native along with this label.
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_NativeWindow);
    hide();
}

void CellNotice::showText(const QString &text, const QRect &area)
{
    if (text.isEmpty() || area.width() < kSmallestWidth || area.height() < kSmallestHeight) {
        hide();
        return;
    }
    if (text != this->text())
        setText(text);
    // An area 200 wide caps the label at 184; the smallest accepted area, 80 x 40, still leaves 64
    // x 24.
    const int width = std::min(sizeHint().width(), area.width() - 2 * kMargin);
    const int height = std::min(heightForWidth(width), area.height() - 2 * kMargin);
    QRect place(0, 0, width, height);
    place.moveCenter(area.center());
    if (geometry() != place)
        setGeometry(place);
    // Raised only when it reappears, so updates keep the stacking order.
    if (isHidden()) {
        show();
        raise();
    }
}

void CellNotice::mousePressEvent(QMouseEvent *event)
{
    pass(event);
}

void CellNotice::mouseReleaseEvent(QMouseEvent *event)
{
    pass(event);
}

void CellNotice::mouseDoubleClickEvent(QMouseEvent *event)
{
    pass(event);
}

void CellNotice::pass(QMouseEvent *event)
{
    QMouseEvent passed(event->type(), m_clicksTarget->mapFromGlobal(event->globalPos()),
                       event->windowPos(), event->screenPos(), event->button(), event->buttons(),
                       event->modifiers());
    // Delivery is synchronous, so the event may live on the stack.
    QCoreApplication::sendEvent(m_clicksTarget, &passed);
}

} // namespace player
