#pragma once

#include "base/Defaults.h"

#include <QWidget>

class QComboBox;
class QLineEdit;

namespace widgets {
class Slider;
}

namespace comments {

// A settings panel of the live-comment window: a top-level window that stays on top. Its
// controls start at the given values; the owner connects them after setting them, so that
// building the panel changes nothing.
class TextOptions : public QWidget
{
    Q_OBJECT
public:
    TextOptions(int opacity = 50, int widthIndex = 1, int heightIndex = 7, int paneMode = 0,
                const QString &filterText = base::defaultTranslateFilter(), int fontIndex = 10,
                QWidget *parent = nullptr);

    QComboBox *fontSizeCombox;
    widgets::Slider *opacitySlider;
    QComboBox *horizontalCombobox;
    QComboBox *verticalCombobox;
    QComboBox *translateCombobox;
    QLineEdit *translateFilter;
};

} // namespace comments
