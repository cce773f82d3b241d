#include "roster/OutlinedLabel.h"

#include <QCache>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace roster {

namespace {

QFont labelFont(int size)
{
    QFont font(QStringLiteral("微软雅黑"), size);
    font.setBold(true);
    return font;
}

// The drawn texts of all labels, by what they depend on. Every card's state label shows one
// of a few texts in one font and colours, so these are outlined once for all cards.
QCache<QString, QPixmap> &drawnTexts()
{
    static QCache<QString, QPixmap> cache(4096); // kilobytes
    return cache;
}

} // namespace

OutlinedLabel::OutlinedLabel(const QString &text, const QString &colour, const QString &outColour,
                             int size, QWidget *parent)
    : QLabel(text, parent), m_w(size / 15.0), m_metrics(labelFont(size))
{
    // Host names and room titles come from the service: never rich text.
    setTextFormat(Qt::PlainText);
    setFont(labelFont(size));
    setStyleSheet(QStringLiteral("background-color:#00000000"));
    setBrush(QColor(colour));
    setPen(QColor(outColour));
    m_metrics = QFontMetricsF(font());
}

void OutlinedLabel::setBrush(const QColor &colour)
{
    m_brush = QBrush(colour, Qt::SolidPattern);
    update();
}

void OutlinedLabel::setPen(const QColor &colour)
{
    m_pen = QPen(colour);
    m_pen.setJoinStyle(Qt::RoundJoin);
    update();
}

void OutlinedLabel::paintEvent(QPaintEvent *)
{
    const QString content = text();
    if (content.isEmpty())
        return;
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size() * ratio;
    const QString key = content + QLatin1Char('\n') +
                        QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(ratio)
                            .arg(indent())
                            .arg(m_brush.color().rgba())
                            .arg(m_pen.color().rgba())
                            .arg(font().key());
    if (const QPixmap *drawn = drawnTexts().object(key)) {
        QPainter(this).drawPixmap(0, 0, *drawn);
        return;
    }
    QPixmap picture(pixels);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        drawText(painter, content);
    }
    QPainter(this).drawPixmap(0, 0, picture);
    drawnTexts().insert(key, new QPixmap(picture),
                        std::max(1, pixels.width() * pixels.height() * 4 / 1024));
}

void OutlinedLabel::drawText(QPainter &painter, const QString &content) const
{
    const double x = rect().left() + indent() - std::min(m_metrics.leftBearing(content.at(0)), 0.0);
    const double y = (height() + m_metrics.ascent() - m_metrics.descent()) / 2;
    QPainterPath path;
    path.addText(x, y, font(), content);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen = m_pen;
    pen.setWidthF(2 * m_w);
    painter.strokePath(path, pen);
    painter.fillPath(path, m_brush);
}

} // namespace roster
