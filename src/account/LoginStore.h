#pragma once

#include "service/Login.h"

#include <QObject>
#include <QString>

namespace account {

// Where the login is kept between runs: the desktop's secret store, or, where no secret
// service answers, the file utils/login.json of the application folder that only its owner
// may read (with a warning that says so). The login never goes into the settings document.
// Reads and writes run in the background and never block the GUI thread; a secret store's
// job belongs to nobody and deletes itself once it has finished, since the secret service may
// answer after the store is gone. GUI thread only.
class LoginStore : public QObject
{
    Q_OBJECT
public:
    enum class Backend { SecretStoreFirst, FileOnly };

    // The environment variable QUORVANE_LOGIN_STORE=file chooses FileOnly (the tests), so that
    // no run of the tests writes into the desktop's secret store.
    explicit LoginStore(const QString &appDir, QObject *parent = nullptr);
    LoginStore(const QString &appDir, Backend backend, QObject *parent = nullptr);

    // Reports the stored login through loaded(), empty when there is none.
    void load();
    void save(const service::Login &login);
    void remove();

    QString filePath() const { return m_filePath; }

signals:
    void loaded(const service::Login &login);

private:
    service::Login readFile() const;
    void writeFile(const service::Login &login);
    void removeFile() const;
    void noteNoSecretStore(const QString &why);

    QString m_filePath;
    Backend m_backend;
    bool m_noSecretStoreNoted = false;
};

} // namespace account
