#include "base/Error.h"

#include <QHash>
#include <QMutex>
#include <QStringList>
#include <boost/stacktrace.hpp>

#include <cxxabi.h>
#include <typeinfo>

namespace base {
namespace {

QString demangle(const char *name)
{
    int status = 0;
    char *readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    QString result = QString::fromUtf8(status == 0 && readable ? readable : name);
    std::free(readable);
    return result;
}

// A frame's text. Naming a frame scans its library's whole symbol table, a fraction of a
// millisecond for Qt's libraries, and a trace has dozens of frames; the same frames recur in
// every trace taken on a path (a player's stop logs one each time), so each is named once.
QString frameText(const boost::stacktrace::frame &frame)
{
    static QMutex mutex;
    static QHash<const void *, QString> texts;
    const QMutexLocker lock(&mutex);
    auto known = texts.constFind(frame.address());
    if (known == texts.cend())
        known = texts.insert(frame.address(),
                             QString::fromStdString(boost::stacktrace::to_string(frame)) +
                                 QLatin1Char('\n'));
    return *known;
}

} // namespace

Error::Error(const QString &message)
    : std::runtime_error(message.toStdString()), m_trace(stackTrace())
{
}

QString stackTrace()
{
    const boost::stacktrace::stacktrace frames;
    QStringList texts;
    // Innermost first from boost; the first frame is this function itself.
    for (std::size_t i = frames.size(); i-- > 1;)
        texts << frameText(frames[i]);
    return texts.join(QLatin1Char(' '));
}

QString currentExceptionTrace()
{
    try {
        throw;
    } catch (const Error &error) {
        return error.trace();
    } catch (...) {
    }
    return stackTrace();
}

QString currentExceptionReport()
{
    const std::exception_ptr error = std::current_exception();
    return currentExceptionTrace() + exceptionType(error) + QStringLiteral(": ") +
           exceptionText(error) + QLatin1Char('\n');
}

QString exceptionType(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return demangle(typeid(e).name());
    } catch (...) {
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

} // namespace base
