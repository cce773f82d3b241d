// The supporter dialog against the stand-in service: its first state, the payment picture,
// the supporter table and the failed downloads.
#include "LiveSim.h"
#include "TestLog.h"
#include "service/LiveApi.h"
#include "support/PaymentPictureDownload.h"
#include "support/SupporterDialog.h"
#include "support/SupporterListDownload.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using support::SupporterList;

namespace {

// Joins the cells of each row with '|', so a whole table compares as one list of strings. A cell
// without an item reads "(none)", while an item with empty text adds nothing: a row with a name
// and an empty second item gives "name|". That keeps unset cells apart from blank ones.
QStringList rowTexts(const QTableWidget *table)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < table->columnCount(); ++column) {
            const QTableWidgetItem *item = table->item(row, column);
            cells << (item ? item->text() : QStringLiteral("(none)"));
        }
        texts << cells.join(QLatin1Char('|'));
    }
    return texts;
}

// Needs header items in columns 0 and 1, since both are dereferenced without a null check.
QStringList headerTexts(const QTableWidget *table)
{
    return {table->horizontalHeaderItem(0)->text(), table->horizontalHeaderItem(1)->text()};
}

// A label that has had no pixmap set returns a null one, so this is false until a picture arrives.
bool hasPicture(const QLabel *label)
{
    return !label->pixmap(Qt::ReturnByValue).isNull();
}

} // namespace

// All tests share one simulated service, started once in initTestCase(), and one log. Each test
// builds its own dialog, lets the downloads run against the service, then checks the widgets, the
// requests the service counted and the newly logged text.
class TestSupportDialog : public QObject
{
    Q_OBJECT

private:
    // Declared before the log that is opened inside it: members are destroyed in reverse order, so
    // the directory is removed last.
    QTemporaryDir m_dir;
    TestLog m_log;
    LiveSim m_sim{QStringLiteral(QUORVANE_FIXTURES_DIR "/livesim/basic.json")};

private slots:
    void initTestCase()
    {
        QVERIFY(m_log.open(m_dir.path()));
        QVERIFY(m_sim.startAsService());
    }

    // Runs before each test and each data row, so faults, request counts and log text from an
    // earlier one don't reach the next.
    void init()
    {
        m_sim.reset();
        m_log.skip();
    }

    void firstStateThenPictureAndList()
    {
        support::SupporterDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("赞助和支持"));
        QCOMPARE(dialog.size(), QSize(564, 500));
        auto *grid = qobject_cast<QGridLayout *>(dialog.layout());
        QVERIFY(grid);
        int row, column, rowSpan, columnSpan;
        // getItemPosition() fills in row before column, while the points compared below are
        // (column, row): (0, 1) is the left cell of the second row.
        grid->getItemPosition(grid->indexOf(dialog.paymentPicture), &row, &column, &rowSpan,
                              &columnSpan);
        QCOMPARE(QPoint(column, row), QPoint(0, 1));
        grid->getItemPosition(grid->indexOf(dialog.supporterTable), &row, &column, &rowSpan,
                              &columnSpan);
        QCOMPARE(QPoint(column, row), QPoint(1, 1));
        auto *intro = qobject_cast<QLabel *>(grid->itemAtPosition(0, 0)->widget());
        QVERIFY(intro && intro->text().contains(QStringLiteral("免费")));
        QVERIFY(intro->textInteractionFlags() & Qt::TextSelectableByMouse);
        grid->getItemPosition(grid->indexOf(intro), &row, &column, &rowSpan, &columnSpan);
        QCOMPARE(columnSpan, 2);

        QTableWidget *table = dialog.supporterTable;
        // The table starts with three rows, of which only the first has items; the other two are
        // unset cells, not empty texts.
        QCOMPARE(rowTexts(table),
                 (QStringList{QStringLiteral("石油王鸣谢名单|正在获取..."),
                              QStringLiteral("(none)|(none)"), QStringLiteral("(none)|(none)")}));
        QCOMPARE(headerTexts(table),
                 (QStringList{QStringLiteral("石油王"), QStringLiteral("投喂了")}));
        QCOMPARE(table->columnWidth(0), 105);
        QCOMPARE(table->columnWidth(1), 105);
        QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);

        // The picture comes at construction; the list only when the dialog is opened.
        QTRY_VERIFY_WITH_TIMEOUT(hasPicture(dialog.paymentPicture), 15000);
        // Shown at its natural size: the picture as served, unscaled.
        const QImage served =
            QImage::fromData(service::picture(m_sim.serviceUrl() + QStringLiteral("/pay.png")));
        QVERIFY(!served.isNull());
        QCOMPARE(dialog.paymentPicture->pixmap(Qt::ReturnByValue).size(), served.size());
        QVERIFY(dialog.paymentPictureDownload->wait(5000));
        // Checked once the picture download has ended and before showDialog(), so a list request
        // started by the constructor would be counted here.
        QCOMPARE(m_sim.requestsTo(QStringLiteral("/supporters.html")).size(), std::size_t(0));

        dialog.showDialog();
        QVERIFY(dialog.isVisible());
        // Polls while events keep running, which lets the downloaded list reach the table during
        // the wait.
        QTRY_COMPARE_WITH_TIMEOUT(
            rowTexts(table),
            (QStringList{QStringLiteral("老板甲|30 RMB"), QStringLiteral("老板乙|5 RMB")}), 15000);
        QCOMPARE(headerTexts(table),
                 (QStringList{QStringLiteral("石油王"), QStringLiteral("投喂了")}));
        QCOMPARE(table->item(1, 1)->textAlignment(), int(Qt::AlignCenter));
        const QString text = m_log.newText();
        QVERIFY2(!text.contains(QStringLiteral("UNCAUGHT")) &&
                     !text.contains(QStringLiteral("payment picture")),
                 qPrintable(text));
    }

    void openingTwiceWhileFetchingFetchesOnce()
    {
        support::SupporterDialog dialog;
        // Lets the picture download finish first, so that only the list download is active in the
        // rest of the test.
        QVERIFY(dialog.paymentPictureDownload->wait(15000));
        // The delay of one second holds the first fetch open, so the second showDialog() comes
        // while it is still running.
        m_sim.setPathFault(QStringLiteral("/supporters.html"),
                           nlohmann::ordered_json::object({{"delay_ms", 1000}}));
        QSignalSpy lists(dialog.supporterListDownload, &support::SupporterListDownload::supporters);
        dialog.showDialog();
        dialog.showDialog();
        QVERIFY(lists.wait(15000));
        // The signal may arrive before the download has ended, so the counts are read only after
        // it has.
        QVERIFY(dialog.supporterListDownload->wait(5000));
        QCOMPARE(lists.count(), 1);
        QCOMPARE(m_sim.requestsTo(QStringLiteral("/supporters.html")).size(), std::size_t(1));

        // Each later opening fetches again and replaces the table.
        m_sim.clearFaults();
        // Puts a single row in the table first. The earlier fetch may already have left two rows,
        // and the wait for two would then pass before the new list arrived.
        dialog.showSupporters({{QStringLiteral("旧"), QStringLiteral("1 RMB")}});
        dialog.showDialog();
        QTRY_COMPARE_WITH_TIMEOUT(dialog.supporterTable->rowCount(), 2, 15000);
        // The service is not reset within the test, so this is one request from the first two
        // openings plus one from the third.
        QCOMPARE(m_sim.requestsTo(QStringLiteral("/supporters.html")).size(), std::size_t(2));
    }

    void tableOfManyEntries()
    {
        support::SupporterDialog dialog;
        // Rows are ordered by amount as a number, largest first: 30, 30, 12, 5, 1. Compared as
        // text, "5 RMB" would come before "30 RMB". Equal amounts keep their given order, so b
        // stays ahead of d.
        dialog.showSupporters({{QStringLiteral("a"), QStringLiteral("5 RMB")},
                               {QStringLiteral("b"), QStringLiteral("30 RMB")},
                               {QStringLiteral("c"), QStringLiteral("12 RMB")},
                               {QStringLiteral("d"), QStringLiteral("30 RMB")},
                               {QStringLiteral("e"), QStringLiteral("1 RMB")}});
        QCOMPARE(rowTexts(dialog.supporterTable),
                 (QStringList{QStringLiteral("b|30 RMB"), QStringLiteral("d|30 RMB"),
                              QStringLiteral("c|12 RMB"), QStringLiteral("a|5 RMB"),
                              QStringLiteral("e|1 RMB")}));
        // An entry with no amount still gets a row, and its second cell holds an item with empty
        // text, hence the trailing '|' without "(none)".
        dialog.showSupporters({{QStringLiteral("名单列表获取失败"), QString()}});
        QCOMPARE(rowTexts(dialog.supporterTable), QStringList{QStringLiteral("名单列表获取失败|")});
        QCOMPARE(headerTexts(dialog.supporterTable),
                 (QStringList{QStringLiteral("石油王"), QStringLiteral("投喂了")}));
    }

    void failedDownloadsKeepTheDialogAsItWas_data()
    {
        QTest::addColumn<bool>("unreachable");
        QTest::newRow("HTTP 500") << false;
        QTest::newRow("nothing listens") << true;
    }

    void failedDownloadsKeepTheDialogAsItWas()
    {
        QFETCH(bool, unreachable);
        if (unreachable) {
            LiveSim::useUnreachableService();
        } else {
            m_sim.setPathFault(QStringLiteral("/pay.png"),
                               nlohmann::ordered_json::object({{"http_status", 500}}));
            m_sim.setPathFault(QStringLiteral("/supporters.html"),
                               nlohmann::ordered_json::object({{"http_status", 500}}));
        }
        // Built only after the service is set to fail, because the picture download starts in the
        // constructor.
        support::SupporterDialog dialog;
        dialog.showDialog();
        const bool ended =
            dialog.paymentPictureDownload->wait(15000) && dialog.supporterListDownload->wait(15000);
        // Comes before the check of the result: a failing QVERIFY leaves the function at once, and
        // the tests after it would still point at the unreachable service.
        m_sim.useAsService();
        QVERIFY(ended);
        // Handles events still queued for the dialog, so a late change to the label or table would
        // show in the checks below.
        QCoreApplication::processEvents();

        QVERIFY(!hasPicture(dialog.paymentPicture));
        QCOMPARE(rowTexts(dialog.supporterTable).first(),
                 QStringLiteral("石油王鸣谢名单|正在获取..."));
        // The picture's failure is a line of standard output (INFO), the list's the uncaught
        // error (ERROR with the failure's text).
        const QString text = m_log.newText();
        const QStringList records = TestLog::fullRecordsOf(text);
        QVERIFY2(!records.filter(QRegularExpression(QStringLiteral("^INFO .*payment picture: ")))
                      .isEmpty(),
                 qPrintable(text));
        // The HTTP failure has a fixed text to compare; for the unreachable service only the
        // "Value: " prefix is required.
        const QString listError = unreachable ? QStringLiteral("Value: ")
                                              : QStringLiteral("Value: supporter page: HTTP 500");
        // A record can span several lines, so the dot must match line breaks too. The second
        // filter works on the records left by the first, so both texts must be in the same record.
        QVERIFY2(!records
                      .filter(QRegularExpression(QStringLiteral("^ERROR .*UNCAUGHT EXCEPTION"),
                                                 QRegularExpression::DotMatchesEverythingOption))
                      .filter(listError)
                      .isEmpty(),
                 qPrintable(text));
    }
};

// Creates the application object that widgets need and runs the private slots. The class is
// declared in a .cpp, so its moc output has to be included after it.
QTEST_MAIN(TestSupportDialog)
#include "tst_supportdialog.moc"
