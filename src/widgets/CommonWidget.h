#pragma once

#include <QSlider>

namespace widgets {

// The horizontal slider of the volume controls and of the comment opacity, 100 pixels wide.
// A press or a drag sets the value to the pointer's x position, held within 0 to 100, and
// emits value() with it; the wheel does nothing; setValue() from code emits no value().
// The range stays at 0 to 99, so 100 shows at the end while value() carries 100.
// The signal hides QAbstractSlider::value(); read the position with sliderPosition().
class Slider : public QSlider
{
    Q_OBJECT
public:
    explicit Slider(QWidget *parent = nullptr);

signals:
    void value(int value);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void takePointer(QMouseEvent *event);
};

} // namespace widgets
