// The rules of the room cards and the card panel: looks, the state line, the menu's
// recording entry, recording names, the recording's checks and pauses, the order of the cards.
#include "roster/CardRules.h"

#include <QtTest>

using namespace roster;

Q_DECLARE_METATYPE(roster::Look)

class RosterCards : public QObject
{
    Q_OBJECT

private slots:
    // Which look each occasion gives, and the style text of each look.
    void looks_data()
    {
        QTest::addColumn<Look>("look");
        QTest::addColumn<QString>("style");
        const QString pinned = QStringLiteral("#cover{border-width:3px;border-style:solid;"
                                              "border-color:#dfa616;background-color:#5a636d}");
        const QString playing = QStringLiteral("#cover{border-width:3px;border-style:solid;"
                                               "border-color:red;background-color:#5a636d}");
        const QString normal = QStringLiteral("background-color:#5a636d");
        // Off air update: playing, else pinned, else normal.
        QTest::newRow("off air, playing pinned") << lookAfterNotLive(true, true) << playing;
        QTest::newRow("off air, pinned") << lookAfterNotLive(false, true) << pinned;
        QTest::newRow("off air, plain") << lookAfterNotLive(false, false) << normal;
        // Pin toggle, by the flag after it.
        QTest::newRow("pin, playing") << lookAfterPinToggle(true, true) << playing;
        QTest::newRow("pin") << lookAfterPinToggle(false, true) << pinned;
        QTest::newRow("unpin, playing") << lookAfterPinToggle(true, false) << playing;
        QTest::newRow("unpin") << lookAfterPinToggle(false, false)
                               << QStringLiteral("border-width:0px");
        // The panel's playing update.
        QTest::newRow("status, playing") << lookForPlayingStatus(true, false) << playing;
        QTest::newRow("status, pinned") << lookForPlayingStatus(false, true) << pinned;
        QTest::newRow("status, plain")
            << lookForPlayingStatus(false, false)
            << QStringLiteral("#cover{border-width:0px;background-color:#5a636d}");
        QTest::newRow("missing") << Look::Missing << QStringLiteral("background-color:#8B3A3A");
    }
    void looks()
    {
        QFETCH(Look, look);
        QFETCH(QString, style);
        QCOMPARE(lookStyle(look), style);
    }

    void stateLines_data()
    {
        QTest::addColumn<int>("liveState");
        QTest::addColumn<int>("recordState");
        QTest::addColumn<QString>("progress");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("text"); // null: the text stays as it was
        QTest::newRow("recording 3min")
            << 1 << 1 << QStringLiteral("3min") << QStringLiteral("#87CEFA")
            << QStringLiteral("· 录制中 3min");
        QTest::newRow("recording, no progress")
            << 1 << 1 << QString() << QStringLiteral("#87CEFA") << QString();
        QTest::newRow("live") << 1 << 0 << QString() << QStringLiteral("#7FFFD4")
                              << QStringLiteral("· 直播中");
        QTest::newRow("live, waiting")
            << 1 << 2 << QString() << QStringLiteral("#7FFFD4") << QStringLiteral("· 直播中");
        QTest::newRow("off, waiting")
            << 0 << 2 << QString() << QStringLiteral("#FFA500") << QStringLiteral("· 等待开播");
        QTest::newRow("missing, waiting")
            << -1 << 2 << QString() << QStringLiteral("#FFA500") << QStringLiteral("· 等待开播");
        QTest::newRow("off") << 0 << 0 << QString() << QStringLiteral("#FF6A6A")
                             << QStringLiteral("· 未开播");
        QTest::newRow("off, stopped recording")
            << 0 << 1 << QStringLiteral("2min") << QStringLiteral("#FF6A6A")
            << QStringLiteral("· 未开播");
    }
    void stateLines()
    {
        QFETCH(int, liveState);
        QFETCH(int, recordState);
        QFETCH(QString, progress);
        QFETCH(QString, colour);
        QFETCH(QString, text);
        const StateLine line = stateLine(liveState, recordState, progress);
        QCOMPARE(line.colour, colour);
        QCOMPARE(line.keepText, text.isNull());
        if (!text.isNull())
            QCOMPARE(line.text, text);
        QCOMPARE(shortRecordStateText(true), QStringLiteral("房间可能被封"));
        QCOMPARE(shortRecordStateText(false), QStringLiteral("无该房间或已加密"));
    }

    // The recording entry of the menu for each (record state, live state) pair.
    void recordEntries()
    {
        const QString none;
        const QString cancel = QStringLiteral("取消录制");
        const struct
        {
            int record, live;
            QString text;
        } cases[] = {
            {0, 1, QStringLiteral("录制(最高画质)")},
            {0, 0, QStringLiteral("开播自动录制")},
            {0, -1, none},
            {1, 1, cancel},
            {1, 0, cancel},
            {1, -1, cancel},
            {2, 0, cancel},
            {2, 1, cancel},
            {2, -1, cancel},
        };
        for (const auto &c : cases)
            QVERIFY2(recordEntryText(c.record, c.live) == c.text,
                     qPrintable(QStringLiteral("%1/%2").arg(c.record).arg(c.live)));
    }

    // A waiting recording starts only from off air; a recording stops on anything but live.
    void recordTransitions()
    {
        QCOMPARE(recordTransition(2, 0, 1), RecordTransition::Start);
        QCOMPARE(recordTransition(2, -1, 1), RecordTransition::None);
        QCOMPARE(recordTransition(2, 1, 1), RecordTransition::None);
        QCOMPARE(recordTransition(2, 0, 0), RecordTransition::None);
        QCOMPARE(recordTransition(1, 1, 0), RecordTransition::Stop);
        QCOMPARE(recordTransition(1, 1, 2), RecordTransition::Stop);
        QCOMPARE(recordTransition(1, 1, 1), RecordTransition::None);
        QCOMPARE(recordTransition(0, 0, 1), RecordTransition::None);
    }

    // Host name and title come from the service: the name never leads into another folder.
    void recordingNames()
    {
        const QDateTime time(QDate(2024, 6, 15), QTime(21, 7, 3));
        QCOMPARE(recordingFileName(QStringLiteral("主播"), QStringLiteral("歌回"), time),
                 QStringLiteral("主播_歌回_2024-06-15-21-07-03"));
        QCOMPARE(recordingFileName(QStringLiteral("主播"), QString(), time),
                 QStringLiteral("主播__2024-06-15-21-07-03"));
        const QString hostile = recordingFileName(QStringLiteral("../../.config/autostart/x"),
                                                  QStringLiteral("a\\b:c*d?e\"f<g>h|i？"), time);
        QCOMPARE(hostile, QStringLiteral(".....configautostartx_abcd?efghi_2024-06-15-21-07-03"));
        QDir dir(QStringLiteral("/tmp/records"));
        QCOMPARE(QFileInfo(dir.filePath(hostile)).absolutePath(), QStringLiteral("/tmp/records"));

        QCOMPARE(continuationPath(QStringLiteral("/r/a.b_c.flv"), 2),
                 QStringLiteral("/r/a.b_c_2.flv"));
        QCOMPARE(continuationPath(QStringLiteral("/r/plain"), 3), QStringLiteral("/r/plain_3"));
    }

    // Progress counts checks with data (3 s each); the 61st check without data since the
    // start gives up, even with data between them, and on every check after it.
    void recordChecks()
    {
        RecordChecks checks;
        QStringList progress;
        for (int i = 0; i < 41; ++i) {
            const RecordChecks::Result result = checks.check(true);
            QVERIFY(!result.giveUp);
            if (!result.progress.isNull())
                progress << QStringLiteral("%1:%2").arg(i + 1).arg(result.progress);
        }
        QCOMPARE(progress, (QStringList{QStringLiteral("1:0min"), QStringLiteral("21:1min"),
                                        QStringLiteral("41:2min")}));
        for (int i = 1; i <= 60; ++i) {
            QVERIFY(!checks.check(false).giveUp);
            if (i % 20 == 0)
                QVERIFY(!checks.check(true).giveUp); // data between does not reset the count
        }
        QVERIFY(checks.check(false).giveUp);
        QVERIFY(checks.check(false).giveUp);
        QCOMPARE(checks.reconnectCount, 62);
    }

    // The pause before each reconnection doubles from 1 s up to 30 s; only a part that
    // brought 30 s of data starts it over, and the times given replace the defaults.
    void retryPauses()
    {
        RetryPause pause{RetryTimes()};
        QList<int> pauses;
        for (const qint64 dataMs : {0, 0, 0, 29999, 0, 0, 0, 0, 30000, 0, 120000})
            pauses << pause.next(dataMs);
        QCOMPARE(pauses, (QList<int>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000, 1000, 2000,
                                     1000}));

        RetryPause shortened({10, 25, 100});
        QCOMPARE(shortened.next(0), 10);
        QCOMPARE(shortened.next(99), 20);
        QCOMPARE(shortened.next(0), 25);
        QCOMPARE(shortened.next(100), 10);
    }

    // Pinned before unpinned; live, off air, missing within each; list order inside a group;
    // deleted cards nowhere.
    void displayOrders()
    {
        const std::vector<CardPlace> cards = {
            {QStringLiteral("1"), false, 0}, {QStringLiteral("2"), true, -1},
            {QStringLiteral("3"), false, 1}, {QStringLiteral("0"), true, 1},
            {QStringLiteral("5"), true, 0},  {QStringLiteral("6"), false, -1},
            {QStringLiteral("7"), true, 1},  {QStringLiteral("8"), false, 1},
            {QStringLiteral("9"), true, 0},
        };
        QCOMPARE(displayOrder(cards), (std::vector<int>{6, 4, 8, 1, 2, 7, 0, 5}));

        // Seven cards in three columns: two full rows and one card in column 0 of row 2.
        QStringList places;
        for (int n = 0; n < 7; ++n)
            places << QStringLiteral("%1,%2").arg(gridPlace(n, 3).row).arg(gridPlace(n, 3).column);
        QCOMPARE(places.join(QLatin1Char(' ')), QStringLiteral("0,0 0,1 0,2 1,0 1,1 1,2 2,0"));
        QCOMPARE(gridPlace(4, 1).row, 4);
    }

    void pollerRooms()
    {
        config::RoomMap map;
        map.insert(QStringLiteral("22637261"), true);
        map.insert(QStringLiteral("abc"), false);
        map.insert(QStringLiteral("007"), false);
        map.insert(QStringLiteral("-5"), false);
        map.insert(QStringLiteral("23058"), false);
        QCOMPARE(pollerRoomList(map), (QList<qint64>{22637261, 7, 23058}));
        QVERIFY(isShortNumber(QStringLiteral("0")));
        QVERIFY(isShortNumber(QStringLiteral("9999")));
        QVERIFY(!isShortNumber(QStringLiteral("10000")));
    }

    // The room title is outside input: it stays text inside the rich tooltip.
    void toolTipEscapesTitle()
    {
        const QString html = toolTipHtml(QStringLiteral("  <img src=x onerror=y>&</b> "), "QUJD");
        QCOMPARE(html, QStringLiteral("<div style=\"text-align:center\">&lt;img src=x "
                                      "onerror=y&gt;&amp;&lt;/b&gt;</div><br><img "
                                      "src=\"data:image/png;base64,QUJD\"/><br/>"));
    }
};

QTEST_GUILESS_MAIN(RosterCards)
#include "tst_roster_cards.moc"
