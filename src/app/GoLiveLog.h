#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QString>

namespace app {

struct GoLiveEntry
{
    QDateTime time;
    QString roomID;
    QString name;
    QString title;
};

// The go-lives seen in this run, newest first, as a table of time, name and title. Only the
// latest kCapacity are kept.
class GoLiveLog : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int kCapacity = 200;
    enum Column { TimeColumn, NameColumn, TitleColumn, ColumnCount };
    // The room of a row, in every column.
    static constexpr int RoomIDRole = Qt::UserRole;

    explicit GoLiveLog(QObject *parent = nullptr);

    void add(const GoLiveEntry &entry);
    const GoLiveEntry &entry(int row) const { return m_entries.at(row); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QList<GoLiveEntry> m_entries;
};

} // namespace app
