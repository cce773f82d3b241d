#pragma once

#include <QByteArray>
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
