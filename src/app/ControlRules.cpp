/*
 * Decisions behind the controls, written as functions that take plain values and return the
 * outcome without touching a widget. The caller applies the result. The two toggle functions work
 * on the same DockState, whose token fields carry what full screen has to restore from one call to
 * the next.
 */
#include "app/ControlRules.h"

#include <algorithm>

namespace app {

bool addButtonShown(int controlWidgetHeight)
{
    return controlWidgetHeight >= kAddButtonMinHeight;
}

// "4" is accepted as 4 * kCacheUnit and "0" or "-3" is TooSmall, while empty text, "abc" and "12"
// give the default choice.
CacheSizeChoice cacheSizeChoice(const QString &sizeText)
{
    if (sizeText.isEmpty())
        return {};
    bool ok = false;
    const int size = sizeText.toInt(&ok);
    if (!ok)
        return {};
    if (size <= 0)
        return {CacheSizeChoice::TooSmall, 0};
    // The field's validator allows 1 to 9; any other number is not what the user could type.
    if (size > 9)
        return {};
    return {CacheSizeChoice::Accept, size * kCacheUnit};
}

QString cacheSizeField(qint64 maxCacheSize)
{
    // Integer division drops the remainder, so three and a half units show as "3".
    return QString::number(maxCacheSize / kCacheUnit);
}

QString startLiveText(const QStringList &names)
{
    QString text;
    for (const QString &name : names)
        text += QStringLiteral("  %1 开播啦!~  \n").arg(name);
    return text;
}

int firstFreeSlot(const QStringList &slotRooms, int cellCount)
{
    // A slot holding "0" is free, and only the first cellCount slots count: with rooms 5, 0, 0 the
    // result is 1 for three cells but -1 for one.
    for (int slot = 0; slot < std::min(cellCount, int(slotRooms.size())); ++slot) {
        if (slotRooms.at(slot) == QLatin1String("0"))
            return slot;
    }
    return -1;
}

QStringList listenerRooms(const QStringList &playing, const config::RoomMap &cards,
                          const QStringList &covered)
{
    QStringList watched;
    const auto watch = [&watched](const QString &room) {
        // A room playing in two cells, or both playing and flagged in its card, takes one place
        // only.
        if (watched.size() < kMaxWatchedRooms && !watched.contains(room))
            watched << room;
    };
    // Playing rooms go first, so they get their places before the flagged cards if the limit is
    // reached. One without a card is skipped.
    for (const QString &room : playing) {
        if (cards.contains(room))
            watch(room);
    }
    for (const auto &card : cards) {
        if (card.second)
            watch(card.first);
    }
    QStringList listeners;
    // Covered rooms are removed only after the limit was applied, so each still uses up a place.
    for (const QString &room : qAsConst(watched)) {
        if (!covered.contains(room))
            listeners << room;
    }
    return listeners;
}

DockState toggleControlPanel(DockState state)
{
    // If just one of the two docks is shown, the toggle hides it; both appear only when neither
    // was visible.
    const bool show = !state.controlDockShown && !state.cardDockShown;
    state.controlDockShown = state.cardDockShown = show;
    state.menusShown = show;
    state.controlBarLayoutToken = state.controlDockShown;
    return state;
}

DockState toggleFullScreen(DockState state)
{
    // Leaving undoes what entering stored: a maximised window with its docks open comes back
    // maximised with both docks. If controlBarLayoutToken is false, the docks are left as they are
    // in both directions.
    if (state.fullScreen) {
        state.fullScreen = false;
        state.maximised = state.maximumToken;
        state.menusShown = true;
        if (state.controlBarLayoutToken)
            state.controlDockShown = state.cardDockShown = true;
        return state;
    }
    state.maximumToken = state.maximised;
    state.menusShown = false;
    if (state.controlBarLayoutToken)
        state.controlDockShown = state.cardDockShown = false;
    state.fullScreen = true;
    return state;
}

QVector<int> soloForces(const QVector<SoloPlayer> &players, bool soloToken)
{
    QVector<int> forces;
    forces.reserve(players.size());
    for (const SoloPlayer &p : players) {
        // Without soloToken, a player that is shown and hovered gets 1 and every other gets 2;
        // with it, shown gives 1 and hidden 0. The results keep the order of players.
        if (!soloToken)
            forces.append(p.shown && p.hovered ? 1 : 2);
        else
            forces.append(p.shown ? 1 : 0);
    }
    return forces;
}

std::optional<QByteArray> decodeWindowLayout(const QString &base64)
{
    // Characters outside Latin-1 become '?', which the decoder refuses like any other stray.
    const auto decoded = QByteArray::fromBase64Encoding(
        base64.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // Empty input decodes without an error, so the empty result needs its own test.
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    return decoded.decoded;
}

} // namespace app
