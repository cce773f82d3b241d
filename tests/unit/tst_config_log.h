#pragma once

// Reading back what the configuration code writes into the daily log of a test folder.

#include "app/log.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

// Opens the daily log under appDir; records() gives the "LEVEL message" of each record
// written since the last call (the first line of its message).
class ConfigLog
{
public:
    bool open(const QString &appDir)
    {
        m_path = QDir(appDir).filePath("logs/log-" + QDate::currentDate().toString(Qt::ISODate) +
                                       ".txt");
        return QDir(appDir).mkpath("logs") && app::init_log(appDir);
    }

    // The log's text written since the last call.
    QString newText()
    {
        QFile file(m_path);
        file.open(QIODevice::ReadOnly);
        const QByteArray all = file.readAll();
        const QString text = QString::fromUtf8(all.mid(m_seen));
        m_seen = all.size();
        return text;
    }

    QStringList records()
    {
        const QString text = newText();
        static const QRegularExpression prefix(
            R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \[.{12}\] \[(.{5})\]  (.*)$)");
        QStringList found;
        for (const QString &line : text.split('\n')) {
            const QRegularExpressionMatch m = prefix.match(line);
            if (m.hasMatch())
                found << m.captured(1).trimmed() + ' ' + m.captured(2);
        }
        return found;
    }

private:
    QString m_path;
    qint64 m_seen = 0;
};
