#pragma once

// Shared by the fetcher and cache tests: a temporary application folder whose daily log
// the tests read back.

#include "app/log.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

class LoggedFolder
{
public:
    bool open()
    {
        return m_dir.isValid() && QDir(m_dir.path()).mkpath("logs") &&
               QDir(m_dir.path()).mkpath("cache") && app::init_log(m_dir.path());
    }
    QString path() const { return m_dir.path(); }
    QString cacheFolder() const { return m_dir.filePath("cache"); }

    // "LEVEL message" of each record written since the last call; the lines of a stack
    // trace stay with their record.
    QStringList records()
    {
        QFile file(
            m_dir.filePath("logs/log-" + QDate::currentDate().toString(Qt::ISODate) + ".txt"));
        file.open(QIODevice::ReadOnly);
        const QByteArray all = file.readAll();
        const QString text = QString::fromUtf8(all.mid(m_seen));
        m_seen = all.size();
        static const QRegularExpression prefix(
            R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \[.{12}\] \[(.{5})\]  (.*)$)");
        QStringList found;
        for (const QString &line : text.split('\n')) {
            const QRegularExpressionMatch m = prefix.match(line);
            if (m.hasMatch())
                found << m.captured(1).trimmed() + ' ' + m.captured(2);
            else if (!found.isEmpty() && !line.isEmpty())
                found.last() += '\n' + line;
        }
        return found;
    }

private:
    QTemporaryDir m_dir;
    qint64 m_seen = 0;
};
