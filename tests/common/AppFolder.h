#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A temporary application folder holding a copy of the real executable and of utils/, so a
// test can start the program exactly as a user would and read what it leaves behind.
class AppFolder
{
public:
    // folderName: the application folder is a folder of that name inside the temporary one
    // (e.g. a name outside ASCII); by default it is the temporary folder itself.
    explicit AppFolder(const QString &folderName = {});
    ~AppFolder();

    QString path() const { return m_path; }
    QString filePath(const QString &relative) const { return m_path + QLatin1Char('/') + relative; }
    QString executable() const { return filePath(QStringLiteral("Quorvane")); }
    // logs/log-<today>.txt
    QString logPath() const;
    QString readLog() const;
    // The records' message parts (the text after the "[LEVEL]  " prefix).
    QStringList logMessages() const;

    // Starts the program with extra environment entries; standard output and error are
    // captured by the returned process. The folder owns the process.
    QProcess &start(const QStringList &extraEnvironment = {});
    // Starts it under a pseudo terminal (util-linux "script"), as from a console.
    QProcess &startFromConsole(const QStringList &extraEnvironment = {});

    bool waitForLog(const QString &text, int timeoutMs = 30000) const;
    // Sends a signal to the program itself (not to a wrapper) and waits for it to end.
    bool stop(int signal, int timeoutMs = 30000);
    QList<qint64> programPids() const;

private:
    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<QProcess> m_process;
};
