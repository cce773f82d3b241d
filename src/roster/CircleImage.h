#pragma once

#include <QPixmap>
#include <QWidget>

namespace roster {

// The host's round avatar, 60 x 60; nothing is drawn until a picture is set.
class CircleImage : public QWidget
{
    Q_OBJECT
public:
    explicit CircleImage(QWidget *parent = nullptr);

    void set_image(const QPixmap &image);
    const QPixmap &image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_image;
};

} // namespace roster
