// The real executable against the stand-in service in strict mode, which refuses what today's
// service refuses (unsigned queries, requests without the browser cookies, comment joins
// without the room's token): a room plays and its comments reach the comment window.
#include "AppFolder.h"
#include "ConfigFixture.h"
#include "LiveSim.h"
#include "PictureCheck.h"
#include "ScreenWindows.h"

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
        folder.start(sim.serviceVariables());
        QVERIFY(folder.waitForLog(QStringLiteral("UI构造完毕")));

        // The stream plays: its address came from a signed request with the cookies.
        QTRY_VERIFY_WITH_TIMEOUT(!sim.requestsTo(QStringLiteral("/live-bvc")).empty(), 60000);

        // The room's player is the top-left cell of the 2 x 2 grid; its comment window sits on
        // the top-left corner of its picture, whatever the docks above the grid.
        QRect window;
        QTRY_VERIFY_WITH_TIMEOUT((window = mainWindowRect()).width() > 800, 20000);
        QRect area;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const QRect &w : viewableWindows(QStringLiteral("弹幕机")))
                    if (!area.isValid() || w.y() < area.y() ||
                        (w.y() == area.y() && w.x() < area.x()))
                        area = w;
                return area.isValid();
            }(),
            20000);
        // A moving picture right of the comment window.
        const QRect cell(area.right() + 10, area.top() + 10, window.width() / 2 - area.width() - 40,
                         area.height() / 2);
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
        for (const json &request : sim.requestsTo(QStringLiteral("/")))
            QVERIFY2(!request.contains("refused"), request.dump().c_str());
        QCOMPARE(sim.requestsTo(QStringLiteral("/xlive/web-room/v1/index/getDanmuInfo")).size(),
                 std::size_t(1));

        // The comment window over the room: still while nothing arrives, changed once comments
        // are pushed.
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
