#pragma once

#include "player/PlayerRules.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class QThread;

namespace player {

class EngineCore;

// What libVLC last said of one media player, as the engine read it on its own thread.
struct PlayerState
{
    quint64 generation = 0; // the media player it was read from
    int state = 0;          // libvlc_state_t
    bool playing = false;
    bool hasVideo = false; // the video output knows the picture's size
    int videoWidth = 0;
    int videoHeight = 0;
    int volume = -1; // -1 until libVLC has an audio output
    int mute = -1;
    qint64 timeMs = -1;
    quint64 media = 0; // counts the media opened by this engine; 0 before the first
    QString decoding;  // the decoding option the current media was opened with
    qint64 shownPictures = 0;
    qint64 lostPictures = 0;
    qint64 decodedAudio = 0;
    qint64 playedAudio = 0; // blocks of sound played and lost by the audio output
    qint64 lostAudio = 0;
    quint64 commandsDone = 0; // the commands the engine had run when it read this
};

// The libVLC side of one player: its instance, media player and media live on a thread of
// the engine's own, so that a stop that joins libVLC's video output, a release or a new
// player never blocks the GUI. Every call here returns at once; the commands run in the
// order they were given. Each restart makes a new generation: commands and states of an
// older one are dropped, and a run of restarts given faster than they run builds only the
// last media player. The native window is the caller's and must outlive the engine.
class PlayerEngine : public QObject
{
    Q_OBJECT
public:
    PlayerEngine(const QString &name, quintptr window, QObject *parent = nullptr);
    // Shuts down and waits for the thread, at most kShutdownWaitMs; a thread that runs on
    // after that ends with its objects by itself.
    ~PlayerEngine() override;
    static constexpr int kShutdownWaitMs = 5000;

    // Stops the media player and makes a new one. With continueLive the next media starts
    // where the old player had got to, never earlier (a rebuild of a stalled player must not
    // replay the cache file from its start).
    void restart(bool continueLive = false);
    // Opens a local file with one decoding option (none when empty) and a decoder load, and
    // plays it.
    void open(const QString &path, const QString &decoding, int audioChannel,
              const DecoderLoad &load = {});
    void setPaused(bool paused);
    void setVolume(int volume);
    void setMute(bool mute);
    void setAudioChannel(int code);
    // Stops and releases everything on the engine's thread; later commands do nothing.
    void shutdown();
    // Waits for a shutdown to finish; false when it did not within the time.
    bool waitForShutdown(int milliseconds);
    // Deletes object once the engine's thread has ended (soon, when it has ended already):
    // for what libVLC may still use after a shutdown that did not finish in time.
    void deleteWhenStopped(QObject *object);

    quint64 generation() const { return m_generation; }
    // The latest state read; it may be of an older generation.
    const PlayerState &state() const { return m_state; }
    // The latest state was read after every command given so far had run.
    bool isSettled() const { return m_state.commandsDone == m_commands; }
    // libVLC is still opening the media (or buffering before the first picture).
    bool isOpening() const;
    // libVLC's volume and mute state once the commands given so far have run: the last one
    // given where the engine has not reported it yet, else the latest state's.
    int volume() const;
    int mute() const;
    // libVLC's state is "playing" once the commands given so far have run.
    bool playingState() const;

    // Media players that exist in this process (for tests and benchmarks).
    static int livePlayers();

signals:
    void stateChanged(const player::PlayerState &state);

private:
    template <typename Command> quint64 post(Command command);

    QThread *m_thread;
    EngineCore *m_core;
    quint64 m_generation = 0;
    std::shared_ptr<std::atomic<quint64>> m_wanted; // the generation the GUI gave last
    PlayerState m_state;
    bool m_shutDown = false;
    bool m_shutdownLate = false; // a wait for the shutdown ended before the thread did
    quint64 m_commands = 0;
    quint64 m_volumeCommand = 0;
    int m_volume = -1;
    quint64 m_muteCommand = 0;
    bool m_mute = false;
    quint64 m_pauseCommand = 0;
    bool m_paused = false;
};

} // namespace player

Q_DECLARE_METATYPE(player::PlayerState)
