#pragma once

#include "app/WorkerTask.h"
#include "support/SupporterList.h"

#include <atomic>

namespace support {

// Downloads the supporter page and reports its entries (or the failure entry) through
// bossList. A page that can't be fetched ends the job with the error.
class ThankToBoss : public app::WorkerTask
{
    Q_OBJECT
public:
    explicit ThankToBoss(QObject *parent = nullptr);

    // Ends a running download within 0.1 s; for the owner's destruction.
    void stop() { m_goOn = false; }

signals:
    void bossList(const support::SupporterList &entries);

protected:
    void job() override;

private:
    std::atomic<bool> m_goOn{true};
};

} // namespace support
