// libFuzzer target for the readers of the live service's answers: any bytes as an answer body,
// then every reader that takes such an answer: stream address, room information (player,
// short-number lookup, poller), rooms by ids, status by user ids (poller and follow list),
// follow and hot lists, and the live-comment server. A reader may refuse an answer only with
// base::Error. Not part of the test pass; see README.md.

#include "QuietLog.h"
#include "base/Error.h"
#include "player/RoomLookup.h"
#include "roster/AddRoomRules.h"
#include "roster/LiverInfo.h"
#include "roster/ShortNumberLookup.h"
#include "service/LiveApi.h"
#include "service/StreamSources.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <typeinfo>

using service::Json;

namespace {

// Runs one reader; anything but base::Error escaping it is a fault.
void read(const char *reader, const std::function<void()> &call)
{
    try {
        call();
    } catch (const base::Error &) {
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s threw %s: %s\n", reader, typeid(error).name(), error.what());
        std::abort();
    }
}

// The rooms a poll would ask for: a few fixed ones and the room_id of every data member.
QList<qint64> roomsOf(const Json &answer)
{
    QList<qint64> rooms{0, 1, 5440};
    const auto data = answer.find("data");
    if (data != answer.end() && data->is_object())
        for (const auto &[key, entry] : data->items())
            if (entry.is_object() && entry.contains("room_id") &&
                entry["room_id"].is_number_integer() && rooms.size() < 16)
                rooms << entry["room_id"].get<qint64>();
    return rooms;
}

// The user ids a follow list would give: the data member names that are numbers.
QList<qint64> uidsOf(const Json &answer)
{
    QList<qint64> uids{0, 9617619};
    const auto data = answer.find("data");
    if (data != answer.end() && data->is_object())
        for (const auto &[key, entry] : data->items()) {
            bool number = false;
            const qint64 uid = QString::fromStdString(key).toLongLong(&number);
            if (number && uids.size() < 16)
                uids << uid;
        }
    return uids;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    quietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Json answer;
    try {
        answer = service::parseAnswer(
            QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)), 200,
            QStringLiteral("fuzz"));
    } catch (const base::Error &) {
        return 0;
    }

    read("flvAddresses", [&] { (void)service::flvAddresses(answer); });
    read("playInfoSources", [&] { (void)service::playInfoSources(answer); });
    read("readRoomAnswer", [&] {
        const player::RoomAnswer room = player::readRoomAnswer(answer);
        (void)player::describeRoom(room, QStringLiteral("5440"), 1);
    });
    read("roomNumberOf", [&] { (void)roster::ShortNumberLookup::roomNumberOf(answer); });
    read("hostNameOf", [&] { (void)roster::hostNameOf(answer); });
    read("userIdsOf", [&] { (void)roster::userIdsOf(answer); });
    read("recordsOf",
         [&] { (void)roster::recordsOf(roomsOf(answer), answer, [&](qint64) { return answer; }); });
    read("followRowsOf", [&] { (void)roster::followRowsOf(uidsOf(answer), answer); });
    read("followMidsOf", [&] { (void)roster::followMidsOf(answer); });
    read("hotRowsOf", [&] { (void)roster::hotRowsOf(answer); });
    read("danmakuServerOf", [&] { (void)service::danmakuServerOf(answer); });
    return 0;
}
