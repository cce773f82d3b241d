// The twenty layout presets.
#include "layouts/LayoutConfig.h"

#include <QtTest>

using layouts::Layout;
using layouts::LayoutRect;

namespace {

// "(row,column,rowSpan,columnSpan) ..." in slot order.
QString describe(const Layout &layout)
{
    // The rectangles are joined by single spaces with none at the end, because presetRectangles
    // compares the result as a whole string. Two rectangles side by side give "(0,0,1,1)
    // (0,1,1,1)".
    QStringList rectangles;
    for (const LayoutRect &r : layout)
        rectangles << QStringLiteral("(%1,%2,%3,%4)")
                          .arg(r.row)
                          .arg(r.column)
                          .arg(r.rowSpan)
                          .arg(r.columnSpan);
    return rectangles.join(QLatin1Char(' '));
}

} // namespace

// The presets are checked in three ways: the tiling test proves that no cell is missed or shared,
// the picture test fixes position and slot order, and slotOrder compares a few values through the
// types' own equality instead of through text.
class TestLayouts : public QObject
{
    Q_OBJECT

private slots:
    void everyPresetTilesItsGrid()
    {
        // Entry i here and in grids belongs to preset i, so a new or moved preset needs both lists
        // changed at the same place. A QSize is columns by rows: preset 5 has {3, 2}, three
        // columns and two rows.
        const QVector<int> players{1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 6, 6, 8, 8, 9, 10, 12, 15, 16};
        const QVector<QSize> grids{{1, 1}, {2, 1}, {1, 2}, {1, 3}, {3, 1}, {3, 2}, {2, 3},
                                   {2, 2}, {1, 4}, {4, 3}, {3, 4}, {3, 2}, {3, 3}, {4, 2},
                                   {4, 4}, {3, 3}, {4, 4}, {4, 3}, {5, 3}, {4, 4}};
        const QVector<Layout> &presets = layouts::layoutList();
        // This has to pass before the loop, which indexes players and grids by the preset's
        // number. QCOMPARE leaves the test when it fails, so a longer preset list never reads past
        // their 20 entries.
        QCOMPARE(presets.size(), 20);
        for (int i = 0; i < presets.size(); ++i) {
            QCOMPARE(presets[i].size(), players[i]);
            // Every cell of the rows x columns grid is covered exactly once.
            const QSize grid = grids[i];
            // One counter per cell, row by row. In preset 5 the rectangle (0,0,2,2) raises
            // counters 0, 1, 3 and 4, (0,2,1,1) raises 2 and (1,2,1,1) raises 5, which leaves all
            // six at 1.
            QVector<int> covered(grid.width() * grid.height(), 0);
            for (const LayoutRect &r : presets[i]) {
                for (int row = r.row; row < r.row + r.rowSpan; ++row) {
                    for (int column = r.column; column < r.column + r.columnSpan; ++column) {
                        // Checked before the counter is touched: a rectangle one column too wide
                        // would otherwise be counted in the first cell of the next row, or past
                        // the vector's end in the last row.
                        QVERIFY2(row < grid.height() && column < grid.width(),
                                 qPrintable(QStringLiteral("preset %1 leaves its grid").arg(i)));
                        ++covered[row * grid.width() + column];
                    }
                }
            }
            QVERIFY2(std::all_of(covered.begin(), covered.end(), [](int n) { return n == 1; }),
                     qPrintable(QStringLiteral("preset %1 overlaps or leaves a gap").arg(i)));
        }
    }

    // Every preset's rectangles in slot order, (row,column,rowSpan,columnSpan), written one
    // line per grid row in which rectangles start, so that the text looks like the preset's
    // picture: a preset mirrored, or with its slots in another order, fails here even though
    // it still tiles its grid.
    void presetRectangles_data()
    {
        QTest::addColumn<int>("preset");
        QTest::addColumn<QString>("rectangles");
        // The number in a row's name is only for the reader; the preset argument chooses what is
        // compared. Literals on successive lines are joined without a separator, so each piece but
        // the last must end in a space.
        const auto row = [](const char *name, int preset, const char *rectangles) {
            QTest::newRow(name) << preset << QString::fromLatin1(rectangles);
        };
        row("0: one player", 0, "(0,0,1,1)");
        row("1: side by side", 1, "(0,0,1,1) (0,1,1,1)");
        row("2: one above the other", 2,
            "(0,0,1,1) "
            "(1,0,1,1)");
        row("3: a column of three", 3,
            "(0,0,1,1) "
            "(1,0,1,1) "
            "(2,0,1,1)");
        row("4: a row of three", 4, "(0,0,1,1) (0,1,1,1) (0,2,1,1)");
        row("5: large left, two stacked on the right", 5,
            "(0,0,2,2) (0,2,1,1) "
            "(1,2,1,1)");
        row("6: large on top, two side by side below", 6,
            "(0,0,2,2) "
            "(2,0,1,1) (2,1,1,1)");
        row("7: two by two", 7,
            "(0,0,1,1) (0,1,1,1) "
            "(1,0,1,1) (1,1,1,1)");
        row("8: a column of four", 8,
            "(0,0,1,1) "
            "(1,0,1,1) "
            "(2,0,1,1) "
            "(3,0,1,1)");
        row("9: large left, three stacked on the right", 9,
            "(0,0,3,3) (0,3,1,1) "
            "(1,3,1,1) "
            "(2,3,1,1)");
        row("10: large on top, three in a row below", 10,
            "(0,0,3,3) "
            "(3,0,1,1) (3,1,1,1) (3,2,1,1)");
        row("11: two rows of three", 11,
            "(0,0,1,1) (0,1,1,1) (0,2,1,1) "
            "(1,0,1,1) (1,1,1,1) (1,2,1,1)");
        row("12: large top left, two on the right, three along the bottom", 12,
            "(0,0,2,2) (0,2,1,1) "
            "(1,2,1,1) "
            "(2,0,1,1) (2,1,1,1) (2,2,1,1)");
        row("13: two rows of four", 13,
            "(0,0,1,1) (0,1,1,1) (0,2,1,1) (0,3,1,1) "
            "(1,0,1,1) (1,1,1,1) (1,2,1,1) (1,3,1,1)");
        row("14: large top left, three on the right, four along the bottom", 14,
            "(0,0,3,3) (0,3,1,1) "
            "(1,3,1,1) "
            "(2,3,1,1) "
            "(3,0,1,1) (3,1,1,1) (3,2,1,1) (3,3,1,1)");
        row("15: three rows of three", 15,
            "(0,0,1,1) (0,1,1,1) (0,2,1,1) "
            "(1,0,1,1) (1,1,1,1) (1,2,1,1) "
            "(2,0,1,1) (2,1,1,1) (2,2,1,1)");
        row("16: two large stacked left, each with a two-by-two block on its right", 16,
            "(0,0,2,2) (0,2,1,1) (0,3,1,1) "
            "(1,2,1,1) (1,3,1,1) "
            "(2,0,2,2) (2,2,1,1) (2,3,1,1) "
            "(3,2,1,1) (3,3,1,1)");
        row("17: three rows of four", 17,
            "(0,0,1,1) (0,1,1,1) (0,2,1,1) (0,3,1,1) "
            "(1,0,1,1) (1,1,1,1) (1,2,1,1) (1,3,1,1) "
            "(2,0,1,1) (2,1,1,1) (2,2,1,1) (2,3,1,1)");
        row("18: three rows of five", 18,
            "(0,0,1,1) (0,1,1,1) (0,2,1,1) (0,3,1,1) (0,4,1,1) "
            "(1,0,1,1) (1,1,1,1) (1,2,1,1) (1,3,1,1) (1,4,1,1) "
            "(2,0,1,1) (2,1,1,1) (2,2,1,1) (2,3,1,1) (2,4,1,1)");
        row("19: four rows of four", 19,
            "(0,0,1,1) (0,1,1,1) (0,2,1,1) (0,3,1,1) "
            "(1,0,1,1) (1,1,1,1) (1,2,1,1) (1,3,1,1) "
            "(2,0,1,1) (2,1,1,1) (2,2,1,1) (2,3,1,1) "
            "(3,0,1,1) (3,1,1,1) (3,2,1,1) (3,3,1,1)");
    }

    void presetRectangles()
    {
        QFETCH(int, preset);
        QFETCH(QString, rectangles);
        const QVector<Layout> &presets = layouts::layoutList();
        QCOMPARE(presets.size(), 20);
        // The size check above keeps this index in range, as the rows name presets 0 to 19.
        QCOMPARE(describe(presets[preset]), rectangles);
    }

    void slotOrder()
    {
        const QVector<Layout> &presets = layouts::layoutList();
        QCOMPARE(presets[0], Layout({{0, 0, 1, 1}}));
        QCOMPARE(presets[19].last(), LayoutRect({3, 3, 1, 1}));
        QCOMPARE(presets[19][4], LayoutRect({1, 0, 1, 1})); // row by row
        QCOMPARE(presets[16][0], LayoutRect({0, 0, 2, 2}));
        // In preset 16 the first large rectangle is slot 0 and the four small ones to its right
        // are slots 1 to 4, so the second large one comes at slot 5.
        QCOMPARE(presets[16][5], LayoutRect({2, 0, 2, 2}));
        QCOMPARE(presets[9][0], LayoutRect({0, 0, 3, 3}));
        QCOMPARE(presets[7], Layout({{0, 0, 1, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 1, 1}}));
    }
};

// Runs the tests under a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TestLayouts)
#include "tst_layouts.moc"
