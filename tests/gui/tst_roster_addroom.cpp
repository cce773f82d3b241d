// The add-room dialog as a real window on the offscreen platform, against the local stand-in
// service: its tables, the list update and its file, the follow list, and the rooms it hands
// to the card panel.
#include "LiveSim.h"
#include "TestLog.h"
#include "TmpfsMount.h"
#include "roster/AddLiverRoomWidget.h"
#include "roster/CoverLabel.h"
#include "roster/DownloadVTBList.h"
#include "roster/GetFollows.h"
#include "roster/HotLiverTable.h"
#include "roster/LiverPanel.h"
#include "roster/PushButton.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using namespace roster;

namespace {

// The tests compare these strings with styleSheet() as whole texts, so a change of colour, spacing
// or order in the buttons' style must be repeated here.
const QString selectedLook = QStringLiteral("background-color:#3daee9;border-width:1px");
const QString plainLook = QStringLiteral("background-color:#31363b;border-width:1px");

// A cell with no item and a cell with empty text both come back as an empty string, so a
// comparison with "" holds for a row that was never filled as well as for a cleared one.
QString cell(QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

// Reads the first three columns only.
QStringList rowOf(QTableWidget *table, int row)
{
    return {cell(table, row, 0), cell(table, row, 1), cell(table, row, 2)};
}

// Clicks the middle of the row's header section with a real mouse event, so the tab holding the
// table has to be the current one. The scroll comes first because sectionViewportPosition() is
// relative to the visible part: for a row further down, such as 200, the point would otherwise lie
// outside the viewport and the click would miss.
void clickRowHeader(QTableWidget *table, int row)
{
    table->scrollTo(table->model()->index(row, 0));
    QHeaderView *header = table->verticalHeader();
    const QPoint at(header->width() / 2,
                    header->sectionViewportPosition(row) + header->sectionSize(row) / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

// The open message boxes' texts; closes them.
QStringList takeBoxes()
{
    // Each entry is "title:text", which lets one comparison check both. Hidden boxes are passed
    // over, so a box closed by one call is not reported by the next.
    QStringList texts;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (box && box->isVisible()) {
            texts << box->windowTitle() + QLatin1Char(':') + box->text();
            box->close();
        }
    }
    return texts;
}

// Numbers start at 1000 and follow the row: rowsNamed("主播", 3) gives 主播0 with 1000, 主播1 with 1001
// and 主播2 with 1002. The row behind a number can thus be read off in the checks.
LiverRows rowsNamed(const QString &prefix, int count)
{
    LiverRows rows;
    for (int i = 0; i < count; ++i)
        rows.append({prefix + QString::number(i), QStringLiteral("t"), QString::number(1000 + i)});
    return rows;
}

} // namespace

// One service is started for the whole run, while the application directory, the list file and the
// log are made anew for each test. The tests build their own dialog on that directory, drive it by
// clicks or by calling its slots directly, and then read its public members, the file on disk and
// the log.
class RosterAddRoomDialog : public QObject
{
    Q_OBJECT

private:
    // Replaced in init(); dropping the old object deletes the previous test's directory with its
    // list and log.
    std::unique_ptr<QTemporaryDir> m_appDir;
    TestLog m_log;
    // The rooms, hot lists, follow lists and list page of the add-room dialog's unit test.
    LiveSim m_sim{QStringLiteral(QUORVANE_FIXTURES_DIR "/livesim/addroom.json")};

    QString vtbPath() const { return m_appDir->filePath(QStringLiteral("utils/vtb.csv")); }

    // Replaces the whole file. A failed QVERIFY in here records the failure but returns only from
    // this helper, so the calling test goes on.
    void writeVtb(const QByteArray &text)
    {
        QFile file(vtbPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // A file that can't be opened reads as empty, which the comparisons with a non-empty list then
    // report as a mismatch.
    QByteArray readVtb() const
    {
        QFile file(vtbPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Gives the text after "ERROR " (six characters) of the records that came since the last call.
    // The tests count on this: after one call has returned the expected message, the next is
    // expected to be empty unless something new went wrong. Calling it an extra time therefore
    // swallows records that a later check needs.
    QStringList errors()
    {
        QStringList found;
        for (const QString &record : m_log.records()) {
            // The offscreen platform writes its own complaints to standard error.
            if (record.startsWith(QStringLiteral("ERROR ")) &&
                !record.contains(QStringLiteral("This plugin does not support")))
                found << record.mid(6);
        }
        return found;
    }

private slots:
    void initTestCase() { QVERIFY(m_sim.startAsService()); }

    // The directory must exist before writeVtb(), since vtbPath() is built from it. The one-line
    // list is there because a dialog opened without the file logs a parse error, which would upset
    // the tests that compare errors(). The last call throws away boxes that a failed test may have
    // left open.
    void init()
    {
        m_sim.useAsService();
        m_sim.reset();
        m_appDir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir(m_appDir->path()).mkpath(QStringLiteral("utils")));
        writeVtb("甲,111,个人势\n");
        QVERIFY(m_log.open(m_appDir->path()));
        m_log.skip();
        takeBoxes();
    }

    // The window before the first hot list: its parts, the busy bar, the disabled table, the
    // area buttons.
    void firstState()
    {
        // The fetch is not started here, so everything checked below is the state the constructor
        // leaves.
        AddLiverRoomWidget dialog(m_appDir->path());
        dialog.show();
        QCOMPARE(dialog.windowTitle(),
                 QStringLiteral("添加直播间（房号太多的话尽量分批次添加 避免卡死）"));
        QCOMPARE(dialog.height(), 900);
        QStringList tabs;
        for (int i = 0; i < dialog.tabs->count(); ++i)
            tabs << dialog.tabs->tabText(i);
        QCOMPARE(tabs, (QStringList{"正在直播", "个人势/箱", "关注添加"}));
        QVERIFY(dialog.busyBar->isVisible());
        QCOMPARE(dialog.busyBar->geometry(), QRect(0, 0, 600, 20));
        // A maximum of 0, with the minimum also 0, makes QProgressBar show a moving busy indicator
        // instead of a percentage.
        QCOMPARE(dialog.busyBar->maximum(), 0);
        QVERIFY(!dialog.hotLiverTable->isEnabled());
        QCOMPARE(dialog.hotLiverTable->rowCount(), 100);
        QCOMPARE(dialog.hotLiverTable->verticalHeaderItem(99)->text(), QStringLiteral("添加"));
        QCOMPARE(dialog.hotLiverTable->horizontalHeaderItem(1)->text(),
                 QStringLiteral("直播间标题"));
        QCOMPARE(dialog.hotLiverTable->columnWidth(1), 240);
        QCOMPARE(dialog.followTable->rowCount(), 500);
        QCOMPARE(dialog.hotLiverDict.keys(), (QList<int>{0, 1, 2, 3, 4, 5}));

        QStringList buttons;
        // A star marks the pushed button, so one comparison checks the labels, their order and
        // that just the first area is selected.
        for (PushButton *button : dialog.buttonList)
            buttons << button->text() + (button->pushToken ? QStringLiteral("*") : QString());
        QCOMPARE(buttons, (QStringList{"虚拟主播*", "网游", "手游", "单机", "娱乐"}));
        QCOMPARE(dialog.buttonList[0]->styleSheet(), selectedLook);

        // Another area before any list: empty table, the look moves; the selected one: nothing.
        QTest::mouseClick(dialog.buttonList[3], Qt::LeftButton);
        QCOMPARE(dialog.currentPage, 3);
        QCOMPARE(dialog.buttonList[3]->styleSheet(), selectedLook);
        QCOMPARE(dialog.buttonList[0]->styleSheet(), plainLook);
        QCOMPARE(rowOf(dialog.hotLiverTable, 0), (QStringList{"", "", ""}));
        // The text serves as a marker: if a click on the area already selected filled or cleared
        // the table again, it would be gone.
        dialog.hotLiverTable->setItem(0, 0, new QTableWidgetItem(QStringLiteral("留下")));
        QTest::mouseClick(dialog.buttonList[3], Qt::LeftButton);
        QCOMPARE(cell(dialog.hotLiverTable, 0, 0), QStringLiteral("留下"));
    }

    // The list file: an empty line is an empty row, a short line ends the reading; header
    // clicks add each number once.
    void vtbFileOnOpening()
    {
        // Four lines, but only two are taken in: 甲 fills row 0, the empty line becomes row 1, and
        // 乙 with its two fields stops the reading, so 丙 is not read although its line is well
        // formed. The table still has a row for each of the four lines.
        writeVtb("甲,111,个人势\n\n乙,222\n丙,333,箱\n");
        AddLiverRoomWidget dialog(m_appDir->path());
        QCOMPARE(errors(), QStringList{QStringLiteral("vtb.csv 解析失败")});
        dialog.show();
        dialog.tabs->setCurrentIndex(1);
        QCOMPARE(dialog.hacoTable->rowCount(), 4);
        QCOMPARE(dialog.hacoTable->horizontalHeaderItem(2)->text(), QStringLiteral("所属"));
        QCOMPARE(rowOf(dialog.hacoTable, 0), (QStringList{"甲", "111", "个人势"}));
        QCOMPARE(rowOf(dialog.hacoTable, 3), (QStringList{"", "", ""}));

        clickRowHeader(dialog.hacoTable, 0);
        QCOMPARE(dialog.roomEdit->text(), QStringLiteral(" 111"));
        // The number is already in the edit, so it is not added again. Row 1 was read as an empty
        // row and adds nothing without logging, whereas row 3 has no entry behind it and logs an
        // error.
        clickRowHeader(dialog.hacoTable, 0);
        clickRowHeader(dialog.hacoTable, 1); // the empty line
        QCOMPARE(dialog.roomEdit->text(), QStringLiteral(" 111"));
        QVERIFY(errors().isEmpty());
        clickRowHeader(dialog.hacoTable, 3); // past the rows read
        QCOMPARE(dialog.roomEdit->text(), QStringLiteral(" 111"));
        QCOMPARE(errors(), QStringList{QStringLiteral("hacoAdd 失败")});

        // A missing file is reported with the same message as a malformed one, and the table keeps
        // its column titles with no rows.
        QFile::remove(vtbPath());
        AddLiverRoomWidget noFile(m_appDir->path());
        QCOMPARE(noFile.hacoTable->rowCount(), 0);
        QCOMPARE(noFile.hacoTable->horizontalHeaderItem(0)->text(), QStringLiteral("主播名"));
        QCOMPARE(errors(), QStringList{QStringLiteral("vtb.csv 解析失败")});
    }

    // The hot lists of the service fill the table (the first 100 rows), hide the busy bar;
    // area buttons switch the rows; header clicks collect the numbers.
    void hotListsFromService()
    {
        AddLiverRoomWidget dialog(m_appDir->path(), nullptr, 0);
        dialog.show();
        // The spy is set up before the fetch starts, so that the signal can't be missed.
        QSignalSpy summary(dialog.getHotLiver, &GetHotLiver::roomInfoSummary);
        dialog.startHotLiverFetch();
        QVERIFY(summary.wait(30000));
        QVERIFY(dialog.busyBar->isHidden());
        QVERIFY(dialog.hotLiverTable->isEnabled());
        // The dialog keeps all 120 rooms of the area but shows 100, so the last visible row, 99,
        // holds the hundredth room, 40090100.
        QCOMPARE(dialog.hotLiverDict.value(0).size(), 120);
        QCOMPARE(dialog.hotLiverTable->rowCount(), 100);
        QCOMPARE(rowOf(dialog.hotLiverTable, 0),
                 (QStringList{"热门主播9-1", dialog.hotLiverDict[0][0].title, "40090001"}));
        QCOMPARE(cell(dialog.hotLiverTable, 99, 2), QStringLiteral("40090100"));

        // Row 1 is clicked before row 0 to show that numbers are appended in the order of the
        // clicks, each with a space in front.
        clickRowHeader(dialog.hotLiverTable, 1);
        clickRowHeader(dialog.hotLiverTable, 0);
        QCOMPARE(dialog.roomEdit->text(), QStringLiteral(" 40090002 40090001"));

        // This area has a single room. Switching areas empties the rows below it, unlike a new
        // list for the area on display, which leaves them. The row headers and the numbers already
        // collected survive the switch.
        QTest::mouseClick(dialog.buttonList[2], Qt::LeftButton);
        QCOMPARE(rowOf(dialog.hotLiverTable, 0),
                 (QStringList{"测试主播甲", "<b>不是粗体</b>", "22637261"}));
        QCOMPARE(rowOf(dialog.hotLiverTable, 1), (QStringList{"", "", ""}));
        QCOMPARE(dialog.hotLiverTable->verticalHeaderItem(5)->text(), QStringLiteral("添加"));
        clickRowHeader(dialog.hotLiverTable, 0);
        QCOMPARE(dialog.roomEdit->text(), QStringLiteral(" 40090002 40090001 22637261"));
    }

    // A shorter list after a longer one is written over it: the lower rows stay, and their
    // header clicks only log.
    void shorterListKeepsLowerRows()
    {
        AddLiverRoomWidget dialog(m_appDir->path());
        dialog.show();
        // The five lists belong to the five area buttons in order; the first one is on display
        // because area 0 is selected from the start.
        dialog.collectHotLiverInfo({rowsNamed(QStringLiteral("长"), 5), {}, {}, {}, {}});
        dialog.collectHotLiverInfo({rowsNamed(QStringLiteral("短"), 2), {}, {}, {}, {}});
        QCOMPARE(cell(dialog.hotLiverTable, 1, 0), QStringLiteral("短1"));
        QCOMPARE(cell(dialog.hotLiverTable, 4, 0), QStringLiteral("长4"));
        // Row 4 still shows 长4, but the click looks up the current list, which now has two
        // entries, so the stale number is not added.
        clickRowHeader(dialog.hotLiverTable, 4);
        QCOMPARE(dialog.roomEdit->text(), QString());
        QCOMPARE(errors(), QStringList{QStringLiteral("热门主播添加失败")});
    }

    // The menu sends the current row's room to slots 0 to 8; a row without a room sends nothing.
    void hotListMenu()
    {
        AddLiverRoomWidget dialog(m_appDir->path());
        dialog.collectHotLiverInfo({rowsNamed(QStringLiteral("主播"), 3), {}, {}, {}, {}});
        QSignalSpy sent(dialog.hotLiverTable, &HotLiverTable::addToWindow);
        // With row 1 current, the ninth entry (index 8) has to send slot 8 and room 1001.
        dialog.hotLiverTable->setCurrentCell(1, 0);
        std::unique_ptr<QMenu> menu(dialog.hotLiverTable->contextMenu());
        QCOMPARE(menu->actions().size(), 1);
        QMenu *windows = menu->actions().at(0)->menu();
        QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("添加至窗口 ►"));
        QStringList entries;
        for (QAction *a : windows->actions())
            entries << a->text();
        QCOMPARE(entries, (QStringList{"窗口1", "窗口2", "窗口3", "窗口4", "窗口5", "窗口6",
                                       "窗口7", "窗口8", "窗口9"}));
        windows->actions().at(8)->trigger();
        QCOMPARE(sent.count(), 1);
        QCOMPARE(sent.at(0), (QVariantList{8, QStringLiteral("1001")}));
        // The same menu is used again after the current cell has moved to a row without a room.
        // That nothing is sent shows that the row is looked up when an entry is triggered, not
        // when the menu is built.
        dialog.hotLiverTable->setCurrentCell(50, 0);
        windows->actions().at(0)->trigger();
        QCOMPARE(sent.count(), 1);
    }

    // A close while the hot lists are fetched: nothing arrives, the bar stays.
    void closeCancelsHotFetch()
    {
        AddLiverRoomWidget dialog(m_appDir->path(), nullptr, 300);
        dialog.show();
        QSignalSpy summary(dialog.getHotLiver, &GetHotLiver::roomInfoSummary);
        dialog.startHotLiverFetch();
        // Waiting for the first request to reach the service makes sure that the close falls into
        // a running fetch and not before it.
        QTRY_VERIFY_WITH_TIMEOUT(
            !m_sim.requestsTo(QStringLiteral("/xlive/web-interface/v1/second/getList")).empty(),
            20000);
        dialog.close();
        QVERIFY(dialog.getHotLiver->wait(10000));
        // A signal sent from the thread would still be queued at this point; handling the events
        // first gives it the chance to arrive, so the count of 0 means something.
        QCoreApplication::processEvents();
        QCOMPARE(summary.count(), 0);
        // isHidden() tells whether the bar itself was hidden. isVisible() would be false here in
        // any case, because the window around it is closed.
        QVERIFY(!dialog.busyBar->isHidden());
        QVERIFY(!dialog.hotLiverTable->isEnabled());
    }

    // "更新名单": busy while it downloads, then the new list in the file and the table; after a
    // failed download the button is back and works again.
    void vtbUpdate()
    {
        writeVtb("旧,1,个人势\n");
        AddLiverRoomWidget dialog(m_appDir->path());
        dialog.show();
        dialog.tabs->setCurrentIndex(1);
        // This spy stays in use to the end of the test, so its final count of 2 covers both
        // successful downloads and shows that the failed one in between sent no list.
        QSignalSpy lines(dialog.downloadVTBList, &DownloadVTBList::vtbList);
        QTest::mouseClick(dialog.refreshButton, Qt::LeftButton);
        QCOMPARE(dialog.refreshButton->text(), QStringLiteral("更新中..."));
        QTest::mouseClick(dialog.refreshButton, Qt::LeftButton); // busy: does nothing
        QVERIFY(lines.wait(30000));
        QCOMPARE(takeBoxes(), QStringList{QStringLiteral("更新VUP名单:更新完成")});
        // One request for two clicks proves that the second click was ignored.
        QCOMPARE(m_sim.requestsTo(QStringLiteral("/vtb.csv")).size(), std::size_t(1));
        QCOMPARE(QString::fromUtf8(readVtb()), QStringLiteral("甲,乙,111,个人势\n丙,222,箱\n"));
        QCOMPARE(dialog.hacoTable->rowCount(), 2);
        // Downloaded lines keep their line break, so it ends up in the last cell; rows read from
        // the file on opening don't have it.
        QCOMPARE(rowOf(dialog.hacoTable, 1), (QStringList{"丙", "222", "箱\n"}));
        QCOMPARE(dialog.refreshButton->text(), QStringLiteral("更新名单"));
        clickRowHeader(dialog.hacoTable, 1);
        QCOMPARE(dialog.roomEdit->text(), QStringLiteral(" 222"));

        // From here on the service answers this path with 404. The file and the table must both
        // still hold the list of the first download.
        m_sim.setPathFault(QStringLiteral("/vtb.csv"), {{"http_status", 404}});
        QSignalSpy failed(dialog.downloadVTBList, &DownloadVTBList::vtbListFailed);
        QTest::mouseClick(dialog.refreshButton, Qt::LeftButton);
        QVERIFY(failed.wait(30000));
        QCOMPARE(takeBoxes(), QStringList{QStringLiteral("更新VUP名单:更新失败 请检查网络")});
        QCOMPARE(dialog.refreshButton->text(), QStringLiteral("更新名单"));
        QCOMPARE(dialog.hacoTable->rowCount(), 2);
        QCOMPARE(QString::fromUtf8(readVtb()), QStringLiteral("甲,乙,111,个人势\n丙,222,箱\n"));

        // A null fault takes the 404 away again.
        m_sim.setPathFault(QStringLiteral("/vtb.csv"), nullptr);
        QTest::mouseClick(dialog.refreshButton, Qt::LeftButton);
        QVERIFY(lines.wait(30000));
        QCOMPARE(lines.count(), 2);
        takeBoxes();
    }

    // A write that breaks off half way (the file-size limit) leaves the old list whole.
    void interruptedWriteKeepsOldFile()
    {
        writeVtb("旧,1,个人势\n");
        AddLiverRoomWidget dialog(m_appDir->path());
        QStringList lines;
        // Each line takes at least 68 bytes in UTF-8, so the list comes to more than 1.3 MB and
        // can't fit under the limit of about 200 KiB set below.
        for (int i = 0; i < 20000; ++i)
            lines << QStringLiteral("一个相当长的主播名字%1,%1,某个很长的所属团体名字\n").arg(i);

        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
        // write fail with an error that the dialog can handle.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // The limit holds for every file the process writes, the log included. Counting from the
        // log's present size leaves room for the error record that is checked afterwards. Only the
        // soft limit is lowered, since an unprivileged process could not raise a lowered hard
        // limit again.
        const rlim_t limit = rlim_t(QFileInfo(m_log.path()).size() + qint64(200) * 1024);
        rlimit small{limit, saved.rlim_max};
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        dialog.collectVTBList(lines);
        // Restored before any comparison, because a failed QCOMPARE returns from the function at
        // once and would leave the limit in force for the tests that follow.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        QCOMPARE(QString::fromUtf8(readVtb()), QStringLiteral("旧,1,个人势\n"));
        // No partly written file may stay behind next to the list.
        QCOMPARE(QDir(m_appDir->filePath(QStringLiteral("utils"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("vtb.csv")});
        QCOMPARE(errors(), QStringList{QStringLiteral("vtb.csv 写入失败")});
        QCOMPARE(takeBoxes(), QStringList{QStringLiteral("更新VUP名单:更新失败 请检查网络")});
        // The list in memory has to match the file that was kept, not the lines that could not be
        // saved.
        QCOMPARE(dialog.vtbList, (QList<QStringList>{{"旧", "1", "个人势"}}));
        QCOMPARE(dialog.refreshButton->text(), QStringLiteral("更新名单"));
    }

    // A short list on a full disk: refused only when it leaves the write buffer, it still
    // leaves the old list whole.
    void fullDiskKeepsOldFile()
    {
        TmpfsMount disk(1);
        // Where the mount isn't possible the test is skipped with the reason, not failed.
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.failureReason()));
        QVERIFY(QDir(disk.path()).mkpath(QStringLiteral("utils")));
        QVERIFY(QFile::copy(vtbPath(), disk.filePath(QStringLiteral("utils/vtb.csv"))));
        // The order matters: the list is copied and read by the dialog while there is space, and
        // only then is the disk filled. The log lies in m_appDir, outside this disk, so the error
        // can still be recorded.
        AddLiverRoomWidget dialog(disk.path());
        QVERIFY(disk.fillUp(QStringLiteral("filler")));

        dialog.collectVTBList({QStringLiteral("新,2,个人势\n")});
        QFile kept(disk.filePath(QStringLiteral("utils/vtb.csv")));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(kept.readAll()), QStringLiteral("甲,111,个人势\n"));
        QCOMPARE(errors(), QStringList{QStringLiteral("vtb.csv 写入失败")});
        QCOMPARE(takeBoxes(), QStringList{QStringLiteral("更新VUP名单:更新失败 请检查网络")});
        QCOMPARE(dialog.vtbList, (QList<QStringList>{{"甲", "111", "个人势"}}));
    }

    // "查询" with a user id of digits only, or none (the login's, and without one the dialog
    // says so); the rows of the followed live rooms; a failed fetch leaves the table as it
    // was.
    void followList()
    {
        AddLiverRoomWidget dialog(m_appDir->path());
        dialog.show();
        dialog.tabs->setCurrentIndex(2);
        // The button is looked up by its label, so a change of the label breaks the test at the
        // QVERIFY below.
        QPushButton *check = nullptr;
        for (QPushButton *b : dialog.findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("查询"))
                check = b;
        QVERIFY(check);
        QCOMPARE(dialog.uidEdit->placeholderText(), QStringLiteral("请输入你的uid"));

        // A space or a sign is enough to reject the id. The click is handled before mouseClick()
        // returns, so a fetch that had been started would be seen at once.
        for (const QString &notAnId : {QStringLiteral("60 0"), QStringLiteral("-600")}) {
            dialog.uidEdit->setText(notAnId);
            QTest::mouseClick(check, Qt::LeftButton);
            QVERIFY(!dialog.getFollows->isRunning());
        }
        dialog.uidEdit->clear();
        QTest::mouseClick(check, Qt::LeftButton);
        // An empty id does start the thread. Its message reaches the label through the event loop,
        // hence the retrying comparison after the wait.
        QVERIFY(dialog.getFollows->wait(10000));
        QTRY_COMPARE(dialog.followStatus->text(), QStringLiteral("登录后可获取关注列表"));

        QSignalSpy rows(dialog.getFollows, &GetFollows::roomInfoSummary);
        dialog.uidEdit->setText(QStringLiteral("600"));
        QTest::mouseClick(check, Qt::LeftButton);
        QVERIFY(rows.wait(30000));
        QCOMPARE(dialog.followLiverList.size(), 126); // the hosts of the three rooms and 123 more
        QCOMPARE(rowOf(dialog.followTable, 0),
                 (QStringList{"测试主播甲", "<b>不是粗体</b>", "22637261"}));
        // followLiverList holds just the room numbers in row order, so entry 125, the last of 126,
        // belongs to table row 125.
        QCOMPARE(cell(dialog.followTable, 125, 2), dialog.followLiverList.last());
        clickRowHeader(dialog.followTable, 1);
        QCOMPARE(dialog.roomEdit->text(), QStringLiteral(" 23058"));
        // The table has 500 rows, so row 200 can be clicked, but it lies past the 126 entries and
        // only logs.
        clickRowHeader(dialog.followTable, 200);
        QCOMPARE(errors(), QStringList{QStringLiteral("关注列表添加失败")});

        dialog.uidEdit->setText(QStringLiteral("42"));
        QTest::mouseClick(check, Qt::LeftButton);
        QVERIFY(dialog.getFollows->wait(30000));
        // Lets the result of the finished thread reach the dialog before the table, the list and
        // the log are checked.
        QCoreApplication::processEvents();
        QCOMPARE(rowOf(dialog.followTable, 0),
                 (QStringList{"测试主播甲", "<b>不是粗体</b>", "22637261"}));
        QCOMPARE(dialog.followLiverList.size(), 126);
        QCOMPARE(errors(), QStringList{QStringLiteral("关注列表获取失败")});
    }

    // Through the card panel: opening starts the hot lists; "完成" adds the numbers as
    // unpinned cards (unpinning one already watched) and hides the window; an empty line still
    // reaches the panel; the hot table's menu reaches the panel's addToWindow.
    void sendThroughPanel()
    {
        // The map is shared with the panel, so the panel's changes can be read here directly. Room
        // 23058 starts out pinned, to show that adding it again unpins it.
        auto map = std::make_shared<config::RoomMap>();
        map->insert(QStringLiteral("23058"), true);
        LiverPanel panel(map, m_appDir->path());
        AddLiverRoomWidget *dialog = panel.addLiverRoomWidget;
        QSignalSpy hot(dialog->getHotLiver, &GetHotLiver::roomInfoSummary);
        panel.openLiverRoomPanel();
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->isWindow());
        // The hot list must have arrived before the menu is used at the end, where row 0 needs a
        // room.
        QVERIFY(hot.wait(30000));

        QSignalSpy added(&panel, &LiverPanel::roomsAdded);
        QSignalSpy saved(&panel, &LiverPanel::dumpConfig);
        // Doubled spaces and a tab separate the entries, abc is dropped as it is no number, and
        // the repeated 22637261 counts once. With 23058 already watched, one new card remains,
        // which makes two in all.
        dialog->roomEdit->setText(QStringLiteral("22637261  23058\tabc 22637261"));
        QPushButton *done = nullptr;
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("完成"))
                done = b;
        QVERIFY(done);
        QTest::mouseClick(done, Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->roomEdit->text(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, 20000);
        // The keys are in order of insertion; sorted as text, 22637261 would come first.
        QCOMPARE(map->keys(), (QStringList{"23058", "22637261"}));
        QVERIFY(!map->pinned(QStringLiteral("23058")));
        QVERIFY(!map->pinned(QStringLiteral("22637261")));
        QCOMPARE(panel.coverList.size(), 2);
        QCOMPARE(panel.coverList.last()->roomID, QStringLiteral("22637261"));
        QVERIFY(!panel.coverList.last()->topToken);
        QCOMPARE(saved.count(), 1);

        panel.openLiverRoomPanel();
        // The edit was cleared by the first send, so this one carries no numbers. The panel still
        // reports an addition and asks for a save, but the number of cards stays at 2.
        QTest::mouseClick(done, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(added.count(), 2, 20000);
        QCOMPARE(saved.count(), 2);
        QCOMPARE(panel.coverList.size(), 2);

        QSignalSpy toWindow(&panel, &LiverPanel::addToWindow);
        dialog->hotLiverTable->setCurrentCell(0, 0);
        std::unique_ptr<QMenu> menu(dialog->hotLiverTable->contextMenu());
        // The third entry stands for slot 2, and row 0 of the first area is room 40090001; the
        // panel passes both on unchanged.
        menu->actions().at(0)->menu()->actions().at(2)->trigger();
        QCOMPARE(toWindow.count(), 1);
        QCOMPARE(toWindow.at(0), (QVariantList{2, QStringLiteral("40090001")}));
    }
};

// Creates the QApplication and runs the private slots. The moc output is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(RosterAddRoomDialog)
#include "tst_roster_addroom.moc"
