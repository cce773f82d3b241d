#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

namespace player {
class VideoWidget;
}

// A player alone in a shown window of 640x400 at (40, 40), laid out like a grid cell, with
// its cache files in the given folder.
class PlayerWindow : public QWidget
{
public:
    explicit PlayerWindow(const QString &cacheFolder);
    player::VideoWidget &player() const { return *m_player; }

private:
    player::VideoWidget *m_player;
};

// The player's picture as the screen shows it.
QImage grabVideo(player::VideoWidget &widget);
