// The pane of the translation lines of all playing rooms, on its own: what it shows after
// being hidden, and the slot a click on a line reports.
#include "app/TranslationDigest.h"
#include "app/TranslationPane.h"

#include <QSignalSpy>
#include <QTextBlock>
#include <QtTest>

using app::TranslationDigest;
using app::TranslationPane;

namespace {

// Skips empty blocks because a QTextDocument without text still holds one; an empty pane therefore
// gives an empty list.
QStringList lines(const TranslationPane &pane)
{
    QStringList found;
    for (QTextBlock b = pane.document()->begin(); b.isValid(); b = b.next())
        if (!b.text().isEmpty())
            found << b.text();
    return found;
}

} // namespace

// Each test appends lines to a digest and reads them back from a pane built on it. The digest is
// declared first, so it outlives the pane that refers to it.
class TestTranslationPane : public QObject
{
    Q_OBJECT

private slots:
    void catchesUpWhenShownAgain()
    {
        TranslationDigest digest;
        TranslationPane pane(digest);
        pane.resize(300, 200);
        pane.show();
        digest.append(1, QStringLiteral("主播2"), {QStringLiteral("old")});
        QCOMPARE(lines(pane), QStringList{QStringLiteral("主播2: old")});

        pane.hide();
        digest.append(0, QStringLiteral("31000001"), {QStringLiteral("hidden")});
        QCOMPARE(lines(pane).size(), 1); // a hidden pane lays nothing out
        pane.show();
        QCOMPARE(lines(pane),
                 (QStringList{QStringLiteral("主播2: old"), QStringLiteral("31000001: hidden")}));

        // More lines than the digest keeps, while hidden: the pane shows the kept ones.
        pane.hide();
        QStringList many;
        // Makes one line more than the limit, "0" to "2000" with a limit of 2000. The two older
        // lines and "0" drop out, leaving "1" as the first line shown.
        for (int i = 0; i < TranslationDigest::kMaxLines + 1; ++i)
            many << QString::number(i);
        digest.append(2, QStringLiteral("主播3"), many);
        pane.show();
        const QStringList shown = lines(pane);
        QCOMPARE(shown.size(), TranslationDigest::kMaxLines);
        QCOMPARE(shown.first(), QStringLiteral("主播3: 1"));
        QCOMPARE(shown.last(), QStringLiteral("主播3: 2000"));
    }

    void clickReportsTheLinesSlot()
    {
        TranslationDigest digest;
        TranslationPane pane(digest);
        pane.resize(300, 200);
        pane.show();
        digest.append(5, QStringLiteral("主播6"), {QStringLiteral("a")});
        digest.append(0, QStringLiteral("主播1"), {QStringLiteral("b"), QStringLiteral("c")});
        QSignalSpy clicked(&pane, &TranslationPane::slotClicked);
        for (int line : {1, 0, 2}) {
            const QTextBlock block = pane.document()->findBlockByNumber(line);
            // cursorRect() is in viewport coordinates, so the click goes to the viewport and not
            // to the pane itself.
            QTest::mouseClick(pane.viewport(), Qt::LeftButton, {},
                              pane.cursorRect(QTextCursor(block)).center());
        }
        QCOMPARE(clicked.size(), 3);
        QCOMPARE(clicked.at(0).at(0).toInt(), 0);
        QCOMPARE(clicked.at(1).at(0).toInt(), 5);
        QCOMPARE(clicked.at(2).at(0).toInt(), 0);
    }
};

QTEST_MAIN(TestTranslationPane)
#include "tst_translation_pane.moc"
