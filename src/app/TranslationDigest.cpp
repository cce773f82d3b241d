#include "app/TranslationDigest.h"

#include <array>

namespace app {

namespace {

// Sixteen colours far apart from each other, each with a contrast of at least 4.5 to the
// dark theme's text background #232629.
constexpr std::array<const char *, 16> kSlotColours{
    "#ff5c8a", "#ff9f1c", "#e9c46a", "#7cfc00", "#38d9a9", "#00e5ff", "#4dabf7", "#c77dff",
    "#ff79c6", "#b5838d", "#51cf66", "#fdffb6", "#ffb3a7", "#a9e34b", "#eebefa", "#adb5bd"};

} // namespace

TranslationDigest::TranslationDigest(QObject *parent) : QObject(parent) {}

void TranslationDigest::append(int slot, const QString &name, const QStringList &texts)
{
    if (texts.isEmpty())
        return;
    for (const QString &text : texts)
        m_lines.push_back({slot, name, text});
    m_endNumber += quint64(texts.size());
    while (m_lines.size() > size_t(kMaxLines))
        m_lines.pop_front();
    emit linesAdded();
}

QString roomMark(const QString &shownName, const QString &roomID)
{
    if (shownName.isEmpty() || shownName == QStringLiteral("未定义"))
        return roomID;
    return shownName;
}

QString slotColour(int slot)
{
    const int count = int(kSlotColours.size());
    return QString::fromLatin1(kSlotColours[size_t(((slot % count) + count) % count)]);
}

} // namespace app
