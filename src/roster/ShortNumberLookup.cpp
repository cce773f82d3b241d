#include "roster/ShortNumberLookup.h"

#include "base/log.h"
#include "roster/CardRules.h"
#include "service/LiveApi.h"

namespace roster {

ShortNumberLookup::ShortNumberLookup(const config::RoomMap &rooms, QObject *parent)
    : base::WorkerTask(QStringLiteral("ShortNumberLookup"), parent), rooms(rooms)
{
}

ShortNumberLookup::~ShortNumberLookup()
{
    stopAndWait();
}

QString ShortNumberLookup::roomNumberOf(const service::Json &answer)
{
    const service::Json &data = service::member(answer, "data", QStringLiteral("answer"));
    const service::Json &roomID =
        service::member(service::member(data, "room_info", QStringLiteral("data")), "room_id",
                        QStringLiteral("data.room_info"));
    if (roomID.is_number_unsigned())
        return QString::number(roomID.get<qulonglong>());
    if (roomID.is_number_integer() && roomID.get<qint64>() >= 0)
        return QString::number(roomID.get<qint64>());
    throw base::Error(QStringLiteral("data.room_info.room_id is not a room number"));
}

QStringList ShortNumberLookup::resolve(const config::RoomMap &rooms, const std::atomic<bool> *goOn)
{
    QStringList roomIDs;
    for (const auto &entry : rooms) {
        QString roomID = entry.first;
        if (isShortNumber(roomID)) {
            try {
                roomID = roomNumberOf(service::roomInfo(roomID, goOn));
            } catch (const service::Stopped &) {
                throw;
            } catch (const std::exception &) {
                base::logger().exception(QStringLiteral("房间号查询失败"));
            }
        }
        roomIDs << roomID;
    }
    return roomIDs;
}

void ShortNumberLookup::job()
{
    try {
        const QStringList roomIDs = resolve(rooms, &goOn());
        if (goingOn())
            emit resolved(roomIDs);
    } catch (const service::Stopped &) {
    }
}

} // namespace roster
