/*
 * Gives a tool button its fixed size, border colour and icon on construction.
 */
#include "comments/ToolButton.h"

namespace comments {

ToolButton::ToolButton(const QIcon &icon, QWidget *parent) : QToolButton(parent)
{
    setFixedSize(25, 25);
    setStyleSheet(QStringLiteral("border-color:#CCCCCC"));
    setIcon(icon);
}

} // namespace comments
