#include "TmpfsMount.h"

#include <QFile>
#include <QProcess>

namespace {

// The command's exit code, or its failure to start, as a text; empty on success.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        return QStringLiteral("%1 did not finish: %2").arg(program, process.errorString());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("%1 %2 failed: %3")
            .arg(program, arguments.join(QLatin1Char(' ')),
                 QString::fromLocal8Bit(process.readAll()).trimmed());
    return {};
}

} // namespace

TmpfsMount::TmpfsMount(int megabytes)
{
    if (!m_dir.isValid()) {
        m_failure = QStringLiteral("no temporary folder: %1").arg(m_dir.errorString());
        return;
    }
    m_failure =
        run(QStringLiteral("mount"),
            {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
             QStringLiteral("size=%1m").arg(megabytes), QStringLiteral("tmpfs"), m_dir.path()});
    m_mounted = m_failure.isEmpty();
}

TmpfsMount::~TmpfsMount()
{
    if (!m_mounted)
        return;
    // A failed check may leave a file open on the mount: the lazy form detaches it anyway,
    // so the temporary folder can go.
    if (!run(QStringLiteral("umount"), {m_dir.path()}).isEmpty())
        run(QStringLiteral("umount"), {QStringLiteral("-l"), m_dir.path()});
}

bool TmpfsMount::fillUp(const QString &relative) const
{
    QFile file(filePath(relative));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    const QByteArray piece(64 * 1024, 'x');
    qint64 written = 0;
    while ((written = file.write(piece)) == piece.size()) {
    }
    // The last piece may have found room for a part only: take the rest byte by byte.
    while (written > 0 && file.write("x", 1) == 1) {
    }
    return true;
}
