/*
 * Shows the log model in a read-only table and turns user actions into signals. The widget owns
 * the model, and log() hands it out for others to fill. It plays no room and sends no notice
 * itself; whoever connects to its signals does that.
 */
#include "app/GoLiveLogWidget.h"

#include "app/GoLiveLog.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace app {

GoLiveLogWidget::GoLiveLogWidget(QWidget *parent)
    : QWidget(parent), table(new QTableView(this)),
      testButton(new QPushButton(QStringLiteral("测试提醒"), this)), m_log(new GoLiveLog(this))
{
    table->setModel(m_log);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(GoLiveLog::TimeColumn,
                                                    QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(GoLiveLog::NameColumn,
                                                    QHeaderView::ResizeToContents);
    // The title is the last column and takes the width that the two fitted columns leave.
    table->horizontalHeader()->setStretchLastSection(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table);
    layout->addWidget(testButton, 0, Qt::AlignRight);

    // The room comes from the model's own role, so a double-click in any column works.
    connect(table, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        emit playRequested(index.data(GoLiveLog::RoomIDRole).toString());
    });
    connect(testButton, &QPushButton::clicked, this, &GoLiveLogWidget::testRequested);
}

} // namespace app
