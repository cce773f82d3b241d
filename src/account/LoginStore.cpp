/*
 * Stores one login as JSON text, either in a QKeychain entry or in a file under the application
 * folder. With SecretStoreFirst, load() and save() start a keychain job and turn to the file in
 * its finished handler; with FileOnly they use the file directly, and loaded() is emitted before
 * load() returns. Both places hold the same text, so loginOfText() reads either. An empty Login
 * stands for "none stored" throughout.
 */
#include "account/LoginStore.h"

#include "base/log.h"
#include "config/ConfigFiles.h"

#include <QDir>
#include <QFile>
#include <qt5keychain/keychain.h>

namespace account {

namespace {

const QString kService = QStringLiteral("Quorvane");
const QString kKey = QStringLiteral("login");
constexpr qint64 kMaxFileSize = qint64(64) * 1024;

LoginStore::Backend backendOfEnvironment()
{
    // Only the exact value "file" selects FileOnly; an unset variable or any other value gives
    // SecretStoreFirst.
    return qEnvironmentVariable("QUORVANE_LOGIN_STORE") == QLatin1String("file")
               ? LoginStore::Backend::FileOnly
               : LoginStore::Backend::SecretStoreFirst;
}

service::Login loginOfText(const QByteArray &text)
{
    // The last argument turns parse exceptions off, so malformed text gives a discarded value
    // instead of a throw.
    const base::Json stored = base::Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    return service::loginFromJson(stored).value_or(service::Login{});
}

QByteArray textOf(const service::Login &login)
{
    return QByteArray::fromStdString(service::loginToJson(login).dump());
}

// The secret store could not be asked at all, as opposed to holding no login.
bool storeMissing(QKeychain::Error error)
{
    // Every other error counts as missing, a refused access included.
    return error != QKeychain::NoError && error != QKeychain::EntryNotFound;
}

} // namespace

LoginStore::LoginStore(const QString &appDir, QObject *parent)
    : LoginStore(appDir, backendOfEnvironment(), parent)
{
}

LoginStore::LoginStore(const QString &appDir, Backend backend, QObject *parent)
    : QObject(parent), m_filePath(QDir(appDir).filePath(QStringLiteral("utils/login.json"))),
      m_backend(backend)
{
    // Lets a Login travel as a signal argument through queued connections.
    qRegisterMetaType<service::Login>();
}

void LoginStore::load()
{
    if (m_backend == Backend::FileOnly) {
        emit loaded(readFile());
        return;
    }
    auto *job = new QKeychain::ReadPasswordJob(kService);
    job->setKey(kKey);
    // With this as context, the handler is not called once the store has been destroyed.
    connect(job, &QKeychain::Job::finished, this, [this, job] {
        if (job->error() == QKeychain::NoError) {
            emit loaded(loginOfText(job->binaryData()));
            return;
        }
        // A login kept in the file while no secret service answered is still the login.
        const service::Login login = readFile();
        // Warns only if the file really supplied the login; a plain EntryNotFound reads the file
        // silently.
        if (!login.isEmpty() && storeMissing(job->error()))
            noteNoSecretStore(job->errorString());
        emit loaded(login);
    });
    job->start();
}

void LoginStore::save(const service::Login &login)
{
    if (m_backend == Backend::FileOnly) {
        writeFile(login);
        return;
    }
    auto *job = new QKeychain::WritePasswordJob(kService);
    job->setKey(kKey);
    job->setBinaryData(textOf(login));
    // login is captured by value because the job finishes after save() has returned, when the
    // caller's reference may be gone.
    connect(job, &QKeychain::Job::finished, this, [this, job, login] {
        if (job->error() == QKeychain::NoError) {
            // Done only after the keychain has confirmed the write, since until then the file may
            // be the sole copy.
            removeFile(); // no copy stays readable beside the secret store's
            return;
        }
        noteNoSecretStore(job->errorString());
        writeFile(login);
    });
    job->start();
}

void LoginStore::remove()
{
    // Both places are cleared, because earlier saves may have ended in either one.
    removeFile();
    if (m_backend == Backend::FileOnly)
        return;
    auto *job = new QKeychain::DeletePasswordJob(kService);
    job->setKey(kKey);
    job->start();
}

service::Login LoginStore::readFile() const
{
    QFile file(m_filePath);
    if (!file.exists())
        return {};
    // The size is checked before readAll(), so an oversized file is never loaded into memory;
    // exactly 65536 bytes still passes.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileSize) {
        base::logger().warning(QStringLiteral("登录信息文件无法读取: %1").arg(m_filePath));
        return {};
    }
    service::Login login = loginOfText(file.readAll());
    if (login.isEmpty())
        base::logger().warning(QStringLiteral("登录信息文件内容无效: %1").arg(m_filePath));
    return login;
}

void LoginStore::writeFile(const service::Login &login)
{
    // save() calls this from a job's finished handler, and an exception must not escape into Qt's
    // event loop. After a failed write the login still serves the current run.
    try {
        config::writeFileAtomically(m_filePath, textOf(login),
                                    QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    } catch (const std::exception &error) {
        base::logger().warning(
            QStringLiteral("登录信息保存失败: %1").arg(QString::fromUtf8(error.what())));
    }
}

void LoginStore::removeFile() const
{
    if (QFile::exists(m_filePath) && !QFile::remove(m_filePath))
        base::logger().warning(QStringLiteral("登录信息文件无法删除: %1").arg(m_filePath));
}

void LoginStore::noteNoSecretStore(const QString &why)
{
    // load() and every save() can arrive here, so the warning is given once per store object.
    if (m_noSecretStoreNoted)
        return;
    m_noSecretStoreNoted = true;
    base::logger().warning(
        QStringLiteral("系统密钥服务不可用（%1），登录信息保存在仅本用户可读的文件 %2")
            .arg(why, m_filePath));
}

} // namespace account
