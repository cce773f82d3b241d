// The stream fetcher against the local stand-in service: real downloads into real files.
#include "LiveSim.h"
#include "LoggedFolder.h"
#include "player/CacheFiles.h"
#include "player/GetMediaURL.h"
#include "service/Endpoints.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using Json = nlohmann::ordered_json;
using player::ChunkReport;
using player::GetMediaURL;

namespace {

const qint64 room = 22637261;
const QString roomText = "22637261";

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestFetcher : public QObject
{
    Q_OBJECT

private:
    LoggedFolder m_folder;
    LiveSim m_sim;

    void setFault(const Json &fault) { m_sim.setRoom(room, {{"fault", fault}}); }

    // A fetcher for the room, started; the caller waits on its signals.
    std::unique_ptr<GetMediaURL> started(int id, qint64 maxCacheSize = 2048000,
                                         const QString &saveCachePath = {})
    {
        auto fetcher =
            std::make_unique<GetMediaURL>(id, m_folder.cacheFolder(), maxCacheSize, saveCachePath);
        fetcher->setConfig(roomText, 250);
        fetcher->start();
        return fetcher;
    }

    static bool stopAndWait(GetMediaURL &fetcher, qint64 *stopMs = nullptr)
    {
        QElapsedTimer clock;
        clock.start();
        fetcher.stop();
        const bool ended = fetcher.wait(5000);
        if (stopMs)
            *stopMs = clock.elapsed();
        QCoreApplication::processEvents(); // deliver what the download reported before it ended
        return ended;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.open());
        QVERIFY(m_sim.startAsService());
        m_sim.setRoom(room, {{"uname", "主播"}, {"title", "标题"}, {"live_status", 1}});
    }

    void init()
    {
        setFault(Json::object());
        m_sim.reset();
        m_folder.records();
    }

    void reportsAfterChunks_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QList<qint64>>("cacheName");
        QTest::addColumn<QList<qint64>>("sizeLimit");
        QTest::newRow("default") << qint64(2048000) << QList<qint64>{50}
                                 << QList<qint64>{2048000, 4096000};
        QTest::newRow("49") << qint64(49) << QList<qint64>{50} << QList<qint64>{49, 98, 147};
        QTest::newRow("50") << qint64(50) << QList<qint64>{} << QList<qint64>{50, 100, 150};
        QTest::newRow("51") << qint64(51) << QList<qint64>{50} << QList<qint64>{51, 102, 153};
        QTest::newRow("25 divides 50")
            << qint64(25) << QList<qint64>{} << QList<qint64>{25, 50, 75, 100, 125, 150};
        QTest::newRow("1") << qint64(1) << QList<qint64>{} << [] {
            QList<qint64> all;
            for (qint64 i = 1; i <= 160; ++i)
                all << i;
            return all;
        }();
        QTest::newRow("0: no limit") << qint64(0) << QList<qint64>{50} << QList<qint64>{};
    }
    void reportsAfterChunks()
    {
        QFETCH(qint64, limit);
        QFETCH(QList<qint64>, cacheName);
        QFETCH(QList<qint64>, sizeLimit);
        QList<qint64> names, errors;
        const qint64 last = limit > 1000 ? 2 * limit + 1 : 160;
        for (qint64 count = 1; count <= last; ++count) {
            const ChunkReport report = player::reportAfterChunk(count, limit);
            if (report == ChunkReport::CacheName)
                names << count;
            else if (report == ChunkReport::SizeLimit)
                errors << count;
        }
        QCOMPARE(names, cacheName);
        QCOMPARE(errors, sizeLimit);
    }

    void liveDownload()
    {
        auto fetcher = started(3);
        QSignalSpy names(fetcher.get(), &GetMediaURL::cacheName);
        QVERIFY(names.wait(10000));
        const QString path = names.at(0).at(0).toString();
        QCOMPARE(path, m_folder.cacheFolder() + "/3.flv");
        const qint64 first = QFileInfo(path).size();
        QVERIFY2(first > 0, qPrintable(QString::number(first)));
        QVERIFY(readAll(path).startsWith("FLV"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > first + 25600, 10000);

        // The stream request carries our two headers and nothing else of our own.
        const Json requests = m_sim.requestsTo("/live-bvc/");
        QCOMPARE(requests.size(), 1u);
        const Json &headers = requests[0]["headers"];
        QCOMPARE(QString::fromStdString(headers["User-Agent"]),
                 QString::fromLatin1(service::apiUserAgent()));
        QCOMPARE(QString::fromStdString(headers["Referer"]), m_sim.serviceUrl());
        const QStringList transport = {"Host", "Connection", "Accept-Encoding", "Accept-Language"};
        for (const auto &[name, value] : headers.items())
            QVERIFY2(name == "User-Agent" || name == "Referer" ||
                         transport.contains(QString::fromStdString(name)),
                     name.c_str());

        qint64 stopMs = 0;
        QVERIFY(stopAndWait(*fetcher, &stopMs));
        QVERIFY2(stopMs < 500, qPrintable(QString::number(stopMs)));
        QCOMPARE(names.count(), 1);
        QVERIFY(!QFile::exists(path)); // no backup folder: deleted
    }

    // The size limit reports at every multiple, and a limit of 50 never reports the file.
    void sizeLimit_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<int>("names");
        QTest::newRow("60") << qint64(60) << 1;
        QTest::newRow("50") << qint64(50) << 0;
    }
    void sizeLimit()
    {
        QFETCH(qint64, limit);
        QFETCH(int, names);
        auto fetcher = started(4, limit);
        QSignalSpy cacheName(fetcher.get(), &GetMediaURL::cacheName);
        QSignalSpy errors(fetcher.get(), &GetMediaURL::downloadError);
        QTRY_VERIFY_WITH_TIMEOUT(errors.count() >= 3, 15000);
        QVERIFY(stopAndWait(*fetcher));
        QCOMPARE(cacheName.count(), names);
        QVERIFY(fetcher->isFinished());
    }

    void stalledStreamIsReported()
    {
        setFault({{"stall", true}});
        QElapsedTimer clock;
        clock.start();
        auto fetcher = started(5);
        fetcher->checkTimer->start(3000);
        QSignalSpy errors(fetcher.get(), &GetMediaURL::downloadError);
        QVERIFY(errors.wait(8000));
        const qint64 elapsed = clock.elapsed();
        QVERIFY2(elapsed >= 2900 && elapsed <= 6500, qPrintable(QString::number(elapsed)));
        QVERIFY(fetcher->isRunning()); // still waiting for data: only the watchdog noticed

        // A stop ends the download while its read waits; the emptied file is deleted. A start
        // right after the stop finds the download still running and does nothing.
        qint64 stopMs = 0;
        QElapsedTimer stopClock;
        stopClock.start();
        fetcher->stop();
        fetcher->start();
        QVERIFY(!fetcher->recordToken);
        QVERIFY(fetcher->wait(5000));
        stopMs = stopClock.elapsed();
        QVERIFY2(stopMs < 500, qPrintable(QString::number(stopMs)));
        QVERIFY(!QFile::exists(m_folder.cacheFolder() + "/5.flv"));
        QCOMPARE(m_sim.requestsTo("/room/v1/Room/playUrl").size(), 1u);
    }

    void stopDuringStalledLookupLeavesTheFile()
    {
        const QString path = player::cacheFilePath(m_folder.cacheFolder(), 6);
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("previous download");
        old.close();
        setFault({{"delay_ms", 20000}});
        auto fetcher = started(6);
        QTRY_COMPARE_WITH_TIMEOUT(m_sim.requestsTo("/room/v1/Room/playUrl").size(), 1u, 5000);
        qint64 stopMs = 0;
        QVERIFY(stopAndWait(*fetcher, &stopMs));
        QVERIFY2(stopMs < 500, qPrintable(QString::number(stopMs)));
        QCOMPARE(readAll(path), QByteArray("previous download"));
        QCOMPARE(m_sim.requestsTo("/live-bvc/").size(), 0u);
        QCOMPARE(m_folder.records().filter("ERROR").size(), 0);
    }

    // A cache file that cannot be opened is tried again every 0.1 s until a stop; then the
    // download ends without a file and without an error.
    void cacheFileThatCannotBeOpened()
    {
        GetMediaURL fetcher(14, m_folder.path() + "/no-such-folder", 2048000, QString());
        fetcher.setConfig(roomText, 250);
        fetcher.start();
        QTRY_COMPARE_WITH_TIMEOUT(m_sim.requestsTo("/live-bvc/").size(), 1u, 5000);
        QTest::qWait(300);
        QVERIFY(fetcher.isRunning());
        qint64 stopMs = 0;
        QVERIFY(stopAndWait(fetcher, &stopMs));
        QVERIFY2(stopMs < 500, qPrintable(QString::number(stopMs)));
        QVERIFY(!QFileInfo::exists(m_folder.path() + "/no-such-folder"));
        QCOMPARE(m_folder.records().filter("ERROR").size(), 0);
    }

    // A lookup that gets no answer at all ends the download without touching the file; its
    // error is logged like any failed lookup, not as an uncaught error.
    void lookupWithoutAnswer()
    {
        const QString path = player::cacheFilePath(m_folder.cacheFolder(), 15);
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("previous download");
        old.close();
        LiveSim::useUnreachableService();
        auto fetcher = started(15);
        const bool ended = fetcher->wait(10000);
        m_sim.useAsService();
        QVERIFY(ended);
        QCOMPARE(readAll(path), QByteArray("previous download"));
        const QStringList records = m_folder.records().filter("ERROR");
        QCOMPARE(records.size(), 2);
        QVERIFY2(records.at(0).startsWith(
                     "ERROR request to http://127.0.0.1:1/room/v1/Room/playUrl failed"),
                 qPrintable(records.at(0)));
        QVERIFY(records.at(1).startsWith("ERROR 直播地址获取失败 / 缓存视频出错\n"));
        QVERIFY(records.filter("UNCAUGHT").isEmpty());
    }

    // No FLV address, and play information that cannot be read: the failure is logged.
    void failedLookupIsLogged()
    {
        setFault({{"no_durl", true}});
        m_sim.setPathFault("/xlive/web-room/v2/index/getRoomPlayInfo", {{"not_json", true}});
        auto fetcher = started(7);
        QVERIFY(fetcher->wait(10000));
        const QStringList records = m_folder.records().filter("ERROR");
        QCOMPARE(records.size(), 2);
        QVERIFY2(records.at(0).startsWith("ERROR play information answer is not a JSON object"),
                 qPrintable(records.at(0)));
        QVERIFY(records.at(1).startsWith("ERROR 直播地址获取失败 / 缓存视频出错\n"));
        QVERIFY(records.at(1).contains("play information answer is not a JSON object"));
        QVERIFY(!QFile::exists(player::cacheFilePath(m_folder.cacheFolder(), 7)));
    }

    // A stream cut off mid-body: the reading error is logged and the download ends by itself
    // with the usual end (here a delete).
    void streamClosedMidBody()
    {
        setFault({{"close_after", 40000}});
        auto fetcher = started(13);
        QSignalSpy names(fetcher.get(), &GetMediaURL::cacheName);
        QVERIFY(fetcher->wait(10000));
        QCoreApplication::processEvents();
        QCOMPARE(names.count(), 1);
        QVERIFY(!QFile::exists(m_folder.cacheFolder() + "/13.flv"));
        const QStringList records = m_folder.records().filter("ERROR");
        QCOMPARE(records.size(), 2);
        QVERIFY2(records.at(0).startsWith("ERROR request to " + m_sim.serviceUrl() + "/live-bvc/"),
                 qPrintable(records.at(0)));
        QVERIFY(records.at(1).startsWith("ERROR 直播地址获取失败 / 缓存视频出错\n"));
    }

    // A source that answers an error status is refused, like one that cannot be reached:
    // nothing of its body reaches a file, and with no other source the failure is logged.
    void errorStatusIsARefusedSource()
    {
        m_sim.setPathFault("/live-bvc/", {{"http_status", 500}});
        QDir().mkpath(m_folder.path() + "/backup-500");
        auto fetcher = started(8, 2048000, m_folder.path() + "/backup-500");
        QSignalSpy copies(fetcher.get(), &GetMediaURL::copyFile);
        QSignalSpy names(fetcher.get(), &GetMediaURL::cacheName);
        QVERIFY(fetcher->wait(10000));
        QCoreApplication::processEvents();
        QCOMPARE(copies.count(), 0);
        QCOMPARE(names.count(), 0);
        QVERIFY(!QFile::exists(player::cacheFilePath(m_folder.cacheFolder(), 8)));
        QVERIFY(QDir(m_folder.path() + "/backup-500").isEmpty());
        const QStringList records = m_folder.records().filter("ERROR");
        QCOMPARE(records.size(), 2);
        QVERIFY2(records.at(0).startsWith("ERROR no stream source brought data:") &&
                     records.at(0).contains("HTTP 500"),
                 qPrintable(records.at(0)));
        // Every address of the stream-address answer and of the play information was tried.
        QVERIFY(m_sim.requestsTo("/live-bvc/").size() >= 4);
    }

    // The end of a download: backed up under an intermediate name only when the backup
    // folder exists and the file holds data; otherwise deleted.
    void endOfDownload_data()
    {
        QTest::addColumn<QString>("backupFolder");
        QTest::addColumn<bool>("backedUp");
        QTest::newRow("no backup folder") << QString() << false;
        QTest::newRow("folder missing") << "missing-folder" << false;
        QTest::newRow("folder exists") << "backups" << true;
    }
    void endOfDownload()
    {
        QFETCH(QString, backupFolder);
        QFETCH(bool, backedUp);
        const QString folder =
            backupFolder.isEmpty() ? QString() : m_folder.path() + "/" + backupFolder;
        if (backedUp)
            QVERIFY(QDir().mkpath(folder));
        auto fetcher = started(9, 2048000, folder);
        QSignalSpy names(fetcher.get(), &GetMediaURL::cacheName);
        QSignalSpy copies(fetcher.get(), &GetMediaURL::copyFile);
        QVERIFY(names.wait(10000));
        QVERIFY(stopAndWait(*fetcher));
        QVERIFY(!QFile::exists(m_folder.cacheFolder() + "/9.flv"));
        QCOMPARE(copies.count(), backedUp ? 1 : 0);
        if (backedUp) {
            const QString name = copies.at(0).at(0).toString();
            const QRegularExpressionMatch m =
                QRegularExpression("^" + QRegularExpression::escape(m_folder.cacheFolder()) +
                                   R"(/(\d+)\.flv$)")
                    .match(name);
            QVERIFY2(m.hasMatch(), qPrintable(name));
            QVERIFY(m.captured(1).toLongLong() >= 50 && m.captured(1).toLongLong() <= 10000000);
            QVERIFY(readAll(name).startsWith("FLV"));
            QVERIFY(QFileInfo(name).size() >= qint64(50) * 100);
            QFile::remove(name);
        }
    }

    // A room that streams HLS only: the cache file is the playlist's init section and
    // segments, named after their container, and so is its backup.
    void hlsCacheAndBackupKeepTheirContainer_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QByteArray>("start");
        QTest::newRow("fragmented MP4") << "fmp4"
                                        << "mp4" << QByteArray("ftyp");
        QTest::newRow("MPEG-TS") << "ts"
                                 << "ts" << QByteArray("G");
    }
    void hlsCacheAndBackupKeepTheirContainer()
    {
        QFETCH(QString, form);
        QFETCH(QString, suffix);
        QFETCH(QByteArray, start);
        const qint64 hlsRoom = form == QLatin1String("ts") ? 31003 : 31002;
        m_sim.setRoom(hlsRoom,
                      {{"uid", hlsRoom + 1000}, {"live_status", 1}, {"hls", form.toStdString()}});
        const QString backups = m_folder.path() + "/backups-" + form;
        QVERIFY(QDir().mkpath(backups));
        GetMediaURL fetcher(14, m_folder.cacheFolder(), 2048000, backups);
        QSignalSpy names(&fetcher, &GetMediaURL::cacheName);
        QSignalSpy copies(&fetcher, &GetMediaURL::copyFile);
        fetcher.setConfig(QString::number(hlsRoom), 250);
        fetcher.start();
        QVERIFY(names.wait(20000));
        const QString path = names.at(0).at(0).toString();
        QCOMPARE(path, m_folder.cacheFolder() + "/14." + suffix);
        QVERIFY(readAll(path).indexOf(start) >= 0 && readAll(path).indexOf(start) <= 4);
        QVERIFY(stopAndWait(fetcher));
        QTRY_COMPARE_WITH_TIMEOUT(copies.count(), 1, 5000);
        QVERIFY(copies.at(0).at(0).toString().endsWith("." + suffix));
        QFile::remove(copies.at(0).at(0).toString());
    }

    // A source that answers and then stays silent is given up after the connect time-out
    // without making a cache file, so nothing empty is ever backed up.
    void silentSourceMakesNoFile()
    {
        QVERIFY(QDir().mkpath(m_folder.path() + "/backups-empty"));
        setFault({{"stall", true}});
        m_sim.setPathFault("/xlive/web-room/v2/index/getRoomPlayInfo", {{"not_json", true}});
        auto fetcher = started(10, 2048000, m_folder.path() + "/backups-empty");
        QSignalSpy copies(fetcher.get(), &GetMediaURL::copyFile);
        QVERIFY(fetcher->wait(30000));
        QCoreApplication::processEvents();
        QCOMPARE(copies.count(), 0);
        QVERIFY(!QFile::exists(m_folder.cacheFolder() + "/10.flv"));
        QVERIFY(QDir(m_folder.path() + "/backups-empty").isEmpty());
        QVERIFY(m_folder.records().join('\n').contains("stream source"));
    }

    // Reports that the download queued before it was told to stop are dropped: with a limit
    // of one chunk every chunk reports, yet the player that stops on the first report hears
    // exactly one.
    void lateReportsOfAStoppedDownloadAreDropped()
    {
        auto fetcher = std::make_unique<GetMediaURL>(11, m_folder.cacheFolder(), 1, QString());
        int heard = 0;
        connect(fetcher.get(), &GetMediaURL::downloadError, fetcher.get(), [&] {
            ++heard;
            fetcher->stop();
        });
        QSignalSpy ended(fetcher.get(), &GetMediaURL::finished);
        fetcher->setConfig(roomText, 250);
        fetcher->start();
        // A busy GUI thread (no events handled): the download queues many reports before the
        // first one reaches the player.
        QElapsedTimer busy;
        busy.start();
        while (QFileInfo(m_folder.cacheFolder() + "/11.flv").size() < 20000 &&
               busy.elapsed() < 10000)
            QThread::msleep(10);
        QVERIFY(QFileInfo(m_folder.cacheFolder() + "/11.flv").size() >= 20000);
        QVERIFY(ended.wait(10000));
        QTest::qWait(200); // let any queued report arrive
        QCOMPARE(heard, 1);
    }

    // The watchdog raises the error on every tick without data and stays quiet while data
    // comes.
    void watchdogTicks()
    {
        GetMediaURL fetcher(12, m_folder.cacheFolder(), 2048000, QString());
        QSignalSpy errors(&fetcher, &GetMediaURL::downloadError);
        fetcher.checkDownloads();
        fetcher.downloadToken = true;
        fetcher.checkDownloads();
        QVERIFY(!fetcher.downloadToken);
        fetcher.checkDownloads();
        QCOMPARE(errors.count(), 2);
    }
};

QTEST_GUILESS_MAIN(TestFetcher)
#include "tst_fetcher.moc"
