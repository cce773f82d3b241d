#pragma once

#include "base/WorkerTask.h"

#include <QImage>

namespace support {

// Downloads the payment picture once and reports it decoded through picture(). A failure goes to
// standard output (and so to the log) and reports nothing.
class PaymentPictureDownload : public base::WorkerTask
{
    Q_OBJECT
public:
    explicit PaymentPictureDownload(QObject *parent = nullptr);

signals:
    void picture(const QImage &picture);

protected:
    void job() override;
};

} // namespace support
