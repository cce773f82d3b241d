// The live-comment window, its settings panel and the shared slider.
#include "comments/CommentTitleBar.h"
#include "comments/CommentWindow.h"
#include "comments/TextOptions.h"
#include "comments/ToolButton.h"
#include "widgets/CommonWidget.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextBrowser>
#include <QtTest>

using comments::CommentWindow;
using comments::TextOptions;
using widgets::Slider;

namespace {

// QTest moves the cursor instead of sending a move event, which the offscreen platform
// does not turn into events; a drag is sent by hand.
void sendMove(QWidget *widget, QPoint pos, Qt::MouseButtons buttons)
{
    // A move names the held buttons in its last button argument; the one before it stays NoButton
    // because a move neither presses nor releases. The global position is worked out from where
    // the widget is now, so the same local point gives another global one after the window has
    // moved.
    QMouseEvent event(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, buttons,
                      Qt::NoModifier);
    // sendEvent returns after the widget has handled the event, so a caller can read its signal
    // spy on the next line.
    QApplication::sendEvent(widget, &event);
}

// One wheel notch upwards (an angle delta of 120), aimed at a fixed point that lies inside the 100
// pixel wide slider.
void sendWheel(QWidget *widget)
{
    const QPoint pos(50, 5);
    QWheelEvent event(pos, widget->mapToGlobal(pos), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// (row, column, row span, column span) of a widget in a grid.
QVector<int> cellOf(QGridLayout *grid, QWidget *widget)
{
    // The widget must already be in the grid: getItemPosition fills these four numbers only for a
    // valid index.
    int row, column, rowSpan, columnSpan;
    grid->getItemPosition(grid->indexOf(widget), &row, &column, &rowSpan, &columnSpan);
    return {row, column, rowSpan, columnSpan};
}

QStringList itemsOf(QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

} // namespace

// The class has no fields: each test builds its own widgets, so one can be run alone or moved
// without touching the others.
class TestCommentWindow : public QObject
{
    Q_OBJECT

private slots:
    void sliderReportsPressAndDragOnly()
    {
        // With the width fixed at 100 pixels, the x of the mouse and the reported value are the
        // same number, so a press at x = 30 reports 30.
        Slider slider;
        QCOMPARE(slider.orientation(), Qt::Horizontal);
        QCOMPARE(slider.minimumWidth(), 100);
        QCOMPARE(slider.maximumWidth(), 100);
        QSignalSpy spy(&slider, &Slider::value);

        QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(30, 5));
        QCOMPARE(spy.count(), 1);
        // takeFirst empties the spy again, so the next count of 1 belongs to the next event alone.
        QCOMPARE(spy.takeFirst().at(0).toInt(), 30);
        QCOMPARE(slider.sliderPosition(), 30);

        // Past the right end: 100 is reported, the range keeps the slider at 99.
        sendMove(&slider, QPoint(150, 5), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.takeFirst().at(0).toInt(), 100);
        QCOMPARE(slider.sliderPosition(), 99);

        // The left end is clamped too: x = -10 is reported as 0, not as a negative value.
        sendMove(&slider, QPoint(-10, 5), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.takeFirst().at(0).toInt(), 0);
        // The spy is empty here and is next read after the wheel event, so the count of 0 below
        // also shows that the release reports nothing.
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(-10, 5));

        // A move without a button, the wheel and setValue report nothing.
        slider.setValue(40);
        sendMove(&slider, QPoint(70, 5), Qt::NoButton);
        sendWheel(&slider);
        QCOMPARE(spy.count(), 0);
        // A plain QSlider would step on the wheel, so staying at 40 shows that the wheel is
        // ignored and not merely left unreported.
        QCOMPARE(slider.sliderPosition(), 40);
    }

    void panelControls_data()
    {
        QTest::addColumn<bool>("defaults");
        // The first value is a slider position; the other four are combo box indexes, not the
        // percentages or sizes shown to the user.
        QTest::addColumn<QVector<int>>("values"); // opacity, width, height, pane, font
        QTest::addColumn<QString>("filterText");
        // Read through the item lists, these defaults are 20% width (index 1), 80% height (index
        // 7), both panes (index 0) and font size 15 (index 10).
        QTest::newRow("panel defaults") << true << QVector<int>{50, 1, 7, 0, 10} << "【 [ {";
        // Font index 20 is the last entry, size 25. The two spaces in the filter text must come
        // back as they were given, which a panel that split and rejoined the text would fail.
        QTest::newRow("given values") << false << QVector<int>{20, 2, 6, 2, 20} << "a  b";
    }

    void panelControls()
    {
        QFETCH(bool, defaults);
        QFETCH(QVector<int>, values);
        QFETCH(QString, filterText);
        // The filter text stands between the pane type and the font index in the constructor, so
        // values[4] comes after it. The checks below are the same for both ways of building the
        // panel.
        QScopedPointer<TextOptions> panel(defaults
                                              ? new TextOptions
                                              : new TextOptions(values[0], values[1], values[2],
                                                                values[3], filterText, values[4]));
        QCOMPARE(panel->windowTitle(), QStringLiteral("弹幕窗设置"));
        QCOMPARE(panel->size(), QSize(300, 300));
        QVERIFY(panel->isWindow());
        QVERIFY(panel->windowFlags() & Qt::WindowStaysOnTopHint);

        QStringList fontSizes;
        // Entry i reads i + 5, the same step applyFont takes from an index to a point size.
        for (int size = 5; size <= 25; ++size)
            fontSizes << QString::number(size);
        const QStringList percents{"10%", "20%", "30%", "40%", "50%",
                                   "60%", "70%", "80%", "90%", "100%"};
        // Order matters as much as wording in these lists: the settings record keeps the index, so
        // an entry inserted or moved would give a stored index another meaning.
        QCOMPARE(itemsOf(panel->fontSizeCombox), fontSizes);
        QCOMPARE(itemsOf(panel->horizontalCombobox), percents);
        QCOMPARE(itemsOf(panel->verticalCombobox), percents);
        // The positions match the numbers applyPaneMode takes: 0 shows both panes, 1 the comments
        // alone, 2 the translations alone.
        QCOMPARE(itemsOf(panel->translateCombobox),
                 QStringList({"弹幕和同传", "只显示弹幕", "只显示同传"}));
        QCOMPARE(panel->translateFilter->width(), 100);
        QCOMPARE(panel->translateFilter->minimumWidth(), 100);

        QCOMPARE(panel->opacitySlider->sliderPosition(), values[0]);
        QCOMPARE(panel->horizontalCombobox->currentIndex(), values[1]);
        QCOMPARE(panel->verticalCombobox->currentIndex(), values[2]);
        QCOMPARE(panel->translateCombobox->currentIndex(), values[3]);
        QCOMPARE(panel->fontSizeCombox->currentIndex(), values[4]);
        QCOMPARE(panel->translateFilter->text(), filterText);

        // Each label sits left of its control, in this row order.
        auto *grid = qobject_cast<QGridLayout *>(panel->layout());
        QVERIFY(grid);
        const QVector<QWidget *> controls{panel->fontSizeCombox,     panel->opacitySlider,
                                          panel->horizontalCombobox, panel->verticalCombobox,
                                          panel->translateCombobox,  panel->translateFilter};
        const QStringList labels{"字体大小",     "窗体透明度", "窗体横向占比",
                                 "窗体纵向占比", "弹幕窗类型", "同传过滤字符 (空格隔开)"};
        for (int row = 0; row < controls.size(); ++row) {
            QCOMPARE(cellOf(grid, controls[row]), QVector<int>({row, 1, 1, 1}));
            auto *label = qobject_cast<QLabel *>(grid->itemAtPosition(row, 0)->widget());
            QVERIFY(label);
            QCOMPARE(label->text(), labels[row]);
        }
    }

    void windowParts()
    {
        // The player is declared first so that the window, its child, is destroyed before it. In
        // the other order the player's destructor would try to delete a child that lives on the
        // stack.
        QWidget player;
        CommentWindow window(&player);
        QCOMPARE(window.windowTitle(), QStringLiteral("弹幕机"));
        QVERIFY(window.isWindow());
        QCOMPARE(window.parentWidget(), &player);
        QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(window.testAttribute(Qt::WA_TranslucentBackground));
        player.show();
        // Showing a parent shows its ordinary children but not those that are windows themselves,
        // so the comment window has to be shown on its own.
        QVERIFY(window.isHidden());

        auto *grid = qobject_cast<QGridLayout *>(window.layout());
        QVERIFY(grid);
        QCOMPARE(grid->contentsMargins(), QMargins());
        QCOMPARE(grid->horizontalSpacing(), 0);
        QCOMPARE(grid->verticalSpacing(), 0);
        QCOMPARE(grid->columnCount(), 10);
        // The bar spans the whole of row 0 and the two buttons share its last cells, 8 and 9, so
        // they overlap it instead of shortening it.
        QCOMPARE(cellOf(grid, window.bar), QVector<int>({0, 0, 1, 10}));
        QCOMPARE(cellOf(grid, window.optionButton), QVector<int>({0, 8, 1, 1}));
        QCOMPARE(cellOf(grid, window.closeButton), QVector<int>({0, 9, 1, 1}));
        QCOMPARE(cellOf(grid, window.commentPane), QVector<int>({1, 0, 1, 10}));
        QCOMPARE(cellOf(grid, window.translationPane), QVector<int>({2, 0, 1, 10}));

        QCOMPARE(window.bar->text(), QStringLiteral(" 弹幕机"));
        QCOMPARE(window.bar->minimumHeight(), 25);
        QCOMPARE(window.bar->maximumHeight(), 25);
        QCOMPARE(window.bar->styleSheet(), QStringLiteral("background:#AAAAAAAA"));
        for (comments::ToolButton *button : {window.optionButton, window.closeButton}) {
            QCOMPARE(button->size(), QSize(25, 25));
            QCOMPARE(button->minimumSize(), QSize(25, 25));
            QCOMPARE(button->styleSheet(), QStringLiteral("border-color:#CCCCCC"));
            QVERIFY(!button->icon().isNull());
        }
        // This is the look before any setting is applied; applyOpacity later replaces the whole
        // style sheet and applyFont the size of 16.
        for (QTextBrowser *pane : {window.commentPane, window.translationPane}) {
            QVERIFY(pane->isReadOnly());
            QCOMPARE(pane->styleSheet(), QStringLiteral("border-width:1"));
            QCOMPARE(pane->font().family(), QStringLiteral("Microsoft JhengHei"));
            QCOMPARE(pane->font().pointSize(), 16);
            QVERIFY(pane->font().bold());
        }

        // The option button opens the window's own panel, built with the panel defaults.
        QVERIFY(window.optionWidget->isHidden());
        QCOMPARE(window.optionWidget->horizontalCombobox->currentIndex(), 1);
        QTest::mouseClick(window.optionButton, Qt::LeftButton);
        QVERIFY(window.optionWidget->isVisible());
    }

    void barDragRequestsACorner()
    {
        QWidget player;
        CommentWindow window(&player);
        window.move(300, 200);
        QSignalSpy spy(&window, &CommentWindow::moveSignal);

        // A press requests nothing by itself; it fixes the point from which the drag is measured.
        QTest::mousePress(window.bar, Qt::LeftButton, {}, QPoint(10, 5));
        QCOMPARE(spy.count(), 0);
        sendMove(window.bar, QPoint(25, 2), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        // The request is the window's corner plus the mouse's travel: (25 - 10, 2 - 5) is (15,
        // -3), which takes (300, 200) to (315, 197).
        QCOMPARE(spy.takeFirst().at(0).toPoint(), QPoint(315, 197));
        // The window waits for its player to place it.
        QCOMPARE(window.pos(), QPoint(300, 200));

        // Once the player has moved it, the next move is taken from the new position.
        window.move(315, 197);
        sendMove(window.bar, QPoint(12, 5), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        // Local (12, 5) is 2 to the right of the pressed point (10, 5), so the new corner (315,
        // 197) becomes (317, 197).
        QCOMPARE(spy.takeFirst().at(0).toPoint(), QPoint(317, 197));

        // No release was sent after the press, so the bar has to go by the buttons the move itself
        // carries, not by a remembered press.
        sendMove(window.bar, QPoint(40, 40), Qt::NoButton);
        QCOMPARE(spy.count(), 0);
    }

    void closeButtonHidesAndSignalsOnce()
    {
        QWidget player;
        CommentWindow window(&player);
        player.show();
        window.show();
        QSignalSpy spy(&window, &CommentWindow::closeSignal);
        QTest::mouseClick(window.closeButton, Qt::LeftButton);
        // Hiding the window and reporting the close must together give one signal; a hide that
        // reported as well would make it two.
        QCOMPARE(spy.count(), 1);
        QVERIFY(window.isHidden());
    }

    // Text that looks like markup has to appear as typed: tags are not rendered and "&amp;" is not
    // turned into "&".
    void linesArePlainText()
    {
        QWidget player;
        CommentWindow window(&player);
        window.appendComment("<b>x</b>");
        window.appendComment("a &amp; b");
        window.appendTranslation("<i>t</i>");
        window.appendTranslation("【同传】hi");
        // A comment is followed by a line feed, so an empty paragraph follows each one.
        QCOMPARE(window.commentPane->toPlainText(), QString("<b>x</b>\n\na &amp; b\n"));
        // Translations get no extra line feed: two of them are two paragraphs with one break
        // between, where two comments make four paragraphs.
        QCOMPARE(window.translationPane->toPlainText(), QString("<i>t</i>\n【同传】hi"));
    }

    void hiddenPanesKeepTheirLines()
    {
        QWidget player;
        CommentWindow window(&player);
        player.show();
        window.show();
        window.applyPaneMode(2);
        QVERIFY(window.commentPane->isHidden());
        QVERIFY(!window.translationPane->isHidden());
        window.appendComment("while hidden");
        // Going straight from 2 to 1 shows that a mode sets both panes: it must bring back the one
        // hidden before as well as hide the other.
        window.applyPaneMode(1);
        QVERIFY(!window.commentPane->isHidden());
        QVERIFY(window.translationPane->isHidden());
        window.applyPaneMode(0);
        QVERIFY(!window.commentPane->isHidden());
        QVERIFY(!window.translationPane->isHidden());
        QCOMPARE(window.commentPane->toPlainText(), QString("while hidden\n"));

        window.hide();
        window.appendTranslation("to a hidden window");
        QCOMPARE(window.translationPane->toPlainText(), QString("to a hidden window"));
    }

    // A pane keeps a bounded number of lines (its newest hundred), dropping the oldest, so a
    // room left open for hours does not grow without end and a resize stays cheap.
    void panesDropTheOldestLines()
    {
        QWidget player;
        CommentWindow window(&player);
        for (int i = 0; i < 10000; ++i) {
            window.appendComment(QStringLiteral("comment %1").arg(i));
            window.appendTranslation(QStringLiteral("translation %1").arg(i));
        }
        for (QTextBrowser *pane : {window.commentPane, window.translationPane}) {
            // One pair of bounds serves both panes: a hundred comments take up to 200 blocks,
            // since an empty one follows each, while a hundred translations take 100. The lower
            // bound catches trimming that goes too far.
            QVERIFY(pane->document()->blockCount() <= 200);
            QVERIFY(pane->document()->blockCount() >= 100);
        }
        const QString comments = window.commentPane->toPlainText();
        QVERIFY(comments.contains(QStringLiteral("comment 9999\n")));
        QVERIFY(!comments.contains(QStringLiteral("comment 0\n")));
        const QString translations = window.translationPane->toPlainText();
        // No line feed follows a translation, so the newest one ends the text; the newest comment
        // is looked for together with its line feed.
        QVERIFY(translations.endsWith(QStringLiteral("translation 9999")));
        QVERIFY(!translations.startsWith(QStringLiteral("translation 0\n")));
    }

    void opacityAndFontReachBothPanes()
    {
        QWidget player;
        CommentWindow window(&player);
        window.applyOpacity(0);
        window.applyFont(0);
        for (QTextBrowser *pane : {window.commentPane, window.translationPane}) {
            // Opacity 0 still leaves an alpha of 11 hexadecimal, 17 of 255, so the background does
            // not vanish completely. The colour is written alpha first.
            QCOMPARE(pane->styleSheet(), QStringLiteral("background-color:#11000000"));
            QCOMPARE(pane->font().family(), QStringLiteral("Microsoft JhengHei"));
            QCOMPARE(pane->font().pointSize(), 5);
            QVERIFY(pane->font().bold());
        }
        window.applyFont(20);
        QCOMPARE(window.translationPane->font().pointSize(), 25);
    }

    void scrollToEndReachesTheLastLine()
    {
        QWidget player;
        CommentWindow window(&player);
        window.resize(200, 200);
        player.show();
        window.show();
        // The scroll range comes from the laid-out size of the panes, so the window must really be
        // on screen before the lines are measured against it.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (int i = 0; i < 100; ++i) {
            window.appendComment(QString::number(i));
            window.appendTranslation(QString::number(i));
        }
        // Both panes are put back to the top first; otherwise one that had followed its new lines
        // would already be at the end and scrollToEnd would prove nothing.
        for (QTextBrowser *pane : {window.commentPane, window.translationPane})
            pane->verticalScrollBar()->setValue(0);
        window.scrollToEnd();
        for (QTextBrowser *pane : {window.commentPane, window.translationPane}) {
            QScrollBar *bar = pane->verticalScrollBar();
            // Without a range the comparison below would hold as 0 == 0.
            QVERIFY(bar->maximum() > 0);
            QCOMPARE(bar->value(), bar->maximum());
        }
    }
};

// This supplies main with the application object that widgets need. The moc file is included after
// it because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestCommentWindow)
#include "tst_comment_window.moc"
