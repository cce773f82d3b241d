#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

namespace base {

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
// Inside a catch block: the trace of the base::Error being handled, or the current one.
QString currentExceptionTrace();
// Inside a catch block: the trace followed by a last line "<type>: <text>".
QString currentExceptionReport();
// The type and text of an exception, as the fault records show them.
QString exceptionType(const std::exception_ptr &error);
QString exceptionText(const std::exception_ptr &error);

} // namespace base
