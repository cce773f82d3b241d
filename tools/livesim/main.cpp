// livesim: a local stand-in of the live service. Prints the HTTP port on the first line of
// standard output and the WebSocket port on the second, then serves until it is terminated.
//   livesim [--scenario file.json] [--port N] [--ws-port N] [--sample stream.flv]
//           [--real-size-folder folder]
#include "CommentServer.h"
#include "Flv.h"
#include "HttpApi.h"
#include "RealSize.h"
#include "World.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace {

QString option(const QStringList &args, const QString &name, const QString &fallback = {})
{
    const int i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : fallback;
}

livesim::json readScenario(const QString &path)
{
    if (path.isEmpty())
        return livesim::json::object();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open the scenario " + path.toStdString());
    const QByteArray text = file.readAll();
    return livesim::json::parse(text.constData(), text.constData() + text.size());
}

} // namespace

// A control request may leave a room's settings in any shape; an error in a timer or
// message slot then skips that event instead of ending the stand-in.
class GuardedCoreApplication : public QCoreApplication
{
public:
    using QCoreApplication::QCoreApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QCoreApplication::notify(receiver, event);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "livesim: event skipped: %s\n", error.what());
            return false;
        }
    }
};

int main(int argc, char **argv)
{
#ifdef Q_OS_LINUX
    // A test that crashes must not leave its service behind.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
    GuardedCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        livesim::World world(readScenario(option(args, QStringLiteral("--scenario"))));
        const livesim::FlvSample sample(
            option(args, QStringLiteral("--sample"),
                   QCoreApplication::applicationDirPath() + QStringLiteral("/livesim-sample.flv")));
        livesim::RealSizeSamples realSize(option(args, QStringLiteral("--real-size-folder"),
                                                 QCoreApplication::applicationDirPath()));
        livesim::CommentServer comments(world);
        if (!comments.listen(quint16(option(args, QStringLiteral("--ws-port")).toUInt())))
            throw std::runtime_error("cannot listen for WebSocket connections");
        world.setCommentPort(comments.port());
        livesim::HttpApi http(world, sample, realSize, comments);
        const int port = http.bind(option(args, QStringLiteral("--port")).toInt());
        if (port <= 0)
            throw std::runtime_error("cannot bind the HTTP port");
        std::cout << port << '\n' << comments.port() << std::endl;
        std::thread httpThread([&http] { http.run(); });
        const int status = app.exec();
        http.stop();
        httpThread.join();
        return status;
    } catch (const std::exception &e) {
        std::cerr << "livesim: " << e.what() << std::endl;
        return 1;
    }
}
