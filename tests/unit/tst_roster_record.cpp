// The recorder of a room card against the local stand-in service: the file it writes, its
// stop, its checks, and its reconnection into further files when a stream breaks off.
#include "LiveRoomSetup.h"
#include "base/FlvWholeTags.h"
#include "roster/RecordThread.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using roster::RecordThread;

namespace {

const qint64 liveRoom = LiveRoomSetup::kLiveRoom;

qint64 sizeOf(const QString &path)
{
    return QFileInfo(path).exists() ? QFileInfo(path).size() : -1;
}

// Video frames that ffprobe decodes from the file, or -1 when it reads no H.264 stream.
int videoFrames(const QString &path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                 QStringLiteral("-select_streams"), QStringLiteral("v"),
                 QStringLiteral("-show_entries"),
                 QStringLiteral("stream=codec_name,nb_read_frames"), QStringLiteral("-of"),
                 QStringLiteral("csv=p=0"), path});
    if (!probe.waitForFinished(60000))
        return -1;
    // An MPEG-TS file lists its stream once more under its program: the first line counts.
    const QString report =
        QString::fromUtf8(probe.readAllStandardOutput()).trimmed().section(QLatin1Char('\n'), 0, 0);
    if (!report.startsWith(QLatin1String("h264,")))
        return -1;
    return report.section(QLatin1Char(','), 1, 1).toInt();
}

// An FLV stream: its header and the size field after it end at 13, a tag of 5 data bytes
// with its size field at 33, one of 300 at 348.
QByteArray flvOfTwoTags()
{
    QByteArray flv("FLV\x01\x05\x00\x00\x00\x09\x00\x00\x00\x00", 13);
    for (const int dataSize : {5, 300}) {
        QByteArray tag(11, '\0');
        tag[0] = 9;
        tag[2] = char(dataSize >> 8);
        tag[3] = char(dataSize & 0xff);
        tag.append(QByteArray(dataSize, '\x17'));
        const int tagSize = 11 + dataSize;
        tag.append(char(0)).append(char(0)).append(char(tagSize >> 8)).append(char(tagSize));
        flv.append(tag);
    }
    return flv;
}

} // namespace

class RosterRecord : public QObject
{
    Q_OBJECT

private:
    LiveRoomSetup m_room;

    QString path(const QString &name) const { return m_room.filePath(name); }

private slots:
    void initTestCase() { QVERIFY(m_room.start()); }

    void init() { m_room.reset(); }

    // Where a file cut after so many bytes of the stream still ends with a whole tag,
    // whatever the pieces it was written in.
    void flvWholeEnd_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("written");
        QTest::addColumn<qint64>("wholeEnd");
        const QByteArray flv = flvOfTwoTags();
        QCOMPARE(flv.size(), 348);
        const struct
        {
            int written;
            qint64 wholeEnd;
        } cuts[] = {{0, 0},   {8, 0},   {12, 0},  {13, 13},  {14, 13},
                    {32, 13}, {33, 33}, {44, 33}, {347, 33}, {348, 348}};
        for (const auto &cut : cuts)
            QTest::addRow("flv %d", cut.written) << flv << cut.written << cut.wholeEnd;
        QTest::addRow("header size 10") << QByteArray("FLV\x01\x05\x00\x00\x00\x0a\x00"
                                                      "\x00\x00\x00\x00",
                                                      14)
                                        << 14 << qint64(14);
        QTest::addRow("not flv") << QByteArray(300, 'G') << 200 << qint64(200);
    }
    void flvWholeEnd()
    {
        QFETCH(QByteArray, stream);
        QFETCH(int, written);
        QFETCH(qint64, wholeEnd);
        for (const int pieceSize : {1, 7, 512}) {
            base::FlvWholeTags tags;
            for (int at = 0; at < written; at += pieceSize)
                tags.add(stream.constData() + at, std::min(pieceSize, written - at));
            QVERIFY2(
                tags.wholeEnd() == wholeEnd,
                qPrintable(QStringLiteral("pieces of %1: %2").arg(pieceSize).arg(tags.wholeEnd())));
        }
    }

    // A live room's stream goes into the chosen file as it arrives; the first check with
    // data says 0min. Destroying the recorder (closing the program) stops it at its next
    // chunk and leaves a file that ffprobe decodes.
    void recordsPlayableFile()
    {
        const QString file = path(QStringLiteral("主播_标题_2024.flv"));
        auto recorder = std::make_unique<RecordThread>(QString::number(liveRoom));
        QSignalSpy progress(recorder.get(), &RecordThread::downloadTimer);
        recorder->setSavePath(file);
        recorder->start();
        QVERIFY(recorder->recordToken);
        recorder->checkTimer->start(RecordThread::checkIntervalMs);
        QTRY_VERIFY_WITH_TIMEOUT(sizeOf(file) > 100000, 20000);
        const qint64 early = sizeOf(file);
        QTRY_VERIFY_WITH_TIMEOUT(sizeOf(file) > early, 10000); // it grows
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), 10000);
        QCOMPARE(progress.first().first().toString(), QStringLiteral("0min"));

        QElapsedTimer stopping;
        stopping.start();
        recorder.reset();
        QVERIFY2(stopping.elapsed() < 2000, "the recorder kept the close waiting");
        const qint64 closed = sizeOf(file);
        QTest::qWait(500);
        QCOMPARE(sizeOf(file), closed); // nothing writes it any more
        QVERIFY2(videoFrames(file) > 10, "ffprobe reads no video from the recording");
    }

    // A room that streams HLS only is recorded from its playlist's segments in their own
    // container, the chosen ".flv" replaced: init section and segments in order, a file that
    // ffprobe reads whole.
    void hlsRoomIsRecordedInItsContainer_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("fragmented MP4") << "fmp4"
                                        << "mp4";
        QTest::newRow("MPEG-TS") << "ts"
                                 << "ts";
    }
    void hlsRoomIsRecordedInItsContainer()
    {
        QFETCH(QString, form);
        QFETCH(QString, suffix);
        const qint64 room = form == QLatin1String("ts") ? 31003 : 31002;
        // Live for a minute already: the playlist lists its whole window at once.
        m_room.sim.setRoom(room, {{"uid", room + 1000},
                                  {"uname", "HLS"},
                                  {"live_status", 1},
                                  {"live_since_ms", -60000},
                                  {"hls", form.toStdString()}});
        auto recorder = std::make_unique<RecordThread>(QString::number(room));
        recorder->setSavePath(path(QStringLiteral("hls.flv")));
        recorder->start();
        const QString file = path(QStringLiteral("hls.") + suffix);
        // The join brings three segments of two seconds at 15 frames a second; more frames
        // come only with the segments that follow.
        QTRY_VERIFY_WITH_TIMEOUT(videoFrames(file) >= 120, 20000);
        recorder.reset();
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("hls.flv"))));

        QProcess probe;
        probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"),
                                                QStringLiteral("-show_packets"), file});
        QVERIFY(probe.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(probe.readAllStandardError()), QString());
        const int frames = videoFrames(file);
        QVERIFY2(frames >= 120, qPrintable(QString::number(frames)));
    }

    // Cancelled while the stream address is still asked for, nothing is written; cancelled
    // mid-stream, the download ends at once and the file keeps what it had.
    void cancelStops()
    {
        m_room.sim.setPathFault(QStringLiteral("/room/v1/Room/playUrl"), {{"delay_ms", 1500}});
        const QString early = path(QStringLiteral("early.flv"));
        RecordThread recorder(QString::number(liveRoom));
        recorder.setSavePath(early);
        recorder.start();
        QTest::qWait(200);
        recorder.recordToken = false;
        QTRY_VERIFY_WITH_TIMEOUT(recorder.isFinished(), 3000);
        QVERIFY(sizeOf(early) <= 0);
        m_room.sim.clearFaults();

        const QString file = path(QStringLiteral("late.flv"));
        recorder.setSavePath(file);
        recorder.start();
        QTRY_VERIFY_WITH_TIMEOUT(sizeOf(file) > 50000, 20000);
        recorder.recordToken = false;
        QTRY_VERIFY_WITH_TIMEOUT(recorder.isFinished(), 1000);
        const qint64 size = sizeOf(file);
        QTest::qWait(300);
        QCOMPARE(sizeOf(file), size);
    }

    // A stream cut off while the room is live is asked for again after a pause and goes on in
    // the next free "_n" file; no file that exists is touched.
    void cutStreamContinuesInNextFile()
    {
        const QString file = path(QStringLiteral("rec.flv"));
        // Files that are there already: a recording and a comment file of another's.
        for (const char *name : {"rec_2.flv", "rec_3.xml"}) {
            QFile other(path(QString::fromLatin1(name)));
            QVERIFY(other.open(QIODevice::WriteOnly));
            other.write("someone else's");
        }
        m_room.sim.setRoom(liveRoom, {{"fault", {{"close_after", 40000}}}});
        RecordThread recorder(QString::number(liveRoom));
        recorder.retryTimes = {200, 400, 30000};
        recorder.setSavePath(file);
        recorder.start();
        QTRY_COMPARE_WITH_TIMEOUT(sizeOf(file), qint64(40000), 20000);
        QElapsedTimer reconnect;
        reconnect.start();
        QTRY_VERIFY_WITH_TIMEOUT(sizeOf(path(QStringLiteral("rec_4.flv"))) > 0, 6000);
        QVERIFY(reconnect.elapsed() < 6000);
        QTRY_COMPARE_WITH_TIMEOUT(sizeOf(path(QStringLiteral("rec_5.flv"))), qint64(40000), 6000);
        recorder.recordToken = false;
        QTRY_VERIFY_WITH_TIMEOUT(recorder.isFinished(), 1000);
        QCOMPARE(sizeOf(file), qint64(40000));
        QCOMPARE(sizeOf(path(QStringLiteral("rec_2.flv"))), qint64(14));
        QCOMPARE(sizeOf(path(QStringLiteral("rec_3.xml"))), qint64(14));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("rec_3.flv"))));
        QCOMPARE(sizeOf(path(QStringLiteral("rec_4.flv"))), qint64(40000));
        // Each asked for a fresh stream address.
        QVERIFY(m_room.sim.requestsTo(QStringLiteral("/room/v1/Room/playUrl")).size() >= 3);
    }

    // A stream address that answers with a little and closes, again and again, is asked for
    // after pauses that double up to the longest; such parts bring no check any data, so
    // the 61st check gives up and the recorder ends.
    void shortPartsBackOffAndGiveUp()
    {
        m_room.sim.setRoom(liveRoom, {{"fault", {{"close_after", 1000}}}});
        RecordThread recorder(QString::number(liveRoom));
        QSignalSpy error(&recorder, &RecordThread::downloadError);
        recorder.retryTimes = {200, 800, 60000};
        recorder.setSavePath(path(QStringLiteral("short.flv")));
        recorder.start();
        const QString playUrl = QStringLiteral("/room/v1/Room/playUrl");
        QTRY_VERIFY_WITH_TIMEOUT(m_room.sim.requestsTo(playUrl).size() >= 6, 20000);
        const nlohmann::ordered_json asked = m_room.sim.requestsTo(playUrl);
        const int expected[] = {200, 400, 800, 800, 800};
        for (int i = 0; i < 5; ++i) {
            const qint64 gap =
                asked[i + 1]["time_ms"].get<qint64>() - asked[i]["time_ms"].get<qint64>();
            QVERIFY2(gap >= expected[i] && gap < expected[i] + 2000,
                     qPrintable(QStringLiteral("attempt %1 came %2 ms after the one before")
                                    .arg(i + 2)
                                    .arg(gap)));
        }

        for (int i = 1; i <= 61; ++i)
            recorder.checkDownloads();
        QCOMPARE(error.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(recorder.isFinished(), 1000);
    }

    // The first connection waits for a slow stream as long as a player's fetch does, and a
    // first attempt that fails is tried again after a pause: the recording begins in the
    // chosen file, and the recorder says when it receives again.
    void firstConnectionRetries_data()
    {
        QTest::addColumn<bool>("slowOnly");
        QTest::newRow("slow handshake") << true;
        QTest::newRow("failed lookups") << false;
    }
    void firstConnectionRetries()
    {
        QFETCH(bool, slowOnly);
        // The stream answers after 4 s; or every stream lookup fails until the fault goes.
        if (slowOnly) {
            m_room.sim.setPathFault(QStringLiteral("/live-bvc/"), {{"delay_ms", 4000}});
        } else {
            m_room.sim.setPathFault(QStringLiteral("/room/v1/Room/playUrl"),
                                    {{"http_status", 500}});
            m_room.sim.setPathFault(QStringLiteral("/xlive/web-room/v2/index/getRoomPlayInfo"),
                                    {{"http_status", 500}});
        }
        const QString file = path(QStringLiteral("first.flv"));
        RecordThread recorder(QString::number(liveRoom));
        QSignalSpy receiving(&recorder, &RecordThread::receivingChanged);
        recorder.retryTimes = {200, 400, 30000};
        recorder.setSavePath(file);
        recorder.start();
        if (!slowOnly) {
            QTRY_VERIFY_WITH_TIMEOUT(!receiving.isEmpty(), 10000);
            QCOMPARE(receiving.first().first().toBool(), false);
            QVERIFY(m_room.log.fullRecords()
                        .join(QLatin1Char('\n'))
                        .contains(QStringLiteral("下载视频到缓存失败")));
            m_room.sim.clearFaults();
        }
        QTRY_VERIFY_WITH_TIMEOUT(sizeOf(file) > 100000, 20000);
        QVERIFY(!recorder.isFinished());
        QCOMPARE(receiving.last().first().toBool(), true);
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("first_2.flv"))));
        recorder.recordToken = false;
        QTRY_VERIFY_WITH_TIMEOUT(recorder.isFinished(), 1000);
    }

    // A stream that stalls counts as broken after the stall limit; data that comes back
    // after the stall goes into a new file.
    void stalledStreamReconnects()
    {
        const QString file = path(QStringLiteral("stall.flv"));
        RecordThread recorder(QString::number(liveRoom));
        recorder.setSavePath(file);
        recorder.start();
        QTRY_VERIFY_WITH_TIMEOUT(sizeOf(file) > 50000, 20000);
        m_room.sim.setRoom(liveRoom, {{"fault", {{"stall", true}}}});
        // The silent stream is given up and a fresh address asked for.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_room.sim.requestsTo(QStringLiteral("/room/v1/Room/playUrl")).size() >= 2, 15000);
        m_room.sim.setRoom(liveRoom, {{"fault", nlohmann::ordered_json::object()}});
        QTRY_VERIFY_WITH_TIMEOUT(sizeOf(path(QStringLiteral("stall_2.flv"))) > 10000, 15000);
        recorder.recordToken = false;
        QTRY_VERIFY_WITH_TIMEOUT(recorder.isFinished(), 1000);
    }

    // A room that goes off air ends the recording: no reconnection, no further file.
    void offAirEndsRecording()
    {
        const QString file = path(QStringLiteral("off.flv"));
        RecordThread recorder(QString::number(liveRoom));
        recorder.setSavePath(file);
        recorder.start();
        QTRY_VERIFY_WITH_TIMEOUT(sizeOf(file) > 50000, 20000);
        m_room.sim.setRoom(liveRoom, {{"live_status", 0}});
        QTRY_VERIFY_WITH_TIMEOUT(recorder.isFinished(), 10000);
        QVERIFY(recorder.recordToken); // it ended by itself
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("off_2.flv"))));
    }

    // The 61st check without data since the start gives up, once per check from then on,
    // and lowers the go-on flag so no reconnection follows.
    void sixtyFirstSilentCheckGivesUp()
    {
        RecordThread recorder(QStringLiteral("5440"));
        QSignalSpy error(&recorder, &RecordThread::downloadError);
        recorder.recordToken = true;
        for (int i = 1; i <= 60; ++i) {
            recorder.checkDownloads();
            if (i % 15 == 0) {
                recorder.downloadToken = true;
                recorder.checkDownloads();
            }
        }
        QVERIFY(error.isEmpty());
        QVERIFY(recorder.recordToken);
        recorder.checkDownloads();
        QCOMPARE(error.size(), 1);
        QCOMPARE(error.first().first().toString(), QStringLiteral("5440"));
        QVERIFY(!recorder.recordToken);
        recorder.checkDownloads();
        QCOMPARE(error.size(), 2);
    }

    // A failure before the first stream answered is logged; with the room off air the task
    // ends there.
    void failureWhileOffAirEnds()
    {
        const QString file = path(QStringLiteral("none.flv"));
        m_room.sim.setRoom(liveRoom, {{"live_status", 0}, {"fault", {{"no_durl", true}}}});
        m_room.sim.setPathFault(QStringLiteral("/xlive/web-room/v2/index/getRoomPlayInfo"),
                                {{"not_json", true}});
        RecordThread recorder(QString::number(liveRoom));
        recorder.setSavePath(file);
        recorder.start();
        QTRY_VERIFY_WITH_TIMEOUT(recorder.isFinished(), 10000);
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY(m_room.log.fullRecords()
                    .join(QLatin1Char('\n'))
                    .contains(QStringLiteral("下载视频到缓存失败")));
    }
};

QTEST_GUILESS_MAIN(RosterRecord)
#include "tst_roster_record.moc"
