/*
 * Builds the layout chooser: a grid of previews, each drawing one preset as numbered cells. A
 * press on a preview emits its preset number, which the panel turns back into a layout from the
 * same list, emits and then hides itself. Widgets are owned through their Qt parents, so nothing
 * is deleted here.
 */
#include "layouts/LayoutPanel.h"

#include <QGridLayout>
#include <QMouseEvent>

namespace layouts {

Label::Label(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setFont(QFont(QStringLiteral("微软雅黑"), 13, QFont::Bold));
    setAlignment(Qt::AlignCenter);
    setStyleSheet(QStringLiteral("background-color:#4682B4"));
}

LayoutWidget::LayoutWidget(const Layout &layout, int number, QWidget *parent)
    : QLabel(parent), number(number)
{
    auto *grid = new QGridLayout(this);
    for (int slot = 0; slot < layout.size(); ++slot) {
        const LayoutRect &rect = layout[slot];
        // The cell takes the preset's own row, column and spans, so the preview has the
        // proportions of the real grid. Slots count from 0 but are shown from 1.
        grid->addWidget(new Label(QString::number(slot + 1), this), rect.row, rect.column,
                        rect.rowSpan, rect.columnSpan);
    }
}

void LayoutWidget::mousePressEvent(QMouseEvent *)
{
    emit clicked(number);
}

void LayoutWidget::enterEvent(QEvent *)
{
    // The cells keep their colour, since a widget's own style sheet takes precedence over its
    // parent's; only the area around them changes.
    setStyleSheet(QStringLiteral("background-color:#AFEEEE"));
}

void LayoutWidget::leaveEvent(QEvent *)
{
    setStyleSheet(QStringLiteral("background-color:#00000000"));
}

LayoutSettingPanel::LayoutSettingPanel(QWidget *parent) : QWidget(parent)
{
    resize(1280, 720);
    setWindowTitle(QStringLiteral("选择布局方式"));
    auto *grid = new QGridLayout(this);
    grid->setSpacing(15);
    grid->setContentsMargins(15, 15, 15, 15);
    const QVector<Layout> &presets = layoutList();
    for (int i = 0; i < presets.size(); ++i) {
        auto *preview = new LayoutWidget(presets[i], i, this);
        // Four previews to a row: preset 5 lands at row 1, column 1, and preset 19 at row 4,
        // column 3.
        grid->addWidget(preview, i / 4, i % 4);
        connect(preview, &LayoutWidget::clicked, this, &LayoutSettingPanel::sendLayout);
    }
}

void LayoutSettingPanel::sendLayout(int number)
{
    // The number comes from a preview made from this same list, so it is in range. Directly
    // connected receivers run before the window hides.
    emit layoutConfig(layoutList().at(number));
    hide();
}

} // namespace layouts
