// The real executable records a room that goes live with "提醒并录制", its comments beside the
// recording: a kill leaves the comment file cut and the next start closes it; a recording
// that goes on at a normal close ends with a whole comment file.
#include "AppFolder.h"
#include "ConfigFixture.h"
#include "LiveSim.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <signal.h>

namespace {

using Json = nlohmann::ordered_json;

constexpr qint64 kKilledRoom = 31000107;
constexpr qint64 kClosedRoom = 31000108;

QString text(qint64 room)
{
    return QString::number(room);
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The texts of the comments of a whole comment file; nothing when an XML reader does not read
// it to its end.
QStringList commentTexts(const QString &path)
{
    QXmlStreamReader reader(fileBytes(path));
    QStringList texts;
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("i"))
        return {};
    while (reader.readNextStartElement())
        texts << reader.readElementText();
    while (!reader.atEnd())
        reader.readNext();
    return reader.hasError() ? QStringList{} : texts;
}

} // namespace

class CommentFilesE2E : public QObject
{
    Q_OBJECT

    LiveSim m_sim{QStringLiteral(QUORVANE_FIXTURES_DIR "/livesim/basic.json")};
    QTemporaryDir m_recordings;

    // The comment files in the recording folder.
    QStringList commentFiles() const
    {
        QStringList files;
        for (const QFileInfo &file :
             QDir(m_recordings.path()).entryInfoList({QStringLiteral("*.xml")}, QDir::Files))
            files << file.filePath();
        return files;
    }

    int openConnections(qint64 room)
    {
        int open = 0;
        for (const Json &c : m_sim.control("GET", QStringLiteral("/_sim/connections"))
                                 .value("connections", Json::array())) {
            if (c.value("room", qint64(0)) == room)
                open += c.value("open", false) ? 1 : 0;
        }
        return open;
    }

    // The room goes live while the program watches it: the card's listener and then the
    // recording's own listener join it, and the recording's comment file is made.
    QString goLiveAndRecord(qint64 room)
    {
        const QStringList before = commentFiles();
        [&] {
            // A poll has described the card (its avatar is asked for), so a go-live records.
            QTRY_VERIFY_WITH_TIMEOUT(
                !m_sim.requestsTo(QStringLiteral("/bfs/face/%1").arg(room + 10000000)).empty(),
                30000);
            QTRY_COMPARE_WITH_TIMEOUT(openConnections(room), 1, 30000);
            m_sim.control("POST", QStringLiteral("/_sim/rooms/%1/event").arg(room),
                          {{"event", "live"}, {"status_delay_ms", 600000}});
            QTRY_COMPARE_WITH_TIMEOUT(commentFiles().size(), before.size() + 1, 30000);
            QTRY_COMPARE_WITH_TIMEOUT(openConnections(room), 2, 30000);
        }();
        for (const QString &file : commentFiles()) {
            if (!before.contains(file))
                return file;
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_sim.start());
        for (const auto &[room, name] : {std::pair{kKilledRoom, "主播K"}, {kClosedRoom, "主播C"}})
            m_sim.setRoom(room, {{"uid", room + 10000000},
                                 {"uname", name},
                                 {"title", std::string(name) + "的直播间"},
                                 {"live_status", 0},
                                 {"area", 9}});
    }

    void killedRecordingIsClosedAtTheNextStart()
    {
        AppFolder folder;
        QVERIFY(writeConfig(folder.path(), {}, 7));
        Json document = storedDocument(folder.path());
        document["roomid"] = {{text(kKilledRoom).toStdString(), true},
                              {text(kClosedRoom).toStdString(), true}};
        document["startLiveAction"] = {{text(kKilledRoom).toStdString(), "record"},
                                       {text(kClosedRoom).toStdString(), "record"}};
        document["recordFolder"] = m_recordings.path().toStdString();
        QVERIFY(storeDocument(folder.path(), document));
        const QStringList environment = m_sim.serviceVariables();

        folder.start(environment);
        QVERIFY(folder.waitForLog(QStringLiteral("UI构造完毕")));
        const QString killed = goLiveAndRecord(kKilledRoom);
        QVERIFY(!killed.isEmpty());
        m_sim.push(kKilledRoom, {{{"danmu", "被杀之前"}}});
        QTRY_VERIFY_WITH_TIMEOUT(fileBytes(killed).contains("被杀之前"), 20000);
        m_sim.push(kKilledRoom, {{{"danmu", "a"}}});
        QVERIFY(folder.stop(SIGKILL));
        QVERIFY(!fileBytes(killed).trimmed().endsWith("</i>"));
        QCOMPARE(commentTexts(killed), QStringList{});

        // The next start closes it; a recording still going at the close ends whole.
        m_sim.setRoom(kKilledRoom, {{"live_status", 0}});
        m_sim.clearRequests();
        folder.start(environment);
        QVERIFY(folder.waitForLog(QStringLiteral("补全中断的弹幕文件: ") + killed));
        QVERIFY(commentTexts(killed).startsWith(QStringLiteral("被杀之前")));
        QCOMPARE(fileBytes(folder.filePath(QStringLiteral("utils/open_comment_files.txt"))),
                 QByteArray());
        QVERIFY(folder.waitForLog(QStringLiteral("UI构造完毕")));
        const QString closed = goLiveAndRecord(kClosedRoom);
        m_sim.push(kClosedRoom, {{{"danmu", "关闭之前"}}});
        QTRY_VERIFY_WITH_TIMEOUT(fileBytes(closed).contains("关闭之前"), 20000);
        QVERIFY(folder.stop(SIGTERM));
        QCOMPARE(commentTexts(closed), QStringList{QStringLiteral("关闭之前")});
        QCOMPARE(fileBytes(folder.filePath(QStringLiteral("utils/open_comment_files.txt"))),
                 QByteArray());
    }
};

QTEST_GUILESS_MAIN(CommentFilesE2E)
#include "tst_comment_files.moc"
