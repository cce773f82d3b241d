#pragma once

#include <QTextBrowser>

namespace app {

class TranslationDigest;

// The lines of a TranslationDigest, each after its room's name in its slot's colour. It
// follows the digest while shown and catches up when shown again; it stays at the newest
// line unless the user has scrolled up. A click on a line reports the line's slot. GUI
// thread only.
class TranslationPane : public QTextBrowser
{
    Q_OBJECT
public:
    explicit TranslationPane(const TranslationDigest &digest, QWidget *parent = nullptr);

    // As the players' panes take the global comment settings: a font index and an opacity.
    void applyFont(int fontIndex);
    void applyOpacity(int value);

signals:
    void slotClicked(int slot);

protected:
    void showEvent(QShowEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void showNewLines();

    const TranslationDigest &m_digest;
    quint64 m_shownEnd = 0; // the digest's number of the line after the last one shown
};

} // namespace app
