#pragma once

#include <QString>
#include <QStringList>

// The daily log of a test's application folder, read back piece by piece: every call of
// newText(), records(), fullRecords() or messages() returns only what was written since the
// last one. The static functions take apart a log's text read in any other way.
class TestLog
{
public:
    // logs/log-<today>.txt under an application folder.
    static QString pathIn(const QString &appDir);

    // Makes logs/ under appDir and opens the day's log there.
    bool open(const QString &appDir);
    QString path() const { return m_path; }

    // Everything written so far, whatever has been read before.
    QString text() const;

    // The text written since the last call.
    QString newText();
    // Forgets what has been written so far.
    void skip() { newText(); }
    // "LEVEL message" of each record since the last call, first line of the message only.
    QStringList records();
    // The same with every further line of a record (a multi-line message, a stack trace)
    // kept in it.
    QStringList fullRecords() { return fullRecordsOf(newText()); }
    // The message of each line that carries a record prefix since the last call.
    QStringList messages() { return messagesOf(newText()); }

    static QStringList fullRecordsOf(const QString &text);
    static QStringList messagesOf(const QString &text);

private:
    QString m_path;
    int m_seen = 0; // bytes of the log read so far, a QByteArray position
};
