/*
 * Calculates values for the comment window, each function from its arguments and constants alone,
 * so calls need no order. A stored opacity becomes a style sheet, filters pick out translation
 * lines, and a requested position is pulled onto the video.
 */
#include "comments/CommentWindowRules.h"

#include <QtGlobal>

namespace comments {

namespace {
// A window this many pixels taller than the video still fits.
constexpr int kHeightTolerance = 5;
constexpr int kMaxOpacity = 100;
} // namespace

int clampOpacity(int value)
{
    return qMax(value, kMinOpacity);
}

QString opacityStyleSheet(int value)
{
    // A stored document can hold any number; above 100 the alpha would get three digits.
    const int opacity = qMin(clampOpacity(value), kMaxOpacity);
    // The bounds 7 and 100 give 17 (hex 11) and 253 (hex fd), so the alpha has two digits.
    const int alpha = 256 * opacity / 101;
    return QStringLiteral("background-color:#") +
           QString::number(alpha, 16).rightJustified(2, QLatin1Char('0')) +
           QStringLiteral("000000");
}

QStringList splitFilters(const QString &text)
{
    return text.split(QLatin1Char(' '), Qt::KeepEmptyParts);
}

int firstFilterIn(const QStringList &filters, const QString &line)
{
    for (int i = 0; i < filters.size(); ++i) {
        if (line.contains(filters.at(i)))
            return i;
    }
    return -1;
}

bool isTranslation(const QStringList &filters, const QString &line)
{
    return firstFilterIn(filters, line) >= 0;
}

double percentOf(int index)
{
    return (index + 1) / 10.0;
}

int fontPointSize(int fontIndex)
{
    return fontIndex + 5;
}

QPoint clampPlacement(QPoint requested, QPoint videoOrigin, QSize videoSize, QSize windowSize)
{
    const int w = windowSize.width();
    const int h = windowSize.height();
    const int W = videoSize.width();
    const int H = videoSize.height();
    // Past this test W - w is at least 0, but H - h can be as low as -5.
    if (w > W || h > H + kHeightTolerance)
        return videoOrigin;
    int x = requested.x();
    int y = requested.y();
    if (x < videoOrigin.x())
        x = videoOrigin.x();
    else if (x > videoOrigin.x() + W - w)
        x = videoOrigin.x() + W - w;
    // For height 103 on 100, H - h is -3: a request at the video's top moves 3 pixels above it.
    if (y < videoOrigin.y())
        y = videoOrigin.y();
    else if (y > videoOrigin.y() + H - h)
        y = videoOrigin.y() + H - h;
    return QPoint(x, y);
}

} // namespace comments
