#include "support/SupporterDialog.h"

#include "support/PaymentPictureDownload.h"
#include "support/SupporterListDownload.h"

#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QTableWidget>

namespace support {

namespace {

void setHeaders(QTableWidget *table)
{
    table->setHorizontalHeaderLabels({QStringLiteral("石油王"), QStringLiteral("投喂了")});
}

QTableWidgetItem *centredItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

} // namespace

SupporterDialog::SupporterDialog(QWidget *parent)
    : QDialog(parent), paymentPicture(new QLabel(this)),
      supporterTable(new QTableWidget(3, 2, this)),
      paymentPictureDownload(new PaymentPictureDownload(this)),
      supporterListDownload(new SupporterListDownload(this))
{
    setWindowTitle(QStringLiteral("赞助和支持"));
    resize(564, 500);

    auto *intro = new QLabel(
        QStringLiteral("Quorvane 是作者利用业余时间开发的，所有功能对每一位用户都永久免费。"
                       "如果你已经有了自己的收入，欢迎投喂作者一点小钱；"
                       "哪怕只是一块钱，也是对作者继续开发的莫大鼓励。谢谢！"),
        this);
    intro->setAlignment(Qt::AlignCenter);
    intro->setWordWrap(true);
    intro->setTextInteractionFlags(Qt::TextSelectableByMouse);

    supporterTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    supporterTable->setColumnWidth(0, 105);
    supporterTable->setColumnWidth(1, 105);
    setHeaders(supporterTable);
    supporterTable->setItem(0, 0, new QTableWidgetItem(QStringLiteral("石油王鸣谢名单")));
    supporterTable->setItem(0, 1, new QTableWidgetItem(QStringLiteral("正在获取...")));

    auto *grid = new QGridLayout(this);
    grid->addWidget(intro, 0, 0, 1, 2);
    grid->addWidget(paymentPicture, 1, 0);
    grid->addWidget(supporterTable, 1, 1);

    connect(paymentPictureDownload, &PaymentPictureDownload::picture, this,
            &SupporterDialog::showPaymentPicture);
    connect(supporterListDownload, &SupporterListDownload::supporters, this,
            &SupporterDialog::showSupporters);
    paymentPictureDownload->start();
}

SupporterDialog::~SupporterDialog()
{
    // A thread object must not die while its thread runs: stop the downloads and wait.
    paymentPictureDownload->requestStop();
    supporterListDownload->requestStop();
    paymentPictureDownload->stopAndWait();
    supporterListDownload->stopAndWait();
}

void SupporterDialog::showDialog()
{
    hide();
    show();
    supporterListDownload->start();
}

void SupporterDialog::showPaymentPicture(const QImage &picture)
{
    paymentPicture->setPixmap(QPixmap::fromImage(picture));
}

void SupporterDialog::showSupporters(const SupporterList &entries)
{
    supporterTable->clear();
    supporterTable->setColumnCount(2);
    supporterTable->setRowCount(entries.size());
    const SupporterList rows = tableOrder(entries);
    for (int row = 0; row < rows.size(); ++row) {
        supporterTable->setItem(row, 0, centredItem(rows[row].name));
        supporterTable->setItem(row, 1, centredItem(rows[row].amount));
    }
    setHeaders(supporterTable);
}

} // namespace support
