#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace player {

// The picture height, in pixels, a quality code usually brings (0 for a code auto never picks).
int usualHeight(int quality);

// Which quality fits one player's cell: the lowest one whose picture is at least as high as
// the cell, by the heights libVLC reported for the room's qualities and the usual ones
// otherwise. The quality playing is kept while its picture is one to one and a half times the
// cell's height, and while no other brings a higher one, so a cell near a boundary does not
// switch back and forth. Once a higher quality has brought no higher picture than a lower
// one, the room is taken to send one size, and the qualities not seen yet are of the highest
// seen. Plain logic.
class QualityFit
{
public:
    // The qualities it chooses among, lowest first.
    static const QVector<int> &qualities();

    // A new room: heights seen before are of another room's streams.
    void forget()
    {
        m_seen.clear();
        m_oneSize = false;
    }
    // libVLC reported this picture height for a stream asked for at this quality; false when
    // it was known already.
    bool seen(int quality, int height);
    int heightOf(int quality) const;
    // The quality for a cell this many physical pixels high, playing `current` (0 for none).
    int choose(int cellHeight, int current) const;

private:
    QMap<int, int> m_seen; // by quality code, lowest first
    bool m_oneSize = false;
};

// When the players' quality switches may happen: one player at a time, kPassMs apart, and
// each player at most once in kSpacingMs. Times are milliseconds of one steady clock.
class SwitchPacing
{
public:
    static constexpr qint64 kPassMs = 250;
    static constexpr qint64 kSpacingMs = 10000;
    // Reserves the first time at or after nowMs at which a player that switched last at
    // lastMs (-1 for never) may switch, and returns it.
    qint64 reserve(qint64 nowMs, qint64 lastMs);

private:
    qint64 m_nextFreeMs = -1;
};

// The automatic quality of one player: the quality each new stream asks for, and when the
// player is to reload with another because its picture does not fit its area. A change of the
// cell's size is decided once the size has been still for kSettleMs; a picture height libVLC
// reports for the first time is decided at once. Switches of all players share one pacing. GUI
// thread.
class AutoQuality : public QObject
{
    Q_OBJECT
public:
    static constexpr int kSettleMs = 2000;

    // cellHeight: the player's picture area in physical pixels, read when a decision is made.
    explicit AutoQuality(std::function<int()> cellHeight, QObject *parent = nullptr);

    // The quality of the next stream of the room; it becomes the one playing.
    int pick(const QString &roomID);
    // The player plays an explicit quality, or nothing: no decisions until the next pick.
    void clear();
    // The quality picked last, 0 after clear.
    int current() const { return m_current; }

    void cellResized();
    void pictureHeight(int height);

signals:
    // The player is to reload now with the quality that fits its area.
    void switchDue(int from, int to);

private:
    void decide();

    std::function<int()> m_cellHeight;
    QualityFit m_fit;
    QString m_room;
    int m_current = 0;
    qint64 m_lastSwitchMs = -1;
    qint64 m_reservedMs = -1; // the pacing's time for the switch waited for
    QTimer m_timer;
};

} // namespace player
