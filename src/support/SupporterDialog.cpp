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
    : QDialog(parent), QR(new QLabel(this)), bossTable(new QTableWidget(3, 2, this)),
      getQR(new PaymentPictureDownload(this)),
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

    bossTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    bossTable->setColumnWidth(0, 105);
    bossTable->setColumnWidth(1, 105);
    setHeaders(bossTable);
    bossTable->setItem(0, 0, new QTableWidgetItem(QStringLiteral("石油王鸣谢名单")));
    bossTable->setItem(0, 1, new QTableWidgetItem(QStringLiteral("正在获取...")));

    auto *grid = new QGridLayout(this);
    grid->addWidget(intro, 0, 0, 1, 2);
    grid->addWidget(QR, 1, 0);
    grid->addWidget(bossTable, 1, 1);

    connect(getQR, &PaymentPictureDownload::img, this, &SupporterDialog::updateQR);
    connect(supporterListDownload, &SupporterListDownload::bossList, this,
            &SupporterDialog::updateBossList);
    getQR->start();
}

SupporterDialog::~SupporterDialog()
{
    // A thread object must not die while its thread runs: stop the downloads and wait.
    getQR->requestStop();
    supporterListDownload->requestStop();
    getQR->stopAndWait();
    supporterListDownload->stopAndWait();
}

void SupporterDialog::showDialog()
{
    hide();
    show();
    supporterListDownload->start();
}

void SupporterDialog::updateQR(const QImage &picture)
{
    QR->setPixmap(QPixmap::fromImage(picture));
}

void SupporterDialog::updateBossList(const SupporterList &entries)
{
    bossTable->clear();
    bossTable->setColumnCount(2);
    bossTable->setRowCount(entries.size());
    const SupporterList rows = tableOrder(entries);
    for (int row = 0; row < rows.size(); ++row) {
        bossTable->setItem(row, 0, centredItem(rows[row].name));
        bossTable->setItem(row, 1, centredItem(rows[row].amount));
    }
    setHeaders(bossTable);
}

} // namespace support
