/*
 * Puts a right-click menu on the table that turns a chosen window entry into an addToWindow signal
 * with the slot and the current row's room text.
 */
#include "roster/HotLiverTable.h"

#include "roster/CardRules.h"

#include <QContextMenuEvent>
#include <QMenu>

namespace roster {

HotLiverTable::HotLiverTable(QWidget *parent) : QTableWidget(parent) {}

QMenu *HotLiverTable::contextMenu()
{
    auto *menu = new QMenu(this);
    QMenu *windows = menu->addMenu(QStringLiteral("添加至窗口 ►"));
    for (int slot = 0; slot < kMenuSlots; ++slot) {
        // The label counts from 1 and the signal from 0: "窗口1" emits slot 0.
        QAction *action = windows->addAction(QStringLiteral("窗口%1").arg(slot + 1));
        connect(action, &QAction::triggered, this, [this, slot] {
            // The row that is current when the entry is chosen; one without a room does nothing.
            const QTableWidgetItem *room = item(currentRow(), 2);
            if (room && !room->text().isEmpty())
                emit addToWindow(slot, room->text());
        });
    }
    return menu;
}

void HotLiverTable::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = contextMenu();
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace roster
