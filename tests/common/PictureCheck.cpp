/*
 * Judges pictures by their colours and picks the video area to look at.
 */
#include "PictureCheck.h"

#include <QSet>

bool hasPicture(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 5)
        for (int x = 0; x < image.width(); x += 5)
            colours.insert(image.pixel(x, y));
    return colours.size() > 16;
}

// For 640 x 400 this gives x 288, y 40, width 320 and height 300.
QRect uncoveredVideoArea(const QSize &video)
{
    return QRect(int(video.width() * 0.45), 40, int(video.width() * 0.5), video.height() - 100);
}
