/*
 * Finds another process's windows by parsing the text that xwininfo prints, and cuts a picture out
 * of a screen grab. mainWindowRect() gives the rectangle that gridCellPicture() takes, while
 * viewableWindows() runs xwininfo once more for each window whose name matches. A listing that
 * does not finish within ten seconds gives the same empty result as a missing window.
 */
#include "ScreenWindows.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>

QList<QRect> viewableWindows(const QString &name)
{
    QProcess tree;
    tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    if (!tree.waitForFinished(10000))
        return {};
    QList<QRect> found;
    // The closing quote makes the name match as a whole, not as a prefix, and escaping makes a dot
    // in it match only a dot.
    const QRegularExpression line(QStringLiteral("^\\s*(0x[0-9a-f]+) \"") +
                                  QRegularExpression::escape(name) + QStringLiteral("\""));
    for (const QString &text :
         QString::fromUtf8(tree.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch())
            continue;
        QProcess info;
        info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), m.captured(1)});
        if (!info.waitForFinished(10000))
            continue;
        const QString details = QString::fromUtf8(info.readAllStandardOutput());
        if (!details.contains(QStringLiteral("Map State: IsViewable")))
            continue;
        const auto number = [&details](const char *label) {
            const QRegularExpression field(QString::fromLatin1(label) +
                                           QStringLiteral(":\\s+(-?\\d+)"));
            // A label that is not found gives 0, because toInt() fails on the empty capture.
            return field.match(details).captured(1).toInt();
        };
        found << QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"),
                       number("Width"), number("Height"));
    }
    return found;
}

QRect mainWindowRect()
{
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!info.waitForFinished(10000))
        return {};
    // A line ending in "1400x900+0+0  +40+60" gives the size 1400 x 900 at 40, 60: the first pair
    // of offsets is relative to the parent window, the second to the screen.
    const QRegularExpression line(QStringLiteral(
        "\"Quorvane\":.*\\s(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)"));
    QRect largest;
    for (const QString &text :
         QString::fromUtf8(info.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch())
            continue;
        const QRect rect(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(),
                         m.captured(2).toInt());
        if (rect.width() * rect.height() > largest.width() * largest.height())
            largest = rect;
    }
    return largest;
}

QImage gridCellPicture(const QRect &window, int row, int column)
{
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    // The top 30 pixels are left out. A window of 1400 x 930 at 0, 0 has cells of 700 x 450, and
    // cell (1, 0) gives x 350, y 592, width 340 and height 225.
    const QRect grid = window.adjusted(0, 30, 0, 0);
    const int w = grid.width() / 2;
    const int h = grid.height() / 2;
    return screen.copy(grid.x() + column * w + w / 2, grid.y() + row * h + h / 4, w / 2 - 10,
                       h / 2);
}
