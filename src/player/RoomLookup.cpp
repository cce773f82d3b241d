/*
 * Fetches and reads one room's information on a pool thread and hands the result back to the
 * thread the lookup object lives on. start() queues lookUp(), which requests the answer, has
 * readRoomAnswer() turn it into a RoomAnswer and posts the signals to the object's own event loop.
 * The ticket travels with the answer so that the receiver can drop one it no longer wants;
 * describeRoom() then makes the texts to show.
 */
#include "player/RoomLookup.h"

#include "base/Error.h"
#include "base/log.h"
#include "service/BlockingHttp.h"
#include "service/LiveApi.h"

namespace player {
namespace {

// The path serves only the error text, to tell which member had the wrong type.
QString text(const service::Json &value, const QString &path)
{
    if (!value.is_string())
        throw base::Error(QStringLiteral("%1 is not a text").arg(path));
    return QString::fromStdString(value.get<std::string>());
}

} // namespace

RoomAnswer readRoomAnswer(const service::Json &answer)
{
    using service::member;
    RoomAnswer result;
    const service::Json &message = member(answer, "message", QStringLiteral("answer"));
    // Checked before data, so a locked room is recognised even when the answer carries no data. A
    // message that is not a string is passed over, not refused.
    if (message.is_string() && message.get<std::string>() == "房间已加密") {
        result.kind = RoomAnswer::Locked;
        return result;
    }
    const auto data = answer.find("data");
    if (data == answer.end())
        throw base::Error(QStringLiteral("the room information answer has no data"));
    if (service::isEmptyValue(*data)) {
        result.kind = RoomAnswer::Missing;
        return result;
    }
    const service::Json &roomInfo = member(*data, "room_info", QStringLiteral("data"));
    const service::Json &liveStatus = member(roomInfo, "live_status", QStringLiteral("room_info"));
    // Checked before get<int>(), whose own type error is not a base::Error and would slip past the
    // handlers in lookUp().
    if (!liveStatus.is_number_integer())
        throw base::Error(QStringLiteral("room_info.live_status is not a number"));
    const service::Json &baseInfo = member(member(*data, "anchor_info", QStringLiteral("data")),
                                           "base_info", QStringLiteral("anchor_info"));
    result.kind = RoomAnswer::Found;
    result.liveStatus = liveStatus.get<int>();
    result.title = text(member(roomInfo, "title", QStringLiteral("room_info")),
                        QStringLiteral("room_info.title"));
    result.uname = text(member(baseInfo, "uname", QStringLiteral("base_info")),
                        QStringLiteral("base_info.uname"));
    return result;
}

RoomTitle describeRoom(const RoomAnswer &answer, const QString &roomID, int previousLiveStatus)
{
    // A locked or missing room that was live before keeps status 1, and the player's answer
    // handler then goes on to fetch its stream.
    switch (answer.kind) {
    case RoomAnswer::Locked:
        return {QStringLiteral("房间已加密"), QStringLiteral("房号: %1").arg(roomID),
                previousLiveStatus};
    case RoomAnswer::Missing:
        return {QStringLiteral("房间好像不见了-_-？"), QStringLiteral("未定义"),
                previousLiveStatus};
    case RoomAnswer::Found:
        break;
    }
    // Only status 1 counts as live; 0, 2 or any other value puts the marker before the name.
    const QString uname =
        answer.liveStatus == 1 ? answer.uname : QStringLiteral("（未开播）") + answer.uname;
    return {answer.title, uname, answer.liveStatus};
}

RoomLookup::RoomLookup(QString roomID, quint64 ticket, QObject *parent)
    : QObject(parent), roomID(std::move(roomID)), ticket(ticket)
{
    qRegisterMetaType<player::RoomAnswer>();
}

RoomLookup::~RoomLookup()
{
    if (m_job)
        m_job->cancel();
}

// Call it once per object: a second call would replace m_job, and the destructor and requestStop()
// reach only the job held there.
void RoomLookup::start()
{
    static QThreadPool *const threads = base::newSharedThreads(4, QStringLiteral("RoomLookup"));
    // The owner waits for the end of a running lookup before it goes.
    m_job = base::SharedJob::start(*threads, [this](std::atomic<bool> &goOn) { lookUp(goOn); });
}

void RoomLookup::requestStop()
{
    if (m_job)
        m_job->requestStop();
}

void RoomLookup::lookUp(std::atomic<bool> &goOn)
{
    // Reported last, after the answer, whichever way the lookup ends.
    struct Finish
    {
        RoomLookup *lookup;
        // Runs on every way out of lookUp(). Both signals are queued to the same object, so Qt
        // delivers them in posting order: the player clears its current lookup on the answer, and
        // the end that follows then starts no retry. The pointer is copied into the lambda because
        // this struct is gone when the lambda runs.
        ~Finish()
        {
            QMetaObject::invokeMethod(
                lookup, [l = lookup] { emit l->finished(); }, Qt::QueuedConnection);
        }
    } finish{this};
    try {
        const RoomAnswer answer = readRoomAnswer(service::roomInfo(roomID, &goOn));
        // A stop may come while the answer is being read. One that comes after the posting cannot
        // recall it, which is why the receiver still compares tickets.
        if (goOn)
            QMetaObject::invokeMethod(
                this, [this, answer] { emit answered(ticket, answer); }, Qt::QueuedConnection);
    } catch (const service::Stopped &) {
        // Cancelled by a later reload or stop of the player: nothing to report.
    } catch (const service::RateLimited &error) {
        // The program waits out the service's pause; the player asks again later.
        base::logger().info(QString::fromUtf8(error.what()));
    } catch (const base::Error &error) {
        // No connection, a time-out, an error status or an answer that cannot be read: the
        // service's trouble, not the program's, and the player asks again later.
        base::logger().error(QString::fromUtf8(error.what()));
    }
}

} // namespace player
