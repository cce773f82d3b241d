#pragma once

#include "base/Defaults.h"

#include <QFont>
#include <QLabel>
#include <QToolButton>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QTextBrowser;

namespace widgets {
class Slider;
}

namespace comments {

// The pane font for a font index: Microsoft JhengHei, bold, point size index + 5.
QFont danmuFont(int fontIndex);

// The title bar of the live-comment window; a drag reports its displacement.
class Bar : public QLabel
{
    Q_OBJECT
public:
    explicit Bar(const QString &text, QWidget *parent = nullptr);

signals:
    // Pointer position minus the press position, once per move with a button held.
    void moveSignal(QPoint displacement);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QPoint m_pressPos;
};

// A 25 x 25 tool button with a light border.
class ToolButton : public QToolButton
{
    Q_OBJECT
public:
    explicit ToolButton(const QIcon &icon, QWidget *parent = nullptr);
};

// A settings panel of the live-comment window: a top-level window that stays on top. Its
// controls start at the given values; the owner connects them after setting them, so that
// building the panel changes nothing.
class TextOpation : public QWidget
{
    Q_OBJECT
public:
    TextOpation(int opacity = 50, int widthIndex = 1, int heightIndex = 7, int paneMode = 0,
                const QString &filterText = base::defaultTranslateFilter(), int fontIndex = 10,
                QWidget *parent = nullptr);

    QComboBox *fontSizeCombox;
    widgets::Slider *opacitySlider;
    QComboBox *horizontalCombobox;
    QComboBox *verticalCombobox;
    QComboBox *translateCombobox;
    QLineEdit *translateFitler;
};

// A player's live-comment window: a frameless, translucent window of its own above its
// player (the parent), with a comment pane and a translation pane. It never moves itself:
// drags come out as moveSignal and the player places the window. Created hidden.
class TextBrowser : public QWidget
{
    Q_OBJECT
public:
    explicit TextBrowser(QWidget *parent);

    TextOpation *optionWidget;
    Bar *bar;
    ToolButton *optionButton;
    ToolButton *closeButton;
    QTextBrowser *textBrowser;  // comments
    QTextBrowser *transBrowser; // translations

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
