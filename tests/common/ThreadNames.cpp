/*
 * Lists the process's tasks under /proc and counts those whose comm file, without its trailing
 * newline, equals the name's first 15 bytes.
 */
#include "ThreadNames.h"

#include <QDir>
#include <QFile>

int threadsNamed(const QByteArray &name)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    int count = 0;
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name.left(15))
            ++count;
    }
    return count;
}
