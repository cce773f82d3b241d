/*
 * Turns the service's JSON answers into what a poll needs: user ids, a host name, and the records
 * of the watched rooms. dataOf is the common entry to an answer and throws for data of a wrong
 * kind. recordsOf reads the whole status map into members first, then walks the requested rooms
 * and asks roomInfoOf just for those that no member matches. Nothing is kept between calls.
 */
#include "roster/LiverInfo.h"

#include "base/log.h"

#include <algorithm>
#include <optional>

namespace roster {

namespace {

using service::Json;

QString textOf(const Json &value, const QString &path)
{
    // The path serves the error text alone, so a failure names the exact member, such as
    // data.123.title.
    if (!value.is_string())
        throw base::Error(
            QStringLiteral("%1 is %2, not a text").arg(path, QString::fromUtf8(value.type_name())));
    return QString::fromStdString(value.get<std::string>());
}

qint64 integerOf(const Json &value, const QString &path)
{
    // A quoted "1" or a fraction such as 1.5 is refused here; get() on its own would cut the
    // fraction to 1 without a word.
    if (!value.is_number_integer())
        throw base::Error(QStringLiteral("%1 is %2, not a whole number")
                              .arg(path, QString::fromUtf8(value.type_name())));
    return value.get<qint64>();
}

// The path below object, or null when any step of it is missing or null.
const Json *optionalPath(const Json &object, std::initializer_list<const char *> keys)
{
    // The result points into the caller's document and is valid only as long as that document
    // lives and is unchanged.
    const Json *at = &object;
    for (const char *key : keys) {
        // A text or list in the middle of the path counts as missing too and does not throw.
        if (!at->is_object())
            return nullptr;
        const auto found = at->find(key);
        if (found == at->end() || found->is_null())
            return nullptr;
        at = &*found;
    }
    return at;
}

struct StatusMember
{
    qint64 roomNumber = 0;
    RoomInfoRecord record; // without the room ID, which comes from the room list
};

// Every member is read before any room is matched, so a malformed answer fails the whole
// poll instead of producing a result that depends on the order of the rooms.
QList<StatusMember> statusMembersOf(const Json &data)
{
    QList<StatusMember> members;
    for (auto it = data.begin(); it != data.end(); ++it) {
        const std::string &key = it.key();
        const Json &value = it.value();
        const QString path = QStringLiteral("data.") + QString::fromStdString(key);
        const auto text = [&](const char *field) {
            return textOf(service::member(value, field, path),
                          path + QLatin1Char('.') + QLatin1String(field));
        };
        const auto integer = [&](const char *field) {
            return integerOf(service::member(value, field, path),
                             path + QLatin1Char('.') + QLatin1String(field));
        };
        StatusMember member;
        member.roomNumber = integer("room_id");
        RoomInfoRecord &record = member.record;
        // The map's key is the user id; a uid that is not empty is what makes the record a full
        // one.
        record.uid = QString::fromStdString(key);
        record.uname = text("uname");
        record.face = text("face");
        record.liveStatus = int(integer("live_status"));
        record.keyframe = text("keyframe");
        record.title = text("title");
        members.append(member);
    }
    return members;
}

const Json &dataOf(const Json &answer, const QString &operation)
{
    // find() gives end() for an answer that is not an object as well, so that case gets the same
    // error.
    const auto found = answer.find("data");
    if (found == answer.end())
        throw base::Error(QStringLiteral("%1 answer has no member data").arg(operation));
    // Null and other empty values pass, so callers must still expect something that is not an
    // object.
    if (!found->is_null() && !found->is_object() && !service::isEmptyValue(*found))
        throw base::Error(QStringLiteral("%1 answer's data is %2, not an object")
                              .arg(operation, QString::fromUtf8(found->type_name())));
    return *found;
}

} // namespace

Json userIdsOf(const Json &roomsAnswer)
{
    Json uids = Json::array();
    const Json &data = dataOf(roomsAnswer, QStringLiteral("rooms by ids"));
    if (!data.is_object())
        return uids;
    for (const auto &[key, value] : data.items())
        uids.push_back(
            service::member(value, "uid", QStringLiteral("data.") + QString::fromStdString(key)));
    return uids;
}

QString hostNameOf(const Json &roomInfoAnswer)
{
    const Json &data = dataOf(roomInfoAnswer, QStringLiteral("room information"));
    const Json *uname = optionalPath(data, {"anchor_info", "base_info", "uname"});
    return uname ? textOf(*uname, QStringLiteral("data.anchor_info.base_info.uname")) : QString();
}

RoomInfoList recordsOf(const QList<qint64> &rooms, const Json &statusAnswer,
                       const std::function<Json(qint64)> &roomInfoOf)
{
    const Json &data = dataOf(statusAnswer, QStringLiteral("status by user ids"));
    RoomInfoList records;
    // Returning before the loop means an empty map causes no room-information request at all.
    if (service::isEmptyValue(data))
        return records;
    const QList<StatusMember> members = statusMembersOf(data);
    for (const qint64 room : rooms) {
        const QString roomID = QString::number(room);
        const auto match =
            std::find_if(members.begin(), members.end(),
                         [room](const StatusMember &m) { return m.roomNumber == room; });
        if (match != members.end()) {
            RoomInfoRecord record = match->record;
            record.roomID = roomID;
            records.append(record);
            continue;
        }
        std::optional<QString> hostName;
        try {
            hostName = hostNameOf(roomInfoOf(room));
        } catch (const service::Stopped &) {
            // Handlers are tried in order: a stop ends the whole call here, dropping the records
            // gathered so far, instead of being logged as one room's failure.
            throw;
        } catch (const std::exception &error) {
            base::logger().error(QString::fromUtf8(error.what()));
        }
        // An unset name means the request failed and gives no record; a name that is set but empty
        // still gives a short record.
        if (hostName) {
            RoomInfoRecord record;
            record.roomID = roomID;
            record.uname = *hostName;
            records.append(record);
        }
    }
    return records;
}

} // namespace roster
