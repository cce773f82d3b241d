#pragma once

#include "app/WorkerTask.h"
#include "support/SupporterList.h"

#include <QDialog>
#include <QImage>

#include <atomic>

class QLabel;
class QTableWidget;

namespace support {

class ThankToBoss;

// Downloads the payment picture once and reports it decoded through img. A failure goes to
// standard output (and so to the log) and reports nothing.
class DownloadImage : public app::WorkerTask
{
    Q_OBJECT
public:
    explicit DownloadImage(QObject *parent = nullptr);

    // Ends a running download within 0.1 s; for the owner's destruction.
    void stop() { m_goOn = false; }

signals:
    void img(const QImage &picture);

protected:
    void job() override;

private:
    std::atomic<bool> m_goOn{true};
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
