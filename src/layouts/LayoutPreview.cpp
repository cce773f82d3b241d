/*
 * Draws one preset as a grid of numbered cells and emits its number when pressed, with a
 * background that changes while the mouse is over it.
 */
#include "layouts/LayoutPreview.h"

#include "layouts/PreviewCell.h"

#include <QGridLayout>

namespace layouts {

LayoutPreview::LayoutPreview(const Layout &layout, int number, QWidget *parent)
    : QLabel(parent), number(number)
{
    auto *grid = new QGridLayout(this);
    for (int slot = 0; slot < layout.size(); ++slot) {
        const LayoutRect &rect = layout[slot];
        // Row, column and spans come straight from the preset; slot 0 is labelled 1.
        grid->addWidget(new PreviewCell(QString::number(slot + 1), this), rect.row, rect.column,
                        rect.rowSpan, rect.columnSpan);
    }
}

void LayoutPreview::mousePressEvent(QMouseEvent *)
{
    emit clicked(number);
}

void LayoutPreview::enterEvent(QEvent *)
{
    setStyleSheet(QStringLiteral("background-color:#AFEEEE"));
}

void LayoutPreview::leaveEvent(QEvent *)
{
    // Zero alpha makes the background transparent again.
    setStyleSheet(QStringLiteral("background-color:#00000000"));
}

} // namespace layouts
