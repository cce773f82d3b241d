// The floor of the cost of playing: bare libVLC players, one per file given, each in a
// 480x270 window of its own, with the program's libVLC arguments and decoding option and
// nothing else (no watchdogs, no comments, no widgets around the picture). bench/floor.sh
// feeds it files that curl fills and measures it beside the program.
//   bench_floor [--mute-but-first] <file>...
// With --mute-but-first only the first player's sound is on, as the program plays one slot
// unmuted. Every SIGUSR1 asks for one line per player of its media statistics so far, in the
// form of the program's own playback statistics (bench/realsize.sh reads both):
//   <time> playback stats: player <i> file <name> size <w>x<h> shown <n> lost <n>
//   audio_played <n> audio_lost <n> muted <0|1>
#include "player/Vlc.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

std::atomic<int> statsAsked{0};

void askForStats(int)
{
    statsAsked.fetch_add(1);
}

struct Bare
{
    QString name;
    QWidget window;
    player::VlcInstance instance;
    std::unique_ptr<player::VlcPlayer> player;
    player::VlcMedia media;
};

void printStats(const std::vector<std::unique_ptr<Bare>> &players)
{
    const QByteArray time =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss,zzz")).toUtf8();
    for (size_t i = 0; i < players.size(); ++i) {
        const Bare &bare = *players[i];
        libvlc_media_stats_t stats{};
        libvlc_media_get_stats(bare.media.get(), &stats);
        unsigned width = 0;
        unsigned height = 0;
        libvlc_video_get_size(bare.player->get(), 0, &width, &height);
        std::printf("%s playback stats: player %d file %s size %ux%u shown %d lost %d "
                    "audio_played %d audio_lost %d muted %d\n",
                    time.constData(), int(i), qPrintable(bare.name), width, height,
                    stats.i_displayed_pictures, stats.i_lost_pictures, stats.i_played_abuffers,
                    stats.i_lost_abuffers, libvlc_audio_get_mute(bare.player->get()));
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList files = app.arguments().mid(1);
    const bool muteButFirst = files.removeAll(QStringLiteral("--mute-but-first")) > 0;
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: bench_floor [--mute-but-first] <file>...\n");
        return 2;
    }
    std::vector<std::unique_ptr<Bare>> players;
    for (int i = 0; i < files.size(); ++i) {
        auto bare = std::make_unique<Bare>();
        bare->name = QFileInfo(files.at(i)).fileName();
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
        libvlc_audio_set_mute(bare->player->get(), int(muteButFirst && i > 0));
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
    // The signal handler only counts; the statistics are read here, on the event loop.
    std::signal(SIGUSR1, askForStats);
    int statsGiven = 0;
    QTimer statsPoll;
    QObject::connect(&statsPoll, &QTimer::timeout, [&players, &statsGiven] {
        for (; statsGiven < statsAsked.load(); ++statsGiven)
            printStats(players);
    });
    statsPoll.start(100);
    return app.exec();
}
