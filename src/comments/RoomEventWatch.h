#pragma once

#include "comments/CommentRecord.h"
#include "comments/RoomEvent.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

namespace comments {

class CommentConnection;

// The pauses before a listener whose run ended by itself starts again: the first, doubled
// after every run that ends sooner than steadyRunMs up to the longest, and the first again
// after a run that lasted steadyRunMs or more.
struct ListenerPauses
{
    int firstMs = 2000;
    int longestMs = 60000;
    int steadyRunMs = 60000;
};

// Keeps one listener comment connection per watched room, for the room's state events
// (went live, went off air, title or area changed) without panes. Lives on the GUI thread
// and never waits there: a room that leaves is asked to stop and its connection is deleted
// once the run has ended.
class RoomEventWatch : public QObject
{
    Q_OBJECT
public:
    explicit RoomEventWatch(QObject *parent = nullptr);
    explicit RoomEventWatch(const ListenerPauses &pauses, QObject *parent = nullptr);
    // Asks every connection to stop, then waits for them all, so they close side by side.
    ~RoomEventWatch() override;

    // The rooms to watch, in order; "0", rooms that are not ASCII digits and repeats are
    // left out. New rooms start listening at once.
    void setRooms(const QStringList &rooms);
    QStringList rooms() const { return m_rooms; }
    // Whether the listeners hand out their rooms' comments and paid messages as records.
    void setRecordsWanted(bool wanted);

signals:
    void roomEvent(const QString &roomID, const comments::RoomEvent &event);
    void commentRecord(const QString &roomID, const comments::CommentRecord &record);

private:
    struct Listener;

    void startListener(Listener &listener);
    void runEnded(CommentConnection *connection);
    void close(std::unique_ptr<Listener> listener);

    const ListenerPauses m_pauses;
    bool m_recordsWanted = false;
    QStringList m_rooms;
    std::map<QString, std::unique_ptr<Listener>> m_listeners;
    // Connections of rooms that left, until their runs have ended.
    std::vector<std::unique_ptr<CommentConnection>> m_closing;
};

} // namespace comments
