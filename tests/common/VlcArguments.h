#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QtGlobal>

// libVLC's extra arguments for tests and benchmarks under Xvfb (QUORVANE_TEST_VLC_ARGS, set
// once in tests/CMakeLists.txt): without its OpenGL providers libVLC draws with its plain X11
// output, which is stable under software rendering. CTest hands them to the gui and e2e tests
// as QUORVANE_VLC_ARGS; a benchmark started by hand takes them from here.
inline constexpr char kTestVlcArgs[] = QUORVANE_TEST_VLC_ARGS;

// Sets QUORVANE_VLC_ARGS to the test arguments followed by extra, unless the environment has
// arguments of its own; true when it set them.
inline bool useTestVlcArgsUnlessSet(const QByteArray &extra = {})
{
    if (!qEnvironmentVariableIsEmpty("QUORVANE_VLC_ARGS"))
        return false;
    qputenv("QUORVANE_VLC_ARGS",
            extra.isEmpty() ? QByteArray(kTestVlcArgs) : QByteArray(kTestVlcArgs) + ' ' + extra);
    return true;
}

// For benchmarks that play sound as a desktop does: the test arguments with libVLC's ALSA
// output, and ALSA's default device its null device, which takes the sound and drops it (a
// configuration file of one line in folder). With no usable device at all, libVLC would open
// one again for every decoded block of sound, loading and unloading ALSA's plugins each time,
// a cost no desktop has.
inline void useTestVlcArgsWithSilentSoundCard(const QString &folder)
{
    if (!useTestVlcArgsUnlessSet("--aout=alsa"))
        return;
    const QString system = QStringLiteral("/usr/share/alsa/alsa.conf");
    const QString own = QDir(folder).filePath(QStringLiteral("asound.conf"));
    QFile file(own);
    if (!qEnvironmentVariableIsEmpty("ALSA_CONFIG_PATH") || !QFile::exists(system) ||
        !file.open(QIODevice::WriteOnly) || file.write("pcm.!default { type null }\n") < 0)
        return;
    file.close();
    qputenv("ALSA_CONFIG_PATH", (system + QLatin1Char(':') + own).toUtf8());
}
