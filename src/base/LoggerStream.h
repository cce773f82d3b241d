#pragma once

#include "base/log.h"

#include <QMutex>

#include <streambuf>
#include <string>

namespace base {

// A replacement for a standard stream: every line written becomes one log record.
class LoggerStream
{
public:
    LoggerStream(Logger source, LogLevel level, int fileNumber)
        : m_source(std::move(source)), m_level(level), m_fileNumber(fileNumber)
    {
    }

    // Cuts text at its line breaks into records; a line break at the end adds no record,
    // so a lone line break writes nothing while an empty line between two breaks writes an
    // empty record.
    void write(const QString &text) const;
    // One record holding line, even when it is empty.
    void writeLine(const QString &line) const { m_source.write(m_level, line); }
    // No output is attached to the stream's own source, so there is nothing to flush.
    void flush() const {}
    int fileno() const { return m_fileNumber; }
    const Logger &source() const { return m_source; }
    LogLevel level() const { return m_level; }

private:
    Logger m_source;
    LogLevel m_level;
    int m_fileNumber;
};

// Lets std::cout / std::cerr write through a LoggerStream, a line at a time: the pieces of
// operator<< are collected until the line break and the whole line is one record (an empty line
// too). A flush does not cut a line, so "word" << std::flush << "\n" stays one record.
class LoggerStreamBuf : public std::streambuf
{
public:
    explicit LoggerStreamBuf(const LoggerStream &stream) : m_stream(stream) {}
    ~LoggerStreamBuf() override;

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char *s, std::streamsize count) override;

private:
    const LoggerStream &m_stream;
    QMutex m_mutex; // std::cout may be used from several threads
    std::string m_line;
};

} // namespace base
