/*
 * Builds a small fixed-size button that shows the icon when there is one and the text otherwise.
 */
#include "widgets/PushButton.h"

namespace widgets {

PushButton::PushButton(const QIcon &icon, const QString &text, QWidget *parent)
    : QPushButton(parent)
{
    setFixedSize(30, 30);
    setStyleSheet(QStringLiteral("background-color:#00000000"));
    if (!icon.isNull())
        setIcon(icon);
    else if (!text.isEmpty())
        setText(text);
}

} // namespace widgets
