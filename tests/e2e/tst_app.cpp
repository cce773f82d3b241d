// The real executable against livesim: four live rooms play, and the rooms survive a
// termination signal and a restart; a close while sixteen rooms start is quick and keeps them.
#include "AppFolder.h"
#include "ConfigFixture.h"
#include "LiveSim.h"
#include "PictureCheck.h"
#include "ScreenWindows.h"
#include "layouts/LayoutConfig.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>
#include <nlohmann/json.hpp>

#include <signal.h>

namespace {

const QStringList kRooms{"31000001", "31000002", "31000003", "31000004"};

// Each cell of the 2 x 2 grid, as gridCellPicture crops it.
QVector<QImage> cellPictures(const QRect &window)
{
    QVector<QImage> cells;
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column)
            cells << gridCellPicture(window, row, column);
    return cells;
}

} // namespace

class TestApp : public QObject
{
    Q_OBJECT

private slots:
    void fourLiveRoomsPlayAndSurviveARestart()
    {
        LiveSim sim(QStringLiteral(QUORVANE_FIXTURES_DIR "/livesim/four.json"));
        QVERIFY(sim.start());
        const QStringList environment = sim.serviceVariables();
        AppFolder folder;
        QVERIFY(writeConfig(folder.path(), kRooms, 7));

        QProcess &program = folder.start(environment);
        QVERIFY(folder.waitForLog(QStringLiteral("UI构造完毕")));
        QRect window;
        QTRY_VERIFY_WITH_TIMEOUT((window = mainWindowRect()).width() > 800, 20000);

        // Four moving pictures: every cell shows a picture, and every cell changes.
        QVector<QImage> first;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                first = cellPictures(window);
                return std::all_of(first.begin(), first.end(), hasPicture);
            }(),
            60000);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QVector<QImage> later = cellPictures(window);
                for (int i = 0; i < 4; ++i)
                    if (later[i] == first[i])
                        return false;
                return true;
            }(),
            30000);

        // A termination signal closes the window as a user would: the rooms are written.
        QVERIFY(folder.stop(SIGTERM));
        QCOMPARE(program.exitCode(), 0);
        QFile stored(folder.filePath(QStringLiteral("utils/config.json")));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        const auto document = nlohmann::ordered_json::parse(stored.readAll().toStdString());
        for (int s = 0; s < 4; ++s)
            QCOMPARE(QString::fromStdString(document["player"][s].get<std::string>()), kRooms[s]);

        // The next start shows the same rooms.
        sim.clearRequests();
        folder.start(environment);
        QVERIFY(folder.waitForLog(QStringLiteral("UI构造完毕")));
        QTRY_COMPARE_WITH_TIMEOUT(int(sim.requestsTo(QStringLiteral("/live-bvc")).size()), 4,
                                  60000);
        QVERIFY(folder.stop(SIGTERM));
    }

    void closeWhileSixteenRoomsStart()
    {
        const QStringList rooms = playerRooms(demoDocument());
        QCOMPARE(rooms.size(), 16);
        int sixteenCells = 0;
        while (layouts::layoutList().at(sixteenCells).size() != 16)
            ++sixteenCells;

        LiveSim sim(demoFolder() + QStringLiteral("demo.json"));
        QVERIFY(sim.start());
        AppFolder folder;
        QVERIFY(writeConfig(folder.path(), rooms, sixteenCells));
        QProcess &program = folder.start(sim.serviceVariables());
        QVERIFY(folder.waitForLog(QStringLiteral("UI构造完毕")));
        // The first rooms are downloading: the players are opening their cache files.
        QTRY_VERIFY_WITH_TIMEOUT(sim.requestsTo(QStringLiteral("/live-bvc")).size() >= 4, 30000);

        QElapsedTimer closing;
        closing.start();
        QVERIFY(folder.stop(SIGTERM));
        const qint64 took = closing.elapsed();
        QCOMPARE(program.exitCode(), 0);
        QVERIFY2(took < 3000, qPrintable(QStringLiteral("the close took %1 ms").arg(took)));
        const auto stored = storedDocument(folder.path());
        for (int s = 0; s < 16; ++s)
            QCOMPARE(QString::fromStdString(stored["player"][s].get<std::string>()), rooms[s]);
    }
};

QTEST_MAIN(TestApp)
#include "tst_app.moc"
