#include "player/PlayerEngine.h"

#include "base/log.h"
#include "base/platform.h"
#include "player/GrowingFile.h"
#include "player/PlayerRules.h"
#include "player/Vlc.h"

#include <QThread>
#include <QTimer>

#include <algorithm>

namespace player {

namespace {

constexpr int kPollMs = 200;
// A state whose only news is the time or the counts is reported this often.
constexpr int kQuietPolls = 5;

bool sameNews(const PlayerState &a, const PlayerState &b)
{
    return a.generation == b.generation && a.state == b.state && a.playing == b.playing &&
           a.hasVideo == b.hasVideo && a.volume == b.volume && a.mute == b.mute &&
           a.media == b.media;
}

} // namespace

// Lives on the engine's thread and is the only owner of the libVLC objects.
class EngineCore : public QObject
{
    Q_OBJECT
public:
    EngineCore(quintptr window, std::shared_ptr<std::atomic<quint64>> wanted)
        : m_window(window), m_wanted(std::move(wanted)), m_poll(this)
    {
        m_poll.setInterval(kPollMs);
        connect(&m_poll, &QTimer::timeout, this, [this] { report(false); });
    }
    // Without a shutdown before, the stop still must not wait for the file.
    ~EngineCore() override { dropPlayer(); }

    void restart(quint64 generation, bool continueLive)
    {
        if (m_player) {
            const qint64 reached = libvlc_media_player_get_time(m_player->get());
            m_resumeMs = continueLive ? std::max(m_resumeMs, reached) : 0;
        } else if (!continueLive) {
            m_resumeMs = 0;
        }
        dropPlayer();
        m_generation = generation;
        // A newer restart waits in the queue: only that one builds a media player.
        if (generation == m_wanted->load())
            guarded([this] { m_player = std::make_unique<VlcPlayer>(instance(), m_window); });
    }

    void open(quint64 generation, const QString &path, const QString &decoding,
              const QStringList &tuning, int audioChannel)
    {
        if (generation != m_generation || !m_player)
            return;
        guarded([&] {
            auto file = std::make_unique<GrowingFile>(path, GrowingFile::growthTimeoutFor(path));
            QStringList options = tuning;
            if (!decoding.isEmpty())
                options.prepend(decoding);
            VlcMedia media = file->makeMedia(instance(), options);
            if (m_resumeMs > 0)
                libvlc_media_add_option(
                    media.get(),
                    QStringLiteral(":start-time=%1").arg(m_resumeMs / 1000.0).toUtf8().constData());
            // The old file goes once the player no longer reads it.
            closeFile();
            libvlc_media_player_set_media(m_player->get(), media.get());
            m_media = std::move(media);
            m_file = std::move(file);
            libvlc_audio_set_channel(m_player->get(), audioChannel);
            libvlc_media_player_play(m_player->get());
            ++m_mediaCount;
            m_decoding = decoding;
        });
        m_poll.start();
    }

    void setPaused(quint64 generation, bool paused)
    {
        if (generation != m_generation || !m_player)
            return;
        if (paused)
            libvlc_media_player_set_pause(m_player->get(), 1);
        else
            libvlc_media_player_play(m_player->get());
    }

    void setVolume(int volume)
    {
        if (m_player)
            libvlc_audio_set_volume(m_player->get(), volume);
    }

    void setMute(bool mute)
    {
        if (m_player)
            libvlc_audio_set_mute(m_player->get(), int(mute));
    }

    void setAudioChannel(int code)
    {
        if (m_player)
            libvlc_audio_set_channel(m_player->get(), code);
    }

    // Runs one command and reports the state after it, whether or not the command found a
    // media player: a command left unreported would keep the player unsettled for good, and
    // the play watchdog leaves an unsettled player alone.
    template <typename Command> void run(quint64 number, const Command &command)
    {
        m_commandsDone = number;
        command();
        report(true);
    }

    void shutdown()
    {
        m_poll.stop();
        dropPlayer();
        m_instance.reset();
        QThread::currentThread()->quit();
    }

signals:
    void snapshot(const player::PlayerState &state);

private:
    void closeFile()
    {
        if (m_file)
            m_file->close();
    }

    // The file closes first, so that the stop never waits for a read at the file's end; then
    // the media goes, then the file that it read.
    void dropPlayer()
    {
        closeFile();
        m_player.reset();
        m_media.reset();
        m_file.reset();
    }

    libvlc_instance_t *instance()
    {
        if (!m_instance)
            m_instance = makeVlcInstance();
        return m_instance.get();
    }

    // Nothing may unwind through the event loop: a libVLC failure is logged and leaves the
    // engine without a media player or media until the next restart.
    template <typename Work> void guarded(Work work)
    {
        try {
            work();
        } catch (const std::exception &) {
            base::logger().exception(QStringLiteral("libVLC 播放器出错"));
        }
    }

    void report(bool always)
    {
        PlayerState now;
        now.generation = m_generation;
        now.media = m_mediaCount;
        now.decoding = m_decoding;
        now.commandsDone = m_commandsDone;
        if (m_player) {
            libvlc_media_player_t *p = m_player->get();
            now.state = libvlc_media_player_get_state(p);
            now.playing = libvlc_media_player_is_playing(p) != 0;
            now.volume = libvlc_audio_get_volume(p);
            now.mute = libvlc_audio_get_mute(p);
            now.timeMs = libvlc_media_player_get_time(p);
            unsigned width = 0;
            unsigned height = 0;
            now.hasVideo = libvlc_video_get_size(p, 0, &width, &height) == 0 && width > 0;
            if (now.hasVideo) {
                now.videoWidth = int(width);
                now.videoHeight = int(height);
            }
        }
        libvlc_media_stats_t stats{};
        if (m_media && libvlc_media_get_stats(m_media.get(), &stats)) {
            now.shownPictures = stats.i_displayed_pictures;
            now.lostPictures = stats.i_lost_pictures;
            now.decodedAudio = stats.i_decoded_audio;
            now.playedAudio = stats.i_played_abuffers;
            now.lostAudio = stats.i_lost_abuffers;
        }
        if (!m_player)
            m_poll.stop();
        if (!always && sameNews(now, m_last) && ++m_quietPolls < kQuietPolls)
            return;
        m_quietPolls = 0;
        m_last = now;
        emit snapshot(now);
    }

    const quintptr m_window;
    const std::shared_ptr<std::atomic<quint64>> m_wanted;
    VlcInstance m_instance;
    std::unique_ptr<GrowingFile> m_file; // read by m_media; outlives m_player
    std::unique_ptr<VlcPlayer> m_player;
    VlcMedia m_media;
    quint64 m_generation = 0;
    quint64 m_mediaCount = 0;
    QString m_decoding;
    quint64 m_commandsDone = 0;
    qint64 m_resumeMs = 0;
    QTimer m_poll;
    PlayerState m_last;
    int m_quietPolls = 0;
};

PlayerEngine::PlayerEngine(const QString &name, quintptr window, QObject *parent)
    : QObject(parent), m_thread(new QThread), m_wanted(std::make_shared<std::atomic<quint64>>(0))
{
    static const int registered = qRegisterMetaType<player::PlayerState>();
    Q_UNUSED(registered)
    m_core = new EngineCore(window, m_wanted);
    m_core->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_core, &QObject::deleteLater);
    connect(m_core, &EngineCore::snapshot, this, [this](const PlayerState &state) {
        m_state = state;
        emit stateChanged(state);
    });
    connect(m_thread, &QThread::started, m_thread, &base::platform::yieldToInteractiveThreads,
            Qt::DirectConnection);
    m_thread->setObjectName(name);
    m_thread->start();
}

PlayerEngine::~PlayerEngine()
{
    shutdown();
    // A shutdown that a caller has already waited for in vain is not waited for again.
    if (m_thread->isFinished() || (!m_shutdownLate && waitForShutdown(kShutdownWaitMs))) {
        delete m_thread;
        return;
    }
    base::logger().warning(QStringLiteral("%1 did not stop in time").arg(m_thread->objectName()));
    // Destroying a running thread would end the process on the spot: it goes once it ends.
    deleteWhenStopped(m_thread);
}

template <typename Command> quint64 PlayerEngine::post(Command command)
{
    if (m_shutDown)
        return 0;
    const quint64 number = ++m_commands;
    EngineCore *core = m_core;
    QMetaObject::invokeMethod(
        core, [core, number, command = std::move(command)] { core->run(number, command); },
        Qt::QueuedConnection);
    return number;
}

void PlayerEngine::restart(bool continueLive)
{
    if (m_shutDown)
        return;
    const quint64 generation = ++m_generation;
    m_wanted->store(generation);
    EngineCore *core = m_core;
    post([core, generation, continueLive] { core->restart(generation, continueLive); });
}

void PlayerEngine::open(const QString &path, const QString &decoding, int audioChannel,
                        const DecoderLoad &load)
{
    EngineCore *core = m_core;
    const quint64 generation = m_generation;
    const QStringList tuning = decoderOptions(load);
    post([=] { core->open(generation, path, decoding, tuning, audioChannel); });
}

void PlayerEngine::setPaused(bool paused)
{
    EngineCore *core = m_core;
    const quint64 generation = m_generation;
    m_pauseCommand = post([=] { core->setPaused(generation, paused); });
    m_paused = paused;
}

void PlayerEngine::setVolume(int volume)
{
    EngineCore *core = m_core;
    m_volumeCommand = post([=] { core->setVolume(volume); });
    m_volume = volume;
}

void PlayerEngine::setMute(bool mute)
{
    EngineCore *core = m_core;
    m_muteCommand = post([=] { core->setMute(mute); });
    m_mute = mute;
}

int PlayerEngine::volume() const
{
    return m_volumeCommand > m_state.commandsDone ? m_volume : m_state.volume;
}

bool PlayerEngine::playingState() const
{
    if (m_pauseCommand > m_state.commandsDone)
        return !m_paused;
    return m_state.generation == m_generation && m_state.state == libvlc_Playing;
}

bool PlayerEngine::isOpening() const
{
    return m_state.state == libvlc_Opening || m_state.state == libvlc_Buffering;
}

int PlayerEngine::mute() const
{
    return m_muteCommand > m_state.commandsDone ? int(m_mute) : m_state.mute;
}

void PlayerEngine::setAudioChannel(int code)
{
    EngineCore *core = m_core;
    post([=] { core->setAudioChannel(code); });
}

void PlayerEngine::shutdown()
{
    EngineCore *core = m_core;
    post([core] { core->shutdown(); });
    m_shutDown = true;
}

bool PlayerEngine::waitForShutdown(int milliseconds)
{
    m_shutdownLate = !m_thread->wait(milliseconds);
    return !m_shutdownLate;
}

void PlayerEngine::deleteWhenStopped(QObject *object)
{
    connect(m_thread, &QThread::finished, object, &QObject::deleteLater);
    // finished() was emitted before isFinished() holds; a deleteLater posted twice runs once.
    if (m_thread->isFinished())
        object->deleteLater();
}

int PlayerEngine::livePlayers()
{
    return VlcPlayer::alive();
}

} // namespace player

#include "PlayerEngine.moc"
