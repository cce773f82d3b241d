#include "base/log.h"

#include "base/Error.h"
#include "base/LoggerStream.h"
#include "base/platform.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QThread>

#include <cstdio>
#include <iostream>

namespace base {
namespace {

constexpr LogLevel kThreshold = LogLevel::Info;

struct LogSink
{
    QMutex mutex;
    QFile file;
    bool echoToConsole = false;
};

LogSink &sink()
{
    static LogSink s;
    return s;
}

QString levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return QStringLiteral("DEBUG");
    case LogLevel::Info:
        return QStringLiteral("INFO");
    case LogLevel::Warning:
        return QStringLiteral("WARNING");
    case LogLevel::Error:
        return QStringLiteral("ERROR");
    }
    return {};
}

void routeQtMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    static LoggerStream qtOut(get_submod_log(QStringLiteral("STDOUT")), LogLevel::Info, 1);
    static LoggerStream qtErr(get_submod_log(QStringLiteral("STDERR")), LogLevel::Error, 2);
    (type == QtDebugMsg || type == QtInfoMsg ? qtOut : qtErr).write(message);
}

} // namespace

QString currentThreadName()
{
    QThread *thread = QThread::currentThread();
    QString name = thread->objectName();
    if (!name.isEmpty())
        return name;
    return QStringLiteral("Thread-%1").arg(reinterpret_cast<quintptr>(thread), 0, 16);
}

QString formatRecord(const QDateTime &time, const QString &threadName, LogLevel level,
                     const QString &message)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz")) + QStringLiteral(" [") +
           threadName.left(12).leftJustified(12) + QStringLiteral("] [") +
           levelName(level).left(5).leftJustified(5) + QStringLiteral("]  ") + message;
}

void Logger::write(LogLevel level, const QString &message, const QString &trace) const
{
    if (level < kThreshold)
        return;
    QString text = formatRecord(QDateTime::currentDateTime(), currentThreadName(), level, message);
    if (!trace.isEmpty()) {
        text += QLatin1Char('\n');
        text += trace.endsWith(QLatin1Char('\n')) ? trace.chopped(1) : trace;
    }
    text += QLatin1Char('\n');
    const QByteArray bytes = text.toUtf8();

    LogSink &s = sink();
    QMutexLocker lock(&s.mutex);
    if (s.file.isOpen()) {
        s.file.write(bytes);
        s.file.flush();
    }
    if (s.echoToConsole || !s.file.isOpen()) {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    }
}

void Logger::exception(const QString &message) const
{
    write(LogLevel::Error, message,
          std::current_exception() ? currentExceptionReport() : stackTrace());
}

const Logger &logger()
{
    static const Logger root;
    return root;
}

Logger get_submod_log(const QString &name)
{
    return Logger(QStringLiteral("Main.") + name);
}

bool init_log(const QString &appDir, QString *error)
{
    const QString path = QDir(appDir).filePath(
        QStringLiteral("logs/log-%1.txt").arg(QDate::currentDate().toString(Qt::ISODate)));
    const bool console = platform::startedFromConsole();

    LogSink &s = sink();
    {
        QMutexLocker lock(&s.mutex);
        if (s.file.isOpen())
            s.file.close();
        s.file.setFileName(path);
        const QIODevice::OpenMode mode = console ? QIODevice::WriteOnly | QIODevice::Truncate
                                                 : QIODevice::WriteOnly | QIODevice::Append;
        if (!s.file.open(mode)) {
            if (error)
                *error = QStringLiteral("cannot open %1: %2").arg(path, s.file.errorString());
            return false;
        }
        s.echoToConsole = console;
    }

    // The standard streams live as long as the process; the console copy above keeps using
    // the real standard error through stdio.
    static LoggerStream out(get_submod_log(QStringLiteral("STDOUT")), LogLevel::Info, 1);
    static LoggerStream err(get_submod_log(QStringLiteral("STDERR")), LogLevel::Error, 2);
    static LoggerStreamBuf outBuf(out);
    static LoggerStreamBuf errBuf(err);
    std::cout.rdbuf(&outBuf);
    std::cerr.rdbuf(&errBuf);
    qInstallMessageHandler(routeQtMessages);
    return true;
}

} // namespace base
