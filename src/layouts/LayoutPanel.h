#pragma once

#include "layouts/LayoutConfig.h"

#include <QLabel>

namespace layouts {

// One numbered cell of a preview.
class Label : public QLabel
{
    Q_OBJECT
public:
    explicit Label(const QString &text, QWidget *parent = nullptr);
};

// The preview of one preset: its cells numbered 1..n in slot order. A press of any mouse
// button chooses it at once.
class LayoutWidget : public QLabel
{
    Q_OBJECT
public:
    LayoutWidget(const Layout &layout, int number, QWidget *parent = nullptr);

    const int number;

signals:
    void clicked(int number);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
};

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
