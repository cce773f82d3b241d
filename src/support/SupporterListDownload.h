#pragma once

#include "base/WorkerTask.h"
#include "support/SupporterList.h"

namespace support {

// Downloads the supporter page and reports its entries (or the failure entry) through
// supporters. A page that can't be fetched ends the job with the error.
class SupporterListDownload : public base::WorkerTask
{
    Q_OBJECT
public:
    explicit SupporterListDownload(QObject *parent = nullptr);

signals:
    void supporters(const support::SupporterList &entries);

protected:
    void job() override;
};

} // namespace support
