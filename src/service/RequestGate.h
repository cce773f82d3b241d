#pragma once

#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <functional>

// The program-wide policy of requests to the service's API hosts. A rate-limit answer (HTTP
// status 412 or code -412) means the client's address is blocked for a while: every request
// then waits out a pause that doubles with each further rate-limit answer up to a ceiling,
// and the first other answer sets the doubling back. Apart from that, only a few requests
// are in flight at once.
namespace service {

struct GateTiming
{
    qint64 firstPauseMs = qint64(2) * 60 * 1000;
    qint64 longestPauseMs = qint64(16) * 60 * 1000;
    int places = 4; // requests in flight at once
};

class RequestGate
{
public:
    // Milliseconds of a steady clock.
    using Clock = std::function<qint64()>;

    explicit RequestGate(GateTiming timing = GateTiming(), Clock clock = steadyClock());
    RequestGate(const RequestGate &) = delete;
    RequestGate &operator=(const RequestGate &) = delete;

    static Clock steadyClock();

    // A place in flight, held while one request is on the wire. Hand its answer to
    // RequestGate::settle(); the destructor gives the place back.
    class Pass
    {
    public:
        Pass(Pass &&other) noexcept;
        Pass(const Pass &) = delete;
        Pass &operator=(const Pass &) = delete;
        Pass &operator=(Pass &&) = delete;
        ~Pass();

    private:
        friend class RequestGate;
        Pass(RequestGate *gate, quint64 pauses) : m_gate(gate), m_pauses(pauses) {}
        RequestGate *m_gate;
        quint64 m_pauses; // the number of pauses begun when the request left
    };

    // Waits until no pause holds and a place is free, then takes the place. Checks the go-on
    // flag as often as a blocking request does (Stopped when it drops); a positive timeoutMs
    // bounds the wait (then RateLimited during a pause, base::Error while every place is
    // taken), zero does not.
    Pass enter(const std::atomic<bool> *goOn, int timeoutMs, const QString &operation);

    // The answer to a request: rate-limited or not. A rate-limit answer to a request that
    // left before the pause in force began adds nothing: the requests in flight at a block
    // all see it, and it counts once.
    void settle(const Pass &pass, bool rateLimited);

    bool paused() const;
    qint64 pauseLeftMs() const;
    // The pause that the next rate-limit answer begins.
    qint64 nextPauseMs() const;
    int inFlight() const;

private:
    void release();
    bool pausedLocked(qint64 now) const { return now < m_pauseEndMs; }

    const GateTiming m_timing;
    const Clock m_clock;
    mutable QMutex m_mutex;
    QWaitCondition m_changed;
    qint64 m_pauseEndMs = 0;
    qint64 m_nextPauseMs;
    quint64 m_pauses = 0;
    int m_inFlight = 0;
};

// The gate of every API request of the program.
RequestGate &apiGate();

// Whether the API requests of the program wait out a rate-limit pause now. Cheap.
bool apiPaused();

} // namespace service
