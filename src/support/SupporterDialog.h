#pragma once

#include "support/SupporterList.h"

#include <QDialog>
#include <QImage>

class QLabel;
class QTableWidget;

namespace support {

class PaymentPictureDownload;
class SupporterListDownload;

// The supporter dialog: an introduction, the payment picture and the table of supporters.
class SupporterDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SupporterDialog(QWidget *parent = nullptr);
    ~SupporterDialog() override;

    // Brings the dialog to the front and fetches the supporter list again (unless that fetch
    // still runs).
    void showDialog();

    QLabel *paymentPicture;
    QTableWidget *supporterTable;
    PaymentPictureDownload *paymentPictureDownload;
    SupporterListDownload *supporterListDownload;

public slots:
    void showPaymentPicture(const QImage &picture);
    void showSupporters(const support::SupporterList &entries);
};

} // namespace support
