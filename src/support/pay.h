#pragma once

#include "base/WorkerTask.h"
#include "support/SupporterList.h"

#include <QDialog>
#include <QImage>

class QLabel;
class QTableWidget;

namespace support {

class ThankToBoss;

// Downloads the payment picture once and reports it decoded through img. A failure goes to
// standard output (and so to the log) and reports nothing.
class DownloadImage : public base::WorkerTask
{
    Q_OBJECT
public:
    explicit DownloadImage(QObject *parent = nullptr);

signals:
    void img(const QImage &picture);

protected:
    void job() override;
};

// The supporter dialog: an introduction, the payment picture and the table of supporters.
class pay : public QDialog
{
    Q_OBJECT
public:
    explicit pay(QWidget *parent = nullptr);
    ~pay() override;

    // Brings the dialog to the front and fetches the supporter list again (unless that fetch
    // still runs).
    void showDialog();

    QLabel *QR;
    QTableWidget *bossTable;
    DownloadImage *getQR;
    ThankToBoss *thankToBoss;

public slots:
    void updateQR(const QImage &picture);
    void updateBossList(const support::SupporterList &entries);
};

} // namespace support
