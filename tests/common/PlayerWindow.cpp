/*
 * Shows one player in a small window and grabs its picture from the screen.
 */
#include "PlayerWindow.h"

#include "player/VideoFrame.h"
#include "player/VideoWidget.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

PlayerWindow::PlayerWindow(const QString &cacheFolder)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_player = new player::VideoWidget(0, 50, cacheFolder);
    layout->addWidget(m_player);
    resize(640, 400);
    move(40, 40);
    show();
}

QImage grabVideo(player::VideoWidget &widget)
{
    // The pixels come from the screen, so a window lying over the player would appear in the
    // picture too.
    return QGuiApplication::primaryScreen()
        ->grabWindow(widget.videoFrame->winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}
