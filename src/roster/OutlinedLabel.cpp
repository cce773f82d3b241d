#include "roster/OutlinedLabel.h"

#include <QCache>
#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QQueue>
#include <QTimer>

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

// Labels whose text has no picture yet, outlined one per pass of the event loop. Outlining a
// text takes a few milliseconds, and the card panel shows some forty new texts at once when
// the first room information arrives: drawn in the paint, they blocked the window for as long.
class PendingOutlines : public QObject
{
public:
    static PendingOutlines &instance()
    {
        // A child of the application, so it goes with it.
        static QPointer<PendingOutlines> pending;
        if (!pending)
            pending = new PendingOutlines(QCoreApplication::instance());
        return *pending;
    }

    void add(OutlinedLabel *label)
    {
        if (!m_labels.contains(label))
            m_labels.enqueue(label);
        m_timer.start();
    }

private:
    explicit PendingOutlines(QObject *parent) : QObject(parent)
    {
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] { drawNext(); });
    }

    void drawNext()
    {
        while (!m_labels.isEmpty()) {
            const QPointer<OutlinedLabel> label = m_labels.dequeue();
            if (!label)
                continue;
            const bool drew = label->drawText();
            // Drawn now or for another label that waited for the same text: it shows either way.
            label->update();
            if (drew) {
                if (m_labels.isEmpty())
                    break;
                return;
            }
        }
        m_timer.stop();
    }

    QQueue<QPointer<OutlinedLabel>> m_labels;
    QTimer m_timer;
};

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

bool OutlinedLabel::isTextDrawn() const
{
    return text().isEmpty() || drawnTexts().contains(pictureKey());
}

QString OutlinedLabel::pictureKey() const
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size() * ratio;
    return text() + QLatin1Char('\n') +
           QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
               .arg(pixels.width())
               .arg(pixels.height())
               .arg(ratio)
               .arg(indent())
               .arg(m_brush.color().rgba())
               .arg(m_pen.color().rgba())
               .arg(font().key());
}

void OutlinedLabel::paintEvent(QPaintEvent *)
{
    if (text().isEmpty())
        return;
    if (const QPixmap *drawn = drawnTexts().object(pictureKey()))
        QPainter(this).drawPixmap(0, 0, *drawn);
    else
        PendingOutlines::instance().add(this);
}

bool OutlinedLabel::drawText()
{
    const QString content = text();
    const QString key = pictureKey();
    if (content.isEmpty() || size().isEmpty() || drawnTexts().contains(key))
        return false;
    const qreal ratio = devicePixelRatioF();
    QPixmap picture(size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        const double x =
            rect().left() + indent() - std::min(m_metrics.leftBearing(content.at(0)), 0.0);
        const double y = (height() + m_metrics.ascent() - m_metrics.descent()) / 2;
        QPainterPath path;
        path.addText(x, y, font(), content);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen = m_pen;
        pen.setWidthF(2 * m_w);
        painter.strokePath(path, pen);
        painter.fillPath(path, m_brush);
    }
    drawnTexts().insert(key, new QPixmap(picture),
                        std::max(1, picture.width() * picture.height() * 4 / 1024));
    return true;
}

} // namespace roster
