// Room cards, the card panel and the card area as real widgets on the offscreen platform,
// against the local stand-in service where pictures, lookups and streams are involved.
#include "LiveRoomSetup.h"
#include "roster/CircleImage.h"
#include "roster/CoverLabel.h"
#include "roster/DownloadImage.h"
#include "roster/LiverPanel.h"
#include "roster/OutlinedLabel.h"
#include "roster/RecordThread.h"
#include "roster/ScrollArea.h"
#include "service/LiveApi.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>

using namespace roster;

namespace {

// Records whether the label it watches was painted once its text had its picture.
class PaintedWithText : public QObject
{
public:
    bool painted = false;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint &&
            static_cast<roster::OutlinedLabel *>(watched)->isTextDrawn())
            painted = true;
        return false;
    }
};

const QString liveRoom = QString::number(LiveRoomSetup::kLiveRoom);
const QString pinnedLook = QStringLiteral(
    "#cover{border-width:3px;border-style:solid;border-color:#dfa616;background-color:#5a636d}");
const QString playingLook = QStringLiteral(
    "#cover{border-width:3px;border-style:solid;border-color:red;background-color:#5a636d}");

RoomInfoRecord full(const QString &roomID, const QString &uname, int status,
                    const QString &title = QStringLiteral("标题"), const QString &base = {})
{
    RoomInfoRecord record;
    record.uid = QStringLiteral("u") + roomID;
    record.roomID = roomID;
    record.uname = uname;
    record.face = base + QStringLiteral("/bfs/face/672328094.jpg");
    record.liveStatus = status;
    record.keyframe = base + QStringLiteral("/bfs/live-key-frame/keyframe22637261.jpg");
    record.title = title;
    return record;
}

RoomInfoRecord brief(const QString &roomID, const QString &uname = {})
{
    RoomInfoRecord record;
    record.roomID = roomID;
    record.uname = uname;
    return record;
}

QStringList actionTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
    return texts;
}

QAction *action(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Room IDs of the shown cards in grid order (row by row).
QStringList shownOrder(LiverPanel &panel)
{
    QMap<QPair<int, int>, QString> byPlace;
    auto *grid = static_cast<QGridLayout *>(panel.layout());
    for (CoverLabel *cover : panel.coverList) {
        if (cover->isHidden())
            continue;
        int row, column, rows, columns;
        grid->getItemPosition(grid->indexOf(cover), &row, &column, &rows, &columns);
        byPlace.insert({row, column},
                       QStringLiteral("%1@%2,%3").arg(cover->roomID).arg(row).arg(column));
    }
    return byPlace.values();
}

// The host names of one wentLive emission.
QStringList namesOf(const QList<QVariant> &emission)
{
    QStringList names;
    for (const GoLive &room : emission.first().value<QList<GoLive>>())
        names << room.name;
    return names;
}

std::shared_ptr<config::RoomMap> mapOf(const QList<QPair<QString, bool>> &rooms)
{
    auto map = std::make_shared<config::RoomMap>();
    for (const auto &room : rooms)
        map->insert(room.first, room.second);
    return map;
}

// Counts the style changes of the objects it watches.
class StyleChanges : public QObject
{
public:
    int count = 0;

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::StyleChange)
            ++count;
        return false;
    }
};

} // namespace

class RosterPanel : public QObject
{
    Q_OBJECT

private:
    LiveRoomSetup m_room;

private slots:
    void initTestCase() { QVERIFY(m_room.start()); }

    void init() { m_room.reset(); }

    // A new card, its short records, its first full record (name and avatar once), a live
    // record's key frame and tooltip, and going off air.
    void cardUpdates()
    {
        CoverLabel card(liveRoom, false);
        QCOMPARE(card.objectName(), QStringLiteral("cover"));
        QCOMPARE(card.size(), QSize(160, 90));
        QCOMPARE(card.titleLabel->text(), QStringLiteral("NA"));
        QCOMPARE(card.stateLabel->text(), QStringLiteral("检测中"));
        QCOMPARE(card.stateLabel->brush().color(), QColor(QStringLiteral("#FFFFFF")));
        QCOMPARE(card.titleLabel->brush().color(), QColor(QStringLiteral("#f1fefb")));
        QCOMPARE(card.titleLabel->textFormat(), Qt::PlainText);

        card.updateLabel(brief(liveRoom, QStringLiteral("被封的")));
        QCOMPARE(card.titleLabel->text(), QStringLiteral("被封的"));
        QCOMPARE(card.stateLabel->text(), QStringLiteral("房间可能被封"));
        QCOMPARE(card.styleSheet(), QStringLiteral("background-color:#8B3A3A"));
        QCOMPARE(card.liveState, -1);
        card.updateLabel(brief(liveRoom));
        QCOMPARE(card.titleLabel->text(), liveRoom);
        QCOMPARE(card.stateLabel->text(), QStringLiteral("无该房间或已加密"));
        QCOMPARE(card.stateLabel->brush().color(), QColor(QStringLiteral("#FFFFFF")));

        const QString base = m_room.sim.serviceUrl();
        card.updateLabel(full(liveRoom, QStringLiteral("甲"), 1,
                              QStringLiteral(" <img src=x onerror=alert(1)>标题 "), base));
        QCOMPARE(card.title, QStringLiteral("甲"));
        QCOMPARE(card.stateLabel->text(), QStringLiteral("· 直播中"));
        QCOMPARE(card.stateLabel->brush().color(), QColor(QStringLiteral("#7FFFD4")));
        // Going live leaves the look: the missing colour stays under the key frame.
        QCOMPARE(card.styleSheet(), QStringLiteral("background-color:#8B3A3A"));
        QTRY_VERIFY_WITH_TIMEOUT(!card.profile->image().isNull(), 10000);
        QCOMPARE(card.profile->image().size(), QSize(60, 60));
        QTRY_VERIFY_WITH_TIMEOUT(!card.pixmap(Qt::ReturnByValue).isNull(), 10000);
        QCOMPARE(card.pixmap(Qt::ReturnByValue).size(), QSize(160, 90));
        QTRY_VERIFY_WITH_TIMEOUT(!card.toolTip().isEmpty(), 10000);
        QVERIFY(card.toolTip().startsWith(QStringLiteral(
            "<div style=\"text-align:center\">&lt;img src=x onerror=alert(1)&gt;标题</div><br>"
            "<img src=\"data:image/png;base64,")));
        QVERIFY(!card.toolTip().contains(QStringLiteral("<img src=x")));
        // The tooltip's picture is the key frame, whole and unchanged, and compressed.
        const QString tip = card.toolTip();
        const int dataStart = tip.indexOf(QStringLiteral("base64,")) + 7;
        const QByteArray png = QByteArray::fromBase64(
            tip.mid(dataStart, tip.indexOf('"', dataStart) - dataStart).toLatin1());
        const QImage keyFrame = QImage::fromData(service::picture(
            base + QStringLiteral("/bfs/live-key-frame/keyframe%1.jpg").arg(liveRoom)));
        QVERIFY(!keyFrame.isNull());
        QCOMPARE(QImage::fromData(png, "PNG").convertToFormat(keyFrame.format()), keyFrame);
        QVERIFY2(png.size() < keyFrame.width() * keyFrame.height() / 2,
                 qPrintable(QString::number(png.size())));
        const auto faces = m_room.sim.requestsTo(QStringLiteral("/bfs/face/"));
        QCOMPARE(int(faces.size()), 1);
        QVERIFY(QString::fromStdString(faces[0]["target"].get<std::string>())
                    .endsWith(QStringLiteral("@100w_100h.jpg")));

        // Later records change neither name nor avatar.
        card.updateLabel(full(liveRoom, QStringLiteral("改名了"), 0, QStringLiteral("x"), base));
        QCOMPARE(card.title, QStringLiteral("甲"));
        QCOMPARE(card.titleLabel->text(), QStringLiteral("甲"));
        QCOMPARE(card.stateLabel->text(), QStringLiteral("· 未开播"));
        QVERIFY(card.pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(card.toolTip().isEmpty());
        QCOMPARE(card.styleSheet(), QStringLiteral("background-color:#5a636d"));
        QTest::qWait(300);
        QCOMPARE(int(m_room.sim.requestsTo(QStringLiteral("/bfs/face/")).size()), 1);
    }

    // The menu's entries for each recording and live state; 窗口9 is slot index 8; pin toggle.
    void cardMenu()
    {
        CoverLabel card(liveRoom, false);
        QSignalSpy add(&card, &CoverLabel::addToWindow);
        QSignalSpy top(&card, &CoverLabel::changeTopToken);
        const struct
        {
            int record, live;
            QString entry;
        } cases[] = {{0, 1, QStringLiteral("录制(最高画质)")},
                     {0, 0, QStringLiteral("开播自动录制")},
                     {0, -1, QString()},
                     {1, 1, QStringLiteral("取消录制")},
                     {2, 0, QStringLiteral("取消录制")}};
        for (const auto &c : cases) {
            card.recordState = c.record;
            card.liveState = c.live;
            std::unique_ptr<QMenu> menu(card.contextMenu());
            QStringList expected{QStringLiteral("添加至窗口 ►"), QStringLiteral("添加置顶"),
                                 QStringLiteral("开播时 ►")};
            if (!c.entry.isEmpty())
                expected << c.entry;
            expected << QStringLiteral("打开直播间") << QStringLiteral("复制房号 22637261")
                     << QStringLiteral("|") << QStringLiteral("删除");
            QCOMPARE(actionTexts(menu.get()), expected);
        }
        card.recordState = 0;
        std::unique_ptr<QMenu> menu(card.contextMenu());
        QMenu *windows = menu->actions().first()->menu();
        QCOMPARE(windows->actions().size(), 9);
        QCOMPARE(windows->actions().last()->text(), QStringLiteral("窗口9"));
        windows->actions().last()->trigger();
        QCOMPARE(add.size(), 1);
        QCOMPARE(add.first(), (QList<QVariant>{8, liveRoom}));

        action(menu.get(), QStringLiteral("复制房号 22637261"))->trigger();
        QCOMPARE(QApplication::clipboard()->text(), liveRoom);

        action(menu.get(), QStringLiteral("添加置顶"))->trigger();
        QCOMPARE(top.last(), (QList<QVariant>{liveRoom, true}));
        QCOMPARE(card.styleSheet(), pinnedLook);
        QCOMPARE(card.titleLabel->brush().color(), QColor(QStringLiteral("#FFC125")));
        std::unique_ptr<QMenu> pinnedMenu(card.contextMenu());
        action(pinnedMenu.get(), QStringLiteral("取消置顶"))->trigger();
        QCOMPARE(top.last(), (QList<QVariant>{liveRoom, false}));
        QCOMPARE(card.styleSheet(), QStringLiteral("border-width:0px"));
        card.isPlaying = true;
        card.togglePinned();
        QCOMPARE(card.styleSheet(), playingLook);
    }

    // The recording entry of a live card: the suggested name, the file, the state line,
    // the cancel.
    void recordFromMenu()
    {
        CoverLabel card(liveRoom, false);
        card.updateLabel(full(liveRoom, QStringLiteral("../主播"), 1, QStringLiteral("a/b")));
        QString suggested;
        const QString file = m_room.filePath(QStringLiteral("menu.flv"));
        card.chooseSavePath = [&](QWidget *, const QString &caption, const QString &name,
                                  const QString &filter) {
            suggested = caption + QLatin1Char('|') + name + QLatin1Char('|') + filter;
            // A captured variable is never moved from on return; the check takes it for a local.
            return file; // NOLINT(performance-no-automatic-move)
        };
        card.recordEntry();
        QVERIFY2(suggested.startsWith(QStringLiteral("选择保存路径|..主播_ab_")),
                 qPrintable(suggested));
        QVERIFY(suggested.endsWith(QStringLiteral("|*.flv")));
        QCOMPARE(card.recordState, 1);
        QCOMPARE(card.stateLabel->text(), QStringLiteral("· 录制中 0min"));
        QCOMPARE(card.stateLabel->brush().color(), QColor(QStringLiteral("#87CEFA")));
        QVERIFY(card.recordThread->checkTimer->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).size() > 50000, 20000);
        card.recordEntry(); // 取消录制
        QCOMPARE(card.recordState, 0);
        QVERIFY(!card.recordThread->checkTimer->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(card.recordThread->isFinished(), 1000);
        QCOMPARE(card.stateLabel->text(), QStringLiteral("· 直播中"));

        // A cancelled dialog empties the path and changes nothing else.
        card.chooseSavePath = [](QWidget *, const QString &, const QString &, const QString &) {
            return QString();
        };
        card.recordEntry();
        QVERIFY(card.savePath.isEmpty());
        QCOMPARE(card.recordState, 0);
    }

    // Giving up shows the "录制中止" box with the host name and the room recorded, also for a
    // card deleted meanwhile (its room is "0" then), and the card stops saying it records.
    void giveUpMessage_data()
    {
        QTest::addColumn<bool>("deleted");
        QTest::newRow("watched") << false;
        QTest::newRow("deleted") << true;
    }
    void giveUpMessage()
    {
        QFETCH(bool, deleted);
        CoverLabel card(liveRoom, false);
        card.updateLabel(full(liveRoom, QStringLiteral("甲"), 1));
        card.recordState = 1;
        card.recordThread->checkTimer->start();
        if (deleted)
            card.roomID = QStringLiteral("0"); // as deleteSelf leaves it
        card.recordError(liveRoom);
        QVERIFY(!card.recordThread->checkTimer->isActive());
        QCOMPARE(card.recordState, 0);
        QCOMPARE(card.stateLabel->text(), QStringLiteral("· 直播中"));
        QMessageBox *box = card.findChild<QMessageBox *>();
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("录制中止"));
        QCOMPARE(box->text(), QStringLiteral("甲 22637261 录制结束 请检查网络或主播是否掉线"));
        box->close();
    }

    // While the recorder cannot get the stream the card says it reconnects, and says it
    // records again once data flows.
    void recordingShowsReconnection()
    {
        m_room.sim.setPathFault(QStringLiteral("/room/v1/Room/playUrl"), {{"http_status", 500}});
        m_room.sim.setPathFault(QStringLiteral("/xlive/web-room/v2/index/getRoomPlayInfo"),
                                {{"http_status", 500}});
        CoverLabel card(liveRoom, false);
        card.updateLabel(full(liveRoom, QStringLiteral("甲"), 1));
        card.recordThread->retryTimes = {200, 400, 30000};
        const QString file = m_room.filePath(QStringLiteral("retry.flv"));
        card.chooseSavePath = [file](QWidget *, const QString &, const QString &, const QString &) {
            return file; // NOLINT(performance-no-automatic-move): a capture, not a local
        };
        card.recordEntry();
        QCOMPARE(card.stateLabel->text(), QStringLiteral("· 录制中 0min"));
        QTRY_COMPARE_WITH_TIMEOUT(card.stateLabel->text(), QStringLiteral("· 录制重连中"), 10000);
        QCOMPARE(card.stateLabel->brush().color(), QColor(QStringLiteral("#FFA500")));
        m_room.sim.clearFaults();
        QTRY_COMPARE_WITH_TIMEOUT(card.stateLabel->text(), QStringLiteral("· 录制中 0min"), 20000);
        QCOMPARE(card.stateLabel->brush().color(), QColor(QStringLiteral("#87CEFA")));
        QVERIFY(QFileInfo(file).size() > 0);
        card.recordEntry(); // 取消录制
        QTRY_VERIFY_WITH_TIMEOUT(card.recordThread->isFinished(), 1000);
    }

    // Downloads dropped with their owners, some in progress and some still waiting for a
    // thread, deliver nothing and leave the shared threads free for the next.
    void pictureDownloadsGoWithTheirOwners()
    {
        const QString frame =
            m_room.sim.serviceUrl() + QStringLiteral("/bfs/live-key-frame/keyframe");
        m_room.sim.setPathFault(QStringLiteral("/bfs/live-key-frame/"), {{"delay_ms", 5000}});
        std::vector<std::unique_ptr<DownloadImage>> dropped;
        int delivered = 0;
        for (int n = 0; n < 6; ++n) {
            auto download = std::make_unique<DownloadImage>(160, 90, true);
            connect(download.get(), &DownloadImage::img, this, [&delivered] { ++delivered; });
            download->setUrl(frame + QString::number(100 + n) + QStringLiteral(".jpg"));
            download->start();
            dropped.push_back(std::move(download));
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            m_room.sim.requestsTo(QStringLiteral("/bfs/live-key-frame/")).size() == 2, 5000);
        dropped.clear();
        m_room.sim.clearFaults();

        DownloadImage next(160, 90, true);
        QSignalSpy pictures(&next, &DownloadImage::img);
        next.setUrl(frame + QStringLiteral("200.jpg"));
        next.start();
        QTRY_COMPARE_WITH_TIMEOUT(pictures.count(), 1, 10000);
        QCOMPARE(pictures.first().first().value<QImage>().size(), QSize(160, 90));
        QCOMPARE(delivered, 0);
    }

    // The outlined text follows its text, size and colours, drawn as a new label would draw it.
    // A text shows once its picture is drawn, after the paint that asked for it.
    void outlinedTextFollowsItsChanges()
    {
        const auto drawn = [](OutlinedLabel &label) {
            label.resize(160, 30);
            label.grab();
            // An empty picture would make every comparison below equal or unequal at once.
            if (!QTest::qWaitFor([&] { return label.isTextDrawn(); }, 5000))
                return QImage();
            return label.grab().toImage();
        };
        OutlinedLabel label(QStringLiteral("甲"), QStringLiteral("#FFFFFF"),
                            QStringLiteral("#222222"), 13);
        label.resize(160, 30);
        const QImage asked = label.grab().toImage();
        QVERIFY(!label.isTextDrawn());
        const QImage first = drawn(label);
        QVERIFY(!first.isNull() && first != asked);
        label.setText(QStringLiteral("乙乙"));
        const QImage second = drawn(label);
        QVERIFY(!second.isNull());
        QVERIFY(second != first);
        OutlinedLabel fresh(QStringLiteral("乙乙"), QStringLiteral("#FFFFFF"),
                            QStringLiteral("#222222"), 13);
        QCOMPARE(drawn(fresh), second);
        // Labels share drawn texts, but not across sizes.
        OutlinedLabel smaller(QStringLiteral("乙乙"), QStringLiteral("#FFFFFF"),
                              QStringLiteral("#222222"), 11);
        const QImage small = drawn(smaller);
        QVERIFY(!small.isNull() && small != second);
        label.setBrush(QColor(QStringLiteral("#FF0000")));
        const QImage red = drawn(label);
        QVERIFY(!red.isNull() && red != second);
        label.setBrush(QColor(QStringLiteral("#FFFFFF")));
        label.setPen(QColor(QStringLiteral("#00FF00")));
        const QImage green = drawn(label);
        QVERIFY(!green.isNull() && green != second);
    }

    // Labels waiting for the same text all show it once it is drawn, not only the one it was
    // drawn for: every live card's state label shows the same text.
    void labelsSharingATextAllShowIt()
    {
        QWidget panel;
        const QString text = QStringLiteral("同一行字");
        OutlinedLabel first(text, QStringLiteral("#FFFFFF"), QStringLiteral("#222222"), 13, &panel);
        OutlinedLabel second(text, QStringLiteral("#FFFFFF"), QStringLiteral("#222222"), 13,
                             &panel);
        for (OutlinedLabel *label : {&first, &second})
            label->resize(160, 30);
        second.move(0, 40);
        PaintedWithText watcher;
        second.installEventFilter(&watcher);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QTRY_VERIFY_WITH_TIMEOUT(watcher.painted, 5000);
    }

    // Pinned / live / off air / missing order, deleted cards hidden, three columns.
    void panelOrder()
    {
        LiveSim::useUnreachableService();
        auto map = mapOf({{QStringLiteral("101"), false},
                          {QStringLiteral("102"), true},
                          {QStringLiteral("103"), false},
                          {QStringLiteral("104"), true},
                          {QStringLiteral("105"), false},
                          {QStringLiteral("106"), true},
                          {QStringLiteral("107"), false},
                          {QStringLiteral("108"), false}});
        LiverPanel panel(map, m_room.appDir());
        QCOMPARE(panel.coverList.size(), 8);
        QCOMPARE(shownOrder(panel), QStringList({"102@0,0", "104@1,0", "106@2,0", "101@3,0",
                                                 "103@4,0", "105@5,0", "107@6,0", "108@7,0"}));
        panel.refreshRoomPanel({full(QStringLiteral("101"), QStringLiteral("a"), 1),
                                full(QStringLiteral("104"), QStringLiteral("b"), 1),
                                brief(QStringLiteral("102")), brief(QStringLiteral("105")),
                                full(QStringLiteral("106"), QStringLiteral("c"), 0)});
        QSignalSpy dump(&panel, &LiverPanel::dumpConfig);
        panel.coverList.at(7)->deleteSelf(); // 108
        QCOMPARE(dump.size(), 1);
        QVERIFY(!map->contains(QStringLiteral("108")));
        panel.multiple = 3;
        panel.refreshPanel();
        QCOMPARE(shownOrder(panel), QStringList({"104@0,0", "106@0,1", "102@0,2", "101@1,0",
                                                 "103@1,1", "107@1,2", "105@2,0"}));
        QVERIFY(panel.coverList.at(7)->isHidden());
        QCOMPARE(panel.collectLiverInfo->roomIDList(),
                 (QList<qint64>{101, 102, 103, 104, 105, 106, 107}));

        // Playing looks.
        panel.updatePlayingStatus({QStringLiteral("101"), QStringLiteral("0")});
        QCOMPARE(panel.coverList.at(0)->styleSheet(), playingLook);
        QCOMPARE(panel.coverList.at(1)->styleSheet(), pinnedLook);
        QCOMPARE(panel.coverList.at(2)->styleSheet(),
                 QStringLiteral("#cover{border-width:0px;background-color:#5a636d}"));
        // Each player's change of room asks again for every card's look: only a card whose
        // look changes is styled anew.
        StyleChanges changes;
        for (CoverLabel *card : panel.coverList)
            card->installEventFilter(&changes);
        panel.updatePlayingStatus({QStringLiteral("101"), QStringLiteral("0")});
        QCOMPARE(changes.count, 0);
        panel.updatePlayingStatus({QStringLiteral("0"), QStringLiteral("0")});
        QCOMPARE(changes.count, 1);
        QCOMPARE(panel.coverList.at(0)->styleSheet(),
                 QStringLiteral("#cover{border-width:0px;background-color:#5a636d}"));

        // Pinning through a card reaches the map and the order.
        panel.coverList.at(6)->togglePinned(); // 107
        QVERIFY(map->pinned(QStringLiteral("107")));
        QCOMPARE(shownOrder(panel).at(2), QStringLiteral("107@0,2"));

        panel.deleteAll();
        QVERIFY(map->isEmpty());
        QVERIFY(shownOrder(panel).isEmpty());
        QVERIFY(panel.collectLiverInfo->roomIDList().isEmpty());
    }

    // The first sighting announces nothing; off air -> live announces the host name; a short
    // record touches nothing; deleting and re-adding keeps the memory.
    void announcements()
    {
        LiveSim::useUnreachableService();
        auto map = mapOf({{QStringLiteral("20001"), false}, {QStringLiteral("20002"), false}});
        LiverPanel panel(map, m_room.appDir());
        // Polls a minute apart: a room's return is not a resume of its last stream.
        panel.liveStatus = LiveStatusMemory(0);
        QSignalSpy started(&panel, &LiverPanel::wentLive);
        panel.refreshRoomPanel({full(QStringLiteral("20001"), QStringLiteral("甲"), 1),
                                full(QStringLiteral("20002"), QStringLiteral("乙"), 0)});
        QVERIFY(started.isEmpty());
        panel.refreshRoomPanel({full(QStringLiteral("20001"), QStringLiteral("甲"), 0),
                                full(QStringLiteral("20002"), QStringLiteral("乙"), 1),
                                brief(QStringLiteral("20003"), QStringLiteral("丙"))});
        QCOMPARE(started.size(), 1);
        QCOMPARE(namesOf(started.first()), QStringList{QStringLiteral("乙")});
        panel.refreshRoomPanel({full(QStringLiteral("20002"), QStringLiteral("乙"), 2)});
        QCOMPARE(started.size(), 1);

        panel.deleteCover(QStringLiteral("20001"));
        panel.coverList.first()->roomID = QStringLiteral("0");
        QSignalSpy added(&panel, &LiverPanel::roomsAdded);
        config::RoomMap again;
        again.insert(QStringLiteral("20001"), false);
        panel.addLiverRoomList(again);
        QCOMPARE(added.size(), 1); // no short number: taken in at once
        QCOMPARE(panel.coverList.size(), 3);
        panel.refreshRoomPanel({full(QStringLiteral("20001"), QStringLiteral("甲"), 1)});
        QCOMPARE(started.size(), 2);
        QCOMPARE(namesOf(started.last()), QStringList{QStringLiteral("甲")});
    }

    // State events take the poll's path: the card and the order follow at once, a go-live is
    // announced with the last record's name and title, a repeated LIVE or a resume within a
    // minute announces nothing, and events of rooms that are not watched change nothing.
    void stateEvents()
    {
        LiveSim::useUnreachableService();
        auto map = mapOf({{QStringLiteral("20001"), false},
                          {QStringLiteral("20002"), false},
                          {QStringLiteral("20003"), false}});
        LiverPanel panel(map, m_room.appDir(), nullptr, 600000);
        QSignalSpy started(&panel, &LiverPanel::wentLive);
        panel.refreshRoomPanel({full(QStringLiteral("20001"), QStringLiteral("甲"), 0),
                                full(QStringLiteral("20002"), QStringLiteral("乙"), 0)});
        CoverLabel *second = panel.coverList.at(1);

        panel.roomWentLive(QStringLiteral("20002"));
        QCOMPARE(second->liveState, 1);
        QCOMPARE(shownOrder(panel).first(), QStringLiteral("20002@0,0"));
        QCOMPARE(started.size(), 1);
        const GoLive golive = started.first().first().value<QList<GoLive>>().first();
        QCOMPARE(golive.roomID, QStringLiteral("20002"));
        QCOMPARE(golive.name, QStringLiteral("乙"));
        QCOMPARE(golive.title, QStringLiteral("标题"));
        QCOMPARE(golive.action, GoLiveAction::Notify);

        panel.roomWentLive(QStringLiteral("20002"));
        panel.roomRetitled(QStringLiteral("20002"), QStringLiteral("新标题"));
        QCOMPARE(second->roomTitle, QStringLiteral("新标题"));
        panel.roomWentOff(QStringLiteral("20002"));
        QCOMPARE(second->liveState, 0);
        QCOMPARE(shownOrder(panel).at(1), QStringLiteral("20002@1,0"));
        panel.roomWentLive(QStringLiteral("20002"));
        QCOMPARE(second->liveState, 1);
        QCOMPARE(started.size(), 1);
        // The status answer lags behind the events: a poll that still says off air is behind.
        panel.refreshRoomPanel({full(QStringLiteral("20002"), QStringLiteral("乙"), 0)});
        QCOMPARE(second->liveState, 1);

        // No poll has described the room: announced under its number.
        panel.roomWentLive(QStringLiteral("20003"));
        QCOMPARE(started.size(), 2);
        QCOMPARE(namesOf(started.last()), QStringList{QStringLiteral("20003")});

        panel.deleteCover(QStringLiteral("20001"));
        panel.roomWentLive(QStringLiteral("20001"));
        panel.roomWentLive(QStringLiteral("30000"));
        QCOMPARE(started.size(), 2);
        QCOMPARE(panel.coverList.at(0)->liveState, 0);
    }

    // "开播时 ►": the four choices with the current one checked; "提醒并录制" asks for the
    // folder (a cancel changes nothing) and records into it when the room goes live; a deleted
    // room's choice goes.
    void goLiveChoices()
    {
        LiveSim::useUnreachableService();
        auto map = mapOf({{QStringLiteral("20001"), true}, {QStringLiteral("20002"), false}});
        LiverPanel panel(map, m_room.appDir(), nullptr, 600000);
        QTemporaryDir folder;
        QString answer;
        QStringList asked;
        panel.chooseRecordFolder = [&](QWidget *, const QString &caption, const QString &start) {
            asked << caption + QLatin1Char('|') + start;
            return answer;
        };
        QSignalSpy changed(&panel, &LiverPanel::goLiveActionsChanged);
        CoverLabel *first = panel.coverList.at(0);
        const auto choicesOf = [](CoverLabel *card) {
            std::unique_ptr<QMenu> menu(card->contextMenu());
            QMenu *sub = action(menu.get(), QStringLiteral("开播时 ►"))->menu();
            QStringList texts;
            for (QAction *a : sub->actions())
                texts << (a->isChecked() ? QStringLiteral("*") : QString()) + a->text();
            return texts;
        };
        QCOMPARE(choicesOf(first),
                 (QStringList{QStringLiteral("*提醒"), QStringLiteral("提醒并播放"),
                              QStringLiteral("提醒并录制"), QStringLiteral("不提醒")}));
        {
            std::unique_ptr<QMenu> menu(first->contextMenu());
            action(action(menu.get(), QStringLiteral("开播时 ►"))->menu(),
                   QStringLiteral("提醒并录制"))
                ->trigger();
        }
        QCOMPARE(asked, QStringList{QStringLiteral("选择开播录制文件夹|")});
        QCOMPARE(panel.goLiveActions.action(QStringLiteral("20001")), GoLiveAction::Notify);
        QVERIFY(changed.isEmpty());

        answer = folder.path();
        panel.setGoLiveAction(QStringLiteral("20001"), GoLiveAction::NotifyAndRecord);
        panel.setGoLiveAction(QStringLiteral("20002"), GoLiveAction::NotifyAndPlay);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(panel.recordFolder, folder.path());
        QCOMPARE(choicesOf(first).at(2), QStringLiteral("*提醒并录制"));

        QSignalSpy started(&panel, &LiverPanel::wentLive);
        panel.refreshRoomPanel({full(QStringLiteral("20001"), QStringLiteral("甲"), 0),
                                full(QStringLiteral("20002"), QStringLiteral("乙"), 0)});
        panel.roomWentLive(QStringLiteral("20001"));
        panel.roomWentLive(QStringLiteral("20002"));
        QCOMPARE(started.size(), 2);
        QCOMPARE(started.at(1).first().value<QList<GoLive>>().first().action,
                 GoLiveAction::NotifyAndPlay);
        QCOMPARE(first->recordState, 1);
        QVERIFY2(first->savePath.startsWith(folder.path() + QStringLiteral("/甲_")),
                 qPrintable(first->savePath));
        QVERIFY(first->savePath.endsWith(QStringLiteral(".flv")));
        QCOMPARE(panel.coverList.at(1)->recordState, 0);
        // A stream that breaks off and resumes within the grace time: one notice, but the
        // recording that ended with it starts again.
        panel.roomWentOff(QStringLiteral("20001"));
        QCOMPARE(first->recordState, 0);
        panel.roomWentLive(QStringLiteral("20001"));
        QCOMPARE(first->recordState, 1);
        QCOMPARE(started.size(), 2);
        first->stopRecording();

        panel.deleteCover(QStringLiteral("20002"));
        QCOMPARE(changed.size(), 3);
        QCOMPARE(QString::fromStdString(panel.goLiveActions.toJson().dump()),
                 QStringLiteral("{\"20001\":\"record\"}"));
    }

    // Additions: a watched room takes the given flag (re-adding a pinned room unpins it), a
    // preset's rooms come with their flags, short numbers are looked up off the GUI thread
    // in the order the lists came, and every list restarts the poll and asks for a save.
    void additions()
    {
        auto map = mapOf({{liveRoom, true}});
        LiverPanel panel(map, m_room.appDir(), nullptr, 600000);
        QSignalSpy dump(&panel, &LiverPanel::dumpConfig);
        QSignalSpy added(&panel, &LiverPanel::roomsAdded);

        config::RoomMap preset;
        preset.insert(liveRoom, false);
        preset.insert(QStringLiteral("12345"), true);
        panel.addLiverRoomList(preset);
        QCOMPARE(added.size(), 1);
        QCOMPARE(map->keys(), (QStringList{liveRoom, QStringLiteral("12345")}));
        QVERIFY(!map->pinned(liveRoom));
        QVERIFY(!panel.coverList.at(0)->topToken);
        QVERIFY(map->pinned(QStringLiteral("12345")));
        QVERIFY(panel.coverList.at(1)->topToken);
        QCOMPARE(dump.size(), 1);

        // Short numbers against a slow service: the window goes on.
        m_room.sim.setPathFault(QStringLiteral("/xlive/web-room/v1/index/getInfoByRoom"),
                                {{"delay_ms", 400}});
        config::RoomMap shorts;
        shorts.insert(QStringLiteral("3"), true);  // 23058
        shorts.insert(QStringLiteral("1"), false); // 5440
        shorts.insert(QStringLiteral("23058"), false);
        shorts.insert(QStringLiteral("9"), false); // no such room: kept as typed
        config::RoomMap later;
        later.insert(QStringLiteral("66666"), false);
        QElapsedTimer clock;
        clock.start();
        panel.addLiverRoomList(shorts);
        panel.addLiverRoomList(later);
        QVERIFY(clock.elapsed() < 300);
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(50);
        QTRY_COMPARE_WITH_TIMEOUT(added.size(), 3, 20000);
        QVERIFY2(ticks > 10, "the GUI thread waited on the lookups");
        QCOMPARE(map->keys(), (QStringList{liveRoom, QStringLiteral("12345"),
                                           QStringLiteral("23058"), QStringLiteral("5440"),
                                           QStringLiteral("9"), QStringLiteral("66666")}));
        // 23058 came from "3" (flag of the given map under 23058: false) and once more whole.
        QVERIFY(!map->pinned(QStringLiteral("23058")));
        QCOMPARE(panel.coverList.size(), 6);
        QCOMPARE(dump.size(), 3);
        QVERIFY(m_room.log.text().contains(QStringLiteral("房间号查询失败")));
        QCOMPARE(panel.collectLiverInfo->roomIDList(),
                 (QList<qint64>{22637261, 12345, 23058, 5440, 9, 66666}));
    }

    // A waiting recording starts when a poll says the room went live from off air, not from
    // missing; a record that says off air stops a recording.
    void autoRecording()
    {
        LiveSim::useUnreachableService();
        auto map = mapOf({{liveRoom, false}, {QStringLiteral("5440"), false}});
        LiverPanel panel(map, m_room.appDir());
        m_room.sim.useAsService();
        CoverLabel *card = panel.coverList.at(0);
        CoverLabel *missing = panel.coverList.at(1);
        const QString file = m_room.filePath(QStringLiteral("auto.flv"));
        for (CoverLabel *c : {card, missing})
            c->chooseSavePath = [file](QWidget *, const QString &, const QString &,
                                       const QString &) {
                return file; // NOLINT(performance-no-automatic-move): a capture, not a local
            };
        panel.refreshRoomPanel({full(liveRoom, QStringLiteral("甲"), 0)});
        card->recordEntry();
        QCOMPARE(card->recordState, 2);
        QCOMPARE(card->stateLabel->text(), QStringLiteral("· 等待开播"));

        missing->liveState = 0;
        missing->recordEntry();
        QCOMPARE(missing->recordState, 2);
        panel.refreshRoomPanel({brief(QStringLiteral("5440"))});
        panel.refreshRoomPanel({full(QStringLiteral("5440"), QStringLiteral("乙"), 1)});
        QCOMPARE(missing->recordState, 2); // -1 -> 1 does not start it
        QCOMPARE(missing->stateLabel->text(), QStringLiteral("· 直播中"));

        panel.refreshRoomPanel({full(liveRoom, QStringLiteral("甲"), 1)});
        QCOMPARE(card->recordState, 1);
        QCOMPARE(card->stateLabel->text(), QStringLiteral("· 等待开播"));
        QCOMPARE(card->stateLabel->brush().color(), QColor(QStringLiteral("#87CEFA")));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).size() > 50000, 20000);

        panel.refreshRoomPanel({full(liveRoom, QStringLiteral("甲"), 0)});
        QCOMPARE(card->recordState, 0);
        QVERIFY(card->recordThread->checkTimer->isActive()); // keeps counting
        QTRY_VERIFY_WITH_TIMEOUT(card->recordThread->isFinished(), 1000);
    }

    // A card deleted, or cleared with all the others, while it records ends its recording:
    // the recorder stops, the file keeps what it had and the comment file beside it is closed.
    void removedCardStopsRecording_data()
    {
        QTest::addColumn<bool>("clearAll");
        QTest::newRow("deleted") << false;
        QTest::newRow("cleared") << true;
    }
    void removedCardStopsRecording()
    {
        QFETCH(bool, clearAll);
        LiveSim::useUnreachableService();
        LiverPanel panel(mapOf({{liveRoom, false}}), m_room.appDir());
        m_room.sim.useAsService();
        CoverLabel *card = panel.coverList.first();
        card->updateLabel(full(liveRoom, QStringLiteral("甲"), 1));
        const QString file = m_room.filePath(QStringLiteral("removed.flv"));
        card->savePath = file;
        card->startRecording();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).size() > 50000, 20000);
        if (clearAll)
            panel.deleteAll();
        else
            card->deleteSelf();
        QTRY_VERIFY_WITH_TIMEOUT(card->recordThread->isFinished(), 2000);
        QCOMPARE(card->recordState, 0);
        QVERIFY(!card->recordThread->checkTimer->isActive());
        const qint64 size = QFileInfo(file).size();
        QTest::qWait(300);
        QCOMPARE(QFileInfo(file).size(), size);
        const auto commentFile = [this] {
            QFile comments(m_room.filePath(QStringLiteral("removed.xml")));
            return comments.open(QIODevice::ReadOnly) ? comments.readAll() : QByteArray();
        };
        QTRY_VERIFY_WITH_TIMEOUT(commentFile().endsWith("</i>\n"), 5000);
        QVERIFY(commentFile().startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<i>\n"));
    }

    // Records of a poll pass that began before a room was deleted, or all were cleared, are
    // dropped: no go-live notice and no card change for a room that is not watched.
    void recordsOfRemovedRoomsAreDropped()
    {
        LiveSim::useUnreachableService();
        auto map = mapOf({{QStringLiteral("20001"), false}, {QStringLiteral("20002"), false}});
        LiverPanel panel(map, m_room.appDir(), nullptr, 600000);
        QSignalSpy started(&panel, &LiverPanel::wentLive);
        panel.refreshRoomPanel({full(QStringLiteral("20001"), QStringLiteral("甲"), 0),
                                full(QStringLiteral("20002"), QStringLiteral("乙"), 0)});
        panel.deleteCover(QStringLiteral("20001"));
        panel.refreshRoomPanel({full(QStringLiteral("20001"), QStringLiteral("甲"), 1),
                                full(QStringLiteral("20002"), QStringLiteral("乙"), 0)});
        QVERIFY(started.isEmpty());
        QCOMPARE(panel.coverList.at(0)->liveState, 0);
        panel.deleteAll();
        panel.refreshRoomPanel({full(QStringLiteral("20002"), QStringLiteral("乙"), 1)});
        QVERIFY(started.isEmpty());
        QCOMPARE(panel.coverList.at(1)->liveState, 0);
    }

    // The real poller feeds the panel: cards learn their rooms' states from livesim.
    void pollsTheService()
    {
        auto map = mapOf(
            {{liveRoom, false}, {QStringLiteral("23058"), true}, {QStringLiteral("777"), false}});
        LiverPanel panel(map, m_room.appDir());
        QTRY_COMPARE_WITH_TIMEOUT(panel.coverList.at(0)->liveState, 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(panel.coverList.at(2)->liveState, -1, 20000);
        QCOMPARE(panel.coverList.at(0)->title, QStringLiteral("测试主播甲"));
        QCOMPARE(panel.coverList.at(1)->stateLabel->text(), QStringLiteral("· 未开播"));
        QCOMPARE(shownOrder(panel), QStringList({"23058@0,0", "22637261@1,0", "777@2,0"}));
    }

    // The card area: columns from the width, 80 pixels per wheel event, its menu.
    void scrollArea()
    {
        ScrollArea area;
        QSignalSpy columns(&area, &ScrollArea::multipleTimes);
        area.resize(400, 300);
        area.show();
        QTRY_COMPARE(columns.size(), 1);
        QCOMPARE(columns.last().first().toInt(), 2);
        QCOMPARE(area.multiple, 2);
        area.resize(410, 300);
        QTest::qWait(50);
        QCOMPARE(columns.size(), 1);
        area.resize(100, 300); // no column fits: left as it was
        QTest::qWait(50);
        QCOMPARE(area.multiple, 2);

        auto *content = new QWidget;
        content->setFixedSize(300, 2000);
        area.setWidget(content);
        QScrollBar *bar = area.verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 500);
        const QPoint at(50, 50);
        QWheelEvent down(at, area.mapToGlobal(at), QPoint(), QPoint(0, -1), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(area.viewport(), &down);
        QCOMPARE(bar->value(), 80);
        QWheelEvent up(at, area.mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(area.viewport(), &up);
        QCOMPARE(bar->value(), 0);

        QSignalSpy addLiver(&area, &ScrollArea::addLiver);
        QSignalSpy clearAll(&area, &ScrollArea::clearAll);
        std::unique_ptr<QMenu> menu(area.contextMenu());
        QCOMPARE(actionTexts(menu.get()),
                 (QStringList{QStringLiteral("添加直播间"), QStringLiteral("|"),
                              QStringLiteral("清空")}));
        action(menu.get(), QStringLiteral("添加直播间"))->trigger();
        action(menu.get(), QStringLiteral("清空"))->trigger();
        QCOMPARE(addLiver.size(), 1);
        QCOMPARE(clearAll.size(), 1);
    }
};

QTEST_MAIN(RosterPanel)
#include "tst_roster_panel.moc"
