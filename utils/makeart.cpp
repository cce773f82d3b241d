// Draws the splash picture and the comment settings icon at build time, so that the
// repository holds no binary art: makeart <output folder>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

bool drawSplash(const QString &path)
{
    QImage image(640, 360, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient background(0, 0, 640, 360);
    background.setColorAt(0, QColor(0x23, 0x26, 0x29));
    background.setColorAt(1, QColor(0x31, 0x36, 0x3b));
    painter.fillRect(image.rect(), background);

    // A 4 x 4 grid of small screens, the program's idea in one picture.
    const QColor accent(0x3d, 0xae, 0xe9);
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            const QRectF cell(400 + column * 52, 70 + row * 34, 46, 28);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0x1b, 0x1e, 0x20));
            painter.drawRoundedRect(cell, 3, 3);
            painter.setBrush(accent.darker(100 + 25 * ((row + column) % 4)));
            painter.drawRect(cell.adjusted(4, 20, -4 - 6 * ((row * 3 + column) % 5), -5));
        }
    }

    QFont title(QStringLiteral("Sans"), 44, QFont::Bold);
    painter.setFont(title);
    painter.setPen(QColor(0xef, 0xf0, 0xf1));
    painter.drawText(QRect(40, 210, 560, 70), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Quorvane"));
    QFont subtitle(QStringLiteral("Sans"), 14);
    painter.setFont(subtitle);
    painter.setPen(accent);
    painter.drawText(QRect(44, 280, 560, 30), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("many live rooms, side by side"));
    painter.end();
    return image.save(path, "JPG", 92);
}

bool drawIcon(const QString &path)
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(6, 10, 52, 36), 9, 9);
    QPainterPath tail;
    tail.moveTo(18, 44);
    tail.lineTo(14, 56);
    tail.lineTo(30, 44);
    painter.fillPath(bubble.united(tail), QColor(0xef, 0xf0, 0xf1));
    painter.setPen(QPen(QColor(0x3d, 0xae, 0xe9), 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(16, 22, 48, 22);
    painter.drawLine(16, 33, 38, 33);
    painter.end();
    return image.save(path, "PNG");
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc < 2)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const bool ok = drawSplash(folder + QStringLiteral("/splash.jpg"))
                    && drawIcon(folder + QStringLiteral("/danmu.png"));
    return ok ? 0 : 1;
}
