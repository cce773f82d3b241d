#pragma once

#include <QWidget>

namespace app {

// The widget inside the control dock; reports its height on every resize so that the main
// window can show or hide the "+" button.
class ControlWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ControlWidget(QWidget *parent = nullptr);

signals:
    void heightValue(int height);

protected:
    void resizeEvent(QResizeEvent *event) override;
};

} // namespace app
