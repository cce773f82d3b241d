/*
 * Keeps the go-lives in a list whose index is the table row. add() puts a new entry at row 0, and
 * data() reads an entry by its row. Both changes that add() can make are announced through the
 * model's begin and end calls, so that attached views stay in step.
 */
#include "app/GoLiveLog.h"

namespace app {

GoLiveLog::GoLiveLog(QObject *parent) : QAbstractTableModel(parent) {}

void GoLiveLog::add(const GoLiveEntry &entry)
{
    // Making room first keeps the list within its limit: the 201st entry drops row 199, the
    // oldest, before it goes in.
    if (m_entries.size() == kCapacity) {
        beginRemoveRows({}, kCapacity - 1, kCapacity - 1);
        m_entries.removeLast();
        endRemoveRows();
    }
    beginInsertRows({}, 0, 0);
    m_entries.prepend(entry);
    endInsertRows();
}

int GoLiveLog::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_entries.size();
}

int GoLiveLog::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant GoLiveLog::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const GoLiveEntry &row = m_entries.at(index.row());
    // Answered before the column is looked at, so a cell in any column gives the room.
    if (role == RoomIDRole)
        return row.roomID;
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case TimeColumn:
        return row.time.toString(QStringLiteral("MM-dd hh:mm:ss"));
    case NameColumn:
        return row.name;
    case TitleColumn:
        return row.title;
    default:
        return {};
    }
}

QVariant GoLiveLog::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case TimeColumn:
        return QStringLiteral("时间");
    case NameColumn:
        return QStringLiteral("主播");
    case TitleColumn:
        return QStringLiteral("标题");
    default:
        return {};
    }
}

} // namespace app
