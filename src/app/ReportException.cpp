/*
 * Turns exceptions into log text: a stack trace, the type name and the message. The three handlers
 * lay these out as a bordered record for the logger and take a fresh trace when the caller passed
 * an empty one. runCleanup and runPlainThread wrap a callable and feed an error that escapes it to
 * a handler. They ask for the trace while still inside their catch block, because
 * currentExceptionTrace works by rethrowing the exception being handled.
 */
#include "app/ReportException.h"

#include "app/log.h"

#include <QThread>

#include <boost/stacktrace.hpp>
#include <cxxabi.h>
#include <typeinfo>

namespace app {
namespace {

const QString kClosingLine(60, QLatin1Char('*'));

// A name that cannot be demangled comes back as it was given.
QString demangle(const char *name)
{
    int status = 0;
    char *readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    const QString result = QString::fromUtf8(status == 0 && readable ? readable : name);
    // __cxa_demangle allocates its result with malloc and leaves it to the caller; fromUtf8 has
    // already copied the text, and free accepts the null of a failed call.
    std::free(readable);
    return result;
}

QString traceOr(const QString &trace)
{
    return trace.isEmpty() ? stackTrace() : trace;
}

void writeFault(const QString &message)
{
    logger().error(message);
}

} // namespace

Error::Error(const QString &message)
    : std::runtime_error(message.toStdString()), m_trace(stackTrace())
{
}

QString stackTrace()
{
    const boost::stacktrace::stacktrace frames;
    // With four frames the loop below takes 3, 2 and 1; with one frame or none it takes nothing
    // and the result is empty.
    QStringList texts;
    // Innermost first from boost; the first frame is this function itself.
    for (std::size_t i = frames.size(); i-- > 1;) {
        const std::string text = boost::stacktrace::to_string(frames[i]);
        texts << QString::fromStdString(text) + QLatin1Char('\n');
    }
    return texts.join(QLatin1Char(' '));
}

QString currentExceptionTrace()
{
    try {
        // Gives the catch clauses the typed object. Outside a handler there is nothing to rethrow
        // and the runtime would call std::terminate.
        throw;
    } catch (const Error &error) {
        return error.trace();
    } catch (...) {
    }
    // Other exceptions carry no trace, so this is the stack at the point of handling, not of the
    // throw.
    return stackTrace();
}

QString currentExceptionReport()
{
    const std::exception_ptr error = std::current_exception();
    return currentExceptionTrace() + exceptionType(error) + QStringLiteral(": ")
           + exceptionText(error) + QLatin1Char('\n');
}

// The pointer must not be null, since rethrowing a null exception_ptr is undefined; the same holds
// for exceptionText.
QString exceptionType(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        // typeid on the reference gives the dynamic type, so a thrown std::out_of_range is
        // reported under that name and not as std::exception.
        return demangle(typeid(e).name());
    } catch (...) {
        // A thrown int arrives here and yields "int"; the type can be null for an exception that
        // C++ code did not throw.
        const std::type_info *type = abi::__cxa_current_exception_type();
        return type ? demangle(type->name()) : QStringLiteral("unknown");
    }
}

QString exceptionText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return {};
    }
}

// The closing line follows the trace directly and stands on its own line because a trace from
// stackTrace ends in a line break.
void uncaughtExceptionHandler(const std::exception_ptr &error, const QString &trace)
{
    writeFault(QStringLiteral("\n************!!!UNCAUGHT EXCEPTION!!!*********************\n")
               + QStringLiteral("Type: ") + exceptionType(error) + QLatin1Char('\n')
               + QStringLiteral("Value: ") + exceptionText(error) + QLatin1Char('\n')
               + QStringLiteral("Traceback:\n") + traceOr(trace) + kClosingLine
               + QLatin1Char('\n'));
}

void unraisableExceptionHandler(const std::exception_ptr &error, const QString &message,
                                const QString &object, const QString &trace)
{
    writeFault(QStringLiteral("\n************!!!UNHANDLEABLE EXCEPTION!!!******************\n")
               + QStringLiteral("Type: ") + exceptionType(error) + QLatin1Char('\n')
               + QStringLiteral("Value: ") + exceptionText(error) + QLatin1Char('\n')
               + QStringLiteral("Message: ") + message + QStringLiteral(" \n")
               + QStringLiteral("Traceback:\n") + traceOr(trace) + QLatin1Char('\n')
               + QStringLiteral("On Object: ") + object + QLatin1Char('\n') + kClosingLine
               + QLatin1Char('\n'));
}

void thraedingExceptionHandler(const std::exception_ptr &error, const QString &threadName,
                               const QString &trace)
{
    writeFault(QStringLiteral("\n************!!!UNCAUGHT THREADING EXCEPTION!!!***********\n")
               + QStringLiteral("Type: ") + exceptionType(error) + QLatin1Char('\n')
               + QStringLiteral("Value: ") + exceptionText(error) + QLatin1Char('\n')
               + QStringLiteral("Traceback on thread ") + threadName + QStringLiteral(": \n")
               + traceOr(trace) + kClosingLine + QLatin1Char('\n'));
}

void installFaultHooks()
{
    // Last resort for an error that escapes everything else (for example a noexcept
    // boundary): the record is written before the runtime ends the process.
    std::set_terminate([] {
        // Null when terminate was called with no exception in flight, as when a joinable
        // std::thread is destroyed; then no record is written.
        if (const std::exception_ptr error = std::current_exception())
            uncaughtExceptionHandler(error);
        // A terminate handler must not return.
        std::abort();
    });
}

void runCleanup(const QString &object, const std::function<void()> &cleanup) noexcept
{
    try {
        cleanup();
    } catch (...) {
        // The function is noexcept, so an error thrown while reporting would end the process; it
        // is dropped instead.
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
    QThread::currentThread()->setObjectName(threadName);
    try {
        fn();
    } catch (...) {
        try {
            thraedingExceptionHandler(std::current_exception(), threadName,
                                      currentExceptionTrace());
        } catch (...) {
        }
    }
}

} // namespace app
