/*
 * Lays out a throwaway application folder, runs the copied program in it and watches it from
 * outside through its log file and /proc. The constructor completes the folder before anything
 * starts; start() or startFromConsole() then creates the process that stop() and the destructor
 * wait for. Signals go to processes found by their executable's path, so a program running under a
 * wrapper is reached too.
 */
#include "AppFolder.h"

#include "TestLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QtTest>

#include <signal.h>

namespace {

void copyTree(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // The part below from is rebuilt below to: from/a/b.txt becomes to/a/b.txt.
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(source);
        if (it.fileInfo().isDir())
            QDir().mkpath(target);
        else
            QFile::copy(source, target);
    }
}

} // namespace

// m_dir is declared before m_path in the class, so the temporary folder already exists when its
// path is read here.
AppFolder::AppFolder(const QString &folderName)
    : m_path(folderName.isEmpty() ? m_dir.path() : m_dir.filePath(folderName))
{
    QDir().mkpath(m_path);
    QFile::copy(QStringLiteral(QUORVANE_EXE), executable());
    QFile(executable()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    copyTree(QStringLiteral(QUORVANE_APP_DIR "/utils"), filePath(QStringLiteral("utils")));
}

AppFolder::~AppFolder()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // The program is killed by pid first, since ending only a wrapper could leave it running;
        // kill() then ends the wrapper.
        stop(SIGKILL, 5000);
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

QString AppFolder::logPath() const
{
    return TestLog::pathIn(path());
}

QString AppFolder::readLog() const
{
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QStringList AppFolder::logMessages() const
{
    return TestLog::messagesOf(readLog());
}

QProcess &AppFolder::start(const QStringList &extraEnvironment)
{
    // This destroys the former QProcess, so a reference returned by an earlier start is no longer
    // valid.
    m_process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Only the first '=' separates: "A=b=c" sets A to "b=c".
    for (const QString &entry : extraEnvironment)
        environment.insert(entry.section(QLatin1Char('='), 0, 0),
                           entry.section(QLatin1Char('='), 1));
    m_process->setProcessEnvironment(environment);
    m_process->setWorkingDirectory(path());
    m_process->start(executable(), QStringList());
    return *m_process;
}

QProcess &AppFolder::startFromConsole(const QStringList &extraEnvironment)
{
    // start() sets up the environment and working directory. close() then kills that first run,
    // and the same QProcess, which keeps both settings, starts the program again inside "script".
    start(extraEnvironment);
    m_process->close();
    m_process->start(QStringLiteral("script"),
                     {QStringLiteral("-q"), QStringLiteral("-e"), QStringLiteral("-c"),
                      executable(), QStringLiteral("/dev/null")});
    return *m_process;
}

bool AppFolder::waitForLog(const QString &text, int timeoutMs) const
{
    QElapsedTimer timer;
    timer.start();
    while (!readLog().contains(text)) {
        if (timer.elapsed() > timeoutMs)
            return false;
        // qWait() keeps the event loop running between two reads of the log, so the process's
        // events are still handled.
        QTest::qWait(50);
    }
    return true;
}

QList<qint64> AppFolder::programPids() const
{
    QList<qint64> pids;
    // The exe links in /proc name the resolved file, so a path that goes through a symbolic link
    // would match nothing.
    const QString target = QFileInfo(executable()).canonicalFilePath();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (numeric &&
            QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget() == target)
            pids << pid;
    }
    return pids;
}

bool AppFolder::stop(int signal, int timeoutMs)
{
    for (qint64 pid : programPids())
        ::kill(pid_t(pid), signal);
    if (!m_process)
        return true;
    return m_process->waitForFinished(timeoutMs);
}
