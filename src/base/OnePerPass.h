#pragma once

#include <QPointer>
#include <QTimer>
#include <QVector>

#include <functional>

namespace base {

// Objects waiting for a piece of GUI work that is cheap once but long for many at once
// (showing a player, laying a comment window out again): each pass of the event loop hands
// the next one to the work, so the window answers between them. An object keeps its place
// when it is added again; one destroyed before its turn is skipped.
template <typename T> class OnePerPass
{
public:
    explicit OnePerPass(std::function<void(T *)> work) : m_work(std::move(work))
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { takeNext(); });
    }
    OnePerPass(const OnePerPass &) = delete;
    OnePerPass &operator=(const OnePerPass &) = delete;

    void add(T *item)
    {
        if (contains(item))
            return;
        m_items.append(item);
        m_timer.start();
    }

    void remove(T *item) { m_items.removeAll(item); }
    bool contains(T *item) const { return m_items.contains(item); }

    void clear()
    {
        m_items.clear();
        m_timer.stop();
    }

private:
    void takeNext()
    {
        while (!m_items.isEmpty()) {
            const QPointer<T> item = m_items.takeFirst();
            if (item) {
                m_work(item);
                break;
            }
        }
        if (m_items.isEmpty())
            m_timer.stop();
    }

    std::function<void(T *)> m_work;
    QVector<QPointer<T>> m_items;
    QTimer m_timer;
};

} // namespace base
