#include "app/TranslationPane.h"

#include "app/TranslationDigest.h"
#include "comments/CommentWindow.h"
#include "comments/CommentWindowRules.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

namespace app {

TranslationPane::TranslationPane(const TranslationDigest &digest, QWidget *parent)
    : QTextBrowser(parent), m_digest(digest)
{
    setObjectName(QStringLiteral("translationDigest"));
    document()->setMaximumBlockCount(TranslationDigest::kMaxLines);
    connect(&m_digest, &TranslationDigest::linesAdded, this, [this] {
        // A hidden pane (the dock is hidden by default) lays nothing out.
        if (isVisible())
            showNewLines();
    });
}

void TranslationPane::applyFont(int fontIndex)
{
    setFont(comments::commentFont(fontIndex));
}

void TranslationPane::applyOpacity(int value)
{
    setStyleSheet(comments::opacityStyleSheet(value));
}

void TranslationPane::showEvent(QShowEvent *event)
{
    QTextBrowser::showEvent(event);
    showNewLines();
}

void TranslationPane::showNewLines()
{
    // Lines the digest dropped while the pane was hidden are skipped, as the pane's own bound
    // would drop them.
    const quint64 from = std::max(m_shownEnd, m_digest.firstNumber());
    if (from == m_digest.endNumber())
        return;
    QScrollBar *scrollBar = verticalScrollBar();
    const bool atEnd = scrollBar->value() >= scrollBar->maximum();
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    QTextCharFormat plain;
    for (auto it = m_digest.lines().cbegin() + std::ptrdiff_t(from - m_digest.firstNumber());
         it != m_digest.lines().cend(); ++it) {
        if (!document()->isEmpty())
            cursor.insertBlock();
        // The block keeps its slot for a click; text from viewers is inserted as plain text.
        cursor.block().setUserState(it->slot);
        QTextCharFormat mark;
        mark.setForeground(QColor(slotColour(it->slot)));
        mark.setFontWeight(QFont::Bold);
        cursor.insertText(it->name + QStringLiteral(": "), mark);
        cursor.insertText(it->text, plain);
    }
    cursor.endEditBlock();
    m_shownEnd = m_digest.endNumber();
    if (atEnd)
        scrollBar->setValue(scrollBar->maximum());
}

void TranslationPane::mouseReleaseEvent(QMouseEvent *event)
{
    QTextBrowser::mouseReleaseEvent(event);
    // A drag that selected text is not a click on a line.
    if (event->button() != Qt::LeftButton || textCursor().hasSelection())
        return;
    const QTextBlock block = cursorForPosition(event->pos()).block();
    if (block.isValid() && block.userState() >= 0 && !block.text().isEmpty())
        emit slotClicked(block.userState());
}

} // namespace app
