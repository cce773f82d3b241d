#pragma once

#include <QString>

namespace player {

// The top bar's text: four spaces, "窗口", the slot number counted from 1 (id + 1), two
// spaces and the title, cut after 20 characters.
QString topBarText(int id, const QString &title);

// The volume libVLC is given: the user's volume times the boost, cut toward zero.
int amplifiedVolume(int volume, double volumeAmplify);

} // namespace player
