/*
 * Collects the output of a system command and a GPU command through the shell and logs each as one
 * record. Both commands finish before the first record is written, and the caller is blocked until
 * then.
 */
#include "app/systemInfo.h"

#include "base/log.h"

#include <QProcess>

namespace app {

QString runShellCommand(const QString &command)
{
    if (command.isEmpty())
        return {};
    QStringList line = base::platform::shellCommand(command);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(line.takeFirst(), line, QIODevice::ReadOnly);
    if (!process.waitForStarted())
        return {};
    process.closeWriteChannel();
    process.waitForFinished(-1);
    QString text = QString::fromLocal8Bit(process.readAllStandardOutput());
    // This has to precede squeezeBlankLines, which would find no "\n\n" in "\r\n\r\n".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

QString squeezeBlankLines(const QString &text)
{
    QString result = text.trimmed();
    // The result is not scanned again: "a\n\n\n\nb" becomes "a\n\nb", with one blank line left.
    result.replace(QLatin1String("\n\n"), QLatin1String("\n"));
    return result;
}

void loggingSystemInfo()
{
    loggingSystemInfo(base::platform::systemReportCommands());
}

void loggingSystemInfo(const base::platform::SystemReportCommands &commands)
{
    const QString system = runShellCommand(commands.system);
    QString gpu = runShellCommand(commands.gpu);
    if (commands.squeezeGpuBlankLines)
        gpu = squeezeBlankLines(gpu);
    base::logger().info(QStringLiteral("系统信息: \n") + system);
    base::logger().info(QStringLiteral("GPU信息: \n") + gpu);
}

} // namespace app
