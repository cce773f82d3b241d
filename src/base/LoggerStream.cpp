/*
 * Turns text into log records in two ways: write() cuts a finished message into lines at once,
 * while the stream buffer gathers characters across calls until a line feed completes a line. Both
 * end in writeLine().
 */
#include "base/LoggerStream.h"

namespace base {

void LoggerStream::write(const QString &text) const
{
    QString body = text;
    if (body.endsWith(QLatin1String("\r\n")))
        body.chop(2);
    else if (body.endsWith(QLatin1Char('\n')) || body.endsWith(QLatin1Char('\r')))
        body.chop(1);
    if (body.isEmpty())
        return;
    // The pairs go first: in the other order "a\r\nb" would become "a\n\nb" and give an extra
    // empty record.
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString &line : body.split(QLatin1Char('\n')))
        writeLine(line);
}

LoggerStreamBuf::~LoggerStreamBuf()
{
    QMutexLocker lock(&m_mutex);
    if (!m_line.empty())
        m_stream.writeLine(QString::fromStdString(m_line));
}

LoggerStreamBuf::int_type LoggerStreamBuf::overflow(int_type ch)
{
    if (traits_type::eq_int_type(ch, traits_type::eof()))
        return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    xsputn(&c, 1);
    return ch;
}

std::streamsize LoggerStreamBuf::xsputn(const char *s, std::streamsize count)
{
    QMutexLocker lock(&m_mutex);
    for (std::streamsize i = 0; i < count; ++i) {
        if (s[i] == '\n') {
            // Decoded only once the line is complete, so a multi-byte character split between two
            // calls stays whole.
            m_stream.writeLine(QString::fromUtf8(m_line.data(), int(m_line.size())));
            m_line.clear();
        } else {
            m_line.push_back(s[i]);
        }
    }
    return count;
}

} // namespace base
