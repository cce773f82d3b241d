// What the user handles on a player: the bars, the width rules, drag and drop, double click,
// the context menu, closing a floating player and the keys. Real libVLC players, offscreen;
// the room lookups go to a stand-in on the loopback address.
#include "TestLog.h"
#include "WidgetEvents.h"
#include "comments/CommentWindow.h"
#include "player/PlayerRules.h"
#include "player/VideoWidget.h"
#include "service/Endpoints.h"
#include "widgets/CommonWidget.h"
#include "widgets/PushButton.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDrag>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QStyle>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>
#include <nlohmann/json.hpp>

using player::VideoWidget;

namespace {

// The live service for these tests: remembers every request line and answers each with the
// same room-information answer of a room off air.
class ServiceStub : public QObject
{
public:
    // Holds just the first line of each request, such as "GET /path?room_id=31001 HTTP/1.1", in
    // the order the requests were completed. The list is never emptied, so it runs on across the
    // test functions.
    QStringList requests;

    // Listens on a loopback port that the system picks and returns it. If listening fails,
    // serverPort() gives 0, which initTestCase() turns into a failed check. The answer is stored
    // first because serve() sends it to whoever connects.
    quint16 listen(const QByteArray &answer)
    {
        m_answer = answer;
        connect(&m_server, &QTcpServer::newConnection, this, &ServiceStub::serve);
        m_server.listen(QHostAddress::LocalHost);
        return m_server.serverPort();
    }

    // True when the room was asked for exactly once. The appended space ends the number, so asking
    // for 3100 does not match "room_id=31001 "; it also means that room_id must be the last
    // parameter of the address. A second lookup of the same room makes this false, hence the
    // different rooms 31001, 31002 and 31003 in the tests.
    bool asked(const QString &roomID) const
    {
        return requests.filter(QStringLiteral("room_id=") + roomID + QLatin1Char(' ')).size() == 1;
    }

private:
    void serve()
    {
        // One call takes the whole queue: nextPendingConnection() gives nullptr when nothing is
        // left, so connections that came in together are all hooked up.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // TCP may deliver a request in pieces, so the bytes are gathered per socket until
                // the blank line that ends the headers. Until then nothing is recorded or
                // answered.
                m_pending[socket] += socket->readAll();
                if (!m_pending[socket].contains("\r\n\r\n"))
                    return;
                // Taken out now: a later socket may get this one's address.
                const QByteArray request = m_pending.take(socket);
                requests << QString::fromUtf8(request.left(request.indexOf("\r\n")));
                // The length is counted in bytes from the stored answer, so the Chinese text in it
                // is measured correctly. "Connection: close" announces the disconnect that
                // follows, which keeps it to one request per connection.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                              "Connection: close\r\nContent-Length: " +
                              QByteArray::number(m_answer.size()) + "\r\n\r\n" + m_answer);
                // Bytes still waiting to be written are sent before the socket closes, so the
                // answer is not cut short.
                socket->disconnectFromHost();
            });
            // Drops what a client sent if it went away before finishing its headers. The socket is
            // deleted later, not here, because this runs inside a signal of that same socket.
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_pending.remove(socket);
                socket->deleteLater();
            });
        }
    }

    QTcpServer m_server;
    QByteArray m_answer;
    // Bytes received so far, by socket. An entry lasts until the headers are complete or the
    // socket disconnects.
    QHash<QTcpSocket *, QByteArray> m_pending;
};

// Receives the addresses that the program asks the system browser to open.
class BrowserStub : public QObject
{
    Q_OBJECT
public:
    // Collects across tests, so a test that reads it has to clear it first, as
    // openRoomPageAndExport() does.
    QList<QUrl> opened;

public slots:
    // QDesktopServices calls the handler by its name, "openUrl", so this has to stay a slot taking
    // a QUrl and the class needs Q_OBJECT.
    void openUrl(const QUrl &url) { opened << url; }
};

// The text must match exactly, including the " ►" that submenu entries carry. The first match
// wins; nullptr means there is no such entry.
QAction *findAction(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// "submenu/entry" or "entry".
QAction *entry(QMenu *menu, const QString &path)
{
    // "音量增大 ►/x 1.5" is first looked up as "音量增大 ►" in the menu and then as "x 1.5" in its
    // submenu. An unknown first part, or one without a submenu, gives nullptr.
    const QStringList parts = path.split(QLatin1Char('/'));
    QAction *action = findAction(menu, parts[0]);
    if (action && parts.size() == 2)
        action = action->menu() ? findAction(action->menu(), parts[1]) : nullptr;
    return action;
}

// A missing entry fails the running test with its path. QVERIFY2 returns from this helper alone,
// which avoids the null pointer, but the calling test carries on with its next line.
void trigger(QMenu *menu, const QString &path)
{
    QAction *action = entry(menu, path);
    QVERIFY2(action, qPrintable(path));
    action->trigger();
}

// A separator would appear as an empty string, so the exact comparisons in menuEntries() also fix
// that there are none.
QStringList entryTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << action->text();
    return texts;
}

// Every entry, in submenus too, that carries the check mark.
QStringList checkedEntries(const QMenu *menu)
{
    // QIcon has no comparison of its own, so icons are compared as images. The mark is taken from
    // the menu's own style, so the result does not depend on the platform's theme.
    const QImage mark = iconImage(menu->style()->standardIcon(QStyle::SP_DialogApplyButton));
    QStringList checked;
    for (const QAction *action : menu->actions()) {
        if (action->menu()) {
            for (const QAction *sub : action->menu()->actions()) {
                // Inside a submenu only the check mark counts; another icon is passed over. The
                // result names both levels, for example "选择画质 ►/蓝光", in the order of the menu.
                if (!sub->icon().isNull() && iconImage(sub->icon()) == mark)
                    checked << action->text() + QLatin1Char('/') + sub->text();
            }
        } else if (!action->icon().isNull()) {
            // At the top level an entry without a submenu is listed for having any icon at all, so
            // an unexpected one would show up in the comparisons.
            checked << action->text();
        }
    }
    return checked;
}

} // namespace

// The service stub, the browser stub, the log and the temporary folder serve the whole run, while
// players live for one test: embedded() and floating() put them into m_windows, and cleanup()
// destroys them. State left in the shared parts therefore carries over, which is why tests use
// their own rooms or look only at the new part of the log.
class TestPlayerControls : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    TestLog m_log;
    ServiceStub m_service;
    BrowserStub m_browser;
    // The title a player should show after a lookup: the off-air mark followed by the name found
    // in the same sample the stub serves, so sample and expectation cannot drift apart.
    QString m_offAirUname;
    // Owns the top-level windows. Being the last member it is destroyed first, while the folder,
    // log and stubs that the players may still use exist.
    std::vector<std::unique_ptr<QWidget>> m_windows;

    // An embedded player in a shown window of its own, as in a slot of the main window.
    VideoWidget *embedded(int id, const QString &roomID = QStringLiteral("0"))
    {
        // The outer window owns the player as its child, so only the window goes into m_windows.
        // It has no layout, so the player keeps its 640 x 360 inside the 800 x 500 window; later
        // checks count on that 640. Room "0" stands for an empty slot.
        auto window = std::make_unique<QWidget>();
        auto *widget = new VideoWidget(id, 50, m_dir.path(), false, {}, {}, nullptr, 2048000, {},
                                       true, false, window.get());
        widget->roomID = roomID;
        window->resize(800, 500);
        widget->resize(640, 360);
        window->show();
        m_windows.push_back(std::move(window));
        return widget;
    }

    // A floating player as the main window makes it, shown for a room.
    VideoWidget *floating(int id, const QString &roomID = QStringLiteral("0"))
    {
        // A floating player is a top-level window without a parent, so it is owned directly by
        // m_windows. The raw pointer is taken before the move, which leaves the unique_ptr empty;
        // it is valid until cleanup().
        auto widget = std::make_unique<VideoWidget>(id, 50, m_dir.path(), true,
                                                    QStringLiteral("悬浮窗"), QSize(1280, 720),
                                                    nullptr, 2048000, QString(), true, false);
        widget->roomID = roomID;
        widget->show();
        VideoWidget *raw = widget.get();
        m_windows.push_back(std::move(widget));
        return raw;
    }

    QString log() const { return m_log.text(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // One sample file feeds both sides: its bytes become the stub's answer, and the streamer's
        // name parsed from it becomes the expected title.
        QFile sample(QStringLiteral(QUORVANE_FIXTURES_DIR
                                    "/service-samples/api/getInfoByRoom.offline.json"));
        QVERIFY(sample.open(QIODevice::ReadOnly));
        const QByteArray answer = sample.readAll();
        const auto json = nlohmann::ordered_json::parse(answer.toStdString());
        m_offAirUname = QStringLiteral("（未开播）") +
                        QString::fromStdString(
                            json["data"]["anchor_info"]["base_info"]["uname"].get<std::string>());
        const quint16 port = m_service.listen(answer);
        QVERIFY(port != 0);
        // Before the first player: the addresses are read once.
        qputenv("QUORVANE_SERVICE_URL", "http://127.0.0.1:" + QByteArray::number(port));
        qputenv("QUORVANE_DANMAKU_URL", "ws://127.0.0.1:9/sub");
        // The handler covers the http scheme alone; an address with another scheme would still go
        // to the system.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_browser, "openUrl");
        QVERIFY(m_log.open(m_dir.path()));
    }

    // The handler points at m_browser, which is destroyed with this test object, so it is taken
    // back before that.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); }

    // Runs after each test function and after each data row, so rows do not share a player and may
    // reuse the same id.
    void cleanup() { m_windows.clear(); }

    void barsFollowThePointer()
    {
        VideoWidget *widget = embedded(0);
        QVERIFY(widget->topLabel->isHidden());
        QVERIFY(widget->frame->isHidden());
        QVERIFY(!widget->hoverToken);

        // sendEvent() delivers at once, without the event loop, so the bars can be checked on the
        // next line. What the player decides on a leave comes from the cursor's real position,
        // which is why the test moves the cursor before sending one.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(widget, &enter);
        QVERIFY(widget->hoverToken);
        QVERIFY(!widget->topLabel->isHidden());
        QVERIFY(!widget->frame->isHidden());

        // A leave while the pointer is still over the player (it moved onto a bar's own
        // window) keeps the bars; one from outside hides them.
        QEvent leave(QEvent::Leave);
        QCursor::setPos(widget->mapToGlobal(widget->rect().center()));
        QApplication::sendEvent(widget, &leave);
        QVERIFY(widget->hoverToken);
        QVERIFY(!widget->topLabel->isHidden());
        // The player is 640 wide, so this is x = 645: just past its right edge, though still
        // inside the 800 wide outer window.
        QCursor::setPos(widget->mapToGlobal(QPoint(widget->width() + 5, 5)));
        QApplication::sendEvent(widget, &leave);
        QVERIFY(!widget->hoverToken);
        QVERIFY(widget->topLabel->isHidden());
        QVERIFY(widget->frame->isHidden());
    }

    // Shown bars lie over the picture at the player's top and bottom and leave the grid
    // alone, even in cells narrower than the bars' controls: a grid that moved would take
    // the player from under the pointer that showed them.
    void barsLeaveTheGridAlone()
    {
        // embedded() gives each player a window of its own, so the shared grid is built by hand.
        // The players are made without a parent; adding them to the window's layout makes the
        // window own them. With no margins or spacing, 360 pixels split into two cells of 180.
        auto window = std::make_unique<QWidget>();
        auto *grid = new QGridLayout(window.get());
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(0);
        QVector<VideoWidget *> players;
        for (int s = 0; s < 2; ++s) {
            players << new VideoWidget(s, 50, m_dir.path(), false, {}, {}, nullptr, 2048000, {},
                                       true, false);
            grid->addWidget(players.last(), 0, s);
        }
        window->resize(360, 200);
        window->show();
        m_windows.push_back(std::move(window));
        // Forces the layout now, so that the geometries kept for comparison are final and not
        // those from before the first pass.
        grid->activate();
        const QRect before[] = {players[0]->geometry(), players[1]->geometry()};
        QCOMPARE(before[0].width(), 180);

        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(players[0], &enter);
        // A bar that disturbed the grid would only post a layout request. Activating the grid and
        // delivering such requests here makes the shift happen before the comparison; otherwise
        // the test could pass too early.
        grid->activate();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(players[0]->geometry(), before[0]);
        QCOMPARE(players[1]->geometry(), before[1]);
        const QRect area = players[0]->contentsRect();
        QCOMPARE(players[0]->topLabel->geometry(),
                 QRect(area.x(), area.y(), area.width(), players[0]->topLabel->height()));
        QCOMPARE(players[0]->frame->geometry().bottom(), area.bottom());
        QCOMPARE(players[0]->frame->width(), area.width());
        // The picture fills the whole contents area, which shows that the bars overlap it instead
        // of taking space from it.
        QCOMPARE(players[0]->videoFrame->geometry(), area);
    }

    // The rule itself is checked in the unit tests; here the bar follows it at its edges.
    void widthRules_data()
    {
        QTest::addColumn<int>("width");
        // The widths come in pairs, a value and the one just below it, so each pair looks at both
        // sides of an edge.
        for (int width : {350, 349, 300, 299, 250, 249, 200, 199})
            QTest::newRow(qPrintable(QString::number(width))) << width;
    }

    void widthRules()
    {
        QFETCH(int, width);
        // The expected visibility comes from the rule function itself, so a changed threshold does
        // not fail this test; a bar that stops following the rule does.
        const player::BarControls shown = player::barControlsShown(width);
        // This player has no room, so its comment window is not shown and its width can be
        // compared directly after the resize. Shown windows lag behind, as
        // shownCommentWindowsFollowInLaterPasses() checks.
        VideoWidget *widget = embedded(1);
        // From a narrow and from a wide start: the rules show again what they hid.
        for (int start : {100, 800}) {
            widget->resize(start, 300);
            widget->resize(width, 300);
            QCOMPARE(widget->width(), width);
            QCOMPARE(!widget->titleLabel->isHidden(), shown.titleLabel);
            QCOMPARE(!widget->play->isHidden(), shown.play);
            QCOMPARE(!widget->commentButton->isHidden(), shown.commentButton);
            QCOMPARE(!widget->slider->isHidden(), shown.slider);
            // Reload, volume and stop are outside the rule: they must stay at all the tested
            // widths, down to 199.
            QVERIFY(!widget->reload->isHidden());
            QVERIFY(!widget->volumeButton->isHidden());
            QVERIFY(!widget->stop->isHidden());
            // The live-comment window follows the player's size.
            QCOMPARE(widget->commentWindow()->width(),
                     int(width * widget->commentOverlay()->widthFraction()));
        }
    }

    void shownCommentWindowsFollowInLaterPasses()
    {
        // Players of a grid resized at once: the resize returns without laying their shown
        // comment windows out, which take their new sizes in later passes of the event loop.
        QVector<VideoWidget *> players;
        for (int id : {7, 8, 9}) {
            // With a room: an empty cell shows no comment window.
            VideoWidget *p = embedded(id, QStringLiteral("321"));
            p->setCommentWindowVisible(true);
            QVERIFY(p->commentWindow()->isVisible());
            players << p;
        }
        // The resizes and the first comparison must run without the event loop in between. The
        // comment windows then still have their share of the old width of 640, and only the
        // waiting loop at the end lets them reach their share of 500.
        for (VideoWidget *p : players)
            p->resize(500, 300);
        for (VideoWidget *p : players)
            QCOMPARE(p->commentWindow()->width(), int(640 * p->commentOverlay()->widthFraction()));
        for (VideoWidget *p : players)
            QTRY_COMPARE(p->commentWindow()->width(),
                         int(500 * p->commentOverlay()->widthFraction()));
    }

    void roomDropTakesTheRoom_data()
    {
        QTest::addColumn<bool>("top");
        QTest::newRow("embedded") << false;
        QTest::newRow("floating") << true;
    }

    void roomDropTakesTheRoom()
    {
        QFETCH(bool, top);
        VideoWidget *widget = top ? floating(18) : embedded(2);
        const int id = widget->id;
        // A room for each row, because asked() accepts exactly one request for a room and the stub
        // keeps the requests of earlier rows.
        const QString room = top ? QStringLiteral("31002") : QStringLiteral("31001");
        // Lines of the previous room are put into both panes, so that finding them empty after the
        // drop proves they were cleared.
        widget->commentWindow()->appendComment(QStringLiteral("old comment"));
        widget->commentWindow()->appendTranslation(QStringLiteral("【old translation"));
        QSignalSpy added(widget, &VideoWidget::addMedia);

        dropText(widget->videoFrame, QStringLiteral("roomID:") + room);

        // No waiting here: the signal, the new room and the empty panes must all be in place when
        // the drop returns. Only the lookup and the log line come later.
        QCOMPARE(added.count(), 1);
        QCOMPARE(added[0], (QVariantList{id, room}));
        QCOMPARE(widget->roomID, room);
        QVERIFY(widget->commentWindow()->commentPane->toPlainText().isEmpty());
        QVERIFY(widget->commentWindow()->translationPane->toPlainText().isEmpty());
        // The reload looks the new room up and shows what the service says of it.
        QTRY_VERIFY_WITH_TIMEOUT(m_service.asked(room), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(widget->titleLabel->text(), m_offAirUname, 10000);
        // The dropped text reaches the log through standard output.
        QTRY_VERIFY(log().contains(QStringLiteral("[INFO ]  roomID:") + room));
    }

    void exchangeDrops()
    {
        VideoWidget *widget = embedded(4, QStringLiteral("777"));
        QSignalSpy exchanged(widget, &VideoWidget::exchangeMedia);
        QSignalSpy added(widget, &VideoWidget::addMedia);

        // The text names the source slot and its room. The signal repeats them and adds the
        // target's own: slot 1 with 555, then slot 4 with 777. The player just reports the
        // exchange; its roomID is still 777 at the end of the test.
        dropText(widget->videoFrame, QStringLiteral("exchange:1:555"));
        QCOMPARE(exchanged.count(), 1);
        // takeFirst() also empties the spy, so the count of 0 further down speaks only of the two
        // later drops.
        QCOMPARE(exchanged.takeFirst(),
                 (QVariantList{1, QStringLiteral("555"), 4, QStringLiteral("777")}));
        QTRY_VERIFY(log().contains(QStringLiteral("[INFO ]  1 4\n")));

        // Dropped on itself, or a floating player's empty text: nothing.
        dropText(widget->videoFrame, player::dragText(false, 4, QStringLiteral("777")));
        dropText(widget->videoFrame, player::dragText(true, 20, QStringLiteral("555")));
        QCOMPARE(exchanged.count(), 0);
        QCOMPARE(added.count(), 0);
        QCOMPARE(widget->roomID, QStringLiteral("777"));
    }

    void malformedDropsChangeNothing_data()
    {
        QTest::addColumn<QString>("text");
        // The rows begin with a word the player knows but cannot be read further, so they end in
        // an exception; an empty text, as in exchangeDrops(), is simply ignored.
        QTest::newRow("roomID without colon") << "roomID 88";
        QTest::newRow("room not a number") << "roomID:abc";
        QTest::newRow("exchange, id not a number") << "exchange:x:5";
        QTest::newRow("exchange, extra piece") << "exchange:1:5:6";
    }

    void malformedDropsChangeNothing()
    {
        QFETCH(QString, text);
        VideoWidget *widget = embedded(5, QStringLiteral("777"));
        QSignalSpy exchanged(widget, &VideoWidget::exchangeMedia);
        QSignalSpy added(widget, &VideoWidget::addMedia);
        QSignalSpy deleted(widget, &VideoWidget::deleteMedia);
        // Earlier rows leave the same kind of record, so only what was added after this point is
        // searched.
        const QString before = log();

        dropText(widget->videoFrame, text);

        QCOMPARE(exchanged.count() + added.count() + deleted.count(), 0);
        QCOMPARE(widget->roomID, QStringLiteral("777"));
        const QString record = log().mid(before.size());
        // The exception must be caught and logged by the time the drop returns, hence no waiting.
        // The record also has to quote the dropped text, so that the cause can be found.
        QVERIFY2(record.contains(QStringLiteral("!!!UNCAUGHT EXCEPTION!!!")), qPrintable(record));
        QVERIFY2(record.contains(text), qPrintable(record));
    }

    void leftPressDragsThePlayer()
    {
        VideoWidget *embeddedPlayer = embedded(6, QStringLiteral("321"));
        VideoWidget *floatingPlayer = floating(22, QStringLiteral("321"));
        for (VideoWidget *widget : {embeddedPlayer, floatingPlayer}) {
            // The offscreen platform ends a drag at once; the drag object waits for deletion.
            QTest::mousePress(widget->videoFrame, Qt::LeftButton, {}, QPoint(30, 30));
            const QList<QDrag *> drags = widget->findChildren<QDrag *>();
            QCOMPARE(drags.size(), 1);
            // An embedded player drags its slot and room, here "exchange:6:321". A floating one
            // drags an empty text, which exchangeDrops() shows to have no effect when dropped.
            QCOMPARE(drags[0]->mimeData()->text(),
                     widget->top ? QString() : QStringLiteral("exchange:6:321"));
            QTest::mouseRelease(widget->videoFrame, Qt::LeftButton, {}, QPoint(30, 30));
            delete drags[0];
        }
    }

    void doubleClick_data()
    {
        QTest::addColumn<bool>("top");
        QTest::newRow("embedded") << false;
        QTest::newRow("floating") << true;
    }

    void doubleClick()
    {
        QFETCH(bool, top);
        VideoWidget *widget =
            top ? floating(19, QStringLiteral("123")) : embedded(3, QStringLiteral("123"));
        widget->quality = 400;
        QSignalSpy popped(widget, &VideoWidget::popWindow);
        QSignalSpy deleted(widget, &VideoWidget::deleteMedia);

        // The double click is sent alone, without the press that normally comes first, because a
        // left press would start a drag.
        QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(30, 30), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget->videoFrame, &click);

        // On a floating player a double click hands nothing over, and the player keeps its room.
        if (top) {
            QCOMPARE(popped.count(), 0);
            QCOMPARE(deleted.count(), 0);
            QCOMPARE(widget->roomID, QStringLiteral("123"));
            return;
        }
        QCOMPARE(popped.count(), 1);
        // The signal carries the old room and quality, 123 and 400, although the slot is emptied
        // to "0" by the time the double click returns.
        QCOMPARE(popped[0], (QVariantList{3, QStringLiteral("123"), 400, true, true}));
        QCOMPARE(deleted.count(), 1);
        QCOMPARE(deleted[0][0].toInt(), 3);
        QCOMPARE(widget->roomID, QStringLiteral("0"));
    }

    void closeOfAFloatingPlayer_data()
    {
        QTest::addColumn<bool>("fromMenu");
        QTest::newRow("close button") << false;
        QTest::newRow("menu 退出") << true;
    }

    void closeOfAFloatingPlayer()
    {
        QFETCH(bool, fromMenu);
        VideoWidget *widget = floating(21, QStringLiteral("4242"));
        widget->commentWindow()->show();
        QStringList order;
        // Both signals write into one list because separate spies would not show their order. The
        // entry also records that the player is still visible and still has its room, 4242, when
        // closePopWindow is emitted.
        connect(widget, &VideoWidget::closePopWindow, this, [&](int id, const QString &room) {
            order << QStringLiteral("closePopWindow %1 %2 %3")
                         .arg(id)
                         .arg(room, widget->isHidden() ? QStringLiteral("hidden")
                                                       : QStringLiteral("shown"));
        });
        connect(widget, &VideoWidget::deleteMedia, this,
                [&](int id) { order << QStringLiteral("deleteMedia %1").arg(id); });

        if (fromMenu) {
            const std::unique_ptr<QMenu> menu = widget->contextMenu();
            trigger(menu.get(), QStringLiteral("退出"));
        } else {
            // close() returns false because the player turns the close event down, yet it is
            // hidden afterwards: it hides itself and stays alive. The menu entry has to lead to
            // the same result.
            QVERIFY(!widget->close());
        }

        QCOMPARE(order, (QStringList{QStringLiteral("closePopWindow 21 4242 shown"),
                                     QStringLiteral("deleteMedia 21")}));
        QVERIFY(widget->isHidden());
        QVERIFY(widget->commentWindow()->isHidden());
        QCOMPARE(widget->roomID, QStringLiteral("0"));
    }

    void closeOfAnEmbeddedPlayerIsRefused()
    {
        VideoWidget *widget = embedded(7, QStringLiteral("4343"));
        QSignalSpy closed(widget, &VideoWidget::closePopWindow);
        QSignalSpy deleted(widget, &VideoWidget::deleteMedia);
        // A new event counts as accepted, so finding it not accepted shows that the player refused
        // it. Sending it by hand keeps it readable afterwards.
        QCloseEvent close;
        QApplication::sendEvent(widget, &close);
        QVERIFY(!close.isAccepted());
        QCOMPARE(closed.count() + deleted.count(), 0);
        QCOMPARE(widget->roomID, QStringLiteral("4343"));
        QVERIFY(!widget->isHidden());
    }

    void stopButtonEmptiesTheSlot()
    {
        VideoWidget *widget = embedded(14, QStringLiteral("5151"));
        QSignalSpy deleted(widget, &VideoWidget::deleteMedia);
        // The stop button sits in a bar that stays hidden until the pointer enters, so the bars
        // are brought up before the click.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(widget, &enter);
        QTest::mouseClick(widget->stop, Qt::LeftButton);
        QCOMPARE(deleted.count(), 1);
        QCOMPARE(deleted[0][0].toInt(), 14);
        QCOMPARE(widget->roomID, QStringLiteral("0"));
    }

    void menuEntries()
    {
        VideoWidget *embeddedPlayer = embedded(8);
        const std::unique_ptr<QMenu> embeddedMenu = embeddedPlayer->contextMenu();
        // The entries both kinds of player share, in menu order. An embedded player adds only the
        // entry that pops it out; a floating one adds opacity, full screen and exit.
        const QStringList common{QStringLiteral("导出视频缓存"), QStringLiteral("打开直播间"),
                                 QStringLiteral("选择画质 ►"), QStringLiteral("选择音效 ►"),
                                 QStringLiteral("音量增大 ►")};
        QCOMPARE(entryTexts(embeddedMenu.get()),
                 common + QStringList{QStringLiteral("悬浮窗播放")});
        QCOMPARE(
            entryTexts(entry(embeddedMenu.get(), QStringLiteral("选择画质 ►"))->menu()),
            (QStringList{QStringLiteral("自动"), QStringLiteral("原画"), QStringLiteral("蓝光"),
                         QStringLiteral("超清"), QStringLiteral("流畅")}));
        QCOMPARE(entryTexts(entry(embeddedMenu.get(), QStringLiteral("选择音效 ►"))->menu()),
                 (QStringList{QStringLiteral("原始音效"), QStringLiteral("杜比音效")}));
        QCOMPARE(entryTexts(entry(embeddedMenu.get(), QStringLiteral("音量增大 ►"))->menu()),
                 (QStringList{QStringLiteral("x 0.5"), QStringLiteral("x 1.0"),
                              QStringLiteral("x 1.5"), QStringLiteral("x 2.0"),
                              QStringLiteral("x 3.0"), QStringLiteral("x 4.0")}));

        VideoWidget *floatingPlayer = floating(24);
        const std::unique_ptr<QMenu> floatingMenu = floatingPlayer->contextMenu();
        const QStringList floatingEntries =
            common + QStringList{QStringLiteral("调节透明度 ►"), QStringLiteral("全屏"),
                                 QStringLiteral("退出")};
        QCOMPARE(entryTexts(floatingMenu.get()), floatingEntries);
        QCOMPARE(entryTexts(entry(floatingMenu.get(), QStringLiteral("调节透明度 ►"))->menu()),
                 (QStringList{QStringLiteral("100%"), QStringLiteral("80%"), QStringLiteral("60%"),
                              QStringLiteral("40%"), QStringLiteral("20%")}));
    }

    void menuCheckMarksAndChoices()
    {
        VideoWidget *widget = embedded(9);
        widget->quality = 400;
        QSignalSpy quality(widget, &VideoWidget::changeQuality);
        // The menu is built anew on each call, so its marks show the present state: quality 400 is
        // 蓝光, next to the original sound and volume x 1.0. The temporary menu lives until the end
        // of the statement, which is long enough for the raw pointer.
        QCOMPARE(
            checkedEntries(widget->contextMenu().get()),
            (QStringList{QStringLiteral("选择画质 ►/蓝光"), QStringLiteral("选择音效 ►/原始音效"),
                         QStringLiteral("音量增大 ►/x 1.0")}));

        trigger(widget->contextMenu().get(), QStringLiteral("音量增大 ►/x 1.5"));
        QCOMPARE(widget->volumeAmplify, 1.5);
        QVERIFY(widget->audioTimer.isActive());
        trigger(widget->contextMenu().get(), QStringLiteral("选择音效 ►/杜比音效"));
        QCOMPARE(widget->audioChannel, 5);
        QCOMPARE(
            checkedEntries(widget->contextMenu().get()),
            (QStringList{QStringLiteral("选择画质 ►/蓝光"), QStringLiteral("选择音效 ►/杜比音效"),
                         QStringLiteral("音量增大 ►/x 1.5")}));
        // Choosing a volume or a sound effect must not report a change of quality.
        QCOMPARE(quality.count(), 0);

        // A quality choice reports the slot's new code and reloads the room with it.
        widget->roomID = QStringLiteral("31003");
        trigger(widget->contextMenu().get(), QStringLiteral("选择画质 ►/流畅"));
        QCOMPARE(quality.count(), 1);
        QCOMPARE(quality[0], (QVariantList{9, 80}));
        QCOMPARE(widget->quality, 80);
        QTRY_VERIFY_WITH_TIMEOUT(m_service.asked(QStringLiteral("31003")), 10000);
        // The quality submenu comes before the others that carry marks, so its mark is the first
        // in the list.
        QCOMPARE(checkedEntries(widget->contextMenu().get()).first(),
                 QStringLiteral("选择画质 ►/流畅"));
    }

    void menuOfAFloatingPlayer()
    {
        VideoWidget *widget = floating(25);
        QCOMPARE(widget->windowOpacity(), 1.0);
        QVERIFY(checkedEntries(widget->contextMenu().get())
                    .contains(QStringLiteral("调节透明度 ►/100%")));
        trigger(widget->contextMenu().get(), QStringLiteral("调节透明度 ►/40%"));
        QCOMPARE(widget->opacity, 40);
        QVERIFY(qAbs(widget->windowOpacity() - 0.4) < 0.01);
        const QStringList checked = checkedEntries(widget->contextMenu().get());
        QVERIFY(checked.contains(QStringLiteral("调节透明度 ►/40%")));
        QVERIFY(!checked.contains(QStringLiteral("调节透明度 ►/100%")));

        trigger(widget->contextMenu().get(), QStringLiteral("全屏"));
        QVERIFY(widget->isFullScreen());
        // In full screen the same entry is called "退出全屏". Had the text not changed, the lookup
        // would find nothing and fail the test.
        trigger(widget->contextMenu().get(), QStringLiteral("退出全屏"));
        QVERIFY(!widget->isFullScreen());
    }

    void menuPopsUpOnARightPress()
    {
        VideoWidget *widget = embedded(10);
        QStringList shown;
        QPoint shownAt;
        // Armed before the press, because the press does not return while the menu is open; the
        // timer fires in the menu's own event loop, reads it and closes it. Without an open menu
        // it leaves the list empty, and value(0) then makes the comparison fail instead of
        // crashing.
        QTimer::singleShot(0, this, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            shown = entryTexts(menu);
            shownAt = menu->pos();
            menu->close();
        });
        const QPoint at(40, 50);
        QTest::mousePress(widget->videoFrame, Qt::RightButton, {}, at);
        QCOMPARE(shown.value(0), QStringLiteral("导出视频缓存"));
        QCOMPARE(shownAt, widget->videoFrame->mapToGlobal(at));
    }

    void openRoomPageAndExport()
    {
        VideoWidget *widget = embedded(11);
        m_browser.opened.clear();
        trigger(widget->contextMenu().get(), QStringLiteral("打开直播间"));
        // With room "0" there is no page to open, so the browser must not be called.
        QVERIFY(m_browser.opened.isEmpty());
        widget->roomID = QStringLiteral("21452505");
        trigger(widget->contextMenu().get(), QStringLiteral("打开直播间"));
        QCOMPARE(m_browser.opened, (QList<QUrl>{service::roomPageUrl(QStringLiteral("21452505"))}));

        // Without a cache file the export says so in a message box.
        QString boxTitle;
        // The message box blocks the trigger below, so the timer is set first to read its title
        // and close it. If a box never appears, the title stays empty and the comparison fails.
        QTimer::singleShot(0, this, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                boxTitle = box->windowTitle();
                box->accept();
            }
        });
        trigger(widget->contextMenu().get(), QStringLiteral("导出视频缓存"));
        QCOMPARE(boxTitle, QStringLiteral("导出失败"));
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("signal");
        QTest::newRow("Escape") << int(Qt::Key_Escape) << "fullScreenKey";
        QTest::newRow("H") << int(Qt::Key_H) << "hideBarKey";
        QTest::newRow("F") << int(Qt::Key_F) << "fullScreenKey";
        QTest::newRow("M") << int(Qt::Key_M) << "muteExceptKey";
        QTest::newRow("S") << int(Qt::Key_S) << "muteExceptKey";
        // An empty signal name means that the key must emit none of the three signals.
        QTest::newRow("A") << int(Qt::Key_A) << "";
    }

    void keys()
    {
        QFETCH(int, key);
        QFETCH(QString, signal);
        VideoWidget *widget = embedded(12);
        QSignalSpy hide(widget, &VideoWidget::hideBarKey);
        QSignalSpy full(widget, &VideoWidget::fullScreenKey);
        QSignalSpy mute(widget, &VideoWidget::muteExceptKey);
        QTest::keyClick(widget, Qt::Key(key));
        // All three counts are checked for each key, so one that emits a second signal besides its
        // own fails too.
        QCOMPARE(hide.count(), signal == QLatin1String("hideBarKey") ? 1 : 0);
        QCOMPARE(full.count(), signal == QLatin1String("fullScreenKey") ? 1 : 0);
        QCOMPARE(mute.count(), signal == QLatin1String("muteExceptKey") ? 1 : 0);
    }

    void escapeLeavesFullScreenOfAFloatingPlayer()
    {
        VideoWidget *widget = floating(26);
        QSignalSpy full(widget, &VideoWidget::fullScreenKey);
        widget->showFullScreen();
        QVERIFY(widget->isFullScreen());
        QTest::keyClick(widget, Qt::Key_Escape);
        QVERIFY(!widget->isFullScreen());
        // Leaving full screen is handled by the floating player itself, without asking the main
        // window.
        QCOMPARE(full.count(), 0);
        // Not in full screen, Escape asks the main window for its full screen.
        QTest::keyClick(widget, Qt::Key_Escape);
        QCOMPARE(full.count(), 1);
    }
};

QTEST_MAIN(TestPlayerControls)
#include "tst_playercontrols.moc"
