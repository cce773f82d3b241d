#pragma once

#include "config/JsonText.h"

#include <QHash>
#include <QList>
#include <QString>

#include <vector>

// What happens when a watched room goes live, and which changes of a room's live status count
// as a go-live. No widgets.
namespace roster {

// A card's choice under "开播时 ►".
enum class GoLiveAction {
    Notify,          // "提醒"
    NotifyAndPlay,   // "提醒并播放": plays the room in the first free slot
    NotifyAndRecord, // "提醒并录制": records the room into the recording folder
    Silent,          // "不提醒"
};

struct GoLiveChoice
{
    GoLiveAction action;
    QString text; // the menu entry
    const char *stored;
};
// The four choices in menu order.
const std::vector<GoLiveChoice> &goLiveChoices();

// The choice of every room that has one other than "提醒", stored in the settings document as
// an object of room ID text to the stored name. A room without an entry notifies, so documents
// written before the choice existed keep their meaning.
class GoLiveActions
{
public:
    // Entries that are not a room number with a known name are left out and reported through
    // rejected (one text per entry), so one odd entry costs only itself.
    static GoLiveActions fromJson(const config::Json &value, QStringList *rejected = nullptr);
    config::Json toJson() const;

    GoLiveAction action(const QString &roomID) const;
    void setAction(const QString &roomID, GoLiveAction action);
    void remove(const QString &roomID) { setAction(roomID, GoLiveAction::Notify); }
    void clear()
    {
        m_actions.clear();
        m_order.clear();
    }

private:
    QHash<QString, GoLiveAction> m_actions;
    QStringList m_order; // rooms in the order of their first choice, for a stable document
};

// The last live status seen per room and the go-lives it makes. A room seen for the first
// time by a poll announces nothing (the program does not know when it went live); a state
// event is a change by itself and announces a go-live of a room not seen before. A room that
// went off air and comes back within the grace time announces nothing again: one notice for a
// stream that broke off and resumed. The service's status answer lags behind its events, so for
// a while after an event a poll that says otherwise is behind and is not taken.
class LiveStatusMemory
{
public:
    explicit LiveStatusMemory(qint64 resumeGraceMs = qint64(60) * 1000,
                              qint64 eventTrustMs = qint64(120) * 1000)
        : m_resumeGraceMs(resumeGraceMs), m_eventTrustMs(eventTrustMs)
    {
    }

    enum class Source { Poll, Event };
    // Takes the room's status seen at nowMs; true when it announces a go-live.
    bool take(const QString &roomID, int liveStatus, qint64 nowMs, Source source);
    bool contains(const QString &roomID) const { return m_status.contains(roomID); }
    // A poll's status that differs from what an event said less than the trust time ago.
    bool pollIsBehind(const QString &roomID, int liveStatus, qint64 nowMs) const;
    // The last status taken, or -1 for a room not seen.
    int status(const QString &roomID) const { return m_status.value(roomID, -1); }

private:
    qint64 m_resumeGraceMs;
    qint64 m_eventTrustMs;
    QHash<QString, int> m_status;
    QHash<QString, qint64> m_offSinceMs; // when a live room was last seen going off air
    QHash<QString, qint64> m_eventAtMs;  // when the room's last event was taken
};

} // namespace roster
