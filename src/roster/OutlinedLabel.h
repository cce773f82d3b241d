#pragma once

#include <QBrush>
#include <QFontMetricsF>
#include <QLabel>
#include <QPen>

namespace roster {

// Text with an outline, centred vertically: the outline is stroked at twice the half-width
// size / 15 and the glyphs filled over it. Drawn texts are kept as pictures shared by all
// labels: outlining glyphs is slow, and every card on the panel is painted again whenever the
// panel or a card changes. A text without its picture yet shows once the picture is drawn, in
// a later pass of the event loop.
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
    // Whether the text as it stands has its picture, so that a paint shows it.
    bool isTextDrawn() const;
    // Draws the picture of the text as it stands, unless there is one; false when there was.
    bool drawText();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString pictureKey() const;

    QBrush m_brush;
    QPen m_pen;
    double m_w;
    QFontMetricsF m_metrics;
};

} // namespace roster
