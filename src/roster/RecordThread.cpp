#include "roster/RecordThread.h"

#include "base/FlvWholeTags.h"
#include "base/log.h"
#include "roster/CommentXml.h"
#include "service/LiveApi.h"
#include "service/LiveStreamReader.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

namespace roster {

namespace {

constexpr qint64 chunkSize = 512;

// Call inside a catch block.
void logRecordFailure(const std::exception &error)
{
    base::logger().error(QString::fromUtf8(error.what()));
    base::logger().exception(QStringLiteral("下载视频到缓存失败"));
}

} // namespace

RecordThread::RecordThread(const QString &roomID, QObject *parent)
    : base::WorkerTask(QStringLiteral("RecordThread%1").arg(roomID), parent), roomID(roomID),
      checkTimer(new QTimer(this))
{
    checkTimer->setInterval(checkIntervalMs);
    connect(checkTimer, &QTimer::timeout, this, &RecordThread::checkDownloads);
}

RecordThread::~RecordThread()
{
    recordToken = false;
    wait();
}

void RecordThread::setSavePath(const QString &path)
{
    savePath = path;
}

void RecordThread::start()
{
    if (isRunning())
        return;
    recordToken = true;
    checks = RecordChecks();
    m_path = savePath;
    m_nextPart = 2;
    QThread::start();
}

void RecordThread::checkDownloads()
{
    const RecordChecks::Result result = checks.check(downloadToken.exchange(false));
    if (!result.progress.isNull())
        emit downloadTimer(result.progress);
    if (result.giveUp) {
        // The download would otherwise go on trying to reconnect after the user was told
        // that the recording ended.
        recordToken = false;
        emit downloadError(roomID);
    }
}

void RecordThread::job()
{
    RetryPause retryPause(retryTimes);
    for (bool first = true;;) {
        service::OpenedStream opened;
        try {
            opened =
                service::openRoomStream(roomID, recordQuality, service::recorderStreamHeaders(),
                                        recordToken, service::streamConnectTimeoutMs);
        } catch (const service::Stopped &) {
            return;
        } catch (const std::exception &error) {
            logRecordFailure(error);
            if (!pauseBeforeRetry(retryPause.next(0)))
                return;
            continue;
        }
        if (!opened.reader)
            return;                             // stopped while opening
        opened.reader->setWaitTimeout(stallMs); // a silent stream counts as broken
        qint64 dataMs = 0;
        const StreamEnd end = recordStream(
            *opened.reader, service::containerSuffix(opened.source.container), first, &dataMs);
        first = false;
        if (end == StreamEnd::FileFailed && recordToken) {
            // Another part would fail the same way (a full disk): the card is told at once
            // rather than after the check's minutes without data.
            emit downloadError(roomID);
            return;
        }
        if (end == StreamEnd::Stopped || !recordToken)
            return;
        if (!pauseBeforeRetry(retryPause.next(dataMs)))
            return;
    }
}

bool RecordThread::openPart(QFile &file, const QString &suffix, bool first)
{
    if (!makePart(file, suffix, first))
        return false;
    emit partOpened(file.fileName(), QDateTime::currentMSecsSinceEpoch());
    return true;
}

bool RecordThread::makePart(QFile &file, const QString &suffix, bool first)
{
    const QString path = withContainerSuffix(m_path, suffix);
    if (first) {
        file.setFileName(path);
        // The file the user chose (the dialog asked before replacing one): created or emptied.
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            return true;
    } else {
        // A continuation never replaces a file, nor the comment file it would have beside it:
        // the first free number from the next one on.
        for (int n = m_nextPart; n < m_nextPart + 1000; ++n) {
            file.setFileName(continuationPath(path, n));
            if (file.exists() || QFileInfo::exists(commentFilePath(file.fileName())))
                continue;
            if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
                m_nextPart = n + 1;
                return true;
            }
        }
    }
    return false;
}

RecordThread::StreamEnd RecordThread::recordStream(service::LiveStreamReader &stream,
                                                   const QString &suffix, bool first,
                                                   qint64 *dataMs)
{
    QFile file;
    // Whichever way the part ends, its file is closed before the card learns of it.
    struct PartEnd
    {
        RecordThread *recorder;
        QFile &file;
        ~PartEnd()
        {
            if (!file.isOpen())
                return;
            file.close();
            emit recorder->partEnded(file.fileName());
        }
    } partEnd{this, file};
    base::FlvWholeTags written;
    qint64 partBytes = 0;
    QElapsedTimer receiving; // from the part's first partDataBytes on
    // A stop (the user's, or the disk guard's) may come within a tag: the file ends with its
    // last whole tag, so that it plays to its end.
    const auto stopWhole = [&] {
        if (file.isOpen())
            file.resize(written.wholeEnd());
        return StreamEnd::Stopped;
    };
    try {
        // The first file is made as soon as the stream answers; a continuation only with its
        // first data, so a reconnection that brings nothing leaves no empty file behind.
        if (first && !openPart(file, suffix, true))
            throw base::Error(QStringLiteral("cannot open %1: %2")
                                  .arg(withContainerSuffix(m_path, suffix), file.errorString()));
        char chunk[chunkSize];
        while (recordToken) {
            qint64 size = 0;
            try {
                size = stream.read(chunk, chunkSize);
            } catch (const std::exception &error) {
                // Broken off or silent: what was written stays; the caller reconnects.
                base::logger().error(QString::fromUtf8(error.what()));
                return StreamEnd::Ended;
            }
            if (size < 0)
                return stopWhole();
            if (size == 0)
                return StreamEnd::Ended;
            partBytes += size;
            if (partBytes >= partDataBytes) {
                if (!receiving.isValid()) {
                    receiving.start();
                    emit receivingChanged(true);
                }
                downloadToken = true;
                *dataMs = receiving.elapsed();
            }
            if (!file.isOpen() && !openPart(file, suffix, first))
                throw base::Error(QStringLiteral("cannot open a continuation of %1: %2")
                                      .arg(m_path, file.errorString()));
            if (file.write(chunk, size) != size) {
                const QString why = file.errorString();
                // A part of the chunk may have reached the file: the file ends with its last
                // whole tag instead, so that it plays to its end.
                file.resize(written.wholeEnd());
                throw base::Error(QStringLiteral("cannot write %1: %2").arg(file.fileName(), why));
            }
            written.add(chunk, size);
        }
        return stopWhole();
    } catch (const std::exception &error) {
        logRecordFailure(error);
        return StreamEnd::FileFailed;
    }
}

bool RecordThread::stillLive()
{
    if (!recordToken)
        return false;
    try {
        const service::Json answer = service::roomInfo(roomID, &recordToken);
        const service::Json &info =
            service::member(service::member(answer, "data", QStringLiteral("answer")), "room_info",
                            QStringLiteral("data"));
        const service::Json &status =
            service::member(info, "live_status", QStringLiteral("room_info"));
        return status.is_number() && status.get<int>() == 1;
    } catch (const service::Stopped &) {
        return false;
    } catch (const std::exception &error) {
        base::logger().error(QString::fromUtf8(error.what()));
        return true;
    }
}

bool RecordThread::pauseBeforeRetry(int pauseMs)
{
    if (!recordToken)
        return false;
    emit receivingChanged(false);
    if (!stillLive())
        return false;
    QElapsedTimer waited;
    waited.start();
    while (recordToken && waited.elapsed() < pauseMs)
        msleep(static_cast<unsigned long>(std::min<qint64>(100, pauseMs - waited.elapsed())) + 1);
    return recordToken;
}

} // namespace roster
