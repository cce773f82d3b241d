// The real executable killed (SIGKILL) at random moments while sixteen rooms start and play:
// after every kill the settings file is a whole document with the sixteen rooms, and the next
// start shows its window. The moments come from a seed that the test prints; set
// QUORVANE_KILL_SEED to run the same moments again.
#include "AppFolder.h"
#include "ConfigFixture.h"
#include "LiveSim.h"
#include "ScreenWindows.h"
#include "layouts/LayoutConfig.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QtTest>
#include <nlohmann/json.hpp>

#include <signal.h>

namespace {

constexpr int kKills = 50;
constexpr int kLatestKillMs = 3000;

} // namespace

class TestKill : public QObject
{
    Q_OBJECT

private slots:
    void killsAtRandomMoments()
    {
        m_rooms = playerRooms(demoDocument());
        QCOMPARE(m_rooms.size(), 16);
        int sixteenCells = 0;
        while (layouts::layoutList().at(sixteenCells).size() != 16)
            ++sixteenCells;

        bool seedGiven = false;
        quint32 seed = quint32(qEnvironmentVariableIntValue("QUORVANE_KILL_SEED", &seedGiven));
        if (!seedGiven)
            seed = QRandomGenerator::global()->generate();
        qInfo("kill seed %u (QUORVANE_KILL_SEED)", seed);
        QRandomGenerator moments(seed);

        LiveSim sim(demoFolder() + QStringLiteral("demo.json"));
        QVERIFY(sim.start());
        AppFolder folder;
        QVERIFY(writeConfig(folder.path(), m_rooms, sixteenCells));

        for (int k = 1; k <= kKills; ++k) {
            bool shown = false;
            run(folder, sim, int(moments.bounded(kLatestKillMs)), false, &shown);
            if (QTest::currentTestFailed())
                return;
            kill(folder, k, seed);
            if (QTest::currentTestFailed())
                return;
            if (shown)
                continue;
            // This start was killed before it could show: the next one must, on what the
            // kills so far have left.
            run(folder, sim, 30000, true, &shown);
            QVERIFY2(
                shown,
                qPrintable(QStringLiteral("no start after kill %1 (seed %2)").arg(k).arg(seed)));
            kill(folder, k, seed);
            if (QTest::currentTestFailed())
                return;
        }
    }

private:
    QStringList m_rooms;

    // Starts the program and waits until momentMs after the start (with untilShown, only
    // until it has shown); shown tells whether this start logged its usual start and showed
    // its window meanwhile.
    void run(AppFolder &folder, const LiveSim &sim, int momentMs, bool untilShown, bool *shown)
    {
        const int logged = folder.readLog().size();
        QProcess &program = folder.start(sim.serviceVariables());
        QElapsedTimer sinceStart;
        sinceStart.start();
        *shown = false;
        while (sinceStart.elapsed() < momentMs && !(untilShown && *shown)) {
            QVERIFY2(program.state() != QProcess::NotRunning,
                     program.readAllStandardError().constData());
            if (!*shown)
                *shown = folder.readLog().mid(logged).contains(QStringLiteral("UI构造完毕")) &&
                         mainWindowRect().width() > 800;
            QTest::qWait(20);
        }
    }

    // Kills the program and checks the settings file it leaves.
    void kill(AppFolder &folder, int killNumber, quint32 seed)
    {
        QVERIFY(folder.stop(SIGKILL));
        const QString defect = documentDefect(folder);
        QVERIFY2(defect.isEmpty(), qPrintable(QStringLiteral("after kill %1 (seed %2): %3")
                                                  .arg(killNumber)
                                                  .arg(seed)
                                                  .arg(defect)));
        // The killed program's window is gone before the next one is looked for.
        QTRY_VERIFY_WITH_TIMEOUT(mainWindowRect().isEmpty(), 10000);
    }

    // A text for what is wrong with the settings file the next start reads; empty when it
    // parses and holds the sixteen rooms.
    QString documentDefect(const AppFolder &folder) const
    {
        const auto stored = storedDocument(folder.path());
        if (stored.is_discarded())
            return QStringLiteral("the settings file is missing or not JSON");
        if (!stored.contains("player") || !stored["player"].is_array() ||
            stored["player"].size() != 16)
            return QStringLiteral("no sixteen slots in the settings file");
        for (int s = 0; s < 16; ++s)
            if (stored["player"][s] != m_rooms[s].toStdString())
                return QStringLiteral("slot %1 holds %2")
                    .arg(s)
                    .arg(QString::fromStdString(stored["player"][s].dump()));
        return {};
    }
};

QTEST_MAIN(TestKill)
#include "tst_kill.moc"
