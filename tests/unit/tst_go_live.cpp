// Which changes of a room's live status announce a go-live, and the stored go-live choices.
#include "roster/GoLive.h"

#include <QtTest>

using namespace roster;
using Source = LiveStatusMemory::Source;

struct Sighting
{
    int status;
    qint64 atMs;
    Source source;
};
Q_DECLARE_METATYPE(QVector<Sighting>)

class GoLiveRules : public QObject
{
    Q_OBJECT

private slots:
    // One room's sightings in order, and which of them announce a go-live.
    void announcements_data()
    {
        QTest::addColumn<QVector<Sighting>>("sightings");
        QTest::addColumn<QVector<bool>>("announced");
        const Source poll = Source::Poll;
        const Source event = Source::Event;
        QTest::newRow("first poll live") << QVector<Sighting>{{1, 0, poll}} << QVector<bool>{false};
        QTest::newRow("first event live")
            << QVector<Sighting>{{1, 0, event}} << QVector<bool>{true};
        QTest::newRow("off then live by poll")
            << QVector<Sighting>{{0, 0, poll}, {1, 60000, poll}} << QVector<bool>{false, true};
        QTest::newRow("event then the poll agrees")
            << QVector<Sighting>{{0, 0, poll}, {1, 1000, event}, {1, 60000, poll}}
            << QVector<bool>{false, true, false};
        QTest::newRow("the service repeats LIVE")
            << QVector<Sighting>{{0, 0, poll}, {1, 1000, event}, {1, 1500, event}}
            << QVector<bool>{false, true, false};
        QTest::newRow("off and on within a minute") << QVector<Sighting>{{0, 0, poll},
                                                                         {1, 1000, event},
                                                                         {0, 20000, event},
                                                                         {1, 79999, event}}
                                                    << QVector<bool>{false, true, false, false};
        QTest::newRow("off and on after a minute") << QVector<Sighting>{{0, 0, poll},
                                                                        {1, 1000, event},
                                                                        {0, 20000, event},
                                                                        {1, 80000, event}}
                                                   << QVector<bool>{false, true, false, true};
        QTest::newRow("replay loop is not live")
            << QVector<Sighting>{{1, 0, poll}, {2, 1000, poll}, {1, 2000, poll}}
            << QVector<bool>{false, false, false};
        QTest::newRow("first sighting off, then the event")
            << QVector<Sighting>{{0, 0, event}, {1, 100, event}} << QVector<bool>{false, true};
    }
    void announcements()
    {
        QFETCH(QVector<Sighting>, sightings);
        QFETCH(QVector<bool>, announced);
        LiveStatusMemory memory;
        memory.take(QStringLiteral("999"), 0, 0, Source::Poll); // another room changes nothing
        for (int i = 0; i < sightings.size(); ++i) {
            const Sighting &s = sightings.at(i);
            QCOMPARE(memory.take(QStringLiteral("101"), s.status, s.atMs, s.source),
                     announced.at(i));
            QCOMPARE(memory.status(QStringLiteral("101")), s.status);
        }
    }

    // After an event a poll that says otherwise is behind for the trust time; one that agrees,
    // or comes later, is not.
    void pollsBehindAnEvent()
    {
        LiveStatusMemory memory(60000, 120000);
        const QString room = QStringLiteral("101");
        QVERIFY(!memory.pollIsBehind(room, 0, 0));
        memory.take(room, 0, 0, Source::Poll);
        QVERIFY(!memory.pollIsBehind(room, 1, 500)); // no event yet
        memory.take(room, 1, 1000, Source::Event);
        QVERIFY(memory.pollIsBehind(room, 0, 60000));
        QVERIFY(memory.pollIsBehind(room, 2, 120999));
        QVERIFY(!memory.pollIsBehind(room, 1, 60000));
        QVERIFY(!memory.pollIsBehind(room, 0, 121000));
        QVERIFY(!memory.pollIsBehind(QStringLiteral("102"), 0, 60000));
    }

    // Stored choices: a round trip in order, "提醒" stored as no entry, and odd entries left out
    // one by one.
    void storedChoices()
    {
        const config::Json stored = config::Json::parse(
            R"({"202": "record", "101": "play", "303": "silent", "404": "notify",
                "abc": "play", "505": "sing", "606": 3})");
        QStringList rejected;
        GoLiveActions actions = GoLiveActions::fromJson(stored, &rejected);
        QCOMPARE(actions.action(QStringLiteral("202")), GoLiveAction::NotifyAndRecord);
        QCOMPARE(actions.action(QStringLiteral("101")), GoLiveAction::NotifyAndPlay);
        QCOMPARE(actions.action(QStringLiteral("303")), GoLiveAction::Silent);
        QCOMPARE(actions.action(QStringLiteral("404")), GoLiveAction::Notify);
        QCOMPARE(actions.action(QStringLiteral("777")), GoLiveAction::Notify);
        QCOMPARE(rejected.size(), 3);
        QCOMPARE(QString::fromStdString(actions.toJson().dump()),
                 QStringLiteral(R"({"202":"record","101":"play","303":"silent"})"));

        actions.setAction(QStringLiteral("101"), GoLiveAction::Notify);
        actions.setAction(QStringLiteral("202"), GoLiveAction::Silent);
        QCOMPARE(QString::fromStdString(actions.toJson().dump()),
                 QStringLiteral(R"({"202":"silent","303":"silent"})"));

        rejected.clear();
        QCOMPARE(GoLiveActions::fromJson(config::Json(), &rejected).toJson().dump(), "{}");
        QVERIFY(rejected.isEmpty());
        QCOMPARE(GoLiveActions::fromJson(config::Json::array(), &rejected).toJson().dump(), "{}");
        QCOMPARE(rejected.size(), 1);
    }
};

QTEST_APPLESS_MAIN(GoLiveRules)
#include "tst_go_live.moc"
