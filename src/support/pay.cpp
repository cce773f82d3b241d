/*
 * Fills a dialog from two background workers. The payment picture starts loading as soon as the
 * dialog is built, while the supporter list is asked for in showDialog(). Each worker reports
 * through a signal whose slot replaces what the dialog showed before, so a failed picture download
 * leaves the label as it was. The destructor ends both workers before their memory goes.
 */
#include "support/pay.h"

#include "service/BlockingHttp.h"
#include "service/Endpoints.h"
#include "service/LiveApi.h"
#include "support/ThankToBoss.h"

#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QTableWidget>

#include <iostream>

namespace support {

DownloadImage::DownloadImage(QObject *parent)
    : base::WorkerTask(QStringLiteral("DownloadImage"), parent)
{
}

void DownloadImage::job()
{
    try {
        service::HttpRequest request;
        request.url = service::payPictureUrl();
        request.timeoutMs = service::boundedTimeoutMs;
        // The address of the task's go-on flag is passed, not its present value, so that a stop
        // asked for during the transfer can still reach fetch().
        request.goOn = &goOn();
        const service::HttpAnswer answer = service::fetch(request);
        QImage picture;
        // Whatever the status, the body decides: bytes that are no picture are the failure.
        if (!picture.loadFromData(answer.body))
            throw base::Error(QStringLiteral("HTTP %1: %2 bytes that are no picture")
                                  .arg(answer.status)
                                  .arg(answer.body.size()));
        emit img(picture);
    } catch (const std::exception &error) {
        std::cout << "payment picture: " << error.what() << std::endl;
    }
}

namespace {

void setHeaders(QTableWidget *table)
{
    table->setHorizontalHeaderLabels({QStringLiteral("石油王"), QStringLiteral("投喂了")});
}

// The caller passes the new item to setItem(), which makes the table its owner.
QTableWidgetItem *centredItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

} // namespace

pay::pay(QWidget *parent)
    : QDialog(parent), QR(new QLabel(this)), bossTable(new QTableWidget(3, 2, this)),
      getQR(new DownloadImage(this)), thankToBoss(new ThankToBoss(this))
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
    // Row 0 is a placeholder until updateBossList() clears the table.
    bossTable->setItem(0, 0, new QTableWidgetItem(QStringLiteral("石油王鸣谢名单")));
    bossTable->setItem(0, 1, new QTableWidgetItem(QStringLiteral("正在获取...")));

    auto *grid = new QGridLayout(this);
    grid->addWidget(intro, 0, 0, 1, 2);
    grid->addWidget(QR, 1, 0);
    grid->addWidget(bossTable, 1, 1);

    // Connected before start(), so that a fast answer finds its receiver.
    connect(getQR, &DownloadImage::img, this, &pay::updateQR);
    connect(thankToBoss, &ThankToBoss::bossList, this, &pay::updateBossList);
    getQR->start();
}

pay::~pay()
{
    // A thread object must not die while its thread runs: stop the downloads and wait.
    getQR->requestStop();
    thankToBoss->requestStop();
    getQR->stopAndWait();
    thankToBoss->stopAndWait();
}

void pay::showDialog()
{
    // Hiding first makes show() bring up the window anew, even when it was already open behind
    // others.
    hide();
    show();
    thankToBoss->start();
}

void pay::updateQR(const QImage &picture)
{
    // The conversion happens here and not in job(), because a QPixmap belongs to the GUI thread
    // while a QImage may be made in any thread.
    QR->setPixmap(QPixmap::fromImage(picture));
}

void pay::updateBossList(const SupporterList &entries)
{
    // clear() drops the header texts together with the items, which is why setHeaders() runs again
    // at the end.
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
