#include "roster/OutlinedLabel.h"

#include <QPainter>
#include <QPainterPath>

namespace roster {

namespace {

QFont labelFont(int size)
{
    QFont font(QStringLiteral("微软雅黑"), size);
    font.setBold(true);
    return font;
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
    m_picture = QPixmap();
    update();
}

void OutlinedLabel::setPen(const QColor &colour)
{
    m_pen = QPen(colour);
    m_pen.setJoinStyle(Qt::RoundJoin);
    m_picture = QPixmap();
    update();
}

void OutlinedLabel::paintEvent(QPaintEvent *)
{
    const QString content = text();
    if (content.isEmpty())
        return;
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size() * ratio;
    if (m_picture.size() != pixels || m_picture.devicePixelRatioF() != ratio ||
        m_pictureText != content) {
        m_picture = QPixmap(pixels);
        m_picture.setDevicePixelRatio(ratio);
        m_picture.fill(Qt::transparent);
        QPainter painter(&m_picture);
        drawText(painter, content);
        m_pictureText = content;
    }
    QPainter(this).drawPixmap(0, 0, m_picture);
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
