// Where a room's stream is read from: the FLV addresses of a stream-address answer, the
// choice among a play-information answer's streams, and following a live HLS playlist.
#include "Failure.h"
#include "TestFiles.h"
#include "service/HlsPlaylist.h"
#include "service/LiveApi.h"
#include "service/StreamSources.h"

#include <QtTest>

using service::Json;

// playInfoChoice has a Json column, and Qt Test carries table values as QVariant, so the type is
// declared to the meta type system here, at global scope and ahead of that use.
Q_DECLARE_METATYPE(service::Json)

namespace {

// A codec entry of a play-information answer with one source per host.
Json codec(const char *name, const char *baseUrl, const std::vector<const char *> &hosts)
{
    // Starts as an explicit array, so that no hosts give [] rather than null and push_back adds
    // each brace list as one object.
    Json info = Json::array();
    for (const char *host : hosts)
        info.push_back({{"host", host}, {"extra", "expires=1&sign=x"}});
    // The parts are cut so that host + base_url + extra reads as one address, which is why each
    // base_url passed in ends with a question mark.
    return {{"codec_name", name}, {"current_qn", 150}, {"base_url", baseUrl}, {"url_info", info}};
}

Json format(const char *name, const Json &codecs)
{
    return {{"format_name", name}, {"codec", codecs}};
}

Json playInfo(const Json &streams)
{
    // The stream list sits under data, playurl_info and playurl. A row that needs a break above
    // the list, such as playurl_info being null, writes its answer out by hand.
    return {{"code", 0}, {"data", {{"playurl_info", {{"playurl", {{"stream", streams}}}}}}}};
}

// Puts container and address of each source into one string, so that a single comparison covers
// choice, order and address. No sources give the empty string, which the rows for unusable answers
// expect.
QString describe(const std::vector<service::StreamSource> &sources)
{
    QStringList out;
    for (const auto &source : sources)
        out << service::containerSuffix(source.container) + QLatin1Char(' ') + source.url;
    return out.join(QLatin1Char('|'));
}

// Goes through the real parser, so the follower tests work on parsed text rather than on
// hand-filled structures. playlistOf(10, 6) lists seg10.m4s to seg15.m4s: the number in a name is
// the segment's sequence number.
service::HlsPlaylist playlistOf(qint64 sequence, int count, const char *map = nullptr)
{
    QByteArray text = "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:" +
                      QByteArray::number(sequence) + "\n";
    // A null map leaves the tag out altogether, so the playlist names no init section.
    if (map)
        text += QByteArray("#EXT-X-MAP:URI=\"") + map + "\"\n";
    for (int i = 0; i < count; ++i)
        text += "#EXTINF:2.000,\nseg" + QByteArray::number(sequence + i) + ".m4s\n";
    return service::parsePlaylist(text);
}

QStringList urisOf(const QList<service::HlsSegment> &segments)
{
    QStringList out;
    for (const auto &segment : segments)
        out << segment.uri;
    return out;
}

} // namespace

// A slot ending in _data fills the table for the slot of the same name, which Qt Test then runs
// once per row. The class holds no members, so the slots share no state and can be run alone.
class TestStreamSources : public QObject
{
    Q_OBJECT

private slots:
    void flvAddressesOfSample()
    {
        const Json answer =
            service::parseAnswer(fixtureBytes("service-samples/api/playUrl.live.json"), 200, "x");
        const QStringList addresses = service::flvAddresses(answer);
        // first() needs a list with at least one entry; a failed QVERIFY leaves the slot before
        // that call is reached.
        QVERIFY(!addresses.isEmpty());
        // Only the beginning is compared: host, path and the start of the query. What follows in
        // the fixture's address is not pinned.
        QVERIFY(
            addresses.first().startsWith("https://d1--cn-gotcha04.bilivideo.com/live-bvc/601131/"
                                         "live_14073662_bs_3699814_1500.flv?cdn=cn-gotcha04"));
    }

    void flvAddresses_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("every entry in order")
            << QByteArray("{\"data\":{\"durl\":[{\"url\":\"http://a/1.flv\"},{\"url\":\"https://b/"
                          "2.flv\"}]}}")
            << QStringList{"http://a/1.flv", "https://b/2.flv"};
        // Of seven entries only the last survives: a url that is a number, an object without url,
        // null, a bare string and two schemes other than http and https are each passed over
        // without ending the walk.
        QTest::newRow("unusable entries left out")
            << QByteArray("{\"data\":{\"durl\":[{\"url\":5},{\"order\":1},null,\"x\","
                          "{\"url\":\"file:///etc/passwd\"},{\"url\":\"ftp://c/3\"},"
                          "{\"url\":\"http://d/4.flv\"}]}}")
            << QStringList{"http://d/4.flv"};
        // A data object without durl is a normal answer and gives an empty list. Only when data
        // itself is null or absent does flvAddresses fail, as flvAddressesWithoutData shows.
        QTest::newRow("HLS only: no durl")
            << QByteArray(R"({"data":{"current_qn":150}})") << QStringList{};
        QTest::newRow("empty durl") << QByteArray(R"({"data":{"durl":[]}})") << QStringList{};
        // Walking a JSON object would visit its values and could pick up this usable address, so
        // durl has to be an array to count.
        QTest::newRow("durl not a list")
            << QByteArray("{\"data\":{\"durl\":{\"url\":\"http://a/1.flv\"}}}") << QStringList{};
    }
    void flvAddresses()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expected);
        QCOMPARE(service::flvAddresses(service::parseAnswer(body, 200, "x")), expected);
    }

    void flvAddressesWithoutData_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("off air: data null")
            << QByteArray(R"({"code":0,"data":null})") << "stream address answer.data is null";
        QTest::newRow("no data") << QByteArray(R"({"code":19002003,"message":"房间不存在"})")
                                 << "stream address answer has no member data";
    }
    void flvAddressesWithoutData()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        // Parsed outside errorOf on purpose: even the answer with a non-zero code must pass
        // parseAnswer, so the expected text can only come from flvAddresses.
        const Json answer = service::parseAnswer(body, 200, "stream address");
        QCOMPARE(errorOf([&] { service::flvAddresses(answer); }), expected);
    }

    void playInfoChoice_data()
    {
        QTest::addColumn<Json>("answer");
        QTest::addColumn<QString>("expected");
        // Everything is listed in the opposite of the wanted order, ts before fmp4 and hevc before
        // avc, so a function that merely kept the answer's order would not pass.
        const Json hls = {{"protocol_name", "http_hls"},
                          {"format",
                           {format("ts", {codec("hevc", "/t/h.m3u8?", {"http://h1"}),
                                          codec("avc", "/t/a.m3u8?", {"http://h1", "https://h2"})}),
                            format("fmp4", {codec("hevc", "/f/h.m3u8?", {"http://h1"}),
                                            codec("avc", "/f/a.m3u8?", {"http://h1"})})}}};
        // Json::array is spelled out for lists of one entry, because braces around a single Json
        // may also be read as a copy of that value instead of a list holding it.
        const Json flv = {
            {"protocol_name", "http_stream"},
            {"format", Json::array({format(
                           "flv", Json::array({codec("avc", "/l/a.flv?", {"http://h3"})}))})}};
        // Six sources come out of two streams. The flv stream is given second but leads; fmp4 is
        // reported with the suffix mp4; and the ts avc entry, having two hosts, yields h1 and then
        // h2 before ts hevc follows.
        QTest::newRow("flv first, then fmp4, then ts; avc before hevc; hosts in order")
            << playInfo({hls, flv})
            << "flv http://h3/l/a.flv?expires=1&sign=x|"
               "mp4 http://h1/f/a.m3u8?expires=1&sign=x|mp4 http://h1/f/h.m3u8?expires=1&sign=x|"
               "ts http://h1/t/a.m3u8?expires=1&sign=x|ts https://h2/t/a.m3u8?expires=1&sign=x|"
               "ts http://h1/t/h.m3u8?expires=1&sign=x";
        // The stream here has no protocol_name and still yields its ts source, so the choice must
        // not depend on that member being present.
        QTest::newRow("unknown format and codec left out")
            << playInfo({{{"format",
                           {format("dash", {codec("avc", "/d.mpd?", {"http://h"})}),
                            format("ts", {codec("av1", "/t/v.m3u8?", {"http://h"}),
                                          codec("avc", "/t/a.m3u8?", {"http://h"})})}}}})
            << "ts http://h/t/a.m3u8?expires=1&sign=x";
        // The one usable host stands last, which shows that a refused host does not end the
        // search. With an empty host only the path would be left, and that is no web address.
        QTest::newRow("hosts that make no web address left out")
            << playInfo(
                   {{{"format",
                      Json::array({format("fmp4", Json::array({codec("avc", "/f/a.m3u8?",
                                                                     {"file://", "javascript:", "",
                                                                      "https://ok"})}))})}}})
            << "mp4 https://ok/f/a.m3u8?expires=1&sign=x";
        // Unlike flvAddresses on null data, an answer without play information is no failure here:
        // the list is just empty.
        QTest::newRow("off air: playurl_info null")
            << Json{{"code", 0}, {"data", {{"playurl_info", nullptr}}}} << "";
        // Each stream breaks at a deeper level: a number, a string, a format that is text, and a
        // format list whose codec is a number. None may throw.
        QTest::newRow("wrong shapes")
            << playInfo({1, "x", {{"format", "ts"}}, {{"format", {{{"codec", 3}}}}}}) << "";
        QTest::newRow("no data") << Json{{"code", -400}} << "";
    }
    void playInfoChoice()
    {
        QFETCH(Json, answer);
        QFETCH(QString, expected);
        QCOMPARE(describe(service::playInfoSources(answer)), expected);
    }

    void parsePlaylist()
    {
        // The text mixes in CRLF line ends, a blank line and a tag between the segments, none of
        // which may end up in a URI or shift the numbering.
        const service::HlsPlaylist playlist = service::parsePlaylist(
            "#EXTM3U\r\n#EXT-X-VERSION:7\r\n#EXT-X-TARGETDURATION:2\r\n"
            "#EXT-X-MEDIA-SEQUENCE:41\r\n#EXT-X-MAP:URI=\"init.mp4?x=1\"\r\n"
            "#EXTINF:2.000,\r\n41.m4s\r\n\r\n#EXT-X-PROGRAM-DATE-TIME:2026-12-18T04:00:00Z\r\n"
            "#EXTINF:2.000,\r\nhttp://other/42.m4s?t=a\r\n");
        QCOMPARE(playlist.targetDurationMs, 2000);
        QCOMPARE(playlist.mediaSequence, 41);
        QCOMPARE(playlist.mapUri, "init.mp4?x=1");
        QCOMPARE(playlist.segments.size(), 2);
        // Sequence numbers are counted up from the media sequence, one per segment: 41 + 0 and 41
        // + 1.
        QCOMPARE(playlist.segments[0].sequence, 41);
        QCOMPARE(playlist.segments[1].sequence, 42);
        QCOMPARE(playlist.segments[1].uri, "http://other/42.m4s?t=a");
        // In HLS the tag #EXT-X-ENDLIST closes a playlist; this one does not carry it, so more
        // segments may still come.
        QVERIFY(!playlist.ended);

        // A master playlist lists variants instead of segments. The first one is taken although
        // the second states a higher bandwidth, and its address line must not be counted as a
        // segment.
        const service::HlsPlaylist master = service::parsePlaylist(
            "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"avc1\"\nlow/index.m3u8\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=2\nhigh/index.m3u8\n");
        QCOMPARE(master.variantUri, "low/index.m3u8");
        QVERIFY(master.segments.isEmpty());
    }

    void parsePlaylistFailures_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("html") << QByteArray("<html>404</html>")
                              << "not a playlist: <html>404</html>";
        QTest::newRow("empty") << QByteArray() << "not a playlist: ";
        QTest::newRow("bad sequence") << QByteArray("#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:x\n")
                                      << "playlist line is not a number: #EXT-X-MEDIA-SEQUENCE:x";
        // A negative number is refused with the same message as text, so a duration below zero
        // never leaves the parser.
        QTest::newRow("negative duration")
            << QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:-3\n")
            << "playlist line is not a number: #EXT-X-TARGETDURATION:-3";
        // The text opens with a proper header, so it is the size that gets it refused. The header
        // line with its line feed is 8 bytes, hence the 8 added to the limit.
        QTest::newRow("too large")
            << "#EXTM3U\n" + QByteArray(service::kMaxPlaylistBytes, 'x')
            << QString("playlist of %1 bytes is too large").arg(service::kMaxPlaylistBytes + 8);
    }
    void parsePlaylistFailures()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, expected);
        QCOMPARE(errorOf([&] { service::parsePlaylist(text); }), expected);
    }

    // A follower takes the init section once, joins three segments before the live edge, then
    // takes every later segment exactly once, in order, and counts what slid out unseen.
    void followerTakesEachSegmentOnce()
    {
        service::PlaylistFollower follower;
        auto step = follower.take(playlistOf(10, 6, "init.mp4"));
        QCOMPARE(step.initUri, "init.mp4");
        // The window is 10 to 15, so joining three before the end starts at 13. Segments 10 to 12
        // were there before the follower joined and do not count as lost.
        QCOMPARE(urisOf(step.fresh), (QStringList{"seg13.m4s", "seg14.m4s", "seg15.m4s"}));
        QCOMPARE(step.lost, 0);

        step = follower.take(playlistOf(10, 6, "init.mp4")); // nothing new yet
        QVERIFY(step.initUri.isEmpty());
        QVERIFY(step.fresh.isEmpty());

        // The window is now 12 to 17 and the last segment taken was 15, so only 16 and 17 are
        // fresh.
        step = follower.take(playlistOf(12, 6, "init.mp4")); // window slid by two
        QCOMPARE(urisOf(step.fresh), (QStringList{"seg16.m4s", "seg17.m4s"}));
        QCOMPARE(step.lost, 0);

        // This window ends at 14, behind what was already taken. It must not move the position
        // back either; the count in the next step depends on that.
        step = follower.take(playlistOf(9, 6)); // a stale copy of the playlist
        QVERIFY(step.fresh.isEmpty());

        // The window is 25 to 30 while 18 is next in line: 25 - 18 = 7 segments are lost, and all
        // six listed ones are fresh.
        step = follower.take(playlistOf(25, 6)); // 18..24 left before they were seen
        QCOMPARE(urisOf(step.fresh).first(), "seg25.m4s");
        QCOMPARE(step.fresh.size(), 6);
        QCOMPARE(step.lost, 7);
        QVERIFY(step.initUri.isEmpty());
    }

    void followerJoinsShortPlaylistAtItsStart()
    {
        service::PlaylistFollower follower;
        // With fewer than three segments there is no earlier place to join, so the follower starts
        // with the first.
        QCOMPARE(urisOf(follower.take(playlistOf(0, 2)).fresh),
                 (QStringList{"seg0.m4s", "seg1.m4s"}));
        QVERIFY(follower.take(playlistOf(0, 0)).fresh.isEmpty());
    }

    void reloadPace_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("brought");
        QTest::addColumn<int>("expected");
        QTest::newRow("new segments: the target duration") << 2 << true << 2000;
        QTest::newRow("nothing new: half of it") << 2 << false << 1000;
        // A target of 0 still gives a wait; a delay of zero would have the playlist fetched again
        // without pause.
        QTest::newRow("missing target") << 0 << true << 500;
        // An hour between reloads would let the window slide past unseen, so the wait is cut to 10
        // seconds.
        QTest::newRow("absurd target") << 3600 << true << 10000;
    }
    void reloadPace()
    {
        QFETCH(int, target);
        QFETCH(bool, brought);
        QFETCH(int, expected);
        const service::HlsPlaylist playlist = service::parsePlaylist(
            "#EXTM3U\n#EXT-X-TARGETDURATION:" + QByteArray::number(target) + "\n");
        // The delay follows from the playlist and the flag alone, so it is asked of the class
        // without a follower.
        QCOMPARE(service::PlaylistFollower::reloadDelayMs(playlist, brought), expected);
    }
};

// Builds a main with a QCoreApplication, so the test needs no display. The .moc include below it
// is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestStreamSources)
#include "tst_stream_sources.moc"
