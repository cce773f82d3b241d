#pragma once

#include "layouts/LayoutConfig.h"

#include <QLabel>

namespace layouts {

// The preview of one preset: its cells numbered 1..n in slot order. A press of any mouse
// button chooses it at once.
class LayoutPreview : public QLabel
{
    Q_OBJECT
public:
    LayoutPreview(const Layout &layout, int number, QWidget *parent = nullptr);

    const int number;

signals:
    void clicked(int number);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
};

} // namespace layouts
