// The twenty layout presets.
#include "layouts/LayoutConfig.h"

#include <QtTest>

using layouts::Layout;
using layouts::LayoutRect;

class TestLayouts : public QObject
{
    Q_OBJECT

private slots:
    void everyPresetTilesItsGrid()
    {
        const QVector<int> players{1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 6, 6, 8, 8, 9, 10, 12, 15, 16};
        const QVector<QSize> grids{{1, 1}, {2, 1}, {1, 2}, {1, 3}, {3, 1}, {3, 2}, {2, 3},
                                   {2, 2}, {1, 4}, {4, 3}, {3, 4}, {3, 2}, {3, 3}, {4, 2},
                                   {4, 4}, {3, 3}, {4, 4}, {4, 3}, {5, 3}, {4, 4}};
        const QVector<Layout> &presets = layouts::layoutList();
        QCOMPARE(presets.size(), 20);
        for (int i = 0; i < presets.size(); ++i) {
            QCOMPARE(presets[i].size(), players[i]);
            // Every cell of the rows x columns grid is covered exactly once.
            const QSize grid = grids[i];
            QVector<int> covered(grid.width() * grid.height(), 0);
            for (const LayoutRect &r : presets[i]) {
                for (int row = r.row; row < r.row + r.rowSpan; ++row) {
                    for (int column = r.column; column < r.column + r.columnSpan; ++column) {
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

    void slotOrder()
    {
        const QVector<Layout> &presets = layouts::layoutList();
        QCOMPARE(presets[0], Layout({{0, 0, 1, 1}}));
        QCOMPARE(presets[19].last(), LayoutRect({3, 3, 1, 1}));
        QCOMPARE(presets[19][4], LayoutRect({1, 0, 1, 1})); // row by row
        QCOMPARE(presets[16][0], LayoutRect({0, 0, 2, 2}));
        QCOMPARE(presets[16][5], LayoutRect({2, 0, 2, 2}));
        QCOMPARE(presets[9][0], LayoutRect({0, 0, 3, 3}));
        QCOMPARE(presets[7], Layout({{0, 0, 1, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 1, 1}}));
    }
};

QTEST_GUILESS_MAIN(TestLayouts)
#include "tst_layouts.moc"
