// The real executable against the stand-in service in strict mode, which refuses what today's
// service refuses (unsigned queries, requests without the browser cookies, comment joins
// without the room's token): a room plays and its comments reach the comment window.
#include "AppFolder.h"
#include "ConfigFixture.h"
#include "LiveSim.h"
#include "PictureCheck.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>
#include <nlohmann/json.hpp>

#include <signal.h>

using json = nlohmann::ordered_json;

namespace {

constexpr qint64 kRoom = 31000001;

// The on-screen rectangles of the viewable top-level windows with this name.
QList<QRect> viewableWindows(const QString &name)
{
    QProcess tree;
    tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    if (!tree.waitForFinished(10000))
        return {};
    QList<QRect> found;
    const QRegularExpression line(QStringLiteral("^\\s*(0x[0-9a-f]+) \"") +
                                  QRegularExpression::escape(name) + QStringLiteral("\""));
    for (const QString &text :
         QString::fromUtf8(tree.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch())
            continue;
        QProcess info;
        info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), m.captured(1)});
        if (!info.waitForFinished(10000))
            continue;
        const QString details = QString::fromUtf8(info.readAllStandardOutput());
        if (!details.contains(QStringLiteral("Map State: IsViewable")))
            continue;
        const auto number = [&details](const char *label) {
            const QRegularExpression field(QString::fromLatin1(label) +
                                           QStringLiteral(":\\s+(-?\\d+)"));
            return field.match(details).captured(1).toInt();
        };
        found << QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"),
                       number("Width"), number("Height"));
    }
    return found;
}

// The main window: the largest top-level window named "Quorvane" (the hidden splash has that
// name too).
QRect mainWindowRect()
{
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!info.waitForFinished(10000))
        return {};
    const QRegularExpression line(QStringLiteral(
        "\"Quorvane\":.*\\s(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)"));
    QRect largest;
    for (const QString &text :
         QString::fromUtf8(info.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch())
            continue;
        const QRect rect(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(),
                         m.captured(2).toInt());
        if (rect.width() * rect.height() > largest.width() * largest.height())
            largest = rect;
    }
    return largest;
}

QImage grab(const QRect &rect)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestAppStrict : public QObject
{
    Q_OBJECT

private slots:
    void playsAndShowsCommentsUnderTodaysRules()
    {
        QTemporaryDir dir;
        QFile scenario(dir.filePath(QStringLiteral("strict.json")));
        QVERIFY(scenario.open(QIODevice::WriteOnly));
        scenario.write(R"({"strict": true, "rooms": [
            {"room_id": 31000001, "uid": 41000001, "uname": "严格主播", "title": "严格模式",
             "live_status": 1, "area": 9}]})");
        scenario.close();
        LiveSim sim(scenario.fileName());
        QVERIFY(sim.start());
        AppFolder folder;
        QVERIFY(writeConfig(folder.path(), {QString::number(kRoom)}, 7));
        folder.start({QStringLiteral("QUORVANE_SERVICE_URL=") + sim.serviceUrl(),
                      QStringLiteral("QUORVANE_DANMAKU_URL=") + sim.danmakuUrl(),
                      QStringLiteral("QUORVANE_VLC_ARGS=--gl=none --gles2=none")});
        QVERIFY(folder.waitForLog(QStringLiteral("UI构造完毕")));

        // The stream plays: its address came from a signed request with the cookies.
        QTRY_VERIFY_WITH_TIMEOUT(!sim.requests(QStringLiteral("/live-bvc"))["requests"].empty(),
                                 60000);

        // A moving picture in the room's cell (the top-left one of the 2 x 2 grid), right of
        // the comment window on the cell's left edge.
        QRect window;
        QTRY_VERIFY_WITH_TIMEOUT((window = mainWindowRect()).width() > 800, 20000);
        const QRect grid = window.adjusted(0, 30, 0, 0);
        const QRect cell(grid.x() + grid.width() / 4, grid.y() + grid.height() / 8,
                         grid.width() / 4 - 10, grid.height() / 4);
        QImage first;
        QTRY_VERIFY_WITH_TIMEOUT(hasPicture(first = grab(cell)), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(grab(cell) != first, 30000);

        // The comment connection joined with the room's token and was let in.
        const auto joined = [&sim] {
            const json answer = sim.control("GET", QStringLiteral("/_sim/connections"));
            for (const json &c : answer["connections"])
                if (c["room"] == kRoom && c["open"].get<bool>() && !c["refused"].get<bool>())
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(joined(), 60000);
        for (const json &request : sim.requests()["requests"])
            QVERIFY2(!request.contains("refused"), request.dump().c_str());
        QCOMPARE(sim.requests(QStringLiteral("/xlive/web-room/v1/index/getDanmuInfo"))["requests"]
                     .size(),
                 std::size_t(1));

        // The comment window over the room: still while nothing arrives, changed once comments
        // are pushed.
        QList<QRect> windows;
        QTRY_VERIFY_WITH_TIMEOUT(!(windows = viewableWindows(QStringLiteral("弹幕机"))).isEmpty(),
                                 20000);
        // The window of the room's player: the one in the top-left cell.
        QRect area;
        for (const QRect &w : windows)
            if (w.contains(grid.topLeft() + QPoint(10, 10)))
                area = w;
        QVERIFY2(area.isValid(), "no comment window in the room's cell");
        QImage before = grab(area);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QImage now = grab(area);
                const bool still = now == before;
                before = now;
                return still;
            }(),
            20000);
        json items = json::array();
        for (int i = 0; i < 12; ++i)
            items.push_back({{"danmu", "严格模式下的弹幕 " + std::to_string(i)}});
        QCOMPARE(sim.push(kRoom, items)["connections"].get<int>(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(grab(area) != before, 20000);

        QVERIFY(folder.stop(SIGTERM));
    }
};

QTEST_MAIN(TestAppStrict)
#include "tst_app_strict.moc"
