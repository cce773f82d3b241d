#pragma once

#include "base/Json.h"
#include "base/WorkerTask.h"
#include "config/RoomMap.h"

#include <QStringList>

namespace roster {

// Turns the short room numbers (four characters or fewer) of a list of rooms into full room
// numbers, one lookup after another, off the GUI thread. The panel makes one per list and
// takes resolved() on the GUI thread.
class ShortNumberLookup : public base::WorkerTask
{
    Q_OBJECT
public:
    explicit ShortNumberLookup(const config::RoomMap &rooms, QObject *parent = nullptr);
    // Stops a lookup in progress within 0.1 s and waits.
    ~ShortNumberLookup() override;

    const config::RoomMap rooms;

    // The room number of a short number from a room-information answer:
    // data.room_info.room_id as decimal text. Throws base::Error when it is missing.
    static QString roomNumberOf(const base::Json &roomInfoAnswer);
    // The room IDs of the list in its order, each short number looked up; a failed lookup
    // is logged ("房间号查询失败" with the trace) and keeps the number as given.
    static QStringList resolve(const config::RoomMap &rooms, const std::atomic<bool> *goOn);

signals:
    // The room IDs in list order; not emitted when the lookup was stopped.
    void resolved(const QStringList &roomIDs);

protected:
    void job() override;
};

} // namespace roster
