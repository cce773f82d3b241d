// The main window in this process with its application folder on a small tmpfs that fills
// while four rooms play and one is recorded: each failure is logged once, the players and the
// recording stop, the window keeps answering, the recording is a whole FLV file and the
// settings written at close are a whole document.
#include "ConfigFixture.h"
#include "MainWindowFixture.h"
#include "TmpfsMount.h"
#include "app/MainWindow.h"
#include "app/PlayerGrid.h"
#include "config/Document.h"
#include "player/GetMediaURL.h"
#include "player/VideoWidget.h"
#include "roster/CoverLabel.h"
#include "roster/LiverPanel.h"
#include "roster/RecordThread.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

using player::VideoWidget;

namespace {

const QStringList kRooms{"31000001", "31000002", "31000003", "31000004"};

// Walks an FLV file's header and tags; an empty text when the file is whole: the header,
// then tags each followed by the size field that names its length, up to the last byte.
QString flvDefect(const QByteArray &bytes)
{
    const auto number = [&bytes](qint64 at, int count) {
        qint64 value = 0;
        for (int i = 0; i < count; ++i)
            value = value << 8 | quint8(bytes.at(int(at) + i));
        return value;
    };
    if (bytes.size() < 13 || !bytes.startsWith("FLV"))
        return QStringLiteral("no FLV header in %1 bytes").arg(bytes.size());
    qint64 at = number(5, 4) + 4;
    int tags = 0;
    while (at < bytes.size()) {
        if (at + 11 > bytes.size())
            return QStringLiteral("a tag head cut at %1 after %2 tags").arg(at).arg(tags);
        const qint64 length = 11 + number(at + 1, 3);
        if (at + length + 4 > bytes.size())
            return QStringLiteral("a tag of %1 bytes cut at %2 after %3 tags")
                .arg(length)
                .arg(at)
                .arg(tags);
        if (number(at + length, 4) != length)
            return QStringLiteral("a wrong tag size field at %1").arg(at + length);
        at += length + 4;
        ++tags;
    }
    return tags > 0 ? QString() : QStringLiteral("no tag");
}

bool stopped(const VideoWidget *p)
{
    return !p->getMediaURL->isRunning() && !p->getMediaURL->checkTimer->isActive() &&
           !p->checkPlaying.isActive() && !p->isPlaying();
}

} // namespace

class TestDiskFull : public QObject
{
    Q_OBJECT

private:
    MainWindowFixture m_main;

private slots:
    void initTestCase() { QVERIFY(m_main.start()); }

    void cleanup() { m_main.close(); }

    void fullDiskWhilePlayingAndRecording()
    {
        TmpfsMount disk(64);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.failureReason()));
        const QString appDir = disk.filePath(QStringLiteral("app"));
        QVERIFY(writeConfig(appDir, kRooms, 7));
        auto document = storedDocument(appDir);
        document["roomid"] = {{kRooms[0].toStdString(), false}};
        QVERIFY(storeDocument(appDir, document));
        QVERIFY(QDir(appDir).mkpath(QStringLiteral("cache/1")));

        app::MainWindow &window = m_main.construct(appDir);
        window.resize(1200, 800);
        window.show();
        QVERIFY(m_main.waitForStart());
        app::PlayerGrid &grid = window.grid();
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (int s = 0; s < 4; ++s)
                    if (!grid.player(s)->isPlaying())
                        return false;
                return true;
            }(),
            60000);

        roster::CoverLabel *card = window.liverPanel()->coverList.first();
        QCOMPARE(card->roomID, kRooms[0]);
        const QString recording = disk.filePath(QStringLiteral("recording.flv"));
        card->savePath = recording;
        card->startRecording();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(recording).size() > roster::RecordThread::partDataBytes,
                                 20000);

        // The window answers throughout: its event loop runs a short timer without a long gap.
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer ticks;
        connect(&ticks, &QTimer::timeout, this,
                [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
        sinceTick.start();
        ticks.start(20);

        // Another program takes every byte that becomes free.
        m_main.log.skip();
        QTimer filler;
        connect(&filler, &QTimer::timeout, this, [&] { disk.fillUp(QStringLiteral("filler")); });
        QVERIFY(disk.fillUp(QStringLiteral("filler")));
        filler.start(100);

        const auto boxShown = [card] {
            const auto *box = card->findChild<QMessageBox *>();
            return box && box->isVisible() && box->windowTitle() == QStringLiteral("录制中止");
        };
        QTRY_VERIFY_WITH_TIMEOUT(boxShown(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(card->recordThread->isFinished(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (int s = 0; s < 4; ++s)
                    if (!stopped(grid.player(s)))
                        return false;
                return true;
            }(),
            30000);
        // They stay stopped: no reload fills the disk again.
        QTest::qWait(8000);
        for (int s = 0; s < 4; ++s)
            QVERIFY2(stopped(grid.player(s)), qPrintable(QString::number(s)));
        ticks.stop();
        QVERIFY2(longestGap < 1000, qPrintable(QStringLiteral("%1 ms").arg(longestGap)));

        // One record per file that could not be written (the reason after the path varies).
        const QStringList failures =
            m_main.log.records().filter(QRegularExpression(QStringLiteral("^ERROR cannot write ")));
        QStringList failedFiles;
        for (const QString &failure : failures)
            failedFiles << failure.section(QStringLiteral(": "), 0, 0);
        QVERIFY2(failedFiles.contains(QStringLiteral("ERROR cannot write ") + recording),
                 qPrintable(failures.join(QLatin1Char('\n'))));
        failedFiles.removeDuplicates();
        QVERIFY2(failedFiles.size() == failures.size(),
                 qPrintable(failures.join(QLatin1Char('\n'))));

        QFile recorded(recording);
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        const QByteArray bytes = recorded.readAll();
        const QString defect = flvDefect(bytes);
        QVERIFY2(defect.isEmpty(), qPrintable(defect));

        // The close writes the document on the full disk: the file holds the old document or
        // the new one, whole.
        QFile before(appDir + QStringLiteral("/utils/config.json"));
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray oldText = before.readAll();
        before.close();
        window.close();
        const QByteArray newText = window.config().toText();
        m_main.close();
        filler.stop();
        QFile after(appDir + QStringLiteral("/utils/config.json"));
        QVERIFY(after.open(QIODevice::ReadOnly));
        const QByteArray stored = after.readAll();
        QVERIFY2(stored == oldText || stored == newText, stored.constData());
        const QStringList utils =
            QDir(appDir + QStringLiteral("/utils")).entryList(QDir::Files | QDir::Hidden);
        QVERIFY2(utils.filter(QRegularExpression(QStringLiteral("^config(_备份[123])?\\.json$")))
                         .size() == utils.size(),
                 qPrintable(utils.join(QLatin1Char(' '))));
    }
};

QTEST_MAIN(TestDiskFull)
#include "tst_disk_full.moc"
