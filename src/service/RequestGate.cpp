/*
 * Delays requests while a rate-limit pause runs or all places are taken. enter() waits and returns
 * a Pass, the caller reports the answer to settle() with that Pass, and destroying the Pass frees
 * the place. The Pass carries the pause count from its entry, by which settle() tells late answers
 * from current ones. One mutex guards the counters and the pause times.
 */
#include "service/RequestGate.h"

#include "base/log.h"
#include "service/BlockingHttp.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

#include <algorithm>

namespace service {

namespace {

// The longest single sleep in enter(). Nothing signals the end of a pause or a dropped flag, so
// waiters look again this often.
constexpr qint64 kCheckMs = 100;

} // namespace

RequestGate::RequestGate(GateTiming timing, Clock clock)
    : m_timing(timing), m_clock(std::move(clock)), m_nextPauseMs(timing.firstPauseMs)
{
}

RequestGate::Clock RequestGate::steadyClock()
{
    // A monotonic clock: setting the system time neither stretches nor cuts a pause.
    return [] { return QDeadlineTimer::current().deadline(); };
}

RequestGate::Pass::Pass(Pass &&other) noexcept : m_gate(other.m_gate), m_pauses(other.m_pauses)
{
    // The moved-from Pass must not release, or one place would be given back twice.
    other.m_gate = nullptr;
}

RequestGate::Pass::~Pass()
{
    if (m_gate)
        m_gate->release();
}

// The pause follows the gate's clock; the caller's time-out is real time.
RequestGate::Pass RequestGate::enter(const std::atomic<bool> *goOn, int timeoutMs,
                                     const QString &operation)
{
    const QDeadlineTimer deadline =
        timeoutMs > 0 ? QDeadlineTimer(timeoutMs) : QDeadlineTimer(QDeadlineTimer::Forever);
    QMutexLocker lock(&m_mutex);
    while (true) {
        const qint64 now = m_clock();
        // Tested first, so a place that is free now is taken even if the time-out has just run
        // out.
        if (!pausedLocked(now) && m_inFlight < m_timing.places) {
            ++m_inFlight;
            return Pass(this, m_pauses);
        }
        if (goOn && !goOn->load())
            throw Stopped(QStringLiteral("%1 stopped while it waited to be sent").arg(operation));
        if (deadline.hasExpired()) {
            if (pausedLocked(now))
                throw RateLimited(
                    QStringLiteral("%1 not sent: the service is limiting requests (HTTP 412), "
                                   "%2 s of the pause left")
                        .arg(operation)
                        .arg((m_pauseEndMs - now + 999) / 1000));
            throw base::Error(QStringLiteral("%1 not sent: %2 requests were in flight until its "
                                             "time-out")
                                  .arg(operation)
                                  .arg(m_inFlight));
        }
        const qint64 waitMs =
            deadline.isForever()
                ? kCheckMs
                : std::min(kCheckMs, std::max<qint64>(deadline.remainingTime(), 1));
        // Waiting unlocks the mutex, which lets settle() and release() run meanwhile.
        m_changed.wait(&m_mutex, ulong(waitMs));
    }
}

void RequestGate::settle(const Pass &pass, bool rateLimited)
{
    QMutexLocker lock(&m_mutex);
    // Say four requests leave at count 0 and all get a 412: the first raises the count to 1 and
    // the other three are ignored. A late success is ignored too, so it cannot reset the doubling.
    if (pass.m_pauses != m_pauses)
        return; // it left before the pause in force was begun by another answer
    if (!rateLimited) {
        m_nextPauseMs = m_timing.firstPauseMs;
        return;
    }
    const qint64 pauseMs = m_nextPauseMs;
    const bool first = pauseMs == m_timing.firstPauseMs;
    m_pauseEndMs = m_clock() + pauseMs;
    // With the default timing, successive pauses last 2, 4, 8, 16 and again 16 minutes.
    m_nextPauseMs = std::min(pauseMs * 2, m_timing.longestPauseMs);
    ++m_pauses;
    const QString text =
        QStringLiteral("the service is limiting requests (HTTP 412): no request for %1 s")
            .arg(pauseMs / 1000);
    // Only a pause of the starting length is a warning; the longer ones that follow are logged as
    // information.
    if (first)
        base::logger().warning(text);
    else
        base::logger().info(text);
}

void RequestGate::release()
{
    QMutexLocker lock(&m_mutex);
    --m_inFlight;
    // Every waiter wakes and tests again under the lock, so the freed place goes to one of them at
    // most.
    m_changed.wakeAll();
}

bool RequestGate::paused() const
{
    QMutexLocker lock(&m_mutex);
    return pausedLocked(m_clock());
}

qint64 RequestGate::pauseLeftMs() const
{
    QMutexLocker lock(&m_mutex);
    return std::max<qint64>(m_pauseEndMs - m_clock(), 0);
}

qint64 RequestGate::nextPauseMs() const
{
    QMutexLocker lock(&m_mutex);
    return m_nextPauseMs;
}

int RequestGate::inFlight() const
{
    QMutexLocker lock(&m_mutex);
    return m_inFlight;
}

RequestGate &apiGate()
{
    static RequestGate gate;
    return gate;
}

bool apiPaused()
{
    return apiGate().paused();
}

} // namespace service
