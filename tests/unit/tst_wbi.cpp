// The query signature, the token join packet and the w_webid of a live page: pure functions,
// checked against the two published examples and against hand-made encodings and pages.
#include "base/Error.h"
#include "comments/Packets.h"
#include "service/ApiRequests.h"
#include "service/LiveApi.h"
#include "service/Wbi.h"
#include "service/WebId.h"

#include <QCryptographicHash>
#include <QtTest>

using namespace service;

namespace {

// The two halves of the published examples, 32 characters each. The expected hashes below belong
// to exactly this pair, so changing either one invalidates them.
const QString kImgKey = QStringLiteral("7cd084941338484aae1ad9425b84077c");
const QString kSubKey = QStringLiteral("4932caff0ff746eab6f01bf08b70ac45");

} // namespace

// The functions under test get all they need as arguments, the time stamp included, so results can
// be compared byte for byte and no slot depends on another.
class TestWbi : public QObject
{
    Q_OBJECT

private slots:
    void keysFromPictureAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("key");
        QTest::newRow("picture") << "https://i0.hdslb.com/bfs/wbi/" + kImgKey + ".png" << kImgKey;
        // The key is the last path part up to its first dot, so "abc.def.png" gives "abc"; the dot
        // in the folder name before it plays no role.
        QTest::newRow("two dots") << "https://h/x.y/abc.def.png"
                                  << "abc";
        QTest::newRow("no extension") << "https://h/wbi/abc"
                                      << "abc";
        // An address ending in a slash gives an empty key, which mixingKey() then turns down for
        // its length.
        QTest::newRow("no name") << "https://h/wbi/"
                                 << "";
    }
    void keysFromPictureAddresses()
    {
        QFETCH(QString, address);
        QFETCH(QString, key);
        QCOMPARE(wbi::keyFromAddress(address), key);
    }

    void mixingKey()
    {
        QCOMPARE(wbi::mixingKey(kImgKey, kSubKey), QByteArray("ea1db124af3c7062474693fa704f4ff8"));
        // Keys that do not make 64 characters, or that hold what no key holds, give none.
        QCOMPARE(wbi::mixingKey(kImgKey, kSubKey.left(31)), QByteArray());
        // One character too many, 65, is refused just like one too few; nothing is cut to fit.
        QCOMPARE(wbi::mixingKey(kImgKey + "0", kSubKey), QByteArray());
        // The length is right here, 64 characters, but the last is not ASCII, so counting alone
        // would let it through.
        QCOMPARE(wbi::mixingKey(kImgKey, kSubKey.left(31) + QStringLiteral("键")), QByteArray());
    }

    void publishedExamples_data()
    {
        QTest::addColumn<wbi::Members>("members");
        QTest::addColumn<qint64>("wts");
        QTest::addColumn<QByteArray>("query");
        // Members are sorted by name and wts takes its place among them, here between foo and zab.
        // w_rid is appended afterwards and stands outside that order.
        QTest::newRow("foo bar zab")
            << wbi::Members{{"foo", "114"}, {"bar", "514"}, {"zab", "1919810"}}
            << qint64(1702204169)
            << QByteArray("bar=514&foo=114&wts=1702204169&zab=1919810&"
                          "w_rid=8f6f2b5b3d485fe1886cec6a0be8c5d4");
        QTest::newRow("comment server")
            << wbi::Members{{"id", "5553263"}, {"type", "0"}} << qint64(1776925721)
            << QByteArray(
                   "id=5553263&type=0&wts=1776925721&w_rid=2662a4f8479c442aa069cef32d60394b");
        // An old signature in the query is replaced, not signed.
        QTest::newRow("already signed")
            << wbi::Members{{"w_rid", "0"}, {"type", "0"}, {"wts", "1"}, {"id", "5553263"}}
            << qint64(1776925721)
            << QByteArray(
                   "id=5553263&type=0&wts=1776925721&w_rid=2662a4f8479c442aa069cef32d60394b");
    }
    void publishedExamples()
    {
        QFETCH(wbi::Members, members);
        QFETCH(qint64, wts);
        QFETCH(QByteArray, query);
        // An empty key would mean refused inputs, so these rows also rest on mixingKey() giving
        // its proper result.
        const QByteArray key = wbi::mixingKey(kImgKey, kSubKey);
        QCOMPARE(wbi::signedQuery(members, key, wts), query);
    }

    // signature() hashes the members as given, wts included, while signedQuery() puts in its own.
    // Given in shuffled order, the first published example's members must still yield that
    // example's w_rid.
    void signatureOfMembersHoldingWts()
    {
        const QByteArray key = wbi::mixingKey(kImgKey, kSubKey);
        QCOMPARE(
            wbi::signature(
                {{"zab", "1919810"}, {"wts", "1702204169"}, {"foo", "114"}, {"bar", "514"}}, key),
            QByteArray("8f6f2b5b3d485fe1886cec6a0be8c5d4"));
    }

    // What is signed is what is sent: the members cleaned, sorted and encoded; the hash covers
    // exactly that text and the key.
    void memberEncoding_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("encoded");
        // Spaces become %20 and not "+", and two in a row stay two.
        QTest::newRow("spaces") << "vmid"
                                << "a b  c" << QByteArray("vmid=a%20b%20%20c");
        // The marks ' ( ) * ! are taken out of the value before encoding, so they appear neither
        // in the query nor in the hash.
        QTest::newRow("marks removed") << "q"
                                       << "it's (not)*here!" << QByteArray("q=its%20nothere");
        // Text is encoded as its UTF-8 bytes with upper-case hex digits. The case matters, because
        // the hash is taken over the encoded text.
        QTest::newRow("non-ASCII") << "uname"
                                   << "弹幕é" << QByteArray("uname=%E5%BC%B9%E5%B9%95%C3%A9");
        QTest::newRow("unreserved kept, reserved encoded")
            << "k"
            << "Az09-._~+&=/?#%" << QByteArray("k=Az09-._~%2B%26%3D%2F%3F%23%25");
        // The removal of marks applies to values only: a bracket in a name stays and is encoded as
        // %28.
        QTest::newRow("name encoded, marks kept in names") << "a b("
                                                           << "1" << QByteArray("a%20b%28=1");
    }
    void memberEncoding()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QByteArray, encoded);
        const QByteArray key = wbi::mixingKey(kImgKey, kSubKey);
        const QByteArray query = wbi::signedQuery({{name, value}}, key, 1700000000);
        // The member stands before or after wts according to its name; vmid, for one, sorts before
        // it.
        const QByteArray sorted = name < QStringLiteral("wts") ? encoded + "&wts=1700000000"
                                                               : "wts=1700000000&" + encoded;
        QCOMPARE(query.left(query.indexOf("&w_rid=")), sorted);
        // Skips the 7 characters of "&w_rid=" and works the hash out again here: MD5 over the
        // sorted query directly followed by the key, in hex.
        QCOMPARE(query.mid(query.indexOf("&w_rid=") + 7),
                 QCryptographicHash::hash(sorted + key, QCryptographicHash::Md5).toHex());
    }

    void joinWithToken()
    {
        // The token holds a quote, a backslash and a line feed, which must reach the body escaped,
        // while + / = pass unchanged.
        const QByteArray packet = comments::joinPacket(QStringLiteral("21452"), 0, "B7D2-infoc",
                                                       QByteArray("tok\"en\\+/=\n"));
        const QByteArray body =
            "{\"uid\":0,\"roomid\":21452,\"protover\":3,\"buvid\":\"B7D2-infoc\","
            "\"platform\":\"web\",\"type\":2,\"key\":\"tok\\\"en\\\\+/=\\u000a\"}";
        QCOMPARE(packet.mid(16), body);
        // The header of the documented join, with this body's length.
        QCOMPARE(packet.left(16).toHex(),
                 QByteArray::number(16 + body.size(), 16).rightJustified(8, '0') +
                     "001000010000000700000001");
        // The room id is written into the JSON as a bare number. Text like this would add a member
        // of its own to the packet, so anything of the kind is refused instead of being escaped.
        QVERIFY_EXCEPTION_THROWN(comments::joinPacket(QStringLiteral("1,\"uid\":2"), 0, "b", "k"),
                                 std::invalid_argument);
    }

    // The comment server of a getDanmuInfo answer: the first host's wss port and the token;
    // an answer that names no usable server is refused, never turned into an address.
    void commentServerOfAnAnswer_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("url"); // empty: refused
        // The first entry also names two other ports, so the expected address shows that wss_port
        // is the one read.
        const QString hosts = QStringLiteral(
            "[{\"host\":\"zj-cn-live-comet-01.chat.bilibili.com\",\"port\":2243,\"wss_port\":443,"
            "\"ws_port\":2244},{\"host\":\"broadcastlv.chat.bilibili.com\",\"wss_port\":443}]");
        // The token is inserted as raw JSON, quotes included, so that a row can also pass null.
        // Both places are filled in one arg() call, so a percent sign in the first text is not
        // taken for the second place.
        const auto answer = [](const QString &token, const QString &list) {
            return QStringLiteral("{\"code\":0,\"data\":{\"token\":%1,\"host_list\":%2}}")
                .arg(token, list);
        };
        QTest::newRow("first host")
            << answer(QStringLiteral("\"tok+/=\""), hosts)
            << QStringLiteral("wss://zj-cn-live-comet-01.chat.bilibili.com:443/sub");
        QTest::newRow("other port")
            << answer(QStringLiteral("\"t\""),
                      QStringLiteral("[{\"host\":\"h.example\",\"wss_port\":8443}]"))
            << QStringLiteral("wss://h.example:8443/sub");
        QTest::newRow("no token") << answer(QStringLiteral("null"), hosts) << QString();
        QTest::newRow("empty token") << answer(QStringLiteral("\"\""), hosts) << QString();
        QTest::newRow("no hosts") << answer(QStringLiteral("\"t\""), QStringLiteral("[]"))
                                  << QString();
        // Ports end at 65535; a larger one must be refused and not wrapped into some other port.
        QTest::newRow("port out of range")
            << answer(QStringLiteral("\"t\""),
                      QStringLiteral("[{\"host\":\"h.example\",\"wss_port\":70000}]"))
            << QString();
        QTest::newRow("port as text")
            << answer(QStringLiteral("\"t\""),
                      QStringLiteral("[{\"host\":\"h.example\",\"wss_port\":\"443\"}]"))
            << QString();
        // Joined into the address unchecked, the slash and question mark would push the port and
        // /sub into the query and change what the address means.
        QTest::newRow("host with a path")
            << answer(QStringLiteral("\"t\""),
                      QStringLiteral("[{\"host\":\"evil.example/x?\",\"wss_port\":443}]"))
            << QString();
        QTest::newRow("empty host")
            << answer(QStringLiteral("\"t\""), QStringLiteral("[{\"host\":\"\",\"wss_port\":443}]"))
            << QString();
        QTest::newRow("no data") << QStringLiteral("{\"code\":-400,\"data\":null}") << QString();
    }

    void commentServerOfAnAnswer()
    {
        QFETCH(QString, answer);
        QFETCH(QString, url);
        const Json json = Json::parse(answer.toStdString());
        // An empty expected address stands for a refusal. The early return is needed because there
        // is no server to look at afterwards.
        if (url.isEmpty()) {
            QVERIFY_EXCEPTION_THROWN(danmakuServerOf(json), base::Error);
            return;
        }
        const DanmakuServer server = danmakuServerOf(json);
        QCOMPARE(server.url.toString(), url);
        // The token must come out exactly as the answer states it, with + / = not encoded.
        QCOMPARE(server.token, QByteArray::fromStdString(json["data"]["token"].get<std::string>()));
    }

    // The access_id of a live page's render data, in either form a page embeds it; only a
    // value of token characters is taken, and only the member itself, not a text quoting it.
    void accessIdOfAPage_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("accessId");
        // Puts another script before the render data and a further statement after it, so the
        // object's start and end have to be found inside real page text.
        const auto plain = [](const QByteArray &renderData) {
            return "<html><body><script>window.__NEPTUNE_IS_MY_WAIFU__={}</script>\n"
                   "<script>window._render_data_ = " +
                   renderData + ";window.x=1</script></body></html>";
        };
        // The same data as percent-encoded JSON in an element of its own. It has to be decoded
        // before the member can be looked for.
        const auto encoded = [](const QByteArray &renderData) {
            return "<html><script id=\"__RENDER_DATA__\" type=\"application/json\">" +
                   renderData.toPercentEncoding() + "</script></html>";
        };
        const QByteArray good =
            "{\"_ts_rpc_return_\":{\"code\":0},\"access_id\":\"eyJ0eXAi.abc-_==\"}";
        QTest::newRow("render data") << plain(good) << "eyJ0eXAi.abc-_==";
        QTest::newRow("encoded render data") << encoded(good) << "eyJ0eXAi.abc-_==";
        QTest::newRow("spaces around the colon")
            << plain("{\"access_id\" : \"abc123\"}") << "abc123";
        QTest::newRow("a title quoting the member comes first")
            << plain("{\"title\":\"\\\"access_id\\\":\\\"evil\\\"\",\"access_id\":\"real1\"}")
            << "real1";
        // The render data here is an empty object; a match elsewhere on the page must not stand in
        // for it.
        QTest::newRow("outside the render data")
            << QByteArray(
                   "<p>\"access_id\":\"stray\"</p><script>window._render_data_ = {}</script>")
            << "";
        QTest::newRow("no render data") << QByteArray("<html><body>直播</body></html>") << "";
        // The member is complete, but the page breaks off before the script closes, so nothing is
        // taken from it.
        QTest::newRow("no end of script")
            << QByteArray("<script>window._render_data_ = {\"access_id\":\"abc\"") << "";
        // The values are raw JSON with their own quotes, so that a number can be among them. Each
        // one is refused whole: no usable beginning such as "abc" is cut out of it.
        const QList<QPair<const char *, QByteArray>> hostile = {
            {"empty", "\"\""},
            {"a space", "\"abc def\""},
            {"query marks", "\"abc&w_rid=1\""},
            {"a quote", "\"abc\\\"def\""},
            {"a slash", "\"abc/def\""},
            {"a line break", R"("abc
def")"},
            {"text outside ASCII", "\"abc弹幕\""},
            {"a number", "12345"},
            {"too long", '"' + QByteArray(513, 'a') + '"'},
        };
        for (const auto &[name, value] : hostile) {
            const QByteArray renderData = "{\"access_id\":" + value + "}";
            QTest::newRow(name) << plain(renderData) << "";
            // Runs each value through the second page form too, since percent-encoding hides such
            // characters until after decoding. The added text keeps the row names distinct.
            QTest::newRow(QByteArray(name) + ", encoded") << encoded(renderData) << "";
        }
        // Marks the limit from the inside: 512 characters are accepted, while the 513 of the row
        // above are not.
        QTest::newRow("longest") << plain("{\"access_id\":\"" + QByteArray(512, 'a') + "\"}")
                                 << QString(512, QLatin1Char('a'));
    }
    void accessIdOfAPage()
    {
        QFETCH(QByteArray, page);
        QFETCH(QString, accessId);
        // No usable id gives the empty string and no exception, so a caller tests for emptiness.
        QCOMPARE(accessIdOfPage(page), accessId);
    }

    // Browser cookies reach the log only as their first characters.
    void cookiesAreLoggedAsExcerpts()
    {
        // Six characters are kept and the ellipsis stands for the rest, whatever its length.
        QCOMPARE(cookieExcerpt("B7D2C1A0-5E3F-4A6B-9C8D-1E2F3A4B5C6D12345infoc"),
                 QStringLiteral("B7D2C1…"));
        // Five characters would fit into the excerpt entirely, so none are shown. The result
        // equals that of an empty cookie, and the log does not tell the two apart.
        QCOMPARE(cookieExcerpt("short"), QStringLiteral("…"));
        QCOMPARE(cookieExcerpt(""), QStringLiteral("…"));
    }
};

QTEST_GUILESS_MAIN(TestWbi)
#include "tst_wbi.moc"
