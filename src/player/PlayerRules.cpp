/*
 * Holds the player's decisions as plain functions over values: bar texts and widths, dropped and
 * dragged texts, menu tables, retry waits and decoder options. Apart from RetryDelays and the menu
 * tables, which are built on first use, nothing here keeps state. dragText writes the exchange
 * text that readDropText takes apart, checkedChoice searches the tables the menu functions return,
 * and decoderLoadFor makes the load that decoderOptions turns into option strings.
 */
#include "player/PlayerRules.h"

#include "base/Defaults.h"
#include "base/Error.h"

#include <QStringList>

#include <cmath>

namespace player {

QString topBarText(int id, const QString &title)
{
    const QString text =
        QStringLiteral("    窗口") + QString::number(id + 1) + QStringLiteral("  ") + title;
    // The prefix counts toward the 20: for id 0 it takes 9 characters and leaves 11 for the title,
    // from id 9 on the number has two digits and leaves 10.
    return text.left(20);
}

int RetryDelays::next()
{
    const int wait = m_nextMs;
    // With 2000 and 8000 the waits run 2000, 4000, 8000, 8000. Comparing with half of the last
    // wait caps a doubling that would overshoot before it is made, so it cannot overflow either.
    m_nextMs = m_nextMs > m_lastMs / 2 ? m_lastMs : 2 * m_nextMs;
    return wait;
}

int amplifiedVolume(int volume, double volumeAmplify)
{
    // 25 at a boost of 1.5 is 37.5 and gives 37.
    return int(volume * volumeAmplify);
}

bool isRoomID(const QString &text)
{
    return base::isDigits(text);
}

DropRequest readDropText(const QString &text)
{
    DropRequest request;
    // Tested before "exchange", so a text that contains both words is read as a room.
    if (text.contains(QLatin1String("roomID"))) {
        const int colon = text.indexOf(QLatin1Char(':'));
        if (colon < 0)
            throw base::Error(QStringLiteral("dropped room text without ':': ") + text);
        const QString room = text.mid(colon + 1).section(QLatin1Char(':'), 0, 0).trimmed();
        if (!isRoomID(room))
            throw base::Error(QStringLiteral("dropped room text without a room ID: ") + text);
        request.kind = DropRequest::Room;
        request.roomID = room;
    } else if (text.contains(QLatin1String("exchange"))) {
        const QStringList pieces = text.split(QLatin1Char(':'));
        // The digit test also refuses a minus sign, so the sender below needs no check against
        // negative ids.
        if (pieces.size() != 3 || !base::isDigits(pieces[1]) || !isRoomID(pieces[2]))
            throw base::Error(QStringLiteral("malformed exchange text: ") + text);
        bool ok = false;
        const int sender = pieces[1].toInt(&ok);
        // toInt fails on a run of digits too long for an int, which the digit test lets through.
        if (!ok || sender >= base::kSlotCount)
            throw base::Error(QStringLiteral("exchange text names no embedded player: ") + text);
        request.kind = DropRequest::Exchange;
        request.senderId = sender;
        request.roomID = pieces[2];
    }
    return request;
}

QString dragText(bool top, int id, const QString &roomID)
{
    if (top)
        return {};
    return QStringLiteral("exchange:%1:%2").arg(id).arg(roomID);
}

BarControls barControlsShown(int width)
{
    // In the order of BarControls' fields. As the player narrows the title goes first and the
    // slider last: at 260 the comment button and the slider are left.
    return {width >= 350, width >= 300, width >= 250, width >= 200};
}

const QVector<MenuChoice> &qualityChoices()
{
    static const QVector<MenuChoice> choices{{QStringLiteral("自动"), base::kAutoQuality},
                                             {QStringLiteral("原画"), 10000},
                                             {QStringLiteral("蓝光"), 400},
                                             {QStringLiteral("超清"), 250},
                                             {QStringLiteral("流畅"), 80}};
    return choices;
}

const QVector<MenuChoice> &audioChoices()
{
    static const QVector<MenuChoice> choices{{QStringLiteral("原始音效"), 0},
                                             {QStringLiteral("杜比音效"), 5}};
    return choices;
}

const QVector<MenuChoice> &amplifyChoices()
{
    static const QVector<MenuChoice> choices{
        {QStringLiteral("x 0.5"), 0.5}, {QStringLiteral("x 1.0"), 1.0},
        {QStringLiteral("x 1.5"), 1.5}, {QStringLiteral("x 2.0"), 2.0},
        {QStringLiteral("x 3.0"), 3.0}, {QStringLiteral("x 4.0"), 4.0}};
    return choices;
}

const QVector<MenuChoice> &opacityChoices()
{
    static const QVector<MenuChoice> choices{{QStringLiteral("100%"), 100},
                                             {QStringLiteral("80%"), 80},
                                             {QStringLiteral("60%"), 60},
                                             {QStringLiteral("40%"), 40},
                                             {QStringLiteral("20%"), 20}};
    return choices;
}

int checkedChoice(const QVector<MenuChoice> &choices, double current)
{
    for (int i = 0; i < choices.size(); ++i) {
        // The values are set from these very tables, so only rounding noise may differ.
        if (std::abs(choices[i].value - current) < 1e-9)
            return i;
    }
    return -1;
}

DecoderLoad decoderLoadFor(const QSize &area, const QSize &screen)
{
    // Widened to 64 bits before multiplying, so that the products and the factors 4 and 9 below
    // cannot overflow an int.
    const qint64 cell = qint64(area.width()) * area.height();
    const qint64 whole = qint64(screen.width()) * screen.height();
    if (cell <= 0 || whole <= 0)
        return {};
    // On a 1920x1080 screen a 960x540 cell is exactly a quarter: one thread, loop filter kept. A
    // 640x360 cell is exactly a ninth and skips the filter too. A default QSize() as the screen is
    // -1 by -1, whose product 1 passes the test above; a real cell then exceeds both limits and
    // gets the default load.
    return {4 * cell > whole ? 0 : 1, 9 * cell <= whole};
}

QStringList decoderOptions(const DecoderLoad &load)
{
    QStringList options;
    if (load.threads > 0)
        options << QStringLiteral(":avcodec-threads=%1").arg(load.threads);
    if (load.skipLoopFilter)
        options << QStringLiteral(":avcodec-skiploopfilter=4"); // all pictures
    return options;
}

QString hardwareRebuildDecoding()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("avcodec-hw=dxva2");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("avcodec-hw=vaapi");
#else
    return QStringLiteral("avcodec-hw=any");
#endif
}

} // namespace player
