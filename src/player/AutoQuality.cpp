/*
 * Picks the stream quality that suits a player's cell and decides when to change it. pick sets the
 * quality of a new stream; later resizes and newly reported picture heights lead to decide, which
 * asks QualityFit for the best code and the shared SwitchPacing for a time. The timer serves both
 * the settling delay and the wait for that time. switchDue only announces the change: the current
 * quality moves on at the next pick.
 */
#include "player/AutoQuality.h"

#include <QDeadlineTimer>

#include <algorithm>

namespace player {
namespace {

qint64 steadyMs()
{
    return QDeadlineTimer::current().deadline();
}

// One pacing for every player of the process.
SwitchPacing &sharedPacing()
{
    static SwitchPacing pacing;
    return pacing;
}

} // namespace

int usualHeight(int quality)
{
    switch (quality) {
    case 80:
        return 360;
    case 150:
        return 480;
    case 250:
        return 720;
    case 400:
    case 10000:
        return 1080;
    default:
        return 0;
    }
}

const QVector<int> &QualityFit::qualities()
{
    static const QVector<int> codes{80, 150, 250, 400, 10000};
    return codes;
}

bool QualityFit::seen(int quality, int height)
{
    // An unseen quality reads as 0, so heights of 0 or less are turned away first.
    if (height <= 0 || m_seen.value(quality) == height)
        return false;
    m_seen.insert(quality, height);
    // A higher quality whose picture is no higher than a lower one's: the room sends one size.
    m_oneSize = false;
    int lowerHeight = 0;
    for (auto each = m_seen.cbegin(); each != m_seen.cend(); ++each) {
        // The map runs from low to high quality: 720 for both 250 and 400 sets the flag. It is
        // worked out afresh each time, so a corrected height can clear it.
        m_oneSize = m_oneSize || (lowerHeight > 0 && *each <= lowerHeight);
        lowerHeight = std::max(lowerHeight, *each);
    }
    return true;
}

int QualityFit::heightOf(int quality) const
{
    const auto seen = m_seen.constFind(quality);
    if (seen != m_seen.constEnd())
        return *seen;
    if (m_oneSize)
        return m_seen.isEmpty() ? 0 : *std::max_element(m_seen.cbegin(), m_seen.cend());
    return usualHeight(quality);
}

int QualityFit::choose(int cellHeight, int current) const
{
    const QVector<int> &codes = qualities();
    const bool playing = codes.contains(current);
    if (playing) {
        // 64-bit arithmetic keeps the products from overflowing. A 720 cell keeps heights from 720
        // to 1080, as 2 * 1080 = 3 * 720.
        const qint64 height = heightOf(current);
        if (height >= cellHeight && 2 * height <= 3 * qint64(cellHeight))
            return current;
    }
    int highest = codes.first();
    for (int code : codes) {
        if (heightOf(code) >= cellHeight)
            return code;
        // The strict comparison leaves the lower code on a tie: with usual heights and a 1200
        // cell, 400 wins over 10000.
        if (heightOf(code) > heightOf(highest))
            highest = code;
    }
    // None is high enough: the highest picture, as the one playing when it brings as much.
    return playing && heightOf(current) >= heightOf(highest) ? current : highest;
}

qint64 SwitchPacing::reserve(qint64 nowMs, qint64 lastMs)
{
    // With now 1000, next free 1200 and no earlier switch, this returns 1200 and moves the next
    // free time to 1450.
    qint64 at = std::max(nowMs, m_nextFreeMs);
    if (lastMs >= 0)
        at = std::max(at, lastMs + kSpacingMs);
    m_nextFreeMs = at + kPassMs;
    return at;
}

AutoQuality::AutoQuality(std::function<int()> cellHeight, QObject *parent)
    : QObject(parent), m_cellHeight(std::move(cellHeight))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &AutoQuality::decide);
}

int AutoQuality::pick(const QString &roomID)
{
    if (roomID != m_room) {
        m_room = roomID;
        m_fit.forget();
        m_current = 0;
    }
    // The new stream replaces any switch still waiting. m_lastSwitchMs stays, so the spacing holds
    // across rooms.
    m_timer.stop();
    m_reservedMs = -1;
    m_current = m_fit.choose(m_cellHeight(), m_current);
    return m_current;
}

void AutoQuality::clear()
{
    m_current = 0;
    m_reservedMs = -1;
    m_timer.stop();
}

void AutoQuality::cellResized()
{
    if (m_current == 0)
        return;
    // Each resize restarts the delay and drops a reserved time.
    m_reservedMs = -1;
    m_timer.start(kSettleMs);
}

void AutoQuality::pictureHeight(int height)
{
    // seen comes before the timer tests so that the height is recorded even while a decision is
    // pending.
    if (m_current != 0 && m_fit.seen(m_current, height) && m_reservedMs < 0 && !m_timer.isActive())
        decide();
}

void AutoQuality::decide()
{
    if (m_current == 0)
        return;
    const int wanted = m_fit.choose(m_cellHeight(), m_current);
    if (wanted == m_current) {
        m_reservedMs = -1;
        return;
    }
    const qint64 now = steadyMs();
    // Reserved once per awaited switch; when the timer returns here, the same time is used, but
    // the quality is chosen again.
    if (m_reservedMs < 0)
        m_reservedMs = sharedPacing().reserve(now, m_lastSwitchMs);
    if (m_reservedMs > now) {
        m_timer.start(int(m_reservedMs - now));
        return;
    }
    // State is settled before the signal, because a directly connected receiver may call pick,
    // which changes these fields.
    m_reservedMs = -1;
    m_lastSwitchMs = now;
    const int from = m_current;
    emit switchDue(from, wanted);
}

} // namespace player
