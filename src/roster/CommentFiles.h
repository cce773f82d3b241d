#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

class QFile;

namespace roster {

// The comment files being written, each buffered in memory between flushes, and the journal
// that lists them while they are open: a file the journal names at the next start was cut
// off by a crash. One thread only: the comment file writer's.
class CommentFiles
{
public:
    // An empty journal path keeps no journal.
    explicit CommentFiles(const QString &journalPath = {});
    // Closes every file whole.
    ~CommentFiles();
    CommentFiles(const CommentFiles &) = delete;
    CommentFiles &operator=(const CommentFiles &) = delete;

    void setJournalPath(const QString &journalPath);
    // Starts the file anew (created or emptied) with the head; a file of that path that is
    // open already is closed first. A file that cannot be made is logged and left out.
    void open(const QString &path);
    // Appends bytes to an open file's buffer; nothing for a path that is not open.
    void append(const QString &path, const QByteArray &bytes);
    // Writes every buffer to its file. A file that cannot be written is logged and closed
    // with what reached it; it stays in the journal.
    void flush();
    // Adds the tail, writes the buffer and closes the file.
    void close(const QString &path);
    void closeAll();
    QStringList openPaths() const;

private:
    struct File;

    bool write(File &file);
    void writeJournal() const;

    QString m_journalPath;
    std::map<QString, std::unique_ptr<File>> m_files;
    QStringList m_failed; // cut by a failed write: listed until the next start mends them
};

// The journal of the comment files being written, under the application folder.
QString commentJournalPath(const QString &appDir);

// The journal's comment files that were not closed, cut back to their last whole element and
// closed in place; then the journal keeps only the files that could not be mended, for the
// next start. Only .xml files are touched, and only those that begin as this program's
// comment files do. Every failure is logged. Returns the files closed.
QStringList closeCutCommentFiles(const QString &journalPath);

} // namespace roster
