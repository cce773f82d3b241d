#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>

namespace app {

// One translation line of a playing room: the slot of the player it came from, the name that
// marks it, and the line.
struct TranslationLine
{
    int slot = 0;
    QString name;
    QString text;
};

// The translation lines of every playing room in arrival order, the newest kMaxLines kept.
// Lines are numbered from the first ever added, so a reader that has seen the lines before
// number n knows which of the kept ones are new to it. GUI thread only.
class TranslationDigest : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxLines = 2000;

    explicit TranslationDigest(QObject *parent = nullptr);

    // Lines of one player, in the order it showed them; past kMaxLines the oldest go.
    void append(int slot, const QString &name, const QStringList &texts);

    const std::deque<TranslationLine> &lines() const { return m_lines; }
    // The number of the oldest kept line, and one past the newest.
    quint64 firstNumber() const { return m_endNumber - m_lines.size(); }
    quint64 endNumber() const { return m_endNumber; }

signals:
    // Lines were added (and maybe the oldest dropped); endNumber() has grown.
    void linesAdded();

private:
    std::deque<TranslationLine> m_lines;
    quint64 m_endNumber = 0;
};

// The name that marks a room's lines: the streamer's name the player shows, or the room
// number while the player knows no name ("未定义" is the player's text for that).
QString roomMark(const QString &shownName, const QString &roomID);

// The colour of a slot's mark ("#rrggbb"): sixteen distinct colours, each light enough to
// read on the dark background; slots outside 0..15 wrap around.
QString slotColour(int slot);

} // namespace app
