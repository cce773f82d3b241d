/*
 * Styles a centred, bold number on a coloured background, which stays when the parent's background
 * changes.
 */
#include "layouts/PreviewCell.h"

namespace layouts {

PreviewCell::PreviewCell(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setFont(QFont(QStringLiteral("微软雅黑"), 13, QFont::Bold));
    setAlignment(Qt::AlignCenter);
    setStyleSheet(QStringLiteral("background-color:#4682B4"));
}

} // namespace layouts
