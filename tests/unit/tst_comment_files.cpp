// The comment files beside recordings: the elements and their escaping as an XML reader
// reads them back, the file names, the closing of a file cut anywhere, the journal of the
// files being written, and the writer thread.
#include "TmpfsMount.h"
#include "roster/CommentFileWriter.h"
#include "roster/CommentFiles.h"
#include "roster/CommentXml.h"

#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

using comments::CommentRecord;
using namespace roster;

namespace {

// Zero point of the recording part, in milliseconds. Elements count their time from here, so a
// record received at kStart + 61005 reads 61.005 seconds.
constexpr qint64 kStart = 1700000000000;

// The record counts as received afterMs after kStart and sent 100 ms before that, so a test can
// tell the two times apart in the output. A negative afterMs gives a comment read before the part
// began.
CommentRecord comment(const QString &text, const QString &user, qint64 afterMs)
{
    CommentRecord record;
    record.text = text;
    record.user = user;
    record.uid = 42;
    record.colour = 0x00FF00;
    record.sentMs = kStart + afterMs - 100;
    record.receivedMs = kStart + afterMs;
    return record;
}

// Starts from comment(), so the uid, colour and times are filled in as well. The price is text,
// which lets a test put markup into it.
CommentRecord paid(const QString &text, const QString &price, qint64 afterMs)
{
    CommentRecord record = comment(text, QStringLiteral("付费者"), afterMs);
    record.kind = CommentRecord::Kind::Paid;
    record.price = price;
    return record;
}

// An element as read back: name|first attribute|user|text. Empty list and the reader's error
// when the document is not whole.
QStringList readBack(const QByteArray &document, QString *error = nullptr)
{
    QXmlStreamReader reader(document);
    QStringList elements;
    // A wrong root is raised as a reader error, so it leaves through the same failure path as a
    // broken document.
    if (reader.readNextStartElement() && reader.name() != QLatin1String("i"))
        reader.raiseError(QStringLiteral("the root is %1").arg(reader.name()));
    // Each readElementText() below reads through the end tag, so the next turn finds the following
    // sibling. The loop stops at the root's end tag or at an error.
    while (!reader.hasError() && reader.readNextStartElement()) {
        const QString name = reader.name().toString();
        const QXmlStreamAttributes attributes = reader.attributes();
        // The first attribute is p for a d element and ts for an sc element; both carry the time.
        const QString first =
            attributes.isEmpty() ? QString() : attributes.first().value().toString();
        QString line = name + QLatin1Char('|') + first + QLatin1Char('|') +
                       attributes.value(QLatin1String("user")).toString();
        // An sc line has five fields, with the price between user and text:
        // sc|1.500|user|9.9|text.
        if (name == QLatin1String("sc"))
            line += QLatin1Char('|') + attributes.value(QLatin1String("price")).toString();
        elements << line + QLatin1Char('|') + reader.readElementText();
    }
    // The loop above stops at the end of the root. Reading on to the end of the data also catches
    // anything malformed after it.
    while (!reader.atEnd())
        reader.readNext();
    // Elements collected before an error are thrown away. An empty list alone is therefore
    // ambiguous, and callers who care must pass error. It is written only on failure, so it has to
    // start out empty.
    if (reader.hasError()) {
        if (error)
            *error = reader.errorString();
        return {};
    }
    return elements;
}

// A file that cannot be opened gives a marker instead of empty bytes, because several tests expect
// a file that exists and is empty.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Replaces what the file held. A failed check returns from this helper only; the calling test is
// marked as failed but runs on.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

} // namespace

// Each test builds its own records and its own temporary folder, and the class holds no data, so
// the tests do not depend on their order.
class CommentFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void elementBytes_data();
    void elementBytes();
    void escapedTextReadsBack();
    void filePath_data();
    void filePath();
    void cutFileClosesAtItsLastWholeElement();
    void filesThatAreNotCutStayAsTheyAre();
    void journalListsTheOpenFiles();
    void startClosesTheJournalsCutFiles();
    void cutFileOnAFullDiskIsMendedInPlace();
    void writerThread();
};

void CommentFilesTest::elementBytes_data()
{
    QTest::addColumn<CommentRecord>("record");
    QTest::addColumn<QByteArray>("element");
    // The fifth value of p is the sent time, 1700000000000 + 0 - 100 = 1699999999900, and 65280 is
    // the colour 0x00FF00 in decimal.
    QTest::newRow("comment at the start")
        << comment(QStringLiteral("hi"), QStringLiteral("u"), 0)
        << QByteArray(R"(<d p="0.000,1,25,65280,1699999999900,0,42,0" user="u">hi</d>)"
                      "\n");
    // Seconds are not folded into minutes: 61005 ms becomes 61.005. The sent time stays absolute,
    // 1700000000000 + 61005 - 100.
    QTest::newRow("comment after 61.005 s")
        << comment(QStringLiteral("x"), QStringLiteral("u"), 61005)
        << QByteArray(R"(<d p="61.005,1,25,65280,1700000060905,0,42,0" user="u">x</d>)"
                      "\n");
    // Only the offset is held at 0. The sent time keeps its real value, 1700000000000 - 2500 - 100
    // = 1699999997400.
    QTest::newRow("read before the part began counts from 0")
        << comment(QStringLiteral("x"), QStringLiteral("u"), -2500)
        << QByteArray(R"(<d p="0.000,1,25,65280,1699999997400,0,42,0" user="u">x</d>)"
                      "\n");
    QTest::newRow("markup in text and name")
        << comment(QStringLiteral("<b>&\"'"), QStringLiteral("a\"b<"), 7)
        << QByteArray(R"(<d p="0.007,1,25,65280,1699999999907,0,42,0" user="a&quot;b&lt;">)"
                      R"(&lt;b&gt;&amp;&quot;&apos;</d>)"
                      "\n");
    // The time is padded to three decimals, while the price is written as it came.
    QTest::newRow("paid message")
        << paid(QStringLiteral("谢谢"), QStringLiteral("9.9"), 1500)
        << QByteArray("<sc ts=\"1.500\" price=\"9.9\" user=\"付费者\">谢谢</sc>\n");
}

void CommentFilesTest::elementBytes()
{
    QFETCH(CommentRecord, record);
    QFETCH(QByteArray, element);
    QCOMPARE(commentElement(record, kStart), element);
}

// Whatever the service sends comes back from an XML reader as it was, less what XML 1.0
// cannot hold at all.
void CommentFilesTest::escapedTextReadsBack()
{
    // Each piece breaks a careless writer. A raw carriage return would be read back as a line
    // feed, and raw tabs and line ends in an attribute as spaces. "]]>" may not stand in text, and
    // "&amp;" must not be taken for already escaped. The last character needs a surrogate pair.
    const QString nasty = QStringLiteral("a&b<c>d\"e'f\tg\nh\ri]]>j&amp;k\U0001F600");
    const QString unrepresentable = QStringLiteral("x") + QChar(0x01) + QChar(0x1F) +
                                    QChar(0xFFFE) + QChar(0xFFFF) + QStringLiteral("y");
    // The nasty string is both text and user name, so element content and attribute values are
    // both covered. The price is escaped too.
    const QByteArray document =
        commentFileHead() + commentElement(comment(nasty, nasty, 10), kStart) +
        commentElement(paid(unrepresentable, QStringLiteral("<1>"), 20), kStart) +
        commentFileTail();
    QString error;
    const QStringList elements = readBack(document, &error);
    QCOMPARE(error, QString());
    QCOMPARE(elements, (QStringList{QStringLiteral("d|0.010,1,25,65280,1699999999910,0,42,0|") +
                                        nasty + QLatin1Char('|') + nasty,
                                    QStringLiteral("sc|0.020|付费者|<1>|xy")}));
}

void CommentFilesTest::filePath_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("file");
    QTest::newRow("flv") << "/r/主播_标题.flv"
                         << "/r/主播_标题.xml";
    QTest::newRow("continuation") << "/r/a_2.flv"
                                  << "/r/a_2.xml";
    QTest::newRow("HLS mp4") << "/r/a.mp4"
                             << "/r/a.xml";
    QTest::newRow("dots in the name") << "/r/a.b.ts"
                                      << "/r/a.b.xml";
    QTest::newRow("no suffix") << "/r/a"
                               << "/r/a.xml";
    // The suffix is compared without regard to case. Swapping it would give /r/a.xml, which is the
    // recording itself on a file system that ignores case.
    QTest::newRow("a recording named .xml keeps its own file") << "/r/a.XML"
                                                               << "/r/a.XML.xml";
}

void CommentFilesTest::filePath()
{
    QFETCH(QString, part);
    QFETCH(QString, file);
    QCOMPARE(commentFilePath(part), file);
}

// Cut after any byte, the file closes as a whole document holding exactly the elements that
// were whole at the cut.
void CommentFilesTest::cutFileClosesAtItsLastWholeElement()
{
    // The multi-byte characters and the escaped ampersand make some cuts fall inside a UTF-8
    // sequence or an entity.
    const QList<CommentRecord> records{comment(QStringLiteral("一"), QStringLiteral("甲"), 1000),
                                       paid(QStringLiteral("二&"), QStringLiteral("30"), 2000),
                                       comment(QStringLiteral("三"), QStringLiteral("乙"), 3000)};
    QByteArray content = commentFileHead();
    QList<int> wholeEnds; // where each element with its line end stops
    QStringList all;
    for (const CommentRecord &record : records) {
        content += commentElement(record, kStart);
        wholeEnds << content.size();
    }
    all = readBack(content + commentFileTail());
    QCOMPARE(all.size(), 3);
    // Runs from the empty file (cut 0) to all three elements with only the tail lacking (cut equal
    // to the size).
    for (int cut = 0; cut <= content.size(); ++cut) {
        QString cutError;
        readBack(content.left(cut), &cutError);
        QVERIFY(!cutError.isEmpty()); // no reader takes the file as it was left
        const std::optional<QByteArray> closed = closedCommentFile(content.left(cut));
        QVERIFY2(closed, qPrintable(QStringLiteral("cut at %1").arg(cut)));
        int whole = 0;
        // The minus one leaves out the line end: an element cut just before its newline is already
        // whole. If the first one ends at 100, a cut at 99 counts it and a cut at 98 does not.
        while (whole < wholeEnds.size() && wholeEnds[whole] - 1 <= cut)
            ++whole;
        QString error;
        const QStringList elements = readBack(*closed, &error);
        QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("cut at %1: %2").arg(cut).arg(error)));
        QVERIFY2(elements == all.mid(0, whole), qPrintable(QStringLiteral("cut at %1").arg(cut)));
        QVERIFY(closed->endsWith(commentFileTail()));
    }
}

void CommentFilesTest::filesThatAreNotCutStayAsTheyAre()
{
    const QByteArray whole =
        commentFileHead() +
        commentElement(comment(QStringLiteral("a"), QStringLiteral("b"), 1), kStart) +
        commentFileTail();
    QVERIFY(!closedCommentFile(whole));
    // A file that ends in other white space than the writer's own still counts as closed.
    QVERIFY(!closedCommentFile(whole.trimmed() + "\r\n"));
    // No result means "leave it alone". An unclosed XML file with d elements but another root is
    // not a comment file, and neither is the video below.
    QVERIFY(!closedCommentFile("<?xml version=\"1.0\"?><playlist><d>x</d>"));
    QVERIFY(!closedCommentFile("FLV\x01\x05 some video"));
}

// The journal names every file from before it is made until it is closed whole; a file whose
// write failed stays named.
void CommentFilesTest::journalListsTheOpenFiles()
{
    QTemporaryDir dir;
    const QString journal = dir.filePath(QStringLiteral("open.txt"));
    const QString a = dir.filePath(QStringLiteral("a.xml")),
                  b = dir.filePath(QStringLiteral("b.xml"));
    {
        CommentFiles files(journal);
        files.open(a);
        files.open(b);
        // The journal holds one path per line in the order of opening, and is already on disk when
        // open() returns.
        QCOMPARE(fileBytes(journal), (a + QLatin1Char('\n') + b + QLatin1Char('\n')).toUtf8());
        files.append(a,
                     commentElement(comment(QStringLiteral("x"), QStringLiteral("u"), 5), kStart));
        QCOMPARE(fileBytes(a), QByteArray()); // buffered until the flush
        files.flush();
        // A flushed file that is still open has no tail, so the test adds one before reading it.
        QCOMPARE(readBack(fileBytes(a) + commentFileTail()).size(), 1);
        files.close(a);
        QCOMPARE(readBack(fileBytes(a)).size(), 1);
        QCOMPARE(fileBytes(journal), (b + QLatin1Char('\n')).toUtf8());
        files.append(a, "late"); // a closed file takes nothing more
        files.flush();
        QVERIFY(fileBytes(a).endsWith(commentFileTail()));

        // The folder does not exist, so the open fails, and the path stays in neither the list nor
        // the journal.
        files.open(dir.filePath(QStringLiteral("no/such/folder.xml")));
        QCOMPARE(files.openPaths(), QStringList{b});
        QCOMPARE(fileBytes(journal), (b + QLatin1Char('\n')).toUtf8());
    }
    // Gone with its owner: every file closed whole, the journal empty.
    QString error;
    // Nothing was appended to b, so no elements are expected. The empty error is what shows that
    // the document is whole.
    QCOMPARE(readBack(fileBytes(b), &error), QStringList{});
    QCOMPARE(error, QString());
    QCOMPARE(fileBytes(journal), QByteArray());
}

void CommentFilesTest::startClosesTheJournalsCutFiles()
{
    QTemporaryDir dir;
    const QByteArray element =
        commentElement(comment(QStringLiteral("留下"), QStringLiteral("u"), 5), kStart);
    // One whole element and the first 10 bytes of a second, which closing has to drop.
    const QByteArray cut = commentFileHead() + element + element.left(10);
    const QByteArray whole = commentFileHead() + element + commentFileTail();
    const QString cutFile = dir.filePath(QStringLiteral("cut.xml"));
    const QString emptyFile = dir.filePath(QStringLiteral("empty.xml"));
    const QString wholeFile = dir.filePath(QStringLiteral("whole.xml"));
    const QString notXml = dir.filePath(QStringLiteral("video.flv"));
    const QString unlisted = dir.filePath(QStringLiteral("unlisted.xml"));
    writeBytes(cutFile, cut);
    writeBytes(emptyFile, {});
    writeBytes(wholeFile, whole);
    writeBytes(notXml, cut);
    writeBytes(unlisted, cut);
    const QString journal = commentJournalPath(dir.path());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("utils")));
    // The empty last entry puts a line end after the final path, as the journal has when it is
    // written by CommentFiles.
    writeBytes(journal, QStringList{cutFile, emptyFile, wholeFile, notXml,
                                    dir.filePath(QStringLiteral("missing.xml")), QString()}
                            .join(QLatin1Char('\n'))
                            .toUtf8());

    // Only the files that were changed are returned, in the journal's order.
    QCOMPARE(closeCutCommentFiles(journal), (QStringList{cutFile, emptyFile}));
    QCOMPARE(fileBytes(cutFile), whole);
    QCOMPARE(fileBytes(emptyFile), commentFileHead() + commentFileTail());
    QCOMPARE(fileBytes(wholeFile), whole);
    // The bytes are those of a cut comment file, so it is the name that keeps this one from being
    // touched. The unlisted file below is spared because only the journal is followed.
    QCOMPARE(fileBytes(notXml), cut);
    QCOMPARE(fileBytes(unlisted), cut);
    // Entries that needed no closing, or whose file is gone, leave the journal as well.
    QCOMPARE(fileBytes(journal), QByteArray());
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("missing.xml"))));
    QCOMPARE(closeCutCommentFiles(dir.filePath(QStringLiteral("no journal.txt"))), QStringList{});
}

// A crash on a full disk leaves a cut file with no room for a copy of it: it is closed in
// place. A listed file that cannot be mended stays listed for the next start.
void CommentFilesTest::cutFileOnAFullDiskIsMendedInPlace()
{
    TmpfsMount disk(2);
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.failureReason()));
    const QByteArray element =
        commentElement(comment(QStringLiteral("留下"), QStringLiteral("u"), 5), kStart);
    QByteArray elements;
    while (elements.size() < 1200 * 1024)
        elements += element;
    const QString cutFile = disk.filePath(QStringLiteral("cut.xml"));
    writeBytes(cutFile, commentFileHead() + elements + element.left(7));
    // A folder under a listed name cannot be opened for writing by any user, so mending it is sure
    // to fail.
    const QString folder = disk.filePath(QStringLiteral("folder.xml"));
    QVERIFY(QDir(disk.path()).mkdir(QStringLiteral("folder.xml")));
    // The journal lies off the full disk, so it can still be rewritten there.
    QTemporaryDir appDir;
    QVERIFY(QDir(appDir.path()).mkdir(QStringLiteral("utils")));
    const QString journal = commentJournalPath(appDir.path());
    writeBytes(journal, (cutFile + QLatin1Char('\n') + folder + QLatin1Char('\n')).toUtf8());
    // The disk is filled last, since the cut file and the folder need room to be made.
    QVERIFY(disk.fillUp(QStringLiteral("filler")));

    QCOMPARE(closeCutCommentFiles(journal), QStringList{cutFile});
    QCOMPARE(fileBytes(cutFile), commentFileHead() + elements + commentFileTail());
    QCOMPARE(fileBytes(journal), (folder + QLatin1Char('\n')).toUtf8());
}

// The writer's thread takes the calls in their order, writes the buffers on its own within
// the flush interval, and closes every file whole when it finishes.
void CommentFilesTest::writerThread()
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.xml")),
                  b = dir.filePath(QStringLiteral("b.xml"));
    const QString journal = dir.filePath(QStringLiteral("open.txt"));
    const QByteArray element =
        commentElement(comment(QStringLiteral("x"), QStringLiteral("u"), 5), kStart);
    CommentFileWriter writer;
    writer.setJournalPath(journal);
    writer.open(a);
    writer.append(a, element);
    writer.open(b);
    writer.append(b, element);
    writer.close(b);
    // The calls are only queued for the writer's thread, so the results are polled. Until b has
    // its tail, readBack() returns an empty list.
    QTRY_COMPARE_WITH_TIMEOUT(readBack(fileBytes(b)).size(), 1, 5000);
    // Nobody asks for a flush or closes a, so its head and element can only arrive through the
    // timed flush, still without a tail.
    QTRY_COMPARE_WITH_TIMEOUT(fileBytes(a), commentFileHead() + element,
                              CommentFileWriter::flushIntervalMs * 3);
    QCOMPARE(fileBytes(journal), (a + QLatin1Char('\n')).toUtf8());
    // This element may still be buffered when finish() is called, and it must not be lost.
    writer.append(a, element);
    writer.finish();
    // Checked without polling: finish() returns only after the files are closed.
    QCOMPARE(readBack(fileBytes(a)).size(), 2);
    QCOMPARE(fileBytes(journal), QByteArray());
    // Had this open taken effect, b would have been started afresh and its one element would be
    // missing below.
    writer.open(b); // after the end: nothing happens
    writer.finish();
    QCOMPARE(readBack(fileBytes(b)).size(), 1);
}

QTEST_GUILESS_MAIN(CommentFilesTest)
#include "tst_comment_files.moc"
