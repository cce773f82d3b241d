#pragma once

#include <QPushButton>

namespace widgets {

// The 30 x 30 button with a transparent background of the players and the control dock.
class PushButton : public QPushButton
{
    Q_OBJECT
public:
    explicit PushButton(const QIcon &icon = {}, const QString &text = {},
                        QWidget *parent = nullptr);
};

} // namespace widgets
