#pragma once

#include <QWidget>

class QPushButton;
class QTableView;

namespace app {

class GoLiveLog;

// The content of the dock "开播记录": the go-live log as a table, and a button that sends a
// test notice.
class GoLiveLogWidget : public QWidget
{
    Q_OBJECT
public:
    explicit GoLiveLogWidget(QWidget *parent = nullptr);

    GoLiveLog *log() const { return m_log; }

    QTableView *const table;
    QPushButton *const testButton;

signals:
    // A double-click on a row: the user wants to watch that room.
    void playRequested(const QString &roomID);
    void testRequested();

private:
    GoLiveLog *const m_log;
};

} // namespace app
