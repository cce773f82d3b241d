// The floor of the cost of playing: bare libVLC players, one per file given, each in a
// 480x270 window of its own, with the program's libVLC arguments and decoding option and
// nothing else (no watchdogs, no comments, no widgets around the picture). bench/floor.sh
// feeds it files that curl fills and measures it beside the program.
#include "player/Vlc.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList files = app.arguments().mid(1);
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: bench_floor <file>...\n");
        return 2;
    }
    struct Bare
    {
        QWidget window;
        player::VlcInstance instance;
        std::unique_ptr<player::VlcPlayer> player;
        player::VlcMedia media;
    };
    std::vector<std::unique_ptr<Bare>> players;
    for (int i = 0; i < files.size(); ++i) {
        auto bare = std::make_unique<Bare>();
        bare->window.setAttribute(Qt::WA_NativeWindow);
        bare->window.resize(480, 270);
        bare->window.move(i % 4 * 480, i / 4 * 270);
        bare->window.show();
        bare->instance = player::makeVlcInstance();
        bare->player =
            std::make_unique<player::VlcPlayer>(bare->instance.get(), bare->window.winId());
        bare->media = player::makeFileMedia(bare->instance.get(), files.at(i),
                                            QStringLiteral("avcodec-hw=none"));
        libvlc_media_player_set_media(bare->player->get(), bare->media.get());
        libvlc_media_player_play(bare->player->get());
        players.push_back(std::move(bare));
    }
    // A bare player that ended is no longer part of the floor: say how many still play.
    QTimer census;
    QObject::connect(&census, &QTimer::timeout, [&players] {
        const auto playing = std::count_if(players.begin(), players.end(), [](const auto &bare) {
            return libvlc_media_player_is_playing(bare->player->get()) != 0;
        });
        std::printf("playing: %d of %d\n", int(playing), int(players.size()));
        std::fflush(stdout);
    });
    census.start(5000);
    return app.exec();
}
