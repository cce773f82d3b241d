// Rules of the control dock, the menus and the small windows that need no widget.
#include "app/ControlRules.h"

#include <QtTest>

using namespace app;

Q_DECLARE_METATYPE(app::CacheSizeChoice::Kind)

class TestAppRules : public QObject
{
    Q_OBJECT

private slots:
    void addButtonFromHeight181()
    {
        QVERIFY(!addButtonShown(0));
        QVERIFY(!addButtonShown(180));
        QVERIFY(addButtonShown(181));
        QVERIFY(addButtonShown(400));
    }

    void cacheSizeText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<CacheSizeChoice::Kind>("kind");
        QTest::addColumn<int>("chunks");
        QTest::newRow("empty") << QString() << CacheSizeChoice::Ignore << 0;
        QTest::newRow("zero") << "0" << CacheSizeChoice::TooSmall << 0;
        QTest::newRow("negative") << "-1" << CacheSizeChoice::TooSmall << 0;
        QTest::newRow("one") << "1" << CacheSizeChoice::Accept << 1024000;
        QTest::newRow("three") << "3" << CacheSizeChoice::Accept << 3072000;
        QTest::newRow("nine") << "9" << CacheSizeChoice::Accept << 9216000;
        QTest::newRow("ten") << "10" << CacheSizeChoice::Ignore << 0;
        QTest::newRow("not a number") << "2G" << CacheSizeChoice::Ignore << 0;
        QTest::newRow("fraction") << "1.5" << CacheSizeChoice::Ignore << 0;
    }

    void cacheSizeText()
    {
        QFETCH(QString, text);
        QFETCH(CacheSizeChoice::Kind, kind);
        QFETCH(int, chunks);
        const CacheSizeChoice choice = cacheSizeChoice(text);
        QCOMPARE(choice.kind, kind);
        QCOMPARE(choice.chunks, chunks);
    }

    void cacheSizeFieldRoundsDown()
    {
        QCOMPARE(cacheSizeField(2048000), QStringLiteral("2"));
        QCOMPARE(cacheSizeField(3072000), QStringLiteral("3"));
        QCOMPARE(cacheSizeField(3071999), QStringLiteral("2"));
    }

    void startLiveNoticeHasOneLinePerName()
    {
        QCOMPARE(startLiveText({QStringLiteral("主播1"), QStringLiteral("主播2")}),
                 QStringLiteral("  主播1 开播啦!~  \n  主播2 开播啦!~  \n"));
        QCOMPARE(startLiveText({}), QString());
    }

    // Keys pressed one after another from a maximised window with both docks shown:
    // H toggles the docks, F full screen. The end state after the whole sequence.
    void dockKeys_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("docks");
        QTest::addColumn<bool>("menus");
        QTest::addColumn<bool>("fullScreen");
        QTest::addColumn<bool>("maximised");
        QTest::newRow("F enters full screen, docks and menus hidden")
            << "F" << false << false << true << true;
        QTest::newRow("F twice: back maximised with docks and menus")
            << "FF" << true << true << false << true;
        QTest::newRow("H H F: full screen hides the docks")
            << "HHF" << false << false << true << true;
        QTest::newRow("H H F F: leaving full screen shows them")
            << "HHFF" << true << true << false << true;
        QTest::newRow("H F F: docks stay hidden, menus are back")
            << "HFF" << false << true << false << true;
        QTest::newRow("H in full screen shows docks and menus")
            << "FH" << true << true << true << true;
    }

    void dockKeys()
    {
        QFETCH(QString, keys);
        QFETCH(bool, docks);
        QFETCH(bool, menus);
        QFETCH(bool, fullScreen);
        QFETCH(bool, maximised);
        DockState state;
        state.maximised = true;
        for (QChar key : keys)
            state = key == QLatin1Char('H') ? toggleControlPanel(state) : toggleFullScreen(state);
        QCOMPARE(state.controlDockShown, docks);
        QCOMPARE(state.cardDockShown, docks);
        QCOMPARE(state.menusShown, menus);
        QCOMPARE(state.fullScreen, fullScreen);
        if (!fullScreen)
            QCOMPARE(state.maximised, maximised);
    }

    void dockToggleRules()
    {
        // One dock closed by its own button: H hides the other instead of showing both.
        DockState one;
        one.cardDockShown = false;
        one = toggleControlPanel(one);
        QVERIFY(!one.controlDockShown && !one.cardDockShown && !one.menusShown);
        QVERIFY(!one.controlBarLayoutToken);

        // A window that was normal before full screen comes back normal.
        DockState normal;
        normal.maximised = false;
        normal = toggleFullScreen(toggleFullScreen(normal));
        QVERIFY(!normal.fullScreen);
        QVERIFY(!normal.maximised);
        QVERIFY(!normal.maximumToken);
    }

    void soloSound()
    {
        // shown+hovered, shown, hidden+hovered (left by the pointer before it was hidden), hidden
        const QVector<SoloPlayer> players{
            {true, true}, {true, false}, {false, true}, {false, false}};
        QCOMPARE(soloForces(players, false), (QVector<int>{1, 2, 2, 2}));
        // Back: every shown player gets its sound, hidden ones stay as they are.
        QCOMPARE(soloForces(players, true), (QVector<int>{1, 1, 0, 0}));
    }

    // Go-lives play in the first empty cell of the layout; a full layout has none.
    void freeSlots()
    {
        const QStringList rooms{"101", "0", "0", "104", "0"};
        QCOMPARE(firstFreeSlot(rooms, 4), 1);
        QCOMPARE(firstFreeSlot({"101", "102", "103", "104", "0"}, 4), -1);
        QCOMPARE(firstFreeSlot(rooms, 1), -1);
        QCOMPARE(firstFreeSlot(rooms, 16), 1);
    }

    // Listeners: card rooms in slots first, then pinned cards, 32 at most; a room whose player
    // runs its own comment connection needs none; rooms without a card are not watched.
    void listenersOfWatchedRooms()
    {
        config::RoomMap cards;
        cards.insert(QStringLiteral("201"), true);
        cards.insert(QStringLiteral("202"), false);
        cards.insert(QStringLiteral("203"), true);
        cards.insert(QStringLiteral("204"), false);
        const QStringList playing{"204", "0", "999", "201"};
        QCOMPARE(listenerRooms(playing, cards, {}), (QStringList{"204", "201", "203"}));
        QCOMPARE(listenerRooms(playing, cards, {"201", "999"}), (QStringList{"204", "203"}));

        config::RoomMap many;
        QStringList inSlots;
        for (int i = 0; i < 40; ++i) {
            many.insert(QString::number(300 + i), true);
            if (i >= 30)
                inSlots << QString::number(300 + i);
        }
        const QStringList listeners = listenerRooms(inSlots, many, {QStringLiteral("339")});
        // Ten playing rooms first (one of them covered), then the first 22 pinned ones.
        QCOMPARE(listeners.size(), 31);
        QCOMPARE(listeners.first(), QStringLiteral("330"));
        QCOMPARE(listeners.at(9), QStringLiteral("300"));
        QCOMPARE(listeners.last(), QStringLiteral("321"));
    }

    void windowLayoutText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("saved bytes")
            << QString::fromLatin1(QByteArray("\x01\xd9\xd0\xcb", 4).toBase64()) << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("stray characters") << "AdnQy!!!" << false;
        QTest::newRow("not Latin-1") << QStringLiteral("窗口") << false;
        QTest::newRow("url alphabet") << "-_-_" << false;
    }

    void windowLayoutText()
    {
        QFETCH(QString, text);
        QFETCH(bool, decodes);
        const std::optional<QByteArray> bytes = decodeWindowLayout(text);
        QCOMPARE(bytes.has_value(), decodes);
        if (decodes)
            QCOMPARE(*bytes, QByteArray("\x01\xd9\xd0\xcb", 4));
    }
};

QTEST_GUILESS_MAIN(TestAppRules)
#include "tst_app_rules.moc"
