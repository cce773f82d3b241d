#pragma once

#include "base/WorkerTask.h"
#include "roster/AddRoomRules.h"

#include <atomic>

namespace roster {

// The hot lists of the five areas: five pages each, in area order, with a short pause after
// every page; reports the five lists together through roomInfoSummary. One failed page loses
// all five lists. Its cancel flag is tested before every page; a cancelled fetch reports
// nothing and no request is cut short.
class GetHotLiver : public base::WorkerTask
{
    Q_OBJECT
public:
    static constexpr int defaultPauseMs = 100;

    explicit GetHotLiver(QObject *parent = nullptr, int pauseMs = defaultPauseMs);
    ~GetHotLiver() override;

    // GUI thread. Starts a fetch unless one runs (a running one goes on, cancelled or not).
    void startFetch();
    // GUI thread. The running fetch reports nothing and asks for no further page.
    void cancel() { m_cancel = true; }

signals:
    // Five lists, in area order (see hotAreaId).
    void roomInfoSummary(const QList<roster::LiverRows> &lists);

protected:
    void job() override;

private:
    const int m_pauseMs;
    std::atomic<bool> m_cancel{false};
};

} // namespace roster
