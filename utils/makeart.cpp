// Draws the splash picture, the comment settings icon and the program's icon at build time,
// so that the repository holds no binary art:
//   makeart <utils folder> [<program icon file>]
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// Paints on Format_RGB32, which has no alpha, as JPEG stores none. Gives the result of save, so it
// is false when the file cannot be written.
bool drawSplash(const QString &path)
{
    QImage image(640, 360, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient background(0, 0, 640, 360);
    background.setColorAt(0, QColor(0x23, 0x26, 0x29));
    background.setColorAt(1, QColor(0x31, 0x36, 0x3b));
    // A new QImage holds uninitialised pixels, so this fill must cover the whole picture before
    // anything else is drawn.
    painter.fillRect(image.rect(), background);

    // A 4 x 4 grid of small screens, the program's idea in one picture.
    const QColor accent(0x3d, 0xae, 0xe9);
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            const QRectF cell(400 + column * 52, 70 + row * 34, 46, 28);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0x1b, 0x1e, 0x20));
            painter.drawRoundedRect(cell, 3, 3);
            // The shade repeats along the diagonals: darker(100) leaves the accent as it is, and
            // row 1, column 2 gives 100 + 25 * 3 = 175, the darkest.
            painter.setBrush(accent.darker(100 + 25 * ((row + column) % 4)));
            // A bar 3 high near the bottom of the cell, 38 wide less 6 per step: row 1, column 2
            // gives step 0 and the full 38, row 2, column 3 gives step 4 and 14.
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

// Keeps an alpha channel, saved as PNG, so that only the bubble and its two lines show on whatever
// lies behind the icon.
bool drawIcon(const QString &path)
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(6, 10, 52, 36), 9, 9);
    QPainterPath tail;
    // The tail starts at y 44, inside the bubble that ends at y 46, so that the two shapes overlap
    // and join without a gap.
    tail.moveTo(18, 44);
    tail.lineTo(14, 56);
    tail.lineTo(30, 44);
    // United into one outline: under the default odd-even fill, two overlapping subpaths would
    // leave a hole where they cross.
    painter.fillPath(bubble.united(tail), QColor(0xef, 0xf0, 0xf1));
    painter.setPen(QPen(QColor(0x3d, 0xae, 0xe9), 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(16, 22, 48, 22);
    painter.drawLine(16, 33, 38, 33);
    painter.end();
    return image.save(path, "PNG");
}

// The program's icon for the desktop: a 3 x 3 wall of screens on a dark tile, one of them
// playing, with a live-comment line running across the wall.
bool drawProgramIcon(const QString &path)
{
    const int size = 256;
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient tile(0, 0, 0, size);
    tile.setColorAt(0, QColor(0x31, 0x36, 0x3b));
    tile.setColorAt(1, QColor(0x1b, 0x1e, 0x20));
    painter.setPen(Qt::NoPen);
    painter.setBrush(tile);
    painter.drawRoundedRect(QRectF(8, 8, 240, 240), 44, 44);

    const QColor accent(0x3d, 0xae, 0xe9);
    const qreal cell = 62;
    const qreal gap = 10;
    // Centres the wall: (256 - 186 - 20) / 2 = 25, so the screens span 25 to 231.
    const qreal origin = (size - 3 * cell - 2 * gap) / 2;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const QRectF screen(origin + column * (cell + gap), origin + row * (cell + gap), cell,
                                cell * 0.8);
            const bool playing = row == 1 && column == 1;
            // Factors 170, 200 and 230 each occur once in a row and once in a column, before the
            // accent replaces the centre one.
            painter.setBrush(playing ? accent : accent.darker(170 + 30 * ((row + 2 * column) % 3)));
            // A screen is 0.8 of its cell high; moving it down by 0.1 centres it there. The
            // triangle below needs the same shift.
            painter.drawRoundedRect(screen.translated(0, cell * 0.1), 8, 8);
            if (playing) {
                const QPointF centre = screen.translated(0, cell * 0.1).center();
                QPainterPath triangle;
                triangle.moveTo(centre + QPointF(-10, -14));
                triangle.lineTo(centre + QPointF(16, 0));
                triangle.lineTo(centre + QPointF(-10, 14));
                triangle.closeSubpath();
                painter.fillPath(triangle, QColor(0xef, 0xf0, 0xf1));
            }
        }
    }

    // Drawn after the screens, since the translucent strokes must blend over them; y 200 is the
    // middle of the bottom row.
    painter.setPen(QPen(QColor(0xef, 0xf0, 0xf1, 230), 9, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(40, 200), QPointF(150, 200));
    painter.setPen(QPen(QColor(0xef, 0xf0, 0xf1, 150), 9, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(172, 200), QPointF(214, 200));
    painter.end();
    return image.save(path, "PNG");
}

} // namespace

int main(int argc, char *argv[])
{
    // Must precede the application object, which loads the platform plugin; offscreen lets a build
    // run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc < 2)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // Stops at the first failure. Without a second argument the program icon is skipped and counts
    // as done.
    const bool ok = drawSplash(folder + QStringLiteral("/splash.jpg")) &&
                    drawIcon(folder + QStringLiteral("/danmu.png")) &&
                    (argc < 3 || drawProgramIcon(QString::fromLocal8Bit(argv[2])));
    return ok ? 0 : 1;
}
