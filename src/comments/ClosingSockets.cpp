#include "comments/ClosingSockets.h"

#include "base/log.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

namespace comments {
namespace {

// Lives on the closing thread and owns the sockets closing there.
class Closer : public QObject
{
public:
    Closer()
    {
        m_deadline.setSingleShot(true);
        m_deadline.setInterval(kCloseWaitMs);
        connect(&m_deadline, &QTimer::timeout, this, [this] {
            qDeleteAll(findChildren<QWebSocket *>(QString(), Qt::FindDirectChildrenOnly));
        });
    }

    // On the closing thread.
    void take(QWebSocket *socket)
    {
        socket->setParent(this);
        ++m_open;
        connect(socket, &QObject::destroyed, this, &Closer::dropped);
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        auto *deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        deadline->start(kCloseWaitMs);
        socket->close();
        if (socket->state() == QAbstractSocket::UnconnectedState)
            socket->deleteLater();
    }

    // On the closing thread: ends its event loop once no socket is left, at the latest after
    // the close wait, when the sockets still closing are dropped.
    void finish()
    {
        m_finishing = true;
        m_deadline.start();
        quitWhenDone();
    }

private:
    void dropped()
    {
        --m_open;
        quitWhenDone();
    }
    void quitWhenDone()
    {
        if (m_finishing && m_open == 0)
            thread()->quit();
    }

    QTimer m_deadline{this}; // a child, so that it moves to the closing thread with this
    int m_open = 0;          // sockets taken and not destroyed yet
    bool m_finishing = false;
};

class ClosingThread
{
public:
    void close(std::unique_ptr<QWebSocket> owned)
    {
        QMutexLocker lock(&m_mutex);
        if (!m_thread)
            startThread();
        QWebSocket *socket = owned.release();
        socket->moveToThread(m_thread);
        Closer *closer = m_closer;
        QMetaObject::invokeMethod(
            closer, [closer, socket] { closer->take(socket); }, Qt::QueuedConnection);
    }

    void finish()
    {
        QMutexLocker lock(&m_mutex);
        if (!m_thread)
            return;
        Closer *closer = m_closer;
        QMetaObject::invokeMethod(
            closer, [closer] { closer->finish(); }, Qt::QueuedConnection);
        // The loop ends within the close wait; the margin is for the aborts.
        if (!m_thread->wait(2ul * kCloseWaitMs)) {
            // A running thread cannot be freed: it stays, as it would without this call.
            base::logger().warning(QStringLiteral("弹幕Socket关闭线程未能结束"));
            return;
        }
        delete m_thread;
        m_closer = nullptr;
        m_thread = nullptr;
    }

private:
    void startThread()
    {
        m_thread = new QThread;
        m_thread->setObjectName(QStringLiteral("DanmuClose"));
        m_closer = new Closer;
        m_closer->moveToThread(m_thread);
        QObject::connect(m_thread, &QThread::finished, m_closer, &QObject::deleteLater);
        m_thread->start();
    }

    QMutex m_mutex;
    // Never freed while running: a socket may still be closing when everything else has
    // ended, and a running QThread must not be destroyed.
    QThread *m_thread = nullptr;
    Closer *m_closer = nullptr;
};

// Never destroyed: a run may close a connection while the process's statics are freed.
ClosingThread &closingThread()
{
    static ClosingThread *const closing = new ClosingThread;
    return *closing;
}

} // namespace

void closeElsewhere(std::unique_ptr<QWebSocket> socket)
{
    closingThread().close(std::move(socket));
}

void finishClosing()
{
    closingThread().finish();
}

} // namespace comments
