#pragma once

#include <QTableWidget>

class QMenu;

namespace roster {

// The hot-list table of the add-room dialog; its context menu sends the current row's room
// to one of the first nine player slots.
class HotLiverTable : public QTableWidget
{
    Q_OBJECT
public:
    explicit HotLiverTable(QWidget *parent = nullptr);

    // The context menu for the current row, made anew for every right press; the caller owns it.
    QMenu *contextMenu();

signals:
    void addToWindow(int slot, const QString &roomID);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
};

} // namespace roster
