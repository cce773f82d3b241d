/*
 * Reads the daily log back in pieces and splits it into records. open() fixes the path and resets
 * the position; newText() returns what follows that position and moves it to the end. The methods
 * that return new records or messages go through newText(), so they share one position: what one
 * has returned, the others no longer see.
 */
#include "TestLog.h"

#include "base/log.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

const QRegularExpression &recordPrefix()
{
    static const QRegularExpression prefix(
        QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \[.{12}\] \[(.{5})\]  (.*)$)"));
    return prefix;
}

} // namespace

QString TestLog::pathIn(const QString &appDir)
{
    return QDir(appDir).filePath(
        QStringLiteral("logs/log-%1.txt").arg(QDate::currentDate().toString(Qt::ISODate)));
}

bool TestLog::open(const QString &appDir)
{
    // The path keeps the day of this call, even when the test runs past midnight.
    m_path = pathIn(appDir);
    m_seen = 0;
    return QDir(appDir).mkpath(QStringLiteral("logs")) && base::init_log(appDir);
}

QString TestLog::text() const
{
    QFile file(m_path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString TestLog::newText()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = file.readAll();
    // The position counts bytes, so the cut comes before decoding; characters of several bytes
    // would shift an index into the text.
    QString text = QString::fromUtf8(all.mid(m_seen));
    m_seen = all.size();
    return text;
}

QStringList TestLog::fullRecordsOf(const QString &text)
{
    QStringList found;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        // Lines before the first prefix have no record to join and are dropped, as are empty ones.
        const QRegularExpressionMatch m = recordPrefix().match(line);
        if (m.hasMatch())
            found << m.captured(1).trimmed() + QLatin1Char(' ') + m.captured(2);
        else if (!found.isEmpty() && !line.isEmpty())
            found.last() += QLatin1Char('\n') + line;
    }
    return found;
}

QStringList TestLog::records()
{
    QStringList found;
    for (const QString &record : fullRecords())
        found << record.section(QLatin1Char('\n'), 0, 0);
    return found;
}

QStringList TestLog::messagesOf(const QString &text)
{
    QStringList found;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = recordPrefix().match(line);
        if (m.hasMatch())
            found << m.captured(2);
    }
    return found;
}
