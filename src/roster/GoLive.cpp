/*
 * Keeps the go-live choice of each room and decides when a room going live is news. Choices are
 * read from and written to JSON through the table of goLiveChoices, so menu texts and stored words
 * stay in step. LiveStatusMemory merges two sources, polls and events, into one status per room.
 */
#include "roster/GoLive.h"

#include "base/Defaults.h"

namespace roster {

const std::vector<GoLiveChoice> &goLiveChoices()
{
    static const std::vector<GoLiveChoice> choices{
        {GoLiveAction::Notify, QStringLiteral("提醒"), "notify"},
        {GoLiveAction::NotifyAndPlay, QStringLiteral("提醒并播放"), "play"},
        {GoLiveAction::NotifyAndRecord, QStringLiteral("提醒并录制"), "record"},
        {GoLiveAction::Silent, QStringLiteral("不提醒"), "silent"},
    };
    return choices;
}

// Reads what it can: a bad member is added to rejected and skipped, the others are kept. Null
// counts as nothing stored and is not reported; any other non-object is rejected whole.
GoLiveActions GoLiveActions::fromJson(const config::Json &value, QStringList *rejected)
{
    GoLiveActions actions;
    if (!value.is_object()) {
        if (!value.is_null() && rejected)
            *rejected << QString::fromStdString(value.dump());
        return actions;
    }
    for (const auto &member : value.items()) {
        const QString roomID = QString::fromStdString(member.key());
        const GoLiveChoice *found = nullptr;
        if (member.value().is_string()) {
            for (const GoLiveChoice &choice : goLiveChoices()) {
                if (member.value().get<std::string>() == choice.stored)
                    found = &choice;
            }
        }
        if (!found || !base::isDigits(roomID)) {
            if (rejected)
                *rejected << QString::fromStdString(member.key() + ": " + member.value().dump());
            continue;
        }
        // A stored "notify" is valid but leaves no entry, as setAction treats it as the default.
        actions.setAction(roomID, found->action);
    }
    return actions;
}

config::Json GoLiveActions::toJson() const
{
    config::Json value = config::Json::object();
    for (const QString &roomID : m_order) {
        for (const GoLiveChoice &choice : goLiveChoices()) {
            if (choice.action == m_actions.value(roomID))
                value[roomID.toStdString()] = choice.stored;
        }
    }
    return value;
}

GoLiveAction GoLiveActions::action(const QString &roomID) const
{
    return m_actions.value(roomID, GoLiveAction::Notify);
}

void GoLiveActions::setAction(const QString &roomID, GoLiveAction action)
{
    // Notify is what action() returns for an unknown room, so it is stored as absence. m_order and
    // m_actions must hold the same rooms, hence both removals.
    if (action == GoLiveAction::Notify) {
        m_actions.remove(roomID);
        m_order.removeAll(roomID);
        return;
    }
    if (!m_actions.contains(roomID))
        m_order << roomID;
    m_actions.insert(roomID, action);
}

// True when a poll contradicts an event younger than m_eventTrustMs, that is, when its answer may
// be older than the event.
bool LiveStatusMemory::pollIsBehind(const QString &roomID, int liveStatus, qint64 nowMs) const
{
    const auto event = m_eventAtMs.constFind(roomID);
    return event != m_eventAtMs.constEnd() && nowMs - *event < m_eventTrustMs &&
           status(roomID) != liveStatus;
}

// Records the status and returns true only when the room's going live should be announced. A
// repeated status returns false, so a start seen by both sources is announced once.
bool LiveStatusMemory::take(const QString &roomID, int liveStatus, qint64 nowMs, Source source)
{
    // Done before the early return below, so an event that repeats the known status still renews
    // its trust.
    if (source == Source::Event)
        m_eventAtMs.insert(roomID, nowMs);
    const auto known = m_status.constFind(roomID);
    // Copied out before the insert below, which overwrites the value that known points to.
    const bool wasLive = known != m_status.constEnd() && *known == 1;
    const bool firstSighting = known == m_status.constEnd();
    if (!firstSighting && *known == liveStatus)
        return false;
    m_status.insert(roomID, liveStatus);
    if (liveStatus != 1) {
        // Only leaving live starts the clock; a change between two other states does not move it.
        if (wasLive)
            m_offSinceMs.insert(roomID, nowMs);
        return false;
    }
    // A poll that first meets a room already live cannot tell when it began; an event can, and
    // goes on.
    if (firstSighting && source == Source::Poll)
        return false;
    const auto off = m_offSinceMs.constFind(roomID);
    // A short break is not a new start: with a grace of 60000 ms, a room back after 40000 gives
    // false, after 60000 true.
    return off == m_offSinceMs.constEnd() || nowMs - *off >= m_resumeGraceMs;
}

} // namespace roster
