#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <stdexcept>

namespace app {

// An error raised by the program itself; it keeps the stack trace of the place it was
// raised, so the log shows where a failure started rather than where it was caught.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString &message);
    const QString &trace() const { return m_trace; }

private:
    QString m_trace;
};

// The calling thread's stack trace, outermost frame first, every frame's text ending in a
// line break, frames joined with one space.
QString stackTrace();
// Inside a catch block: the trace of the app::Error being handled, or the current one.
QString currentExceptionTrace();
// Inside a catch block: the trace followed by a last line "<type>: <text>".
QString currentExceptionReport();
// The type and text of an exception, as the fault records show them.
QString exceptionType(const std::exception_ptr &error);
QString exceptionText(const std::exception_ptr &error);

// The three fault hooks. Each writes one ERROR record and returns; the program goes on.
// For an error that escaped a handler on the GUI thread or a worker task's job.
void uncaughtExceptionHandler(const std::exception_ptr &error, const QString &trace = {});
// For an error that arose where no caller can receive it, while an object was cleaned up.
void unraisableExceptionHandler(const std::exception_ptr &error, const QString &message,
                                const QString &object, const QString &trace = {});
// For an error that escaped the top level of a plain thread (not a worker task).
void thraedingExceptionHandler(const std::exception_ptr &error, const QString &threadName,
                               const QString &trace = {});

// Installs the last-resort terminate handler. Errors on the GUI thread are caught by
// app::Application, those in worker jobs by app::WorkerTask.
void installFaultHooks();

// Runs clean-up code; an error escaping it is reported through unraisableExceptionHandler
// with the object's description and never propagates (safe in destructors).
void runCleanup(const QString &object, const std::function<void()> &cleanup) noexcept;

// Runs fn as the body of a plain thread named threadName; an escaping error is reported
// through thraedingExceptionHandler.
void runPlainThread(const QString &threadName, const std::function<void()> &fn) noexcept;

} // namespace app
