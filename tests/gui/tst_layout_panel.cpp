// The layout chooser window.
#include "layouts/LayoutPreview.h"
#include "layouts/LayoutSettingPanel.h"
#include "layouts/PreviewCell.h"

#include <QGridLayout>
#include <QtTest>

using layouts::Layout;
using layouts::LayoutPreview;

// Builds the chooser panel and looks into its widget tree: first the grid of previews, then the
// grid of numbered cells inside one preview. Two more tests send mouse and hover events to a
// preview and watch the panel's signal, its visibility and the style sheets. Each test makes its
// own panel, and previews are found by their number rather than by position.
class TestLayoutPanel : public QObject
{
    Q_OBJECT

private:
    // Searches the whole tree below the panel and gives nullptr for a number that no preview has.
    // The callers use the result unchecked, so they must ask for an existing preset.
    static LayoutPreview *preview(layouts::LayoutSettingPanel &panel, int number)
    {
        for (LayoutPreview *widget : panel.findChildren<LayoutPreview *>())
            if (widget->number == number)
                return widget;
        return nullptr;
    }

private slots:
    // The spy stores signal arguments as QVariant, so Layout has to be a registered type before
    // the first spy is made; otherwise value<Layout>() would have nothing to return.
    void initTestCase() { qRegisterMetaType<Layout>(); }

    void window()
    {
        layouts::LayoutSettingPanel panel;
        QCOMPARE(panel.windowTitle(), QStringLiteral("选择布局方式"));
        QCOMPARE(panel.size(), QSize(1280, 720));
        auto *grid = qobject_cast<QGridLayout *>(panel.layout());
        QVERIFY(grid);
        QCOMPARE(grid->spacing(), 15);
        QCOMPARE(grid->contentsMargins(), QMargins(15, 15, 15, 15));
        // Twenty previews in four columns fill five rows exactly.
        QCOMPARE(grid->count(), 20);
        QCOMPARE(grid->rowCount(), 5);
        QCOMPARE(grid->columnCount(), 4);
        int row, column, rowSpan, columnSpan;
        // Previews are placed row by row: number 13 lands in row 13 / 4 = 3 and column 13 % 4 = 1.
        // The point below is built as (column, row).
        grid->getItemPosition(13, &row, &column, &rowSpan, &columnSpan);
        QCOMPARE(qobject_cast<LayoutPreview *>(grid->itemAt(13)->widget())->number, 13);
        QCOMPARE(QPoint(column, row), QPoint(1, 3));
    }

    void previewNumbersTheSlots()
    {
        layouts::LayoutSettingPanel panel;
        auto *grid = qobject_cast<QGridLayout *>(preview(panel, 16)->layout());
        QCOMPARE(grid->count(), 10);
        // Text of the cell at each (row, column, rowSpan, columnSpan).
        QMap<QString, QString> cells;
        for (int i = 0; i < grid->count(); ++i) {
            int row, column, rowSpan, columnSpan;
            grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
            // The four numbers are joined into one key, so "0022" is the cell at row 0, column 0
            // that spans two rows and two columns. The key is unambiguous only while each number
            // has a single digit.
            cells[QStringLiteral("%1%2%3%4").arg(row).arg(column).arg(rowSpan).arg(columnSpan)] =
                qobject_cast<QLabel *>(grid->itemAt(i)->widget())->text();
        }
        // Texts count from 1. A cell that is not where it should be gives an empty string from
        // value(), which fails the comparison.
        QCOMPARE(cells.value("0022"), QStringLiteral("1"));
        QCOMPARE(cells.value("2022"), QStringLiteral("6"));
        QCOMPARE(cells.value("0211"), QStringLiteral("2"));
        QCOMPARE(cells.value("1311"), QStringLiteral("5"));
        QCOMPARE(cells.value("2211"), QStringLiteral("7"));
        QCOMPARE(cells.value("3311"), QStringLiteral("10"));
    }

    void pressOfAnyButtonChoosesAndHides_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("players");
        // The last value is the number of players in the preset, written out by hand so that it
        // does not come from the list under test.
        QTest::newRow("left on preset 0") << int(Qt::LeftButton) << 0 << 1;
        QTest::newRow("right on preset 19") << int(Qt::RightButton) << 19 << 16;
        QTest::newRow("middle on preset 16") << int(Qt::MiddleButton) << 16 << 10;
    }

    void pressOfAnyButtonChoosesAndHides()
    {
        QFETCH(int, button);
        QFETCH(int, number);
        QFETCH(int, players);
        layouts::LayoutSettingPanel panel;
        panel.show();
        QSignalSpy chosen(&panel, &layouts::LayoutSettingPanel::layoutConfig);
        // On press, before any release.
        QTest::mousePress(preview(panel, number), Qt::MouseButton(button));
        // The signal is emitted while the press is handled, so it can be counted without waiting.
        QCOMPARE(chosen.count(), 1);
        const Layout layout = chosen.first().first().value<Layout>();
        QCOMPARE(layout, layouts::layoutList().at(number));
        // The comparison above would still pass if the preset itself changed; the size ties it to
        // the number in the data row.
        QCOMPARE(layout.size(), players);
        QVERIFY(!panel.isVisible());

        // The same preset again is emitted again.
        panel.show();
        QTest::mousePress(preview(panel, number), Qt::LeftButton);
        QCOMPARE(chosen.count(), 2);
        QVERIFY(!panel.isVisible());
    }

    void hoverColours()
    {
        layouts::LayoutSettingPanel panel;
        LayoutPreview *widget = preview(panel, 3);
        QEvent enter(QEvent::Enter);
        // sendEvent() delivers at once and needs no shown window, so the panel stays hidden in
        // this test.
        QCoreApplication::sendEvent(widget, &enter);
        QVERIFY(widget->styleSheet().contains(QLatin1String("#AFEEEE")));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(widget, &leave);
        // The first two digits are the alpha value, so this colour is fully transparent and the
        // preview loses its highlight.
        QVERIFY(widget->styleSheet().contains(QLatin1String("#00000000")));
        // The numbered cells keep their colour.
        for (QLabel *cell : widget->findChildren<layouts::PreviewCell *>())
            QVERIFY(cell->styleSheet().contains(QLatin1String("#4682B4")));
    }
};

QTEST_MAIN(TestLayoutPanel)
#include "tst_layout_panel.moc"
