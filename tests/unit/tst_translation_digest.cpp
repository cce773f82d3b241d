// The translation lines of all playing rooms: their order, their bound, their marks.
#include "app/TranslationDigest.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

using app::TranslationDigest;

namespace {

// The texts of the digest's lines, oldest first.
QStringList texts(const TranslationDigest &digest)
{
    QStringList found;
    for (const app::TranslationLine &line : digest.lines())
        found << line.text;
    return found;
}

// Relative luminance of "#rrggbb" (sRGB).
double luminance(const QString &colour)
{
    // Gives 0 for black up to 1 for white. The three weights add up to 1, with green counting
    // most.
    double sum = 0;
    const double weights[] = {0.2126, 0.7152, 0.0722};
    for (int i = 0; i < 3; ++i) {
        // Skips the "#" and reads two hex digits per channel, at positions 1, 3 and 5, scaled to
        // the range 0 to 1.
        const double c = colour.mid(1 + 2 * i, 2).toInt(nullptr, 16) / 255.0;
        sum += weights[i] * (c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return sum;
}

// Straight-line distance of two "#rrggbb" colours in channel steps, from 0 to about 441 between
// black and white. A difference of 35 in all three channels comes to about 60.6.
double rgbDistance(const QString &a, const QString &b)
{
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
        const int d =
            a.mid(1 + 2 * i, 2).toInt(nullptr, 16) - b.mid(1 + 2 * i, 2).toInt(nullptr, 16);
        sum += d * d;
    }
    return std::sqrt(sum);
}

} // namespace

class TestTranslationDigest : public QObject
{
    Q_OBJECT

private slots:
    void keepsArrivalOrderAcrossSlots()
    {
        TranslationDigest digest;
        QSignalSpy added(&digest, &TranslationDigest::linesAdded);
        digest.append(3, QStringLiteral("主播4"), {QStringLiteral("a1"), QStringLiteral("a2")});
        digest.append(0, QStringLiteral("31000001"), {QStringLiteral("b1")});
        // An empty batch must neither signal nor use up a line number: the next line is still
        // number 3.
        digest.append(3, QStringLiteral("主播4"), {});
        digest.append(3, QStringLiteral("主播4"), {QStringLiteral("a3")});
        QCOMPARE(texts(digest), QStringList({"a1", "a2", "b1", "a3"}));
        QCOMPARE(added.size(), 3); // once per player batch; an empty one is no news
        // Slot and name are stored with each line, so a line can be traced to its room although
        // the rooms are mixed.
        const app::TranslationLine &b1 = digest.lines().at(2);
        QCOMPARE(b1.slot, 0);
        QCOMPARE(b1.name, QStringLiteral("31000001"));
        QCOMPARE(digest.lines().at(3).slot, 3);
        QCOMPARE(digest.firstNumber(), quint64(0));
        // The end number is one past the last line, so end minus first is the number of lines
        // held.
        QCOMPARE(digest.endNumber(), quint64(4));
    }

    void keepsTheNewest2000_data()
    {
        // The rows lie just below, at and just above 2000, and add two cases where a batch crosses
        // the bound, one of them larger than the bound by itself.
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("batch");
        QTest::newRow("1999 one by one") << 1999 << 1;
        QTest::newRow("2000 one by one") << 2000 << 1;
        QTest::newRow("2001 one by one") << 2001 << 1;
        QTest::newRow("2500 in batches of 300") << 2500 << 300;
        QTest::newRow("one batch of 2001") << 2001 << 2001;
    }

    void keepsTheNewest2000()
    {
        QFETCH(int, count);
        QFETCH(int, batch);
        TranslationDigest digest;
        // The last batch may be short: with 2500 lines in batches of 300 it starts at 2400 and
        // holds 100.
        for (int first = 0; first < count; first += batch) {
            QStringList lines;
            for (int n = first; n < qMin(count, first + batch); ++n)
                lines << QString::number(n);
            digest.append(first % 16, QStringLiteral("主播"), lines);
        }
        const int kept = qMin(count, TranslationDigest::kMaxLines);
        QCOMPARE(int(digest.lines().size()), kept);
        QCOMPARE(digest.lines().front().text, QString::number(count - kept));
        QCOMPARE(digest.lines().back().text, QString::number(count - 1));
        QCOMPARE(digest.firstNumber(), quint64(count - kept));
        QCOMPARE(digest.endNumber(), quint64(count));
    }

    void roomMark_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("mark");
        QTest::newRow("name") << QStringLiteral("主播1") << QStringLiteral("主播1");
        QTest::newRow("off air") << QStringLiteral("（未开播）主播1")
                                 << QStringLiteral("（未开播）主播1");
        // Both a name that is still empty and the placeholder for an undefined one give way to the
        // room number, so a line's mark is not left blank.
        QTest::newRow("not looked up") << QString() << QStringLiteral("31000001");
        QTest::newRow("unknown") << QStringLiteral("未定义") << QStringLiteral("31000001");
    }

    void roomMark()
    {
        QFETCH(QString, shown);
        QFETCH(QString, mark);
        QCOMPARE(app::roomMark(shown, QStringLiteral("31000001")), mark);
    }

    void sixteenDistinctReadableColours()
    {
        // The dark theme's text background; WCAG asks a contrast of 4.5 for normal text.
        const double background = luminance(QStringLiteral("#232629"));
        for (int a = 0; a < 16; ++a) {
            const QString colour = app::slotColour(a);
            // Checked first because luminance() and rgbDistance() read fixed positions and would
            // turn any other form into wrong numbers without complaint.
            QVERIFY2(QRegularExpression(QStringLiteral("^#[0-9a-f]{6}$")).match(colour).hasMatch(),
                     qPrintable(colour));
            // The formula has the text as the lighter side. The background's luminance is about
            // 0.019, so a colour needs about 0.26 to reach 4.5; a colour darker than the
            // background would give less than 1.
            const double contrast = (luminance(colour) + 0.05) / (background + 0.05);
            QVERIFY2(contrast >= 4.5, qPrintable(colour));
            // Starting at a + 1 compares each pair once and never a colour with itself.
            for (int b = a + 1; b < 16; ++b)
                QVERIFY2(rgbDistance(colour, app::slotColour(b)) >= 60,
                         qPrintable(colour + QLatin1Char(' ') + app::slotColour(b)));
        }
    }
};

QTEST_GUILESS_MAIN(TestTranslationDigest)
#include "tst_translation_digest.moc"
