// A player's live comments without a player: the comment window over a plain widget, the
// record its settings panel writes, the record an exchange hands over, the comment and close
// buttons, the lines that reach the panes, and the stream lent to a recording of its room.
#include "comments/CommentConnection.h"
#include "comments/CommentWindow.h"
#include "comments/CommentWindowRules.h"
#include "comments/PlayerCommentStreams.h"
#include "comments/TextOptions.h"
#include "comments/ToolButton.h"
#include "player/CommentOverlay.h"
#include "widgets/CommonWidget.h"

#include <QComboBox>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTextBrowser>
#include <QtTest>

using player::CommentOverlay;

namespace {

// A stand-in for a player: a shown 600 x 400 window whose whole area is the video.
struct Stage
{
    explicit Stage(std::shared_ptr<config::TextSetting> record, bool startWithStream = true)
    {
        player.resize(600, 400);
        video = new QWidget(&player);
        video->setGeometry(0, 0, 600, 400);
        overlay = new CommentOverlay(&player, video, std::move(record), startWithStream,
                                     QStringLiteral("Danmu0"));
        window = overlay->window();
        player.show();
    }

    QWidget player;
    QWidget *video;
    CommentOverlay *overlay;
    comments::CommentWindow *window;
};

std::shared_ptr<config::TextSetting> makeRecord(int opacity, int widthIndex, int heightIndex,
                                                int paneMode, const QString &filterText,
                                                int fontIndex)
{
    return std::make_shared<config::TextSetting>(config::TextSetting{
        true, opacity, widthIndex, heightIndex, paneMode, filterText, fontIndex});
}

QStringList lines(const QTextBrowser *pane)
{
    return pane->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class TestCommentOverlay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The comment button starts the stream: it must not reach the real service.
        qputenv("QUORVANE_DANMAKU_URL", "ws://127.0.0.1:9/sub");
    }

    // While the stream's run for a room goes on, a recording of that room finds it; once the
    // run has ended, it does not. The server here takes the connection and never answers, so
    // the run goes on until it is stopped.
    void streamIsFoundForItsRoomWhileItRuns()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        qputenv("QUORVANE_DANMAKU_URL",
                "ws://127.0.0.1:" + QByteArray::number(silent.serverPort()) + "/sub");
        const auto restore =
            qScopeGuard([] { qputenv("QUORVANE_DANMAKU_URL", "ws://127.0.0.1:9/sub"); });
        comments::PlayerCommentStreams &streams = comments::PlayerCommentStreams::shared();
        QSignalSpy changed(&streams, &comments::PlayerCommentStreams::changed);
        Stage stage(makeRecord(100, 0, 0, 0, QString(), 0));
        const QString room = QStringLiteral("22637261");
        QCOMPARE(streams.showing(room), nullptr);
        changed.clear();
        stage.overlay->startStream(room);
        QCOMPARE(changed.size(), 1);
        comments::CommentConnection *stream = streams.showing(room);
        QVERIFY(stream);
        QCOMPARE(stream->shownRoom(), room);
        QCOMPARE(streams.showing(QStringLiteral("1")), nullptr);
        stage.overlay->stopStream();
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 2, 10000);
        QCOMPARE(streams.showing(room), nullptr);
    }

    // Building applies the record without writing it; each control of the panel then writes
    // its own field and applies it.
    void panelControlsWriteTheRecord()
    {
        const auto record = makeRecord(50, 2, 5, 0, QStringLiteral("【"), 10);
        const config::TextSetting built = *record;
        Stage stage(record);
        comments::TextOptions *panel = stage.window->optionWidget;
        QCOMPARE(*record, built);
        QCOMPARE(stage.window->size(), QSize(180, 240));
        QCOMPARE(panel->horizontalCombobox->currentIndex(), 2);
        QCOMPARE(panel->translateFilter->text(), QStringLiteral("【"));

        panel->horizontalCombobox->setCurrentIndex(4);
        QCOMPARE(record->widthIndex, 4);
        QCOMPARE(stage.window->size(), QSize(300, 240));
        panel->verticalCombobox->setCurrentIndex(9);
        QCOMPARE(record->heightIndex, 9);
        QCOMPARE(stage.window->size(), QSize(300, 400));
        panel->translateCombobox->setCurrentIndex(1);
        QCOMPARE(record->paneMode, 1);
        QVERIFY(stage.window->translationPane->isHidden());
        panel->translateFilter->setText(QStringLiteral("x y"));
        QCOMPARE(record->filterText, QStringLiteral("x y"));
        panel->fontSizeCombox->setCurrentIndex(3);
        QCOMPARE(record->fontIndex, 3);
        QCOMPARE(stage.window->commentPane->font().pointSize(), comments::fontPointSize(3));
        QTest::mouseClick(panel->opacitySlider, Qt::LeftButton, {}, QPoint(3, 5));
        QCOMPARE(record->opacity, comments::kMinOpacity);
        QCOMPARE(stage.window->commentPane->styleSheet(),
                 comments::opacityStyleSheet(comments::kMinOpacity));
        QVERIFY(record->on);
    }

    // After an exchange the other record is applied whole and the window keeps its size; the
    // setters then write the new record and leave the old one alone.
    void exchangedRecordTakesOver()
    {
        const auto own = makeRecord(50, 1, 1, 0, QStringLiteral("【"), 10);
        const auto other = makeRecord(90, 4, 9, 2, QStringLiteral("x"), 3);
        other->on = false;
        Stage stage(own);
        stage.window->show();
        const QSize size = stage.window->size();

        stage.overlay->applyRecord(other);
        QCOMPARE(stage.overlay->record(), other);
        QCOMPARE(stage.window->size(), size);
        QCOMPARE(stage.overlay->widthFraction(), 0.5);
        QCOMPARE(stage.overlay->heightFraction(), 1.0);
        QVERIFY(stage.window->commentPane->isHidden());
        QCOMPARE(stage.window->translationPane->font().pointSize(), comments::fontPointSize(3));
        QCOMPARE(stage.window->translationPane->styleSheet(), comments::opacityStyleSheet(90));
        QVERIFY(stage.window->isVisible()); // "on" is not applied

        stage.overlay->setFontSize(5);
        QCOMPARE(other->fontIndex, 5);
        QCOMPARE(own->fontIndex, 10);
        stage.overlay->queueCommentLine(QStringLiteral("x marks a translation"));
        QTRY_COMPARE(lines(stage.window->translationPane),
                     QStringList{QStringLiteral("x marks a translation")});
    }

    // Lines that arrive close together reach the panes in one batch, each by the filters of
    // the moment the batch is shown; the overlay reports each batch's translation lines.
    void linesReachThePanesTogether()
    {
        Stage stage(makeRecord(50, 1, 7, 0, QStringLiteral("【 译"), 10));
        QSignalSpy shown(stage.overlay, &CommentOverlay::translationsShown);
        for (const char *line : {"plain", "【译】a", "b 译", "<b>c</b>"})
            stage.overlay->queueCommentLine(QString::fromUtf8(line));
        QVERIFY(stage.window->commentPane->toPlainText().isEmpty());
        QVERIFY(stage.window->translationPane->toPlainText().isEmpty());

        QTRY_VERIFY(!stage.window->commentPane->toPlainText().isEmpty());
        QCOMPARE(lines(stage.window->commentPane),
                 (QStringList{QStringLiteral("plain"), QStringLiteral("<b>c</b>")}));
        QCOMPARE(lines(stage.window->translationPane),
                 (QStringList{QStringLiteral("【译】a"), QStringLiteral("b 译")}));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).at(0).toStringList(), lines(stage.window->translationPane));

        // A batch without translations reports none.
        stage.overlay->queueCommentLine(QStringLiteral("plain again"));
        QTRY_COMPARE(lines(stage.window->commentPane).size(), 3);
        QCOMPARE(shown.size(), 1);

        // An empty filter is contained in every line.
        stage.overlay->queueCommentLine(QStringLiteral("d"));
        stage.overlay->setTranslateFilter({});
        QTRY_COMPARE(lines(stage.window->translationPane).size(), 3);
        QCOMPARE(lines(stage.window->translationPane).last(), QStringLiteral("d"));
        QCOMPARE(lines(stage.window->commentPane).size(), 3);
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.at(1).at(0).toStringList(), QStringList{QStringLiteral("d")});

        stage.overlay->clearPanes();
        QVERIFY(stage.window->commentPane->toPlainText().isEmpty());
        QVERIFY(stage.window->translationPane->toPlainText().isEmpty());
    }

    // The comment button shows and hides the window and says whether later streams start the
    // comments; the window's own close button only records it closed.
    void commentAndCloseButtons()
    {
        const auto record = makeRecord(50, 1, 7, 0, QStringLiteral("【"), 10);
        Stage stage(record, false);
        QVERIFY(!record->on);
        QVERIFY(stage.window->isHidden());
        QVERIFY(!stage.overlay->startsWithStream());

        stage.overlay->toggle();
        QVERIFY(stage.window->isVisible());
        QVERIFY(record->on);
        QVERIFY(stage.overlay->startsWithStream());

        QTest::mouseClick(stage.window->closeButton, Qt::LeftButton);
        QVERIFY(stage.window->isHidden());
        QVERIFY(!record->on);
        QVERIFY(stage.overlay->startsWithStream());
        stage.overlay->setVisible(true); // a record that is off keeps the window hidden
        QVERIFY(stage.window->isHidden());

        stage.overlay->open();
        QVERIFY(stage.window->isVisible());
        QVERIFY(record->on);
        stage.overlay->open(); // open stays open
        QVERIFY(stage.window->isVisible());

        stage.overlay->toggle();
        QVERIFY(stage.window->isHidden());
        QVERIFY(!record->on);
        QVERIFY(!stage.overlay->startsWithStream());
    }
};

QTEST_MAIN(TestCommentOverlay)
#include "tst_comment_overlay.moc"
