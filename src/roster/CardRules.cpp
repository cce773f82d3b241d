/*
 * Decides what cards and their panel show and when recordings start, stop or retry, as functions
 * of plain values. Live state 1 is live, 0 off air and -1 missing; recording state 0 is none, 1
 * running and 2 waiting for the stream. Most results depend on the arguments alone, but
 * RecordChecks and RetryPause carry counters from call to call, so each recording needs its own.
 */
#include "roster/CardRules.h"

#include "base/Defaults.h"
#include "base/FileNames.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace roster {

QString lookStyle(Look look)
{
    // There is no default case, so a compiler can warn about a Look without a style. The "#cover"
    // selector limits a sheet to the widget of that object name; sheets without a selector also
    // reach child widgets.
    switch (look) {
    case Look::Normal:
        return QStringLiteral("background-color:#5a636d");
    case Look::NormalPlaying:
        return QStringLiteral("#cover{border-width:0px;background-color:#5a636d}");
    case Look::AfterUnpinning:
        return QStringLiteral("border-width:0px");
    case Look::Pinned:
        return QStringLiteral("#cover{border-width:3px;border-style:solid;border-color:#dfa616;"
                              "background-color:#5a636d}");
    case Look::Playing:
        return QStringLiteral("#cover{border-width:3px;border-style:solid;border-color:red;"
                              "background-color:#5a636d}");
    case Look::Missing:
        return QStringLiteral("background-color:#8B3A3A");
    }
    return {};
}

Look lookAfterNotLive(bool isPlaying, bool topToken)
{
    // Playing outranks pinned here and in the two functions below; they differ in the look of a
    // card that is neither.
    return isPlaying ? Look::Playing : topToken ? Look::Pinned : Look::Normal;
}

Look lookAfterPinToggle(bool isPlaying, bool newTopToken)
{
    return isPlaying ? Look::Playing : newTopToken ? Look::Pinned : Look::AfterUnpinning;
}

Look lookForPlayingStatus(bool isPlaying, bool topToken)
{
    return isPlaying ? Look::Playing : topToken ? Look::Pinned : Look::NormalPlaying;
}

QString titleColour(bool topToken)
{
    return topToken ? QStringLiteral("#FFC125") : QStringLiteral("#f1fefb");
}

StateLine stateLine(int liveState, int recordState, const QString &progress)
{
    if (liveState == 1) {
        if (recordState == 1) {
            // Null, not merely empty, means no new progress. RecordChecks::check gives null
            // between full minutes, and keepText then leaves the last minute count standing.
            if (progress.isNull())
                return {QStringLiteral("#87CEFA"), {}, true};
            return {QStringLiteral("#87CEFA"), QStringLiteral("· 录制中 %1").arg(progress)};
        }
        return {QStringLiteral("#7FFFD4"), QStringLiteral("· 直播中")};
    }
    // Every live state but 1 comes here, so a missing room (-1) reads the same as one off air.
    if (recordState == 2)
        return {QStringLiteral("#FFA500"), QStringLiteral("· 等待开播")};
    return {QStringLiteral("#FF6A6A"), QStringLiteral("· 未开播")};
}

QString shortRecordStateText(bool hasHostName)
{
    return hasHostName ? QStringLiteral("房间可能被封") : QStringLiteral("无该房间或已加密");
}

StateLine recordRetryStateLine()
{
    return {QStringLiteral("#FFA500"), QStringLiteral("· 录制重连中")};
}

QString recordEntryText(int recordState, int liveState)
{
    if (recordState == 1 || recordState == 2)
        return QStringLiteral("取消录制");
    if (recordState == 0 && liveState == 1)
        return QStringLiteral("录制(最高画质)");
    if (recordState == 0 && liveState == 0)
        return QStringLiteral("开播自动录制");
    // Reached, for example, by a missing room (live state -1) that is not being recorded.
    return {};
}

QString recordingFileName(const QString &title, const QString &roomTitle, const QDateTime &time)
{
    // The time is written without colons, which Windows does not allow in file names.
    return QStringLiteral("%1_%2_%3")
        .arg(base::cleanName(title), base::cleanName(roomTitle),
             time.toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss")));
}

QString withContainerSuffix(const QString &savePath, const QString &suffix)
{
    const QFileInfo info(savePath);
    if (info.suffix().compare(suffix, Qt::CaseInsensitive) == 0)
        return savePath;
    // With the suffix "ts", "a.flv" becomes "a.ts", but "talk.v2" becomes "talk.v2.ts", because an
    // ending other than flv is taken as part of the name.
    const QString base = info.suffix().compare(QLatin1String("flv"), Qt::CaseInsensitive) == 0
                             ? info.completeBaseName()
                             : info.fileName();
    return info.dir().filePath(base + QLatin1Char('.') + suffix);
}

QString continuationPath(const QString &savePath, int n)
{
    // "live.1.flv" with n = 2 gives "live.1_2.flv". Pass the recording's first path each time;
    // passing a continuation would stack the numbers, as in "live_2_3.flv".
    const QFileInfo info(savePath);
    const QString suffix = info.suffix();
    const QString name =
        suffix.isEmpty()
            ? QStringLiteral("%1_%2").arg(info.fileName()).arg(n)
            : QStringLiteral("%1_%2.%3").arg(info.completeBaseName()).arg(n).arg(suffix);
    return info.dir().filePath(name);
}

RecordTransition recordTransition(int recordState, int liveState, int recordLiveStatus)
{
    // liveState is still the card's old state, so a waiting recording starts on the change from
    // off air to live.
    if (recordState == 2 && liveState == 0 && recordLiveStatus == 1)
        return RecordTransition::Start;
    if (recordState == 1 && recordLiveStatus != 1)
        return RecordTransition::Stop;
    return RecordTransition::None;
}

RecordChecks::Result RecordChecks::check(bool sawData)
{
    Result result;
    if (sawData) {
        // Tested before the step is added: the first check reports "0min" and the 21st, at 60
        // seconds, "1min". The step must divide 60, or full minutes would be skipped.
        if (downloadTime % 60 == 0)
            result.progress = QStringLiteral("%1min").arg(downloadTime / 60);
        downloadTime += 3;
    } else {
        ++reconnectCount;
        // The 61st check without data gives up, even if checks with data lay in between.
        result.giveUp = reconnectCount > 60;
    }
    return result;
}

RetryPause::RetryPause(const RetryTimes &times) : m_times(times), m_nextMs(times.firstPauseMs) {}

int RetryPause::next(qint64 dataMs)
{
    // The reset comes before the pause is read, so a steady part affects this very pause. With the
    // default times, failing attempts wait 1000, 2000, 4000, 8000, 16000 and then 30000 ms.
    if (dataMs >= m_times.steadyPartMs)
        m_nextMs = m_times.firstPauseMs;
    const int pauseMs = m_nextMs;
    m_nextMs = std::min(m_nextMs * 2, m_times.longestPauseMs);
    return pauseMs;
}

std::vector<int> displayOrder(const std::vector<CardPlace> &cards)
{
    std::vector<int> order;
    for (const bool pinned : {true, false}) {
        for (const int state : {1, 0, -1}) {
            // One scan of the list per group keeps list order within it. A live state other than
            // 1, 0 or -1 matches no group and leaves the card out.
            for (int i = 0; i < int(cards.size()); ++i) {
                const CardPlace &card = cards[i];
                if (card.roomID != QLatin1String("0") && card.topToken == pinned &&
                    card.liveState == state)
                    order.push_back(i);
            }
        }
    }
    return order;
}

GridPlace gridPlace(int n, int multiple)
{
    // multiple comes from the dock's width and is at least 1; guard a division by zero anyway.
    const int columns = multiple > 0 ? multiple : 1;
    // With 3 columns, card 7 goes to row 2, column 1.
    return {n / columns, n % columns};
}

QList<qint64> pollerRoomList(const config::RoomMap &map)
{
    QList<qint64> rooms;
    for (const auto &entry : map) {
        bool ok = false;
        const qint64 room = entry.first.toLongLong(&ok);
        // Both tests are needed: toLongLong accepts a sign, as in "-5", and a long run of digits
        // can exceed 64 bits.
        if (base::isDigits(entry.first) && ok)
            rooms << room;
    }
    return rooms;
}

bool isShortNumber(const QString &roomID)
{
    return roomID.size() <= 4;
}

QString toolTipHtml(const QString &roomTitle, const QByteArray &pngBase64)
{
    // Both values go in through one arg call, so a "%2" inside the title is not replaced by the
    // picture data.
    return QStringLiteral("<div style=\"text-align:center\">%1</div><br><img "
                          "src=\"data:image/png;base64,%2\"/><br/>")
        .arg(roomTitle.trimmed().toHtmlEscaped(), QString::fromLatin1(pngBase64));
}

} // namespace roster
