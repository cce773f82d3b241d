// The go-live log dock: newest first, the latest 200 kept, a double-click asks to play a room
// and the button asks for a test notice.
#include "app/GoLiveLog.h"
#include "app/GoLiveLogWidget.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

using app::GoLiveLog;
using app::GoLiveLogWidget;

namespace {

// Feeds numbered entries to the log model and reads them back through the model, its table and the
// widget's signals. Everything in an entry follows from its number, so the expected cell texts and
// room ids can be worked out for each row. The first test pushes the model past its limit without
// showing the widget; the second shows it, because mouse clicks need rows that are laid out.
const QDateTime kStart(QDate(2026, 3, 7), QTime(9, 5, 2));

// The i-th go-live: one minute and one second after the one before.
app::GoLiveEntry entry(int i)
{
    // Entry 259 comes 259 * 61 = 15799 seconds after the start, which is 4:23:19 later, at
    // 13:28:21.
    return {kStart.addSecs(61LL * i), QString::number(1000 + i), QString("主播%1").arg(i),
            QString("标题%1").arg(i)};
}

QStringList rowTexts(const QAbstractItemModel &model, int row)
{
    QStringList cells;
    for (int column = 0; column < model.columnCount(); ++column)
        cells << model.index(row, column).data().toString();
    return cells;
}

} // namespace

class TestGoLiveLog : public QObject
{
    Q_OBJECT

private slots:
    void newestFirstAndBounded()
    {
        GoLiveLogWidget widget;
        GoLiveLog &log = *widget.log();
        // The table shows the log itself with no sorting model between them, so a row of the table
        // is the same row of the log.
        QCOMPARE(widget.table->model(), &log);
        QCOMPARE(log.columnCount(), 3);
        QCOMPARE(log.headerData(0, Qt::Horizontal).toString(), "时间");
        QCOMPARE(log.headerData(1, Qt::Horizontal).toString(), "主播");
        QCOMPARE(log.headerData(2, Qt::Horizontal).toString(), "标题");

        log.add(entry(0));
        log.add(entry(1));
        QCOMPARE(log.rowCount(), 2);
        // Month, day, hour, minute and second are all below ten in these rows, so a lost leading
        // zero would show.
        QCOMPARE(rowTexts(log, 0), QStringList({"03-07 09:06:03", "主播1", "标题1"}));
        QCOMPARE(rowTexts(log, 1), QStringList({"03-07 09:05:02", "主播0", "标题0"}));

        // 199, 200 and 201 entries: the oldest go once there are more than 200.
        for (int i = 2; i < 199; ++i)
            log.add(entry(i));
        QCOMPARE(log.rowCount(), 199);
        log.add(entry(199));
        // At exactly 200 nothing is dropped yet: the first entry, room 1000, is still in the last
        // row.
        QCOMPARE(log.rowCount(), 200);
        QCOMPARE(log.entry(199).roomID, "1000");
        log.add(entry(200));
        QCOMPARE(log.rowCount(), 200);
        // The 201st entry takes row 0 and pushes room 1000 out, which leaves 1200 down to 1001.
        QCOMPARE(log.entry(0).roomID, "1200");
        QCOMPARE(log.entry(199).roomID, "1001");
        for (int i = 201; i < 260; ++i)
            log.add(entry(i));
        QCOMPARE(log.rowCount(), 200);
        QCOMPARE(rowTexts(log, 0), QStringList({"03-07 13:28:21", "主播259", "标题259"}));
        // Row 0 holds entry 259 and each row below is one older, so row 199 holds room 1259 - 199
        // = 1060.
        for (int row = 0; row < 200; ++row)
            QCOMPARE(log.index(row, 0).data(GoLiveLog::RoomIDRole).toString(),
                     QString::number(1259 - row));
        QCOMPARE(widget.table->model()->rowCount(), 200);
    }

    void doubleClickAndTestButton()
    {
        GoLiveLogWidget widget;
        widget.resize(500, 300);
        for (int i = 0; i < 3; ++i)
            widget.log()->add(entry(i));
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        QSignalSpy play(&widget, &GoLiveLogWidget::playRequested);

        // The second row from the top is the second newest, in any column.
        for (int column = 0; column < 3; ++column) {
            const QPoint at = widget.table->visualRect(widget.log()->index(1, column)).center();
            QWidget *viewport = widget.table->viewport();
            // A single click only selects.
            QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
            // The spy counts over the whole loop: each column before this one has added one
            // request, and the single click must add none.
            QCOMPARE(play.count(), column);
            QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
            QCOMPARE(play.count(), column + 1);
            // With entries 0 to 2 the top row is room 1002, so the second row is room 1001. The
            // request carries the room id whichever column was hit.
            QCOMPARE(play.last().at(0).toString(), "1001");
        }

        QCOMPARE(widget.testButton->text(), "测试提醒");
        QSignalSpy test(&widget, &GoLiveLogWidget::testRequested);
        widget.testButton->click();
        QCOMPARE(test.count(), 1);
    }
};

QTEST_MAIN(TestGoLiveLog)
#include "tst_golive_log.moc"
