/*
 * Fills a window with one preview per preset and turns a pressed preview's number back into its
 * layout, which it emits before hiding.
 */
#include "layouts/LayoutSettingPanel.h"

#include "layouts/LayoutPreview.h"

#include <QGridLayout>

namespace layouts {

LayoutSettingPanel::LayoutSettingPanel(QWidget *parent) : QWidget(parent)
{
    resize(1280, 720);
    setWindowTitle(QStringLiteral("选择布局方式"));
    auto *grid = new QGridLayout(this);
    grid->setSpacing(15);
    grid->setContentsMargins(15, 15, 15, 15);
    const QVector<Layout> &presets = layoutList();
    for (int i = 0; i < presets.size(); ++i) {
        auto *preview = new LayoutPreview(presets[i], i, this);
        // Four to a row: preset 6 goes to row 1, column 2.
        grid->addWidget(preview, i / 4, i % 4);
        connect(preview, &LayoutPreview::clicked, this, &LayoutSettingPanel::sendLayout);
    }
}

void LayoutSettingPanel::sendLayout(int number)
{
    emit layoutConfig(layoutList().at(number));
    // Hidden, not destroyed, so the same window can be shown again.
    hide();
}

} // namespace layouts
