/*
 * Builds and drives the floating comment window: a title bar with two buttons above two text
 * panes, and a settings panel in a window of its own. Incoming lines go through appendPlain() into
 * one of the panes, which drops its oldest paragraphs past a limit. A drag passes from Bar to
 * moveWindow(), which just reports the wanted position; the close button hides the window and
 * reports that. The panel's controls are not connected to the apply methods here, so those wait
 * for calls from outside.
 */
#include "comments/danmu.h"

#include "base/Defaults.h"
#include "comments/danmuRules.h"
#include "widgets/CommonWidget.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTextBrowser>
#include <QTextCursor>

namespace comments {

namespace {

constexpr int kBarHeight = 25;
// The bar spans all ten columns, and the buttons lie over its last two, 8 and 9.
constexpr int kGridColumns = 10;
constexpr int kPaneStartPointSize = 16;
// Paragraphs a pane keeps; a comment line takes two (the line and the space after it). A
// resize lays every one of them out again, in one pass of the event loop: with 4000 a full
// window took 58 ms, with 200 it takes 4 ms.
constexpr int kPaneMaxBlocks = 200;

QFont jhengHeiBold(int pointSize)
{
    return QFont(QStringLiteral("Microsoft JhengHei"), pointSize, QFont::Bold);
}

// Setting a block limit also switches off the document's undo history.
QTextBrowser *makePane(QWidget *parent)
{
    auto *pane = new QTextBrowser(parent);
    // Rooms run for hours: the oldest lines go first, so memory stays flat.
    pane->document()->setMaximumBlockCount(kPaneMaxBlocks);
    pane->setFont(jhengHeiBold(kPaneStartPointSize));
    pane->setStyleSheet(QStringLiteral("border-width:1"));
    return pane;
}

// New paragraphs at the end, as QTextEdit::append makes them, but never read as markup: the
// lines come from viewers. One edit block, so the pane is laid out once for all of them. A
// pane that was at its end stays at its end.
void appendPlain(QTextBrowser *pane, const QStringList &lines, const QString &suffix = {})
{
    if (lines.isEmpty())
        return;
    QScrollBar *scrollBar = pane->verticalScrollBar();
    // Read before the insertion, which can raise the maximum. A reader who has scrolled up is not
    // pulled down.
    const bool atEnd = scrollBar->value() >= scrollBar->maximum();
    QTextCursor cursor(pane->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (const QString &line : lines) {
        // An empty document already has one paragraph, which the first line fills; a break here
        // would leave a blank one at the top.
        if (!pane->document()->isEmpty())
            cursor.insertBlock();
        // insertText() turns a line feed into a paragraph break. With a line feed as suffix, the
        // lines "a" and "b" give four paragraphs: a, empty, b, empty. A limit of 200 thus holds
        // about 100 comments.
        cursor.insertText(line + suffix);
    }
    cursor.endEditBlock();
    if (atEnd)
        scrollBar->setValue(scrollBar->maximum());
}

} // namespace

QFont danmuFont(int fontIndex)
{
    return jhengHeiBold(fontPointSize(fontIndex));
}

Bar::Bar(const QString &text, QWidget *parent) : QLabel(text, parent) {}

void Bar::mousePressEvent(QMouseEvent *event)
{
    m_pressPos = event->pos();
}

// The press position is not updated during a drag: once the window has followed, the pointer is
// back at that spot inside the bar, so the next difference is measured from the new place.
void Bar::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() != Qt::NoButton)
        emit moveSignal(event->pos() - m_pressPos);
}

ToolButton::ToolButton(const QIcon &icon, QWidget *parent) : QToolButton(parent)
{
    setFixedSize(25, 25);
    setStyleSheet(QStringLiteral("border-color:#CCCCCC"));
    setIcon(icon);
}

TextOpation::TextOpation(int opacity, int widthIndex, int heightIndex, int paneMode,
                         const QString &filterText, int fontIndex, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("弹幕窗设置"));
    resize(300, 300);
    auto *grid = new QGridLayout(this);

    fontSizeCombox = new QComboBox(this);
    // Entry i is size i + 5, in step with danmuFont(), so index 10 shows "15".
    for (int size = 5; size <= 25; ++size)
        fontSizeCombox->addItem(QString::number(size));
    fontSizeCombox->setCurrentIndex(fontIndex);

    opacitySlider = new widgets::Slider(this);
    opacitySlider->setValue(opacity);

    QStringList percents;
    for (int percent = 10; percent <= 100; percent += 10)
        percents << QString::number(percent) + QLatin1Char('%');
    horizontalCombobox = new QComboBox(this);
    horizontalCombobox->addItems(percents);
    horizontalCombobox->setCurrentIndex(widthIndex);
    verticalCombobox = new QComboBox(this);
    verticalCombobox->addItems(percents);
    verticalCombobox->setCurrentIndex(heightIndex);

    translateCombobox = new QComboBox(this);
    // The entry order must match the modes of applyPaneMode().
    translateCombobox->addItems(
        {QStringLiteral("弹幕和同传"), QStringLiteral("只显示弹幕"), QStringLiteral("只显示同传")});
    translateCombobox->setCurrentIndex(paneMode);

    translateFitler = new QLineEdit(filterText, this);
    translateFitler->setFixedWidth(100);

    const QVector<QPair<QString, QWidget *>> rows{
        {QStringLiteral("字体大小"), fontSizeCombox},
        {QStringLiteral("窗体透明度"), opacitySlider},
        {QStringLiteral("窗体横向占比"), horizontalCombobox},
        {QStringLiteral("窗体纵向占比"), verticalCombobox},
        {QStringLiteral("弹幕窗类型"), translateCombobox},
        {QStringLiteral("同传过滤字符 (空格隔开)"), translateFitler},
    };
    for (int row = 0; row < rows.size(); ++row) {
        grid->addWidget(new QLabel(rows[row].first, this), row, 0);
        grid->addWidget(rows[row].second, row, 1);
    }
}

TextBrowser::TextBrowser(QWidget *parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    // A Qt::Window child opens as a separate window but is deleted with this one. It has to exist
    // before the options button is connected to its show().
    optionWidget = new TextOpation(50, 1, 7, 0, base::defaultTranslateFilter(), 10, this);
    setWindowTitle(QStringLiteral("弹幕机"));
    // Lets the alpha of the background colours show what lies behind the window.
    setAttribute(Qt::WA_TranslucentBackground);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    bar = new Bar(QStringLiteral(" 弹幕机"), this);
    bar->setFixedHeight(kBarHeight);
    bar->setStyleSheet(QStringLiteral("background:#AAAAAAAA"));
    grid->addWidget(bar, 0, 0, 1, kGridColumns);
    // Created after the bar, so the buttons are stacked above it in the shared cells and get their
    // own clicks.
    optionButton = new ToolButton(style()->standardIcon(QStyle::SP_FileDialogDetailedView), this);
    grid->addWidget(optionButton, 0, 8);
    closeButton = new ToolButton(style()->standardIcon(QStyle::SP_TitleBarCloseButton), this);
    grid->addWidget(closeButton, 0, 9);

    textBrowser = makePane(this);
    grid->addWidget(textBrowser, 1, 0, 1, kGridColumns);
    transBrowser = makePane(this);
    grid->addWidget(transBrowser, 2, 0, 1, kGridColumns);

    connect(bar, &Bar::moveSignal, this, &TextBrowser::moveWindow);
    connect(optionButton, &QToolButton::clicked, optionWidget, &QWidget::show);
    connect(closeButton, &QToolButton::clicked, this, &TextBrowser::userClose);
}

// Hidden first, so slots connected directly find the window already closed. A plain hide() does
// not emit closeSignal.
void TextBrowser::userClose()
{
    hide();
    emit closeSignal();
}

// With the window at (100, 200), a press at (10, 5) and the pointer now at (14, 8), the
// displacement is (4, 3) and (104, 203) is requested.
void TextBrowser::moveWindow(QPoint displacement)
{
    emit moveSignal(pos() + displacement);
}

void TextBrowser::appendComment(const QString &line)
{
    appendComments({line});
}

void TextBrowser::appendTranslation(const QString &line)
{
    appendTranslations({line});
}

void TextBrowser::appendComments(const QStringList &lines)
{
    appendPlain(textBrowser, lines, QStringLiteral("\n"));
}

void TextBrowser::appendTranslations(const QStringList &lines)
{
    appendPlain(transBrowser, lines);
}

void TextBrowser::scrollToEnd()
{
    textBrowser->verticalScrollBar()->setValue(kScrollToEnd);
    transBrowser->verticalScrollBar()->setValue(kScrollToEnd);
}

// A widget has one style sheet, so this replaces the one makePane() set, border included.
void TextBrowser::applyOpacity(int value)
{
    const QString styleSheet = opacityStyleSheet(value);
    textBrowser->setStyleSheet(styleSheet);
    transBrowser->setStyleSheet(styleSheet);
}

// The range check matters for -1, which a combo box reports when nothing is selected: without it,
// both panes would be shown.
void TextBrowser::applyPaneMode(int mode)
{
    if (mode < 0 || mode > 2)
        return;
    textBrowser->setVisible(mode != 2);
    transBrowser->setVisible(mode != 1);
}

void TextBrowser::applyFont(int fontIndex)
{
    const QFont font = danmuFont(fontIndex);
    textBrowser->setFont(font);
    transBrowser->setFont(font);
}

} // namespace comments
