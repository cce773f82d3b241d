#pragma once

#include <QString>
#include <QTemporaryDir>

// A tmpfs of a given size mounted on a temporary folder for one test (it needs the right to
// mount, as root has), unmounted again when the object goes, lazily if files on it are still
// open. A test that cannot have one skips with failureReason().
class TmpfsMount
{
public:
    explicit TmpfsMount(int megabytes);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount &) = delete;
    TmpfsMount &operator=(const TmpfsMount &) = delete;

    bool isMounted() const { return m_mounted; }
    QString failureReason() const { return m_failure; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &relative) const { return m_dir.filePath(relative); }

    // Appends to the file until the file system refuses a byte more; false when the file
    // cannot be opened. What others free on the mount is taken again by the next call.
    bool fillUp(const QString &relative) const;

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_failure;
};
