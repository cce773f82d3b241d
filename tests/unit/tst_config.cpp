// The configuration document: its text form, loading with the backups, bringing older
// documents up to date, the shared room map and records, import and export.
#include "TestFiles.h"
#include "TestLog.h"
#include "base/Error.h"
#include "config/ConfigFiles.h"
#include "config/Document.h"
#include "config/JsonText.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using config::Document;
using config::Json;

namespace {

// Stands for a file that does not exist, as opposed to an empty array, which is a file of 0 bytes.
// loading() skips writing such an entry and readFile() returns the same text for a file it cannot
// open, so one comparison also shows that a missing file was not created.
const QByteArray kAbsent = "<absent>";

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : kAbsent;
}

// A stored document that is complete but for the per-slot padding; globalVolume marks it.
QByteArray storedDocument(int mark)
{
    Document doc = Document::fresh();
    doc.setValue("globalVolume", mark);
    return doc.toText();
}

// The smallest document the program accepts; everything else comes from normalising.
QByteArray minimal(const QByteArray &members)
{
    // These are the eight members that unusableDocuments_data() erases in turn, with a refusal
    // expected for each. The lists start empty, so a row that sets one of them shows exactly what
    // normalising adds.
    Json base = Json::parse(R"({"roomid": {}, "layout": [], "player": [], "volume": [],
        "danmu": [], "muted": [], "globalVolume": 1, "control": true})");
    // items() refers into the value it is called on, so the parsed patch is kept in a local that
    // outlives the loop. A patched member replaces the whole value in the base: {"volume": [9]}
    // gives a one-entry list there and leaves the other members alone.
    const Json patch = config::parseJson(members);
    for (const auto &item : patch.items())
        base[item.key()] = item.value();
    return config::toText(base);
}

// A sixteen-entry list text: the given first entries, then the filler.
QByteArray list16(const QByteArrayList &head, const QByteArray &filler)
{
    // Example: list16({"9"}, "0") gives 9 followed by fifteen zeros. The ", " between entries has
    // to match the separator of toText(), because the result is compared as text. A head that is
    // already sixteen entries or longer comes back without filler.
    QByteArrayList items = head;
    while (items.size() < config::kSlotCount)
        items << filler;
    return '[' + items.join(", ") + ']';
}

// Raw strings with brackets stay out of the test class, whose parsing by moc they upset.
const QByteArray kRecord = R"([true, 50, 1, 7, 0, "【 [ {", 10])";
// What a bare true or false in a stored "danmu" list turns into: the flag becomes the first field
// and the second, the opacity, is 20. A slot that was not stored at all gets kRecord with its 50,
// so the two cases can be told apart.
const QByteArray kOldTrueRecord = R"([true, 20, 1, 7, 0, "【 [ {", 10])";
// Differs from the record above in the first field alone, which carries the stored flag.
const QByteArray kOldFalseRecord = R"([false, 20, 1, 7, 0, "【 [ {", 10])";
// The order counts, since whole lists are compared. The first entry is also used by itself, for
// the document in which the cache limit is the one option missing that causes a warning.
const QStringList kThreeWarnings = {"WARNI 最大缓存没有被设置，使用默认1G",
                                    "WARNI 默认缓存备份路径为空 即自动清空",
                                    "WARNI 启动时加载弹幕没有被设置，默认加载"};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name, which then runs once per row. The log is the one thing the tests share;
// init() empties it before each row, so a test can compare the complete list of records it caused.
// Documents and folders are made anew inside the tests.
class TestConfig : public QObject
{
    Q_OBJECT

private:
    // Declared before m_log and so destroyed after it: the folder still exists for as long as the
    // log reader does.
    QTemporaryDir m_logDir;
    TestLog m_log;

private slots:
    // Runs once before the other tests. If the log cannot be opened, Qt Test runs none of them,
    // which is right because most would compare records.
    void initTestCase() { QVERIFY(m_log.open(m_logDir.path())); }
    // Reading the records uses them up, so what an earlier row logged cannot appear in the
    // comparison of the next one.
    void init() { m_log.records(); }

    // Pairs of a JSON text and the exact bytes expected after parsing and writing it again. The
    // written form has one space after each comma and colon outside strings, keeps the order of
    // the members and leaves non-ASCII characters as they are.
    void textForm_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("text");
        // The string holds ", " and ": " itself, so adding the spaces by a plain replacement in
        // the finished text would spoil it. Escaped quotes, backslashes and control characters
        // have to come back escaped.
        QTest::newRow("separators inside strings stay")
            << QByteArray("{\"a\":\"x, y: z\",\"b\":[1,{\"c\":\"\\\"q\\\" \\\\ \\n\\t\\u0001\"}]}")
            << QByteArray(
                   "{\"a\": \"x, y: z\", \"b\": [1, {\"c\": \"\\\"q\\\" \\\\ \\n\\t\\u0001\"}]}");
        QTest::newRow("non-ASCII unescaped") << QByteArray(R"({"中":"\u4e2d文 😀 \ud83d\ude00"})")
                                             << QByteArray(R"({"中": "中文 😀 😀"})");
        QTest::newRow("empty containers and null")
            << QByteArray(R"({"e":{},"f":[],"g":null,"h":[[],{}]})")
            << QByteArray(R"({"e": {}, "f": [], "g": null, "h": [[], {}]})");
        // 18446744073709551615 is the largest unsigned 64-bit number and would lose digits if it
        // passed through a double. 2.0 keeps its fraction, so a stored floating-point number does
        // not turn into an integer when saved.
        QTest::newRow("numbers") << QByteArray("[0,-5,1.5,1e100,18446744073709551615,2.0,true]")
                                 << QByteArray(
                                        "[0, -5, 1.5, 1e+100, 18446744073709551615, 2.0, true]");
        QTest::newRow("white space dropped")
            << QByteArray(" \n{  \"b\" :  [ 1 ,2 ] ,\"a\":{ }}\r\n ")
            << QByteArray(R"({"b": [1, 2], "a": {}})");
        // The second "a" overwrites the value but does not move the key: 3 stands before "b",
        // where 1 was.
        QTest::newRow("duplicate key: first place, last value")
            << QByteArray(R"({"a":1,"b":2,"a":3})") << QByteArray(R"({"a": 3, "b": 2})");
        // The later "x" is an object and replaces the number as a whole, still ahead of "y". The
        // second part shows that the rule also holds for objects inside a list.
        QTest::newRow("nested duplicate replaced by another type")
            << QByteArray(R"({"o":{"x":1,"y":2,"x":{"z":[1]}},"p":[{"k":1,"k":2}]})")
            << QByteArray(R"({"o": {"x": {"z": [1]}, "y": 2}, "p": [{"k": 2}]})");
    }

    void textForm()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, text);
        QCOMPARE(config::toText(config::parseJson(input)), text);
    }

    // Compares all bytes with the fixture, so a changed default, member order or spacing fails
    // here even where the JSON would mean the same.
    void freshDocumentText()
    {
        QCOMPARE(Document::fresh().toText(), fixtureBytes("config/fresh.json"));
    }

    void notJson_data()
    {
        QTest::addColumn<QByteArray>("input");
        // The text after the mark is valid JSON, so the mark alone is the reason for the refusal.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{\"a\": 1}");
        // B0 is a continuation byte with no lead byte before it, which UTF-8 does not allow. The
        // brackets and quotes around it are in order.
        QTest::newRow("not UTF-8 in a string") << QByteArray("{\"a\": \"\xB0\xA1\"}");
        QTest::newRow("trailing text") << QByteArray("{\"a\": 1} x");
        QTest::newRow("nothing") << QByteArray("");
        // 300 levels are refused while deepButBoundedNesting() accepts 200, so the depth limit
        // lies somewhere between the two.
        QTest::newRow("nested too deep") << QByteArray(300, '[') + QByteArray(300, ']');
    }

    void notJson()
    {
        QFETCH(QByteArray, input);
        QVERIFY_EXCEPTION_THROWN(config::parseJson(input), std::exception);
    }

    void deepButBoundedNesting()
    {
        // No list here has more than one entry, so no separator is written and the output must
        // equal the input.
        const Json value = config::parseJson(QByteArray(200, '[') + QByteArray(200, ']'));
        QCOMPARE(config::toText(value), QByteArray(200, '[') + QByteArray(200, ']'));
    }

    void utf8Validity_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ASCII") << QByteArray("{\"a\": 1}") << true;
        QTest::newRow("CJK and emoji") << QByteArray("中文 \xF0\x9F\x98\x80") << true;
        // D6 announces a two-byte character, but D0 is not in the continuation range 80 to BF.
        QTest::newRow("GBK") << QByteArray("\xD6\xD0\xCE\xC4") << false;
        // C0 AF would decode to 2F, a slash, which fits in one byte; UTF-8 forbids the longer
        // spelling.
        QTest::newRow("overlong") << QByteArray("\xC0\xAF") << false;
        // ED A0 80 would decode to U+D800, half of a surrogate pair and not a character by itself.
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false;
        // F4 90 80 80 would decode to U+110000, one past the last code point.
        QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
        // E4 announces three bytes and the text ends after two of them.
        QTest::newRow("cut short") << QByteArray("a\xE4\xB8") << false;
        QTest::newRow("lone continuation") << QByteArray("\x80") << false;
    }

    void utf8Validity()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QCOMPARE(config::isValidUtf8(bytes), valid);
    }

    // Which file gives the document (by its globalVolume: main 10, backups 11 to 13, fresh
    // 30) and which records are written.
    void loading_data()
    {
        QTest::addColumn<QByteArray>("main");
        QTest::addColumn<QByteArray>("backup1");
        QTest::addColumn<QByteArray>("backup2");
        QTest::addColumn<QByteArray>("backup3");
        QTest::addColumn<int>("source");
        QTest::addColumn<QStringList>("records");
        // Four complete documents that differ in their mark, so the loaded globalVolume tells
        // which file was used.
        const QByteArray m = storedDocument(10), b1 = storedDocument(11), b2 = storedDocument(12),
                         b3 = storedDocument(13);
        const QString mainFailed = "ERROR json 配置读取失败";
        const QString backupFailed = "ERROR json 备份配置读取失败";
        // Removes the member by its exact text, including the separator after it. If toText()
        // spaced it differently nothing would be removed, and the row would fail by loading the
        // main file with 10 instead of backup 1 with 11.
        QByteArray withoutGlobalVolume = m;
        withoutGlobalVolume.replace("\"globalVolume\": 10, ", "");

        QTest::newRow("nothing stored")
            << kAbsent << kAbsent << kAbsent << kAbsent << 30 << QStringList();
        QTest::newRow("main file") << m << b1 << b2 << b3 << 10 << QStringList();
        // A file of 0 bytes is passed over in silence, while damaged content is passed over with
        // an error record.
        QTest::newRow("main of 0 bytes") << QByteArray() << b1 << b2 << b3 << 11 << QStringList();
        // The first 40 bytes of backup 2 are JSON cut off in the middle. The records follow the
        // order of the search: main, backup 1, backup 2.
        QTest::newRow("main not JSON, backups 1 and 2 damaged")
            << QByteArray("{oops") << QByteArray("nope") << b2.left(40) << b3 << 13
            << QStringList{mainFailed, backupFailed, backupFailed};
        // An empty value in a backup is an answer, not a failure: the fresh document is used,
        // backup 3 is not taken although it is good, and the damaged backup 2 is not reported.
        QTest::newRow("backup 1 empty object ends the search")
            << kAbsent << QByteArray("{}") << QByteArray("damaged") << b3 << 30 << QStringList();
        QTest::newRow("backup 1 empty list ends the search")
            << QByteArray("{}") << QByteArray(" [ ] ") << b2 << b3 << 30 << QStringList();
        // The same empty object in the main file does not end the search, which goes on to backup
        // 1 without a record.
        QTest::newRow("main empty object")
            << QByteArray("{}") << b1 << b2 << b3 << 11 << QStringList();
        // false counts as an empty value like {} and is skipped silently, whereas the filled list
        // [1, 2] below is reported as a failed read.
        QTest::newRow("main false") << QByteArray("false") << b1 << b2 << b3 << 11 << QStringList();
        QTest::newRow("main with byte-order mark")
            << "\xEF\xBB\xBF" + m << b1 << b2 << b3 << 11 << QStringList{mainFailed};
        QTest::newRow("main not UTF-8")
            << m + " \xB0\xA1" << b1 << b2 << b3 << 11 << QStringList{mainFailed};
        QTest::newRow("main not an object")
            << QByteArray("[1, 2]") << b1 << b2 << b3 << 11 << QStringList{mainFailed};
        QTest::newRow("main lacks globalVolume")
            << withoutGlobalVolume << b1 << b2 << b3 << 11 << QStringList{mainFailed};
        QTest::newRow("backups of 0 bytes skipped")
            << kAbsent << QByteArray() << QByteArray() << b3 << 13 << QStringList();
        QTest::newRow("missing backups skipped")
            << kAbsent << kAbsent << b2 << kAbsent << 12 << QStringList();
        // The last two fail for different reasons: {"a": 1} parses but is not an acceptable
        // document, and "1 2" has text after its first value. With no file left, the fresh
        // document is the result.
        QTest::newRow("everything damaged")
            << QByteArray("x") << QByteArray("x") << QByteArray("{\"a\": 1}") << QByteArray("1 2")
            << 30 << QStringList{mainFailed, backupFailed, backupFailed, backupFailed};
    }

    // Lays out the four files as the row describes, loads once, then checks the log, the origin of
    // the document and that the files are untouched.
    void loading()
    {
        QFETCH(QByteArray, main);
        QFETCH(QByteArray, backup1);
        QFETCH(QByteArray, backup2);
        QFETCH(QByteArray, backup3);
        QFETCH(int, source);
        QFETCH(QStringList, records);

        QTemporaryDir app;
        QVERIFY(QDir(app.path()).mkdir("utils"));
        const QList<QPair<QString, QByteArray>> files = {
            {config::configPath(app.path()), main},
            {config::backupPath(app.path(), 1), backup1},
            {config::backupPath(app.path(), 2), backup2},
            {config::backupPath(app.path(), 3), backup3}};
        for (const auto &file : files) {
            if (file.second != kAbsent)
                QVERIFY(writeFile(file.first, file.second));
        }

        const Document doc = config::loadConfig(app.path());

        QCOMPARE(m_log.records(), records);
        // The fallback of -1 equals none of the marks, so a document without the value cannot pass
        // for one of the files.
        QCOMPARE(doc.intValue("globalVolume", -1), source);
        // The mark alone would not show leftovers of a rejected file, so the whole text is
        // compared when the fresh document is expected.
        if (source == 30)
            QCOMPARE(doc.toText(), fixtureBytes("config/fresh.json"));
        // Loading must not repair, rewrite or create anything: damaged files keep their bytes and
        // absent ones stay absent.
        for (const auto &file : files)
            QCOMPARE(readFile(file.first), file.second);
    }

    // Takes one whole older document through loading, where normalising_data() looks at single
    // members. The main file is used, so the log holds the warnings about missing options and no
    // read errors.
    void olderDocumentIsBroughtUpToDate()
    {
        QTemporaryDir app;
        QVERIFY(QDir(app.path()).mkdir("utils"));
        QVERIFY(writeFile(config::configPath(app.path()), fixtureBytes("config/old_version.json")));

        const Document doc = config::loadConfig(app.path());

        QCOMPARE(doc.toText(), fixtureBytes("config/old_version_normalised.json"));
        QCOMPARE(m_log.records(), kThreeWarnings);
    }

    // Each row names a stored document, the member to look at, its text after normalising and the
    // warnings logged on the way. Documents built by minimal() without the three options that warn
    // give all three warnings.
    void normalising_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<QStringList>("warnings");

        // Written out in full because minimal() parses its patch, which would already merge the
        // two "100" entries before the parse under test sees them.
        QTest::newRow("room stored twice: first place, last flag")
            << QByteArray(R"({"roomid": {"100": true, "200": true, "100": false}, "layout": [],
                  "player": [], "volume": [], "danmu": [], "muted": [], "globalVolume": 1,
                  "control": true})")
            << QByteArray("roomid") << QByteArray(R"({"100": false, "200": true})")
            << kThreeWarnings;
        // A list becomes a map with every flag false, in the order of the list; text and number
        // entries both become text keys.
        QTest::newRow("room map as a list")
            << minimal(R"({"roomid": ["300", "100", 200]})") << QByteArray("roomid")
            << QByteArray(R"({"300": false, "100": false, "200": false})") << kThreeWarnings;
        // "0" is what a slot without a room holds, as the padding of "player" in the next row
        // shows, so it is dropped from the room map.
        QTest::newRow("room 0 removed")
            << minimal(R"({"roomid": {"0": true, "5": true}})") << QByteArray("roomid")
            << QByteArray(R"({"5": true})") << kThreeWarnings;
        QTest::newRow("rooms of slots as numbers")
            << minimal(R"({"player": [5, "6", 0]})") << QByteArray("player")
            << list16({"\"5\"", "\"6\"", "\"0\""}, "\"0\"") << kThreeWarnings;
        QTest::newRow("comment flags")
            << minimal(R"({"danmu": [true, false]})") << QByteArray("danmu")
            << list16({kOldTrueRecord, kOldFalseRecord}, kRecord) << kThreeWarnings;
        // The filler depends on the list: 0 for volume, 1 for muted, 80 for quality. A list that
        // is too short keeps its entries at the front.
        QTest::newRow("volume padded with 0")
            << minimal(R"({"volume": [9]})") << QByteArray("volume") << list16({"9"}, "0")
            << kThreeWarnings;
        QTest::newRow("muted padded with 1") << minimal(R"({"muted": [2]})") << QByteArray("muted")
                                             << list16({"2"}, "1") << kThreeWarnings;
        QTest::newRow("quality supplied")
            << minimal("{}") << QByteArray("quality") << list16({}, "80") << kThreeWarnings;
        QTest::newRow("short quality padded")
            << minimal(R"({"quality": [10000]})") << QByteArray("quality")
            << list16({"10000"}, "80") << kThreeWarnings;
        QTest::newRow("audio channels supplied")
            << minimal("{}") << QByteArray("audioChannel") << list16({}, "0") << kThreeWarnings;
        // Seventeen entries stay seventeen: lists are filled up to the slot count but not cut down
        // to it.
        QTest::newRow("longer list kept")
            << minimal(R"({"volume": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17]})")
            << QByteArray("volume")
            << QByteArray("[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17]")
            << kThreeWarnings;
        QTest::newRow("translator supplied")
            << minimal("{}") << QByteArray("translator") << list16({}, "true") << kThreeWarnings;
        // Unlike volume or quality, a stored translator list is not padded. Sixteen entries are
        // supplied when the member is missing altogether.
        QTest::newRow("translator kept as stored")
            << minimal(R"({"translator": [false]})") << QByteArray("translator")
            << QByteArray("[false]") << kThreeWarnings;
        QTest::newRow("options stored: no warnings")
            << minimal(R"({"hardwareDecode": false, "maxCacheSize": 5, "saveCachePath": "D:/x",
                           "startWithDanmu": false, "showStartLive": false})")
            << QByteArray("maxCacheSize") << QByteArray("5") << QStringList();
        // hardwareDecode and showStartLive are missing here too, but they are filled in without a
        // warning, so one record is left.
        QTest::newRow("only the cache limit missing")
            << minimal(R"({"saveCachePath": "", "startWithDanmu": false})")
            << QByteArray("maxCacheSize") << QByteArray("2048000")
            << QStringList{kThreeWarnings[0]};
        QTest::newRow("start-live notice supplied silently")
            << minimal(R"({"maxCacheSize": 5, "saveCachePath": "", "startWithDanmu": false})")
            << QByteArray("showStartLive") << QByteArray("true") << QStringList();
    }

    void normalising()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, member);
        QFETCH(QStringList, warnings);

        // fromJson() does the normalising and toJson() shows its result; the stored text itself is
        // not changed.
        const Json value = Document::fromJson(config::parseJson(stored)).toJson();

        QCOMPARE(config::toText(value.at(key.toStdString())), member);
        QCOMPARE(m_log.records(), warnings);
    }

    // Documents that are valid JSON but that fromJson() must refuse rather than repair. Together
    // with normalising_data() they mark the line between what is brought up to date and what is
    // given up.
    void unusableDocuments_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("a list") << QByteArray("[1]");
        QTest::newRow("a text") << QByteArray("\"config\"");
        for (const char *key : {"roomid", "layout", "player", "volume", "danmu", "muted",
                                "globalVolume", "control"}) {
            // Parsed anew for each key, so a row lacks that one member and has the other seven.
            Json value = config::parseJson(minimal("{}"));
            value.erase(key);
            QTest::newRow(qPrintable(QStringLiteral("without %1").arg(key)))
                << config::toText(value);
        }
        QTest::newRow("room flag not a boolean") << minimal(R"({"roomid": {"5": "yes"}})");
        QTest::newRow("room map a text") << minimal(R"({"roomid": "5"})");
        QTest::newRow("slot room null") << minimal(R"({"player": [null]})");
        QTest::newRow("comment record a text") << minimal(R"({"danmu": ["x"]})");
        // A full record has seven fields, as in kRecord; five and eight are both refused, and
        // nothing is padded or cut inside a record.
        QTest::newRow("comment record of five") << minimal(R"({"danmu": [[true, 1, 2, 3, 4]]})");
        QTest::newRow("comment record of eight")
            << minimal(R"({"danmu": [[true, 50, 1, 7, 0, "", 10, 1]]})");
        QTest::newRow("comment opacity a text")
            << minimal(R"({"danmu": [[true, "50", 1, 7, 0, "", 10]]})");
        QTest::newRow("layout rectangle of three") << minimal(R"({"layout": [[0, 0, 1]]})");
        QTest::newRow("layout span of millions")
            << minimal(R"({"layout": [[0, 0, 100000000, 1]]})");
        QTest::newRow("layout past the grid") << minimal(R"({"layout": [[0, 15, 1, 2]]})");
        QTest::newRow("layout negative cell") << minimal(R"({"layout": [[-1, 0, 1, 1]]})");
        QTest::newRow("layout empty span") << minimal(R"({"layout": [[0, 0, 0, 1]]})");
        QTest::newRow("volume entry a text") << minimal(R"({"volume": ["50"]})");
        QTest::newRow("quality not a list") << minimal(R"({"quality": 80})");
        QTest::newRow("global volume a text") << minimal(R"({"globalVolume": "30"})");
        QTest::newRow("control a number") << minimal(R"({"control": 1})");
    }

    void unusableDocuments()
    {
        QFETCH(QByteArray, stored);
        QVERIFY_EXCEPTION_THROWN(Document::fromJson(config::parseJson(stored)), base::Error);
        // Most rows lack the options that cause warnings, yet none is logged: a refused document
        // leaves no trace in the log from fromJson() itself.
        QCOMPARE(m_log.records(), QStringList());
    }

    void freshRecordsAreIndependent()
    {
        // Records are handed out as shared pointers. If the slots had been filled with one common
        // default, the change to slot 3 would appear in all sixteen.
        Document doc = Document::fresh();
        doc.danmu(3)->opacity = 90;
        for (int slot = 0; slot < config::kSlotCount; ++slot)
            QCOMPARE(doc.danmu(slot)->opacity, slot == 3 ? 90 : 50);

        // The same check for records supplied by normalising: the stored "danmu" list is empty, so
        // all sixteen are padding.
        Document loaded = Document::fromJson(config::parseJson(minimal("{}")));
        loaded.danmu(15)->fontIndex = 3;
        for (int slot = 0; slot < config::kSlotCount; ++slot)
            QCOMPARE(loaded.danmu(slot)->fontIndex, slot == 15 ? 3 : 10);
    }

    // The card panel and the players hold the document's objects and change them in place.
    void sharedObjectsShowInTheText()
    {
        Document doc = Document::fresh();
        const std::shared_ptr<config::RoomMap> panelMap = doc.roomid();
        const std::shared_ptr<config::TextSetting> playerRecord = doc.danmu(0);

        // The fresh map already holds 8792912, so inserting it changes the flag and leaves it in
        // its place, while the new 100 goes to the end.
        panelMap->remove("21402309");
        panelMap->insert("8792912", true);
        panelMap->insert("100", false);
        playerRecord->filterText = "同传, x: y";

        const Json value = config::parseJson(doc.toText());
        QCOMPARE(
            config::toText(value["roomid"]),
            QByteArray(R"({"21396545": false, "22384516": false, "8792912": true, "100": false})"));
        QCOMPARE(QString::fromStdString(value["danmu"][0][5].get<std::string>()),
                 QString("同传, x: y"));

        // Two players exchange their records; each slot's entry follows its player.
        const std::shared_ptr<config::TextSetting> other = doc.danmu(1);
        // The slots exchange pointers, not contents. The opacity is changed after the exchange and
        // through the old pointer, so the 8 appears in slot 0 only if the document now holds that
        // very object.
        doc.setDanmu(0, other);
        doc.setDanmu(1, playerRecord);
        other->opacity = 8;
        const Json swapped = config::parseJson(doc.toText());
        QCOMPARE(swapped["danmu"][0][1].get<int>(), 8);
        QCOMPARE(QString::fromStdString(swapped["danmu"][1][5].get<std::string>()),
                 QString("同传, x: y"));
    }

    void importGbkPreset()
    {
        Document current = Document::fresh();
        // Both objects are taken before the import, to see afterwards which of them the document
        // still uses: it keeps the map and gives up the record.
        const std::shared_ptr<config::RoomMap> panelMap = current.roomid();
        const std::shared_ptr<config::TextSetting> playerRecord = current.danmu(2);
        const QByteArray layoutBefore = config::toText(current.value("layout"));

        // The imported rooms come back as the return value and are not merged into the document's
        // own map, which is why the panel's map still has its four entries below.
        const std::optional<config::RoomMap> rooms = config::importConfig(
            QStringLiteral(QUORVANE_FIXTURES_DIR "/config/preset_gbk.json"), current);

        QVERIFY(rooms);
        QCOMPARE(config::toText(rooms->toJson()),
                 QByteArray(R"({"5050": true, "21402309": false, "6060": false})"));
        QCOMPARE(m_log.records(), QStringList());
        // The grid keeps its layout and the panel keeps its map object.
        QCOMPARE(config::toText(current.value("layout")), layoutBefore);
        QCOMPARE(current.roomid(), panelMap);
        QCOMPARE(panelMap->size(), 4);
        // The imported values are the document's; the players keep their former records.
        QCOMPARE(current.textValue("saveCachePath"), QString("D:/直播录像"));
        QCOMPARE(current.textValue("主播备注"), QString("中文"));
        QCOMPARE(current.player(0), QString("5050"));
        QCOMPARE(current.slotValue("quality", 7), 10000);
        QCOMPARE(current.danmu(2)->filterText, QString("【 同传"));
        QVERIFY(current.danmu(2) != playerRecord);
        QCOMPARE(*playerRecord, config::TextSetting());
        // Writing to the old record must not reach the document, whose slot 2 keeps the imported
        // 33.
        playerRecord->opacity = 99;
        QCOMPARE(current.danmu(2)->opacity, 33);

        // Later saves write UTF-8 and the panel's map as it then is.
        panelMap->insert("5050", true);
        // 5050 stands last with true because it was just inserted into the panel's map. The 6060
        // of the preset is absent, since nobody added it to that map.
        const QByteArray text = current.toText();
        QVERIFY(config::isValidUtf8(text));
        QVERIFY(text.contains("\"saveCachePath\": \"D:/直播录像\""));
        QVERIFY(text.startsWith(R"({"roomid": {"21396545": false, "21402309": false, )"
                                R"("22384516": false, "8792912": false, "5050": true}, )"));
    }

    void importKeepsLayoutAndTakesUtf8()
    {
        QTemporaryDir dir;
        Document preset = Document::fresh();
        // One tile in the preset against two in the current document, so a layout taken over by
        // mistake would show. The volume of 99 proves that the import did take place.
        preset.setValue("layout", Json::parse("[[0, 0, 4, 4]]"));
        preset.setValue("globalVolume", 99);
        const QString path = dir.filePath("预设.json");
        QVERIFY(writeFile(path, preset.toText()));

        Document current = Document::fresh();
        current.setValue("layout", Json::parse("[[0, 0, 1, 1], [0, 1, 1, 1]]"));
        QVERIFY(config::importConfig(path, current));

        QCOMPARE(config::toText(current.value("layout")),
                 QByteArray("[[0, 0, 1, 1], [0, 1, 1, 1]]"));
        QCOMPARE(current.intValue("globalVolume", 0), 99);
    }

    // The first three presets are empty values and are ignored without a record; the others are
    // failures and give one error each. In both cases importConfig() returns no rooms.
    void importThatChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("preset");
        QTest::addColumn<QStringList>("records");
        const QStringList failed{"ERROR json 配置导入失败"};
        const QByteArray good = storedDocument(77);
        QTest::newRow("0 bytes") << QByteArray() << QStringList();
        QTest::newRow("empty object") << QByteArray("{}") << QStringList();
        QTest::newRow("zero") << QByteArray("0") << QStringList();
        QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + good << failed;
        QTest::newRow("not JSON") << good.left(100) << failed;
        // FF cannot begin a character in UTF-8 or in GBK, so neither reading succeeds.
        QTest::newRow("neither UTF-8 nor GBK") << QByteArray("{\"a\": \"\xFF\xFF\"}") << failed;
        // The bytes are the GBK spelling of 中文: the decoding works, and the parse after it fails.
        QTest::newRow("GBK but not JSON") << QByteArray("\xD6\xD0\xCE\xC4") << failed;
        QTest::newRow("not an object") << QByteArray("[1, 2]") << failed;
        // Cuts away everything before "layout", the room map included, and puts the opening brace
        // back, which leaves valid JSON without a required member.
        QTest::newRow("lacks the room map")
            << good.mid(good.indexOf("\"layout\"")).prepend('{') << failed;
    }

    void importThatChangesNothing()
    {
        QFETCH(QByteArray, preset);
        QFETCH(QStringList, records);
        QTemporaryDir dir;
        const QString path = dir.filePath("preset.json");
        QVERIFY(writeFile(path, preset));
        Document current = Document::fresh();
        // Makes the document differ from a fresh one, so a failed import that reset it would be
        // noticed.
        current.roomid()->insert("42", true);
        const QByteArray before = current.toText();

        QVERIFY(!config::importConfig(path, current));

        QCOMPARE(m_log.records(), records);
        QCOMPARE(current.toText(), before);
    }

    void exportWritesTheText()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("Quorvane预设");
        QVERIFY(writeFile(path, "older preset, longer than the document will be ... ... ... ..."));
        Document doc =
            Document::fromJson(config::parseJson(fixtureBytes("config/old_version.json")));
        // Normalising the old document logs its warnings; they are read away here so that the
        // check at the end sees what the export logs.
        m_log.records();

        QVERIFY(config::exportConfig(doc, path));

        QCOMPARE(readFile(path), fixtureBytes("config/old_version_normalised.json"));
        // The target is the one file in the folder, so the export has replaced the older preset
        // and left no second file beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"Quorvane预设"});
        QCOMPARE(m_log.records(), QStringList());
    }

    void exportFailureIsLogged()
    {
        QTemporaryDir dir;
        // The folder does not exist and the export does not create it, which makes the write fail
        // without depending on access rights.
        const QString path = dir.filePath("missing folder/preset.json");

        QVERIFY(!config::exportConfig(Document::fresh(), path));

        QCOMPARE(m_log.records(), QStringList{"ERROR json 配置导出失败"});
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
