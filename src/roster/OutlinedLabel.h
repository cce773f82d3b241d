#pragma once

#include <QBrush>
#include <QFontMetricsF>
#include <QLabel>
#include <QPen>

namespace roster {

// Text with an outline, centred vertically: the outline is stroked at twice the half-width
// size / 15 and the glyphs filled over it. Drawn texts are kept as pictures shared by all
// labels: outlining glyphs is slow, and every card on the panel is painted again whenever the
// panel or a card changes.
class OutlinedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit OutlinedLabel(const QString &text = QStringLiteral("NA"),
                           const QString &colour = QStringLiteral("#FFFFFF"),
                           const QString &outColour = QStringLiteral("#222222"), int size = 11,
                           QWidget *parent = nullptr);

    void setBrush(const QColor &colour);
    void setPen(const QColor &colour);
    const QBrush &brush() const { return m_brush; }
    const QPen &pen() const { return m_pen; }
    double outlineHalfWidth() const { return m_w; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void drawText(QPainter &painter, const QString &content) const;

    QBrush m_brush;
    QPen m_pen;
    double m_w;
    QFontMetricsF m_metrics;
};

} // namespace roster
