// Rules of the live-comment window: pane colour, filter list, routing, clamped placement.
#include "comments/CommentWindowRules.h"

#include <QtTest>

// Table-driven checks of four rules in the comments namespace, which are called as plain functions
// with no window created. Qt Test pairs each slot with the slot of the same name plus _data, then
// runs the slot once per row, with QFETCH reading the columns by name and type. The filter tables
// build on each other: routing feeds its text through splitFilters, so a change to splitting can
// also fail routing rows.
class TestCommentWindowRules : public QObject
{
    Q_OBJECT

private slots:
    // Both results come from the raw value, so opacityStyleSheet has to apply the lower bound of 7
    // itself: -20 and 7 give the same colour.
    void colourRule_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("styleSheet");
        QTest::newRow("0 counts as 7") << 0 << 7 << "background-color:#11000000";
        QTest::newRow("negative") << -20 << 7 << "background-color:#11000000";
        QTest::newRow("6") << 6 << 7 << "background-color:#11000000";
        QTest::newRow("7") << 7 << 7 << "background-color:#11000000";
        QTest::newRow("8") << 8 << 8 << "background-color:#14000000";
        // The alpha byte is written in hex and agrees with value * 253 / 100 rounded down: 20
        // gives 50.6, so 50, which is 32 in hex. Rounding to nearest would give 33 and fail.
        QTest::newRow("20") << 20 << 20 << "background-color:#32000000";
        QTest::newRow("50") << 50 << 50 << "background-color:#7e000000";
        QTest::newRow("100") << 100 << 100 << "background-color:#fd000000";
        // Only a hand-edited document holds more; the colour stays a valid #AARRGGBB.
        QTest::newRow("above 100") << 300 << 300 << "background-color:#fd000000";
    }

    void colourRule()
    {
        QFETCH(int, value);
        QFETCH(int, stored);
        QFETCH(QString, styleSheet);
        QCOMPARE(comments::clampOpacity(value), stored);
        QCOMPARE(comments::opacityStyleSheet(value), styleSheet);
    }

    void filterSplit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("filters");
        QTest::newRow("default") << "【 [ {" << QStringList{"【", "[", "{"};
        // Empty text gives a list holding one empty string, not an empty list. Routing relies on
        // this, since an empty filter matches every line.
        QTest::newRow("empty text") << "" << QStringList{""};
        QTest::newRow("doubled space") << "a  b" << QStringList{"a", "", "b"};
        QTest::newRow("leading space") << " a" << QStringList{"", "a"};
        QTest::newRow("trailing space") << "a " << QStringList{"a", ""};
        QTest::newRow("only a tab splits nothing") << "a\tb" << QStringList{"a\tb"};
    }

    void filterSplit()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, filters);
        QCOMPARE(comments::splitFilters(text), filters);
    }

    // The expected number is the index of the first filter found anywhere in the line, or -1 when
    // none is.
    void routing_data()
    {
        QTest::addColumn<QString>("filterText");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("filter");
        QTest::newRow("begins with 【") << "【 [ {"
                                        << "【同传】大家好" << 0;
        QTest::newRow("[ inside") << "【 [ {"
                                  << "hello [en] world" << 1;
        QTest::newRow("{ only") << "【 [ {"
                                << "x{y" << 2;
        QTest::newRow("plain comment") << "【 [ {"
                                       << "草草草" << -1;
        QTest::newRow("empty line") << "【 [ {"
                                    << "" << -1;
        // Filters are tried in list order: 【 is filter 0 and wins, although [ comes earlier in the
        // line.
        QTest::newRow("list order, not line order") << "【 ["
                                                    << "[a]【b】" << 0;
        QTest::newRow("empty text takes all") << ""
                                              << "草" << 0;
        QTest::newRow("empty text, empty line") << ""
                                                << "" << 0;
        // The text splits into "a", "" and "b". "zzz" lacks "a", but any string contains the empty
        // one, so the result is 1 and "b" is never reached.
        QTest::newRow("doubled space takes all") << "a  b"
                                                 << "zzz" << 1;
        QTest::newRow("trailing space takes all") << "【 "
                                                  << "zzz" << 1;
    }

    void routing()
    {
        QFETCH(QString, filterText);
        QFETCH(QString, line);
        QFETCH(int, filter);
        const QStringList filters = comments::splitFilters(filterText);
        QCOMPARE(comments::firstFilterIn(filters, line), filter);
        // Index 0 is a match too, so the test has to be >= 0; a plain truth test would lose the
        // first filter.
        QCOMPARE(comments::isTranslation(filters, line), filter >= 0);
    }

    void clampedPlacement_data()
    {
        // The video: origin (100, 200), 400 x 300.
        QTest::addColumn<QPoint>("requested");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QPoint>("placed");
        QTest::newRow("inside") << QPoint(150, 250) << QSize(100, 100) << QPoint(150, 250);
        QTest::newRow("left of the video")
            << QPoint(40, 250) << QSize(100, 100) << QPoint(100, 250);
        QTest::newRow("past the right edge")
            << QPoint(450, 250) << QSize(100, 100) << QPoint(400, 250);
        QTest::newRow("right edge exactly")
            << QPoint(400, 250) << QSize(100, 100) << QPoint(400, 250);
        // The right edge is at 100 + 400 = 500. A window at 401 would end at 501, so x moves back
        // to 500 - 100 = 400.
        QTest::newRow("one past the right edge")
            << QPoint(401, 250) << QSize(100, 100) << QPoint(400, 250);
        QTest::newRow("above the top") << QPoint(150, 150) << QSize(100, 100) << QPoint(150, 200);
        QTest::newRow("below the bottom")
            << QPoint(150, 450) << QSize(100, 100) << QPoint(150, 400);
        QTest::newRow("far top-left") << QPoint(-900, -900) << QSize(100, 100) << QPoint(100, 200);
        QTest::newRow("as wide as the video")
            << QPoint(150, 250) << QSize(400, 100) << QPoint(100, 250);
        // One pixel too wide sends both axes to the origin, even though y = 250 would have fitted.
        QTest::newRow("wider than the video")
            << QPoint(150, 250) << QSize(401, 100) << QPoint(100, 200);
        QTest::newRow("as large as the video")
            << QPoint(300, 400) << QSize(400, 300) << QPoint(100, 200);
        // Height has a tolerance of 5 that width lacks. The bottom edge is still aligned, so y =
        // 500 - 305 = 195, above the video's top at 200.
        QTest::newRow("taller by 5 sits above the top")
            << QPoint(150, 250) << QSize(100, 305) << QPoint(150, 195);
        // A request above the top is set to 200 and not then corrected for the bottom, so the
        // window overhangs by 5. Running both corrections in turn would give 195.
        QTest::newRow("taller by 5, asked above")
            << QPoint(150, 100) << QSize(100, 305) << QPoint(150, 200);
        QTest::newRow("taller by 6 goes to the origin")
            << QPoint(150, 250) << QSize(100, 306) << QPoint(100, 200);
    }

    void clampedPlacement()
    {
        QFETCH(QPoint, requested);
        QFETCH(QSize, window);
        QFETCH(QPoint, placed);
        QCOMPARE(comments::clampPlacement(requested, QPoint(100, 200), QSize(400, 300), window),
                 placed);
    }
};

// No application object is created, so the functions tested here must work without one. The moc
// include after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(TestCommentWindowRules)
#include "tst_comment_window_rules.moc"
