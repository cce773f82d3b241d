/*
 * Runs two shell commands one after the other, one for the system and one for the GPU, and turns
 * the output of each into one log record. The calling thread waits for both, so the report delays
 * whatever follows it. Line ends are unified before any squeezing, because squeezeBlankLines looks
 * for bare line feeds.
 */
#include "app/SystemReport.h"

#include "base/log.h"

#include <QProcess>
#include <QRegularExpression>

namespace app {

QString runShellCommand(const QString &command)
{
    if (command.isEmpty())
        return {};
    QStringList line = base::platform::shellCommand(command);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // start takes line by reference, so after takeFirst it holds the arguments alone.
    process.start(line.takeFirst(), line, QIODevice::ReadOnly);
    if (!process.waitForStarted())
        return {};
    process.closeWriteChannel();
    // -1 lifts QProcess's default limit of 30 seconds, so a slow tool is not cut off.
    process.waitForFinished(-1);
    return commandOutputText(process.readAllStandardOutput());
}

QString commandOutputText(const QByteArray &raw)
{
    // Windows' report tools end lines with "\r\r\n"; any run of carriage returns, with or
    // without a line feed after it, is one line end.
    static const QRegularExpression lineEnd(QStringLiteral("\r+\n?"));
    // A blank line survives: "a\r\r\n\r\r\nb" becomes "a\n\nb".
    return QString::fromLocal8Bit(raw).replace(lineEnd, QStringLiteral("\n"));
}

QString squeezeBlankLines(const QString &text)
{
    QString result = text.trimmed();
    result.replace(QLatin1String("\n\n"), QLatin1String("\n"));
    return result;
}

void logSystemReport()
{
    logSystemReport(base::platform::systemReportCommands());
}

void logSystemReport(const base::platform::SystemReportCommands &commands)
{
    const QString system = runShellCommand(commands.system);
    QString gpu = runShellCommand(commands.gpu);
    if (commands.squeezeGpuBlankLines)
        gpu = squeezeBlankLines(gpu);
    base::logger().info(QStringLiteral("系统信息: \n") + system);
    base::logger().info(QStringLiteral("GPU信息: \n") + gpu);
}

} // namespace app
