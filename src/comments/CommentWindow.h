#pragma once

#include <QFont>
#include <QWidget>

class QTextBrowser;

namespace comments {

class CommentTitleBar;
class TextOptions;
class ToolButton;

// The pane font for a font index: Microsoft JhengHei, bold, point size index + 5.
QFont commentFont(int fontIndex);

// A player's live-comment window: a frameless, translucent window of its own above its
// player (the parent), with a comment pane and a translation pane. It never moves itself:
// drags come out as moveSignal and the player places the window. Created hidden.
class CommentWindow : public QWidget
{
    Q_OBJECT
public:
    explicit CommentWindow(QWidget *parent);

    TextOptions *optionWidget;
    CommentTitleBar *bar;
    ToolButton *optionButton;
    ToolButton *closeButton;
    QTextBrowser *commentPane;     // comments
    QTextBrowser *translationPane; // translations

    // The close button: hides the window and emits closeSignal.
    void userClose();
    // Turns a drag displacement of the bar into the requested top-left corner.
    void moveWindow(QPoint displacement);

    // A comment line, as plain text followed by a line feed, as a new paragraph.
    void appendComment(const QString &line);
    // A translation line, as plain text, as a new paragraph.
    void appendTranslation(const QString &line);
    // Many lines in one edit, laid out once.
    void appendComments(const QStringList &lines);
    void appendTranslations(const QStringList &lines);
    // Both panes' scroll bars to their end.
    void scrollToEnd();
    // Both panes' background by the opacity colour rule (values below 7 count as 7).
    void applyOpacity(int value);
    // Pane visibility: 0 both, 1 comments only, 2 translations only; other values change
    // nothing. The window keeps its size.
    void applyPaneMode(int mode);
    // Both panes' font for a font index.
    void applyFont(int fontIndex);

signals:
    void closeSignal();
    // The requested top-left corner in screen coordinates.
    void moveSignal(QPoint position);
};

} // namespace comments
