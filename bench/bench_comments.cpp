// Lines per second that the comment parser takes out of recorded server messages: the
// snapshot fixtures (plain packets; a zlib bundle) and busy-room messages of 20 real-shaped
// comments each, as plain packets back to back and as one zlib bundle.
//
//   bench/bench_comments [seconds per case, default 2]

#include "CommentPackets.h"
#include "TestFiles.h"
#include "comments/Packets.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

void run(const char *name, const QByteArray &message, double seconds)
{
    qint64 lines = 0;
    comments::MessageParser parser([&](const QString &) { ++lines; },
                                   [] { qFatal("unreadable body in a recorded message"); });
    qint64 messages = 0;
    QElapsedTimer clock;
    clock.start();
    const qint64 limitNs = qint64(seconds * 1e9);
    while (clock.nsecsElapsed() < limitNs) {
        for (int i = 0; i < 64; ++i) {
            if (!parser.printDM(message))
                qFatal("%s: recorded message cannot be taken apart", name);
        }
        messages += 64;
    }
    const double elapsed = clock.nsecsElapsed() / 1e9;
    std::printf("%-34s %6d B  %7.0f messages/s  %9.0f lines/s  %7.1f MB/s\n", name,
                int(message.size()), messages / elapsed, lines / elapsed,
                messages * double(message.size()) / elapsed / 1e6);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;

    const QByteArray sample =
        fixtureBytes(QStringLiteral("service-samples/comments/DANMU_MSG.json"));
    QByteArray twenty;
    for (int i = 0; i < 20; ++i)
        twenty += testpackets::framedPacket(0, comments::kOperationMessage, sample);

    run("fixture plain.bin (2 lines)", fixtureBytes(QStringLiteral("comments/plain.bin")), seconds);
    run("fixture bundle.bin (zlib, 3 lines)", fixtureBytes(QStringLiteral("comments/bundle.bin")),
        seconds);
    run("20 comments, plain packets", twenty, seconds);
    run("20 comments, one zlib bundle", testpackets::zlibBundle(twenty), seconds);
    return 0;
}
