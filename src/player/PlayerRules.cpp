#include "player/PlayerRules.h"

namespace player {

QString topBarText(int id, const QString &title)
{
    const QString text =
        QStringLiteral("    窗口") + QString::number(id + 1) + QStringLiteral("  ") + title;
    return text.left(20);
}

int amplifiedVolume(int volume, double volumeAmplify)
{
    return int(volume * volumeAmplify);
}

} // namespace player
