#pragma once

#include "layouts/LayoutConfig.h"

#include <QWidget>

namespace layouts {

// The chooser window with the twenty previews; it only reports the choice.
class LayoutSettingPanel : public QWidget
{
    Q_OBJECT
public:
    explicit LayoutSettingPanel(QWidget *parent = nullptr);

    void sendLayout(int number);

signals:
    void layoutConfig(const layouts::Layout &layout);
};

} // namespace layouts
