#include "comments/CommentWindow.h"

#include "base/Defaults.h"
#include "comments/CommentTitleBar.h"
#include "comments/CommentWindowRules.h"
#include "comments/TextOptions.h"
#include "comments/ToolButton.h"

#include <QGridLayout>
#include <QScrollBar>
#include <QStyle>
#include <QTextBrowser>
#include <QTextCursor>

namespace comments {

namespace {

constexpr int kBarHeight = 25;
constexpr int kGridColumns = 10;
constexpr int kPaneStartPointSize = 16;
// Paragraphs a pane keeps; a comment line takes two (the line and the space after it). A
// resize lays every one of them out again in one pass of the event loop, so the bound keeps
// that pass short (bench_commentpane measures it).
constexpr int kPaneMaxBlocks = 200;

QFont jhengHeiBold(int pointSize)
{
    return QFont(QStringLiteral("Microsoft JhengHei"), pointSize, QFont::Bold);
}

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
    const bool atEnd = scrollBar->value() >= scrollBar->maximum();
    QTextCursor cursor(pane->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (const QString &line : lines) {
        if (!pane->document()->isEmpty())
            cursor.insertBlock();
        cursor.insertText(line + suffix);
    }
    cursor.endEditBlock();
    if (atEnd)
        scrollBar->setValue(scrollBar->maximum());
}

} // namespace

QFont commentFont(int fontIndex)
{
    return jhengHeiBold(fontPointSize(fontIndex));
}

CommentWindow::CommentWindow(QWidget *parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    optionWidget = new TextOptions(50, 1, 7, 0, base::defaultTranslateFilter(), 10, this);
    setWindowTitle(QStringLiteral("弹幕机"));
    setAttribute(Qt::WA_TranslucentBackground);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    bar = new CommentTitleBar(QStringLiteral(" 弹幕机"), this);
    bar->setFixedHeight(kBarHeight);
    bar->setStyleSheet(QStringLiteral("background:#AAAAAAAA"));
    grid->addWidget(bar, 0, 0, 1, kGridColumns);
    optionButton = new ToolButton(style()->standardIcon(QStyle::SP_FileDialogDetailedView), this);
    grid->addWidget(optionButton, 0, 8);
    closeButton = new ToolButton(style()->standardIcon(QStyle::SP_TitleBarCloseButton), this);
    grid->addWidget(closeButton, 0, 9);

    commentPane = makePane(this);
    grid->addWidget(commentPane, 1, 0, 1, kGridColumns);
    translationPane = makePane(this);
    grid->addWidget(translationPane, 2, 0, 1, kGridColumns);

    connect(bar, &CommentTitleBar::moveSignal, this, &CommentWindow::moveWindow);
    connect(optionButton, &QToolButton::clicked, optionWidget, &QWidget::show);
    connect(closeButton, &QToolButton::clicked, this, &CommentWindow::userClose);
}

void CommentWindow::userClose()
{
    hide();
    emit closeSignal();
}

void CommentWindow::moveWindow(QPoint displacement)
{
    emit moveSignal(pos() + displacement);
}

void CommentWindow::appendComment(const QString &line)
{
    appendComments({line});
}

void CommentWindow::appendTranslation(const QString &line)
{
    appendTranslations({line});
}

void CommentWindow::appendComments(const QStringList &lines)
{
    appendPlain(commentPane, lines, QStringLiteral("\n"));
}

void CommentWindow::appendTranslations(const QStringList &lines)
{
    appendPlain(translationPane, lines);
}

void CommentWindow::scrollToEnd()
{
    commentPane->verticalScrollBar()->setValue(kScrollToEnd);
    translationPane->verticalScrollBar()->setValue(kScrollToEnd);
}

void CommentWindow::applyOpacity(int value)
{
    const QString styleSheet = opacityStyleSheet(value);
    commentPane->setStyleSheet(styleSheet);
    translationPane->setStyleSheet(styleSheet);
}

void CommentWindow::applyPaneMode(int mode)
{
    if (mode < 0 || mode > 2)
        return;
    commentPane->setVisible(mode != 2);
    translationPane->setVisible(mode != 1);
}

void CommentWindow::applyFont(int fontIndex)
{
    const QFont font = commentFont(fontIndex);
    commentPane->setFont(font);
    translationPane->setFont(font);
}

} // namespace comments
