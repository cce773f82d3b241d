/*
 * Turns exceptions that escaped their own code into ERROR records. The three handlers differ in
 * heading and detail, but each builds one multi-line message and hands it to writeFault().
 * runCleanup() and runPlainThread() are guards that catch and call the matching handler, while the
 * terminate handler reports what got past every guard.
 */
#include "base/ReportException.h"

#include "base/log.h"

#include <QThread>

namespace base {
namespace {

const QString kClosingLine(60, QLatin1Char('*'));

QString traceOr(const QString &trace)
{
    // The terminate handler passes no trace, so its record shows the stack at the point of
    // reporting.
    return trace.isEmpty() ? stackTrace() : trace;
}

void writeFault(const QString &message)
{
    logger().error(message);
}

} // namespace

void uncaughtExceptionHandler(const std::exception_ptr &error, const QString &trace)
{
    // The leading line break puts the banner on a line of its own, below the record's time stamp
    // and thread name.
    writeFault(QStringLiteral("\n************!!!UNCAUGHT EXCEPTION!!!*********************\n") +
               QStringLiteral("Type: ") + exceptionType(error) + QLatin1Char('\n') +
               QStringLiteral("Value: ") + exceptionText(error) + QLatin1Char('\n') +
               QStringLiteral("Traceback:\n") + traceOr(trace) + kClosingLine + QLatin1Char('\n'));
}

void unraisableExceptionHandler(const std::exception_ptr &error, const QString &message,
                                const QString &object, const QString &trace)
{
    writeFault(QStringLiteral("\n************!!!UNHANDLEABLE EXCEPTION!!!******************\n") +
               QStringLiteral("Type: ") + exceptionType(error) + QLatin1Char('\n') +
               QStringLiteral("Value: ") + exceptionText(error) + QLatin1Char('\n') +
               QStringLiteral("Message: ") + message + QStringLiteral(" \n") +
               QStringLiteral("Traceback:\n") + traceOr(trace) + QLatin1Char('\n') +
               QStringLiteral("On Object: ") + object + QLatin1Char('\n') + kClosingLine +
               QLatin1Char('\n'));
}

void threadingExceptionHandler(const std::exception_ptr &error, const QString &threadName,
                               const QString &trace)
{
    writeFault(QStringLiteral("\n************!!!UNCAUGHT THREADING EXCEPTION!!!***********\n") +
               QStringLiteral("Type: ") + exceptionType(error) + QLatin1Char('\n') +
               QStringLiteral("Value: ") + exceptionText(error) + QLatin1Char('\n') +
               QStringLiteral("Traceback on thread ") + threadName + QStringLiteral(": \n") +
               traceOr(trace) + kClosingLine + QLatin1Char('\n'));
}

void installFaultHooks()
{
    // Last resort for an error that escapes everything else (for example a noexcept
    // boundary): the record is written before the runtime ends the process.
    std::set_terminate([] {
        // std::terminate() is also reached with no exception in flight, for example when a
        // joinable std::thread is destroyed; then only the abort follows.
        if (const std::exception_ptr error = std::current_exception())
            uncaughtExceptionHandler(error);
        std::abort();
    });
}

void runCleanup(const QString &object, const std::function<void()> &cleanup) noexcept
{
    try {
        cleanup();
    } catch (...) {
        // Reporting allocates memory and can throw too. Leaving this noexcept function that way
        // would end the process, so the second error is dropped.
        try {
            unraisableExceptionHandler(std::current_exception(),
                                       QStringLiteral("Exception ignored in clean-up"), object,
                                       currentExceptionTrace());
        } catch (...) {
        }
    }
}

void runPlainThread(const QString &threadName, const std::function<void()> &fn) noexcept
{
    // Set before fn() runs, so that the records fn() writes carry the name as well.
    QThread::currentThread()->setObjectName(threadName);
    try {
        fn();
    } catch (...) {
        try {
            threadingExceptionHandler(std::current_exception(), threadName,
                                      currentExceptionTrace());
        } catch (...) {
        }
    }
}

} // namespace base
