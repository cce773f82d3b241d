// What a save costs the GUI thread (making the text of a realistic document) against what it
// costs the writer's thread (the main file and a backup, each through a temporary file and a
// rename), and what loading costs at start-up.
//
//   bench/bench_config [rounds, default 2000]

#include "config/ConfigFiles.h"
#include "config/Document.h"
#include "config/DumpConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// A document as a long-used one looks: sixty watched rooms, every slot filled, the window's
// geometry and dock arrangement stored.
config::Document realisticDocument()
{
    config::Document doc = config::Document::fresh();
    for (int i = 0; i < 60; ++i)
        doc.roomid()->insert(QString::number(21000000 + i * 7919), i % 5 == 0);
    for (int slot = 0; slot < config::kSlotCount; ++slot) {
        doc.setPlayer(slot, QString::number(22000000 + slot));
        doc.setSlotValue("quality", slot, 10000);
    }
    doc.setValue("geometry", QByteArray(66, 'g').toBase64().toStdString());
    doc.setValue("windowState", QByteArray(900, 's').toBase64().toStdString());
    return doc;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? QByteArray(argv[1]).toInt() : 2000;
    config::Document doc = realisticDocument();
    const QByteArray text = doc.toText();
    std::printf("document: %d bytes\n", int(text.size()));

    QElapsedTimer timer;
    timer.start();
    qint64 total = 0;
    for (int i = 0; i < rounds; ++i)
        total += doc.toText().size();
    std::printf("text form (GUI thread): %.1f us per save\n",
                double(timer.nsecsElapsed()) / 1000.0 / rounds);

    timer.restart();
    for (int i = 0; i < rounds; ++i)
        total += config::Document::fromJson(config::parseJson(text)).danmuCount();
    std::printf("parse and check: %.1f us per document\n",
                double(timer.nsecsElapsed()) / 1000.0 / rounds);

    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("utils"));
    config::DumpConfig writer(doc, dir.path());
    QEventLoop loop;
    QObject::connect(&writer, &config::DumpConfig::idle, &loop, &QEventLoop::quit);
    const int writes = qMax(1, rounds / 20);
    qint64 guiNs = 0;
    timer.restart();
    for (int i = 0; i < writes; ++i) {
        QElapsedTimer gui;
        gui.start();
        writer.save();
        guiNs += gui.nsecsElapsed();
        loop.exec();
    }
    std::printf("one write (writer thread, main file and backup): %.2f ms; save() on the GUI "
                "thread: %.1f us\n",
                double(timer.nsecsElapsed()) / 1e6 / writes, double(guiNs) / 1000.0 / writes);
    return total > 0 ? 0 : 1;
}
