/*
 * Paints an image in memory from an id and returns it encoded in the requested format. There is no
 * randomness, so the same arguments draw the same shapes and colours.
 */
#include "Pictures.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>

namespace livesim {

QByteArray makePicture(qint64 id, int width, int height, const char *format)
{
    // Id 10 gives 470 % 360 = 110; the other hues are offsets from this one, wrapped at 360.
    const int hue = int((id * 47) % 360);
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(hue, 160, 220));
    {
        // The painter lives in its own block so that it has finished with the image before save
        // reads it.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromHsv((hue + 180) % 360, 200, 180));
        const int d = qMin(width, height) / 2;
        painter.drawEllipse(int(id % qMax(1, width - d)), (height - d) / 2, d, d);
        // A row of bars reading the id's last digits, so pictures differ visibly.
        qint64 digits = id;
        // Bars run from the right edge leftwards, last digit first. At height 120 a digit 0 gives
        // a bar of 10 pixels and a 9 one of 100.
        for (int i = 0; i < 6; ++i, digits /= 10) {
            painter.setBrush(QColor::fromHsv((hue + 90) % 360, 255, 90 + int(digits % 10) * 16));
            const int barHeight = height / 12 * (1 + int(digits % 10));
            painter.drawRect(width - (i + 1) * width / 8, height - barHeight, width / 10,
                             barHeight);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 85);
    return bytes;
}

} // namespace livesim
