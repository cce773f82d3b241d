#pragma once

#include <QDateTime>
#include <QString>

namespace base {

enum class LogLevel { Debug = 10, Info = 20, Warning = 30, Error = 40 };

// A log source. Records of every source go to the one daily log; the source name itself
// never appears in a line. Safe to use from any thread.
class Logger
{
public:
    explicit Logger(QString name = {}) : m_name(std::move(name)) {}

    const QString &name() const { return m_name; }

    void debug(const QString &message) const { write(LogLevel::Debug, message); }
    void info(const QString &message) const { write(LogLevel::Info, message); }
    void warning(const QString &message) const { write(LogLevel::Warning, message); }
    // The failure's own text alone, no stack trace.
    void error(const QString &message) const { write(LogLevel::Error, message); }
    // An ERROR record with the stack trace of the exception being handled: call it inside
    // a catch block. Outside one, the trace of the caller is used.
    void exception(const QString &message) const;

    void write(LogLevel level, const QString &message, const QString &trace = {}) const;

private:
    QString m_name;
};

// The unnamed top source that every part of the program writes to.
const Logger &logger();
// The source "Main.<name>".
Logger get_submod_log(const QString &name);

// Opens logs/log-<date>.txt under the application folder and redirects std::cout and
// std::cerr into the log. Started from a console, the file is truncated and every record
// is echoed to the real standard error; otherwise records are appended to the file only.
// Returns false with a reason when the file cannot be opened.
bool init_log(const QString &appDir, QString *error = nullptr);

// One record line (without its end of line), exposed for tests:
// "2026-12-15 21:07:33,412 [MainThread  ] [INFO ]  message".
QString formatRecord(const QDateTime &time, const QString &threadName, LogLevel level,
                     const QString &message);

// The name of the calling thread as the log shows it.
QString currentThreadName();

} // namespace base
