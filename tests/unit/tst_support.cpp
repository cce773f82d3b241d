// Reading the supporter page, ordering its table and downloading it from the stand-in service.
#include "LiveSim.h"
#include "StopsTask.h"
#include "TestLog.h"
#include "base/log.h"
#include "service/Endpoints.h"
#include "support/SupporterList.h"
#include "support/SupporterListDownload.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using support::Supporter;
using support::SupporterList;

namespace {

// Numbers the names n0, n1 and so on, so that entries with equal amounts can still be told apart
// when their order is compared.
SupporterList withAmounts(const QStringList &amounts)
{
    SupporterList list;
    for (int i = 0; i < amounts.size(); ++i)
        list.append({QStringLiteral("n%1").arg(i), amounts[i]});
    return list;
}

} // namespace

// One log and one simulator serve the whole run: initTestCase() brings them up once, and init()
// clears what the previous slot or table row left behind. A slot that moves the service base
// elsewhere has to move it back itself.
class TestSupport : public QObject
{
    Q_OBJECT

private:
    // Declared before m_log and so destroyed after it: the folder, which is deleted with this
    // object, outlasts the log object that writes into it.
    QTemporaryDir m_dir;
    TestLog m_log;
    // The macro must expand to a string literal, since it is joined to the rest of the path at
    // compile time.
    LiveSim m_sim{QStringLiteral(QUORVANE_FIXTURES_DIR "/livesim/basic.json")};

    // Applies to the supporter page only. Set it before starting a download, as the fault has to
    // be in place when the request arrives.
    void setPageFault(const nlohmann::ordered_json &fault)
    {
        m_sim.setPathFault(QStringLiteral("/supporters.html"), fault);
    }

private slots:
    void initTestCase()
    {
        // QSignalSpy keeps signal arguments as QVariant, so the list type must be registered
        // before any spy watches the supporters signal.
        qRegisterMetaType<SupporterList>();
        // When a check in initTestCase() fails, Qt Test skips the other slots, so none of them
        // runs without a log or a service.
        QVERIFY(m_log.open(m_dir.path()));
        QVERIFY(m_sim.startAsService());
    }

    void init()
    {
        m_sim.reset();
        // Several slots search the new log text for error words, so text logged by earlier rows
        // has to be passed over first.
        m_log.skip();
    }

    void addressesFollowTheServiceBase()
    {
        // Built from empty arguments and on its own, so this result can be checked while the
        // simulator is the service in use.
        const service::Endpoints real = service::makeEndpoints({}, {});
        QVERIFY(real.projectPage.startsWith(QStringLiteral("https://")));
        // These two functions take no arguments: they follow the service base that
        // startAsService() set for the whole process.
        QCOMPARE(service::supporterPageUrl(),
                 QUrl(m_sim.serviceUrl() + QStringLiteral("/supporters.html")));
        QCOMPARE(service::payPictureUrl(), QUrl(m_sim.serviceUrl() + QStringLiteral("/pay.png")));
    }

    // The rows pin down a line-based reading. A line containing "RMB<" is an amount, the line
    // directly before it is the name, and from both the text between the first ">" and the next
    // "<" is taken.
    void parsePage_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<SupporterList>("expected");

        QTest::newRow("name line then amount line, in page order")
            << QStringLiteral("<table>\n<tr>\n<td>老板甲</td>\n<td>30 RMB</td>\n</tr>\n"
                              "<tr>\n<td>老板乙</td>\n<td>5 RMB</td>\n</tr>\n</table>\n")
            << SupporterList{{QStringLiteral("老板甲"), QStringLiteral("30 RMB")},
                             {QStringLiteral("老板乙"), QStringLiteral("5 RMB")}};
        // The first ">" closes the opening tag, so attributes fall before the cell text, and the
        // carriage return falls after its "<".
        QTest::newRow("carriage returns and attributes stay outside the cells")
            << QStringLiteral("<td class=\"n\">甲</td>\r\n<td align=\"c\">12 RMB</td>\r\n")
            << SupporterList{{QStringLiteral("甲"), QStringLiteral("12 RMB")}};
        QTest::newRow("an empty name cell is kept")
            << QStringLiteral("<td></td>\n<td>1 RMB</td>\n")
            << SupporterList{{QString(), QStringLiteral("1 RMB")}};
        // The first amount has nothing above it and is dropped, yet reading goes on and finds the
        // second pair, even without a line feed at the end.
        QTest::newRow("amount on the first line has no name line: passed over")
            << QStringLiteral("<td>3 RMB</td>\n<td>乙</td>\n<td>4 RMB</td>")
            << SupporterList{{QStringLiteral("乙"), QStringLiteral("4 RMB")}};
        // The first name line has neither bracket and the second has "<" but no ">". Either way
        // the whole pair is dropped, not just the name.
        QTest::newRow("name line without brackets: passed over")
            << QStringLiteral("plain name\n<td>3 RMB</td>\nname<\n<td>4 RMB</td>\n")
            << SupporterList();
        // The only ">" in the amount line is the last character of the closing tag, so no cell
        // text can be cut out.
        QTest::newRow("amount line whose first > has no < after it: passed over")
            << QStringLiteral("<td>甲</td>\n3 RMB</td>\n") << SupporterList();
        // The match is exact: a space before "<" or lower-case letters are enough to miss it.
        QTest::newRow("lines without RMB< are no amounts")
            << QStringLiteral("<td>甲</td>\n<td>3 RMB </td>\n<td>乙</td>\n<td>4 rmb</td>\n")
            << SupporterList();
        QTest::newRow("empty page") << QString() << SupporterList();
    }

    void parsePage()
    {
        QFETCH(QString, page);
        QFETCH(SupporterList, expected);
        QCOMPARE(support::parseSupporterPage(page), expected);
        const SupporterList shown = support::supportersToShow(page);
        // An empty list is never shown as such; one entry with the failure text and no amount
        // takes its place.
        if (expected.isEmpty())
            QCOMPARE(shown, (SupporterList{{QStringLiteral("名单列表获取失败"), QString()}}));
        else
            QCOMPARE(shown, expected);
    }

    void tableOrder_data()
    {
        QTest::addColumn<QStringList>("amounts");
        QTest::addColumn<QList<int>>("order"); // indexes into the page order

        // Both 30 RMB entries come first, index 1 before index 3, then 12 RMB. The remaining 5 and
        // 1 are not sorted but keep their page order.
        QTest::newRow("three largest first, earlier of equals first, rest in page order")
            << QStringList{"5 RMB", "30 RMB", "12 RMB", "30 RMB", "1 RMB"}
            << QList<int>{1, 3, 2, 0, 4};
        // Sorting starts with the fourth entry; with three, even the largest amount stays where
        // the page put it.
        QTest::newRow("three entries keep page order")
            << QStringList{"1 RMB", "30 RMB", "12 RMB"} << QList<int>{0, 1, 2};
        QTest::newRow("four entries: the smallest stays last")
            << QStringList{"2 RMB", "3 RMB", "1 RMB", "4 RMB"} << QList<int>{3, 1, 0, 2};
        // Compared as text, 9.5 and 9 would rank above 100. By value the first three are 100, 10
        // and 9.5, and 9 falls to the rest.
        QTest::newRow("numbers compare by value, not as text, decimals too")
            << QStringList{"9 RMB", "100 RMB", "9.5 RMB", "10 RMB", "0 RMB"}
            << QList<int>{1, 3, 2, 0, 4};
        // Reading an unreadable amount as 0 would tie it with the real 0 RMB and, being earlier on
        // the page, it would win third place. It has to rank lower, so index 2 comes third.
        QTest::newRow("amounts without a leading number rank below every number")
            << QStringList{"RMB", "很多 RMB", "0 RMB", "1 RMB", "2 RMB"}
            << QList<int>{4, 3, 2, 0, 1};
    }

    void tableOrder()
    {
        QFETCH(QStringList, amounts);
        QFETCH(QList<int>, order);
        const SupporterList entries = withAmounts(amounts);
        SupporterList expected;
        for (int i : order)
            expected.append(entries[i]);
        QCOMPARE(support::tableOrder(entries), expected);
    }

    void downloadReadsThePage()
    {
        support::SupporterListDownload task;
        // A failed QVERIFY returns at once. Being declared after the task, this guard is destroyed
        // before it on such a path too.
        const StopsTask stops(task);
        // The spy is attached before start(), otherwise a quick answer could be signalled before
        // anyone listens.
        QSignalSpy lists(&task, &support::SupporterListDownload::supporters);
        task.start();
        QVERIFY(lists.wait(15000));
        QCOMPARE(lists.at(0).at(0).value<SupporterList>(),
                 (SupporterList{{QStringLiteral("老板甲"), QStringLiteral("30 RMB")},
                                {QStringLiteral("老板乙"), QStringLiteral("5 RMB")}}));
        // The signal comes while the task may still be running, so its end is awaited before the
        // requests are counted.
        QVERIFY(task.wait(5000));
        const auto requests = m_sim.requestsTo(QStringLiteral("/supporters.html"));
        QCOMPARE(requests.size(), std::size_t(1));
        // A request without the header yields the empty default, so the comparison fails with both
        // texts instead of throwing.
        QCOMPARE(
            QString::fromStdString(requests[0]["headers"].value("User-Agent", "")),
            QStringLiteral("Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, "
                           "like Gecko) Chrome/49.0.2623.221 Safari/537.36 SE 2.X MetaSr 1.0"));
    }

    void pageWithoutAmountsGivesTheFailureEntry()
    {
        // The request itself succeeds here. That is why a list is still signalled, holding the
        // failure entry, whereas a failed request signals nothing at all.
        setPageFault(nlohmann::ordered_json::object({{"not_json", true}}));
        support::SupporterListDownload task;
        const StopsTask stops(task);
        QSignalSpy lists(&task, &support::SupporterListDownload::supporters);
        task.start();
        QVERIFY(lists.wait(15000));
        QCOMPARE(lists.at(0).at(0).value<SupporterList>(),
                 (SupporterList{{QStringLiteral("名单列表获取失败"), QString()}}));
    }

    // Closing the dialog stops a fetch that waits for a slow page: the program asked for
    // that, so nothing is reported and no error is logged.
    void stoppedDownloadIsNoError()
    {
        setPageFault(nlohmann::ordered_json::object({{"delay_ms", 5000}}));
        support::SupporterListDownload task;
        QSignalSpy lists(&task, &support::SupporterListDownload::supporters);
        task.start();
        // Waits until the simulator has seen the request, so that the stop meets a fetch under way
        // and not one that has yet to begin. The 5 second delay keeps it open meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(!m_sim.requestsTo(QStringLiteral("/supporters.html")).empty(),
                                 10000);
        task.stopAndWait();
        // Delivers whatever is still queued for this thread; without it a count of zero could
        // merely mean that a signal had not arrived yet.
        QCoreApplication::processEvents();
        QCOMPARE(lists.count(), 0);
        const QString text = m_log.newText();
        QVERIFY2(!text.contains(QStringLiteral("EXCEPTION")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("ERROR")), qPrintable(text));
    }

    void failedDownloadReportsNothingAndLogsTheError_data()
    {
        QTest::addColumn<bool>("unreachable");
        QTest::newRow("HTTP 500") << false;
        QTest::newRow("nothing listens") << true;
    }

    void failedDownloadReportsNothingAndLogsTheError()
    {
        QFETCH(bool, unreachable);
        if (unreachable)
            LiveSim::useUnreachableService();
        else
            setPageFault(nlohmann::ordered_json::object({{"http_status", 500}}));
        support::SupporterListDownload task;
        const StopsTask stops(task);
        QSignalSpy lists(&task, &support::SupporterListDownload::supporters);
        task.start();
        // No signal is expected, so the slot waits for the task to end and not for the spy.
        QVERIFY(task.wait(15000));
        // Points the service base back at the simulator for the slots that follow. It stands ahead
        // of the checks below because each of them can leave the slot.
        m_sim.useAsService();
        QCoreApplication::processEvents();
        QCOMPARE(lists.count(), 0);
        const QString text = m_log.newText();
        QVERIFY2(text.contains(QStringLiteral("UNCAUGHT EXCEPTION")), qPrintable(text));
        // Only the HTTP row has a message fixed by the program; the wording for a refused
        // connection is left open.
        if (!unreachable)
            QVERIFY2(text.contains(QStringLiteral("supporter page: HTTP 500")), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TestSupport)
#include "tst_support.moc"
