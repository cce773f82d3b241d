/*
 * Formats log records and writes them to one shared sink: the daily file and, in console runs,
 * standard error too. Logger::write() is the point that records of every source pass; it drops low
 * levels, builds the text and then takes the sink's lock for the output. init_log() opens the file
 * and then leads std::cout, std::cerr and Qt's messages back into write() through LoggerStreams.
 * While no file is open, records go to standard error.
 */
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

// Debug (10) is dropped; Info (20) and above are written.
constexpr LogLevel kThreshold = LogLevel::Info;

struct LogSink
{
    QMutex mutex;
    QFile file;
    bool echoToConsole = false;
};

// The sink, the root source and the standard streams' buffers are made once and never
// destroyed: threads that outlive main() (a player engine that did not stop in time, libVLC's
// own) may still write while the static objects are destroyed.
LogSink &sink()
{
    static auto *s = new LogSink;
    return *s;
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

// A Qt message arrives whole, so it goes to write() without a stream buffer. Debug messages are
// recorded as Info and so pass kThreshold; warnings are recorded as Error.
void routeQtMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    static const auto *qtOut =
        new LoggerStream(get_submod_log(QStringLiteral("STDOUT")), LogLevel::Info, 1);
    static const auto *qtErr =
        new LoggerStream(get_submod_log(QStringLiteral("STDERR")), LogLevel::Error, 2);
    (type == QtDebugMsg || type == QtInfoMsg ? qtOut : qtErr)->write(message);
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
    // Formatted without QLocale, whose data goes with the static objects at the process's
    // end while threads may still write.
    const QDate date = time.date();
    const QTime clock = time.time();
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d,%03d", date.year(),
                  date.month(), date.day(), clock.hour(), clock.minute(), clock.second(),
                  clock.msec());
    // Cut and padded to fixed widths so that messages line up: "INFO" becomes "INFO " and
    // "WARNING" becomes "WARNI".
    return QLatin1String(stamp) + QStringLiteral(" [") + threadName.left(12).leftJustified(12) +
           QStringLiteral("] [") + levelName(level).left(5).leftJustified(5) +
           QStringLiteral("]  ") + message;
}

void Logger::write(LogLevel level, const QString &message, const QString &trace) const
{
    if (level < kThreshold)
        return;
    QString text = formatRecord(QDateTime::currentDateTime(), currentThreadName(), level, message);
    if (!trace.isEmpty()) {
        text += QLatin1Char('\n');
        // One line break is taken off because the record gets its own below; otherwise a blank
        // line would follow the trace.
        text += trace.endsWith(QLatin1Char('\n')) ? trace.chopped(1) : trace;
    }
    text += QLatin1Char('\n');
    const QByteArray bytes = text.toUtf8();

    LogSink &s = sink();
    QMutexLocker lock(&s.mutex);
    if (s.file.isOpen()) {
        s.file.write(bytes);
        // QFile buffers its output; without the flush, an abort right after an error record could
        // lose that record.
        s.file.flush();
    }
    if (s.echoToConsole || !s.file.isOpen()) {
        // Must stay on stdio: std::cerr leads back into write() after init_log(), which would wait
        // for the mutex held here.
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
    static const auto *root = new Logger;
    return *root;
}

Logger get_submod_log(const QString &name)
{
    return Logger(QStringLiteral("Main.") + name);
}

bool init_log(const QString &appDir, QString *error)
{
    // The date is taken once, so a run that passes midnight stays in the file it began.
    const QString path = QDir(appDir).filePath(
        QStringLiteral("logs/log-%1.txt").arg(QDate::currentDate().toString(Qt::ISODate)));
    const bool console = platform::startedFromConsole();

    LogSink &s = sink();
    {
        QMutexLocker lock(&s.mutex);
        // A repeated call has to close the old file before it can set another name and open it.
        if (s.file.isOpen())
            s.file.close();
        s.file.setFileName(path);
        const QIODevice::OpenMode mode = console ? QIODevice::WriteOnly | QIODevice::Truncate
                                                 : QIODevice::WriteOnly | QIODevice::Append;
        if (!s.file.open(mode)) {
            if (error)
                *error = QStringLiteral("cannot open %1: %2").arg(path, s.file.errorString());
            // The file is closed at this point, so write() falls back to standard error, and this
            // call redirects no stream.
            return false;
        }
        s.echoToConsole = console;
    }

    // The standard streams write into the log for the rest of the process; the console copy
    // above keeps using the real standard error through stdio.
    static auto *outBuf = new LoggerStreamBuf(
        *new LoggerStream(get_submod_log(QStringLiteral("STDOUT")), LogLevel::Info, 1));
    static auto *errBuf = new LoggerStreamBuf(
        *new LoggerStream(get_submod_log(QStringLiteral("STDERR")), LogLevel::Error, 2));
    std::cout.rdbuf(outBuf);
    std::cerr.rdbuf(errBuf);
    qInstallMessageHandler(routeQtMessages);
    return true;
}

} // namespace base
