/*
 * Keeps a map from path to open file with its in-memory buffer, and mirrors the map's keys in a
 * journal on disk. open() puts the head in the buffer, append() adds to it, flush() and close()
 * send it out through write(), and the journal is rewritten when the set of open files changes.
 * After a crash, closeCutCommentFiles() works from that journal and writes back the paths it could
 * not mend.
 */
#include "roster/CommentFiles.h"

#include "base/log.h"
#include "config/ConfigFiles.h"
#include "roster/CommentXml.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <exception>

namespace roster {

struct CommentFiles::File
{
    QFile file;
    QByteArray pending;
};

CommentFiles::CommentFiles(const QString &journalPath) : m_journalPath(journalPath) {}

CommentFiles::~CommentFiles()
{
    closeAll();
}

void CommentFiles::setJournalPath(const QString &journalPath)
{
    // The new list is written at once and replaces what an earlier run left at that path, so
    // closeCutCommentFiles() must have read it by then.
    m_journalPath = journalPath;
    writeJournal();
}

void CommentFiles::open(const QString &path)
{
    close(path);
    // Comes after close(), which may just have added the path: the file is about to be emptied, so
    // no cut content is left to mend.
    m_failed.removeAll(path);
    auto file = std::make_unique<File>();
    file->file.setFileName(path);
    file->pending = commentFileHead();
    // Listed before it exists: a crash right after the file is made leaves it in the journal.
    File &added = *m_files.emplace(path, std::move(file)).first->second;
    writeJournal();
    if (!added.file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        base::logger().error(
            QStringLiteral("弹幕文件打开失败: %1: %2").arg(path, added.file.errorString()));
        // Destroys the File that added refers to, so its error text has to be read before this.
        m_files.erase(path);
        writeJournal();
    }
}

void CommentFiles::append(const QString &path, const QByteArray &bytes)
{
    const auto found = m_files.find(path);
    if (found != m_files.end())
        found->second->pending += bytes;
}

bool CommentFiles::write(File &file)
{
    if (file.pending.isEmpty())
        return true;
    // QFile buffers writes itself, so a full disk may show only at its flush(); a short count and
    // a failed flush both count as failure.
    const bool written = file.file.write(file.pending) == file.pending.size() && file.file.flush();
    if (!written)
        base::logger().error(QStringLiteral("弹幕文件写入失败: %1: %2")
                                 .arg(file.file.fileName(), file.file.errorString()));
    file.pending.clear();
    return written;
}

void CommentFiles::flush()
{
    bool closed = false;
    for (auto it = m_files.begin(); it != m_files.end();) {
        if (write(*it->second)) {
            ++it;
            continue;
        }
        // Cut at a place of the disk's choosing (a full disk): it stays in the journal, so the
        // next start closes it at its last whole element.
        m_failed << it->first;
        // The key is copied into m_failed first because erasing destroys it; later append() calls
        // for the path find nothing and are dropped.
        it = m_files.erase(it);
        closed = true;
    }
    if (closed)
        writeJournal();
}

void CommentFiles::close(const QString &path)
{
    const auto found = m_files.find(path);
    if (found == m_files.end())
        return;
    found->second->pending += commentFileTail();
    if (!write(*found->second))
        m_failed << path;
    m_files.erase(found);
    writeJournal();
}

void CommentFiles::closeAll()
{
    // A copy of the keys, since close() erases from the map that a direct loop would be walking.
    const QStringList paths = openPaths();
    for (const QString &path : paths)
        close(path);
}

QStringList CommentFiles::openPaths() const
{
    QStringList paths;
    for (const auto &[path, file] : m_files)
        paths << path;
    return paths;
}

void CommentFiles::writeJournal() const
{
    if (m_journalPath.isEmpty())
        return;
    QByteArray text;
    for (const auto &[path, file] : m_files)
        text += path.toUtf8() + '\n';
    for (const QString &path : m_failed)
        text += path.toUtf8() + '\n';
    // A failure is only logged: the destructor reaches this through closeAll(), and an exception
    // escaping from there would end the program.
    try {
        config::writeFileAtomically(m_journalPath, text);
    } catch (const std::exception &error) {
        base::logger().error(QStringLiteral("弹幕文件记录写入失败: ") +
                             QString::fromUtf8(error.what()));
    }
}

namespace {

// False when the file could not be read or written, which is logged.
bool closeCutFile(const QString &path, bool *changed)
{
    *changed = false;
    QFile file(path);
    // A file that is gone needs no mending, so success here drops it from the journal.
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        base::logger().error(
            QStringLiteral("弹幕文件读取失败: %1: %2").arg(path, file.errorString()));
        return false;
    }
    const QByteArray content = file.readAll();
    file.close();
    const std::optional<QByteArray> closed = closedCommentFile(content);
    if (!closed)
        return true;
    // Cut back and closed in place: that needs a few bytes of space, where a copy would need
    // the whole file again, on the disk whose filling up often cut the file.
    qint64 keep = 0;
    const qint64 common = std::min<qint64>(content.size(), closed->size());
    // Finds the first differing byte. Where an element was cut after "<d p=", the closed form has
    // "</i>": the "<" is shared, so keep is one past the last whole element and only "/i>" with
    // its line end is written.
    while (keep < common && content.at(int(keep)) == closed->at(int(keep)))
        ++keep;
    const QByteArray rest = closed->mid(int(keep));
    if (!file.open(QIODevice::ReadWrite) || !file.resize(keep) || !file.seek(keep) ||
        file.write(rest) != rest.size() || !file.flush()) {
        base::logger().error(
            QStringLiteral("弹幕文件写入失败: %1: %2").arg(path, file.errorString()));
        return false;
    }
    *changed = true;
    return true;
}

} // namespace

QString commentJournalPath(const QString &appDir)
{
    return QDir(appDir).filePath(QStringLiteral("utils/open_comment_files.txt"));
}

QStringList closeCutCommentFiles(const QString &journalPath)
{
    QFile journal(journalPath);
    if (!journal.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = journal.readAll().split('\n');
    journal.close();
    QStringList closed;
    QByteArray failed; // listed again, for the next start to try
    for (const QByteArray &line : lines) {
        const QString path = QString::fromUtf8(line);
        if (!path.endsWith(QLatin1String(".xml")))
            continue;
        bool changed = false;
        if (!closeCutFile(path, &changed)) {
            failed += line + '\n';
        } else if (changed) {
            base::logger().info(QStringLiteral("补全中断的弹幕文件: ") + path);
            closed << path;
        }
    }
    try {
        // Written only after all files were tried: a crash midway leaves the full list, and files
        // already closed are recognised as such on the next pass.
        config::writeFileAtomically(journalPath, failed);
    } catch (const std::exception &error) {
        base::logger().error(QStringLiteral("弹幕文件记录写入失败: ") +
                             QString::fromUtf8(error.what()));
    }
    return closed;
}

} // namespace roster
