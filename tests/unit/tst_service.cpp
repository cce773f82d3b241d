// The service operations' pure parts: addresses, answer parsing and body decoding.
#include "Failure.h"
#include "TestFiles.h"
#include "service/ContentDecoding.h"
#include "service/Endpoints.h"
#include "service/LiveApi.h"

#include <QFile>
#include <QtTest>
#include <zlib.h>

using service::Json;

namespace {

// windowBits as zlib takes them: 31 gzip, 15 zlib wrapper, -15 raw deflate.
QByteArray compress(const QByteArray &data, int windowBits)
{
    // Zeroing the struct leaves zalloc, zfree and opaque null, which deflateInit2 reads as a
    // request for zlib's default allocator.
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound comes after deflateInit2 because the bound depends on the wrapper and window
    // chosen there. With at least that much output room, one deflate call with Z_FINISH can take
    // the whole input, so no loop is needed.
    QByteArray out(int(deflateBound(&zs, data.size())) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    // Cuts the buffer down to the bytes produced; otherwise the unused zero bytes would follow the
    // compressed stream.
    out.resize(int(zs.total_out));
    deflateEnd(&zs);
    return out;
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data only fills the
// table for its namesake, which then runs once per row.
class TestService : public QObject
{
    Q_OBJECT

private slots:
    void endpointsDefaultAndRedirected()
    {
        const service::Endpoints real = service::makeEndpoints({}, {});
        QCOMPARE(real.liveApi, "https://api.live.bilibili.com");
        QCOMPARE(real.mainApi, "https://api.bilibili.com");
        QCOMPARE(real.liveSite, "https://live.bilibili.com");
        QCOMPARE(real.userSpace, "https://space.bilibili.com");
        QCOMPARE(real.danmaku, QUrl("wss://broadcastlv.chat.bilibili.com:2245/sub"));

        // One HTTP base replaces all four public ones, while the danmaku address has its own
        // argument. The trailing slash has to go: serviceUrl gets paths that begin with "/", and
        // the joined address must hold just one.
        const service::Endpoints sim =
            service::makeEndpoints("http://127.0.0.1:4567/", "ws://127.0.0.1:4568/sub");
        for (const QString &base : {sim.liveApi, sim.mainApi, sim.liveSite, sim.userSpace})
            QCOMPARE(base, "http://127.0.0.1:4567");
        QCOMPARE(sim.danmaku, QUrl("ws://127.0.0.1:4568/sub"));
        QCOMPARE(service::serviceUrl(sim.liveApi, "/room/v1/Room/playUrl"),
                 QUrl("http://127.0.0.1:4567/room/v1/Room/playUrl"));
    }

    void decodesGzipAndDeflate_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("encoding");
        const QByteArray plain = fixtureBytes("service-samples/api/followings.page1.json");
        QTest::newRow("gzip") << compress(plain, 31) << QByteArray("gzip");
        // Both forms of deflate arrive under the same encoding name, so the decoder has to tell
        // them apart by the bytes.
        QTest::newRow("deflate, zlib wrapper") << compress(plain, 15) << QByteArray("deflate");
        // The capital letter and trailing space check that the encoding name is matched regardless
        // of case and surrounding blanks.
        QTest::newRow("deflate, raw") << compress(plain, -15) << QByteArray("Deflate ");
        QTest::newRow("identity") << plain << QByteArray("identity");
        QTest::newRow("none") << plain << QByteArray();
    }
    void decodesGzipAndDeflate()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, encoding);
        QCOMPARE(service::decodeContent(body, encoding),
                 fixtureBytes("service-samples/api/followings.page1.json"));
    }

    void refusesCorruptOrOversizedBodies()
    {
        const QByteArray gz =
            compress(fixtureBytes("service-samples/api/followings.page1.json"), 31);
        // Half a gzip stream starts out valid and then runs dry; it must raise an error, not
        // return the part already inflated.
        QVERIFY(errorOf([&] {
                    service::decodeContent(gz.left(gz.size() / 2), "gzip");
                }).contains("gzip"));
        // This text fails as either form of deflate: its first byte, 'n' (0x6e), has low nibble 14
        // where a zlib header needs 8, and read as raw deflate its block type bits are 3, which is
        // reserved.
        QVERIFY(errorOf([&] {
                    service::decodeContent("not compressed at all", "deflate");
                }).contains("deflate"));
        // A small body that inflates past the limit must be refused, not inflated whole.
        const QByteArray bomb = compress(QByteArray(service::maxInflatedSize + 1, 'a'), 31);
        // Shows that the input itself is small, so the refusal below comes from the inflated size,
        // one byte over the limit.
        QVERIFY(bomb.size() < 1024 * 1024);
        QVERIFY(errorOf([&] { service::decodeContent(bomb, "gzip"); }).contains("larger than"));
    }

    void answersKeepOrderAndLastDuplicate()
    {
        // The repeated "z" keeps its first position but takes its last value, 4; nested keys stay
        // in the order they were written, "y" before "b".
        const Json answer = service::parseAnswer(R"({"z":1,"a":{"y":2,"b":3},"z":4})", 200, "test");
        QCOMPARE(QString::fromStdString(answer.dump()), R"({"z":4,"a":{"y":2,"b":3}})");
    }

    void rejectsAnswersThatAreNotJsonObjects_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("html") << QByteArray("<html>502 Bad Gateway</html>")
                              << "room information answer is not a JSON object (HTTP status "
                                 "502): <html>502 Bad Gateway</html>";
        QTest::newRow("empty") << QByteArray()
                               << "room information answer is not a JSON object (HTTP status "
                                  "502): empty body";
        // Valid JSON, yet still refused, because the top level must be an object.
        QTest::newRow("list") << QByteArray("[1,2]")
                              << "room information answer is not a JSON object (HTTP status "
                                 "502): [1,2]";
        // Expects only the start of the message, since the comparison is by prefix and the rest
        // would quote the truncated fixture.
        QTest::newRow("cut off")
            << fixtureBytes("service-samples/api/getInfoByRoom.live.json").left(300)
            << "room information answer is not a JSON object";
    }
    void rejectsAnswersThatAreNotJsonObjects()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        QVERIFY2(errorOf([&] {
                     service::parseAnswer(body, 502, "room information");
                 }).startsWith(expected),
                 qPrintable(expected));
    }

    void emptyValues()
    {
        // The first six keys hold empty values. The others come close: containers whose only
        // element is 0 or 1, the string "0", and 0.5, which would become 0 if truncated to an
        // integer.
        const Json answer = Json::parse(
            R"({"n":null,"o":{},"l":[],"s":"","z":0,"f":false,"o1":{"a":1},"l1":[0],"s1":"0","i":7,"t":true,"d":0.5})");
        QStringList empty;
        for (const auto &[key, value] : answer.items())
            if (service::isEmptyValue(value))
                empty << QString::fromStdString(key);
        // The comparison also relies on items() walking keys in document order; sorted keys would
        // put "f" first.
        QCOMPARE(empty, QStringList({"n", "o", "l", "s", "z", "f"}));
    }

    void roomNumbers()
    {
        // Leading zeros are accepted and dropped, so "0003" gives 3.
        QCOMPARE(service::roomNumber("22637261"), 22637261ULL);
        QCOMPARE(service::roomNumber("0003"), 3ULL);
        // Signs and blanks are refused even where a lenient number parser would take them. The
        // full-width digits are digits in Unicode but not in ASCII, and the long run of nines
        // exceeds the 64-bit maximum of 18446744073709551615.
        for (const char *bad :
             {"", "12a", "-1", "+5", " 12", "1 2", "１２", "1&cid=2", "99999999999999999999999"})
            QVERIFY2(errorOf([&] { service::roomNumber(bad); }).startsWith("not a room number"),
                     qPrintable(bad));
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc include
// after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestService)
#include "tst_service.moc"
