// The comment files of a recording against the local stand-in service: the comments and paid
// messages livesim sends while a part records, in the part's own file, timed by the part's
// clock; read from a player's connection while one shows the room, else from a listener of
// the recording's own.
#include "LiveRoomSetup.h"
#include "comments/CommentConnection.h"
#include "comments/PlayerCommentStreams.h"
#include "roster/CommentFileWriter.h"
#include "roster/RecordThread.h"
#include "roster/RecordingComments.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QXmlStreamReader>
#include <QtTest>

#include <memory>

using roster::RecordingComments;
using roster::RecordThread;

namespace {

const qint64 liveRoom = LiveRoomSetup::kLiveRoom;

struct Element
{
    QString name;
    double seconds = -1; // the time of the element
    QString user;
    QString text;
    qint64 colour = -1; // comments only
    QString price;      // paid messages only
};

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The elements of a whole comment file; a file an XML reader does not read to its end fails.
QList<Element> readWhole(const QString &path)
{
    QXmlStreamReader reader(fileBytes(path));
    QList<Element> elements;
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("i")) {
        qWarning() << "no <i> in" << path;
        return {};
    }
    while (reader.readNextStartElement()) {
        Element element;
        element.name = reader.name().toString();
        const QXmlStreamAttributes attributes = reader.attributes();
        element.user = attributes.value(QLatin1String("user")).toString();
        if (element.name == QLatin1String("d")) {
            const QStringList p =
                attributes.value(QLatin1String("p")).toString().split(QLatin1Char(','));
            if (p.size() == 8) {
                element.seconds = p[0].toDouble();
                element.colour = p[3].toLongLong();
            }
        } else {
            element.seconds = attributes.value(QLatin1String("ts")).toDouble();
            element.price = attributes.value(QLatin1String("price")).toString();
        }
        element.text = reader.readElementText();
        elements << element;
    }
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError()) {
        qWarning() << path << reader.errorString();
        return {};
    }
    return elements;
}

// A comment of colour and sender as the service sends it.
nlohmann::ordered_json colouredComment(const QString &text, int colour, const QString &user)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    return {{"json",
             {{"cmd", "DANMU_MSG"},
              {"info",
               {{0, 1, 25, colour, now, 0, 0, "x", 0, 0, 0, "", 0, "{}", "{}"},
                text.toStdString(),
                {777, user.toStdString(), 0, 0, 0, 10000, 1, ""}}}}}};
}

} // namespace

class RecordingCommentsTest : public QObject
{
    Q_OBJECT

private:
    LiveRoomSetup m_room;
    std::unique_ptr<roster::CommentFileWriter> m_writer;

    QString path(const QString &name) const { return m_room.filePath(name); }

    // The ids of the comment connections joined to the room that livesim holds open.
    QList<qint64> openConnections()
    {
        QList<qint64> ids;
        const nlohmann::ordered_json answer =
            m_room.sim.control("GET", QStringLiteral("/_sim/connections"));
        for (const auto &connection :
             answer.value("connections", nlohmann::ordered_json::array())) {
            if (connection.value("room", qint64(0)) == liveRoom && connection.value("open", false))
                ids << connection.value("id", qint64(0));
        }
        return ids;
    }

    // Pushes the items and gives the Unix time halfway through the push.
    qint64 push(const nlohmann::ordered_json &items)
    {
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const nlohmann::ordered_json answer = m_room.sim.push(liveRoom, items);
        [&] { QVERIFY(answer.value("connections", 0) >= 1); }();
        return (before + QDateTime::currentMSecsSinceEpoch()) / 2;
    }

private slots:
    void initTestCase() { QVERIFY(m_room.start()); }
    void init()
    {
        m_room.reset();
        m_writer = std::make_unique<roster::CommentFileWriter>();
    }
    void cleanup() { m_writer.reset(); }

    // Without a player, the recording's own listener reads the room; each part gets its file,
    // closed whole at the part's end, with the times of its own clock.
    void ownListenerWritesEachPart()
    {
        RecordThread recorder(QString::number(liveRoom));
        recorder.stallMs = 1000;
        recorder.retryTimes = {200, 400, 30000};
        RecordingComments comments(&recorder, *m_writer);
        QSignalSpy opened(&recorder, &RecordThread::partOpened);
        recorder.setSavePath(path(QStringLiteral("rec.flv")));
        recorder.start();
        QVERIFY(opened.wait(20000));
        const qint64 firstStart = opened.last().at(1).toLongLong();
        QCOMPARE(comments.filePath(), path(QStringLiteral("rec.xml")));
        QCOMPARE(comments.playerSource(), nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(m_room.sim.commentConnectionsTo(liveRoom), 1, 10000);

        const qint64 firstPush =
            push({{{"danmu", "第一条 <&> \"引号\""}},
                  colouredComment(QStringLiteral("红色"), 0xFF0000, QStringLiteral("观众丙")),
                  {{"superchat", {{"price", 30}, {"message", "谢谢 & 再见"}}}}});
        // The writer's flush brings them to the disk while the part goes on.
        QTRY_VERIFY_WITH_TIMEOUT(fileBytes(path(QStringLiteral("rec.xml"))).contains("谢谢"),
                                 roster::CommentFileWriter::flushIntervalMs * 3);

        // A stalled stream ends the part; the data that comes back goes into rec_2.
        m_room.sim.setRoom(liveRoom, {{"fault", {{"stall", true}}}});
        QTRY_VERIFY_WITH_TIMEOUT(
            m_room.sim.requestsTo(QStringLiteral("/room/v1/Room/playUrl")).size() >= 2, 15000);
        m_room.sim.setRoom(liveRoom, {{"fault", nlohmann::ordered_json::object()}});
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 2, 15000);
        QCOMPARE(opened.last().at(0).toString(), path(QStringLiteral("rec_2.flv")));
        const qint64 secondStart = opened.last().at(1).toLongLong();
        const QList<Element> first = readWhole(path(QStringLiteral("rec.xml")));
        QCOMPARE(first.size(), 3);

        const qint64 secondPush = push({{{"danmu", "第二段"}}});
        QTRY_VERIFY_WITH_TIMEOUT(fileBytes(path(QStringLiteral("rec_2.xml"))).contains("第二段"),
                                 roster::CommentFileWriter::flushIntervalMs * 3);
        recorder.recordToken = false;
        QTRY_VERIFY_WITH_TIMEOUT(fileBytes(path(QStringLiteral("rec_2.xml"))).endsWith("</i>\n"),
                                 10000);
        QCOMPARE(comments.filePath(), QString());

        // The paid message comes first, as the parser hands out a message's packets.
        const double firstSeconds = (firstPush - firstStart) / 1000.0;
        QCOMPARE(first[0].name, QStringLiteral("sc"));
        QCOMPARE(first[0].text, QStringLiteral("谢谢 & 再见"));
        QCOMPARE(first[0].price, QStringLiteral("30"));
        QCOMPARE(first[0].user, QStringLiteral("观众乙"));
        QCOMPARE(first[1].name, QStringLiteral("d"));
        QCOMPARE(first[1].text, QStringLiteral("红色"));
        QCOMPARE(first[1].user, QStringLiteral("观众丙"));
        QCOMPARE(first[1].colour, qint64(0xFF0000));
        QCOMPARE(first[2].text, QStringLiteral("第一条 <&> \"引号\""));
        QCOMPARE(first[2].user, QStringLiteral("观众甲"));
        QCOMPARE(first[2].colour, qint64(0xFFFFFF));
        for (const Element &element : first)
            QVERIFY2(
                qAbs(element.seconds - firstSeconds) < 1.0,
                qPrintable(
                    QStringLiteral("%1 s, pushed at %2 s").arg(element.seconds).arg(firstSeconds)));

        const QList<Element> second = readWhole(path(QStringLiteral("rec_2.xml")));
        QCOMPARE(second.size(), 1);
        QCOMPARE(second[0].text, QStringLiteral("第二段"));
        const double secondSeconds = (secondPush - secondStart) / 1000.0;
        QVERIFY2(
            qAbs(second[0].seconds - secondSeconds) < 1.0,
            qPrintable(
                QStringLiteral("%1 s, pushed at %2 s").arg(second[0].seconds).arg(secondSeconds)));
        // The listener ended with the recording.
        QTRY_COMPARE_WITH_TIMEOUT(m_room.sim.commentConnectionsTo(liveRoom), 0, 10000);
    }

    // A player that shows the room's comments lends its connection: no second connection to
    // the room. When it stops for longer than a reload takes, the recording's own listener
    // takes over.
    void playerConnectionThenOwnListener()
    {
        comments::CommentConnection player(QString::number(liveRoom));
        comments::PlayerCommentStreams &streams = comments::PlayerCommentStreams::shared();
        streams.add(&player);
        QSignalSpy lines(&player, &comments::CommentConnection::message);
        player.start();
        streams.runsChanged();
        QTRY_COMPARE_WITH_TIMEOUT(openConnections().size(), 1, 10000);
        const qint64 playerConnection = openConnections().first();

        RecordThread recorder(QString::number(liveRoom));
        RecordingComments comments(&recorder, *m_writer);
        QSignalSpy opened(&recorder, &RecordThread::partOpened);
        recorder.setSavePath(path(QStringLiteral("p.flv")));
        recorder.start();
        QVERIFY(opened.wait(20000));
        QCOMPARE(comments.playerSource(), &player);
        QSignalSpy records(&player, &comments::CommentConnection::commentRecord);
        push({{{"danmu", "经播放器"}}});
        // The player still shows it, and its record is handed out after the line: a stop
        // before would drop it, as it drops whatever its run read last.
        QTRY_VERIFY_WITH_TIMEOUT(lines.size() == 1 && records.size() == 1, 5000);
        QCOMPARE(openConnections(), QList<qint64>{playerConnection});

        // A player that reloads is waited for a few seconds; one that stays stopped is not.
        player.stop();
        streams.runsChanged();
        QCOMPARE(comments.playerSource(), &player);
        QTRY_COMPARE_WITH_TIMEOUT(comments.playerSource(), nullptr, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            openConnections().size() == 1 && openConnections().first() != playerConnection, 10000);
        push({{{"danmu", "经自己的连接"}}});
        QTRY_VERIFY_WITH_TIMEOUT(fileBytes(path(QStringLiteral("p.xml"))).contains("经自己的连接"),
                                 roster::CommentFileWriter::flushIntervalMs * 3);
        recorder.recordToken = false;
        QTRY_VERIFY_WITH_TIMEOUT(fileBytes(path(QStringLiteral("p.xml"))).endsWith("</i>\n"),
                                 10000);
        const QList<Element> elements = readWhole(path(QStringLiteral("p.xml")));
        QVERIFY2(elements.size() == 2, fileBytes(path(QStringLiteral("p.xml"))) + " " +
                                           QFileInfo(path(QStringLiteral("p.xml")))
                                               .dir()
                                               .entryList(QDir::Files)
                                               .join(QLatin1Char(' '))
                                               .toUtf8());
        QCOMPARE(elements[0].text, QStringLiteral("经播放器"));
        QCOMPARE(elements[1].text, QStringLiteral("经自己的连接"));
    }
};

QTEST_GUILESS_MAIN(RecordingCommentsTest)
#include "tst_recording_comments.moc"
